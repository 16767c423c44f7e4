/*
 * Splits a list of rows into batches, builds one multi-row statement per batch size, has the
 * caller's callback bind each row, and runs the batches in order. The first failure ends the
 * write, and batches already run are undone only if the caller rolls back. With no rows, nothing
 * is prepared.
 */
#include "engine/row_batch.hpp"

#include <algorithm>
#include <optional>

namespace mt::engine {
namespace {

// Under SQLite's limit of 500 rows in one VALUES list, with room to spare in
// its limit on placeholders for rows of up to 250 values.
constexpr std::size_t kRowsPerStatement = 128;

std::string statement_sql(const RowBatchSql& sql, std::size_t rows) {
  std::string out = sql.head;
  out.reserve(sql.head.size() + rows * (sql.row.size() + 2) + sql.tail.size() + 2);
  for (std::size_t i = 0; i < rows; ++i) {
    out += i == 0 ? " " : ", ";
    out += sql.row;
  }
  out += " ";
  out += sql.tail;
  return out;
}

}  // namespace

Status write_row_batches(db::Connection& connection, const RowBatchSql& sql, std::size_t count,
                         const BindRow& bind_row) {
  std::optional<db::Statement> full;
  for (std::size_t first = 0; first < count; first += kRowsPerStatement) {
    // 300 rows go as 128, 128 and 44: the second batch resets and reuses `full`, the third needs
    // shorter SQL and so its own statement.
    const std::size_t rows = std::min(kRowsPerStatement, count - first);
    std::optional<db::Statement> last;
    db::Statement* statement;
    if (rows == kRowsPerStatement) {
      if (!full) {
        auto prepared = connection.prepare(statement_sql(sql, rows));
        if (!prepared) return fail(prepared.error());
        full.emplace(std::move(*prepared));
      } else if (auto reset = full->reset(); !reset) {
        return reset;
      }
      statement = &*full;
    } else {
      auto prepared = connection.prepare(statement_sql(sql, rows));
      if (!prepared) return fail(prepared.error());
      last.emplace(std::move(*prepared));
      statement = &*last;
    }
    for (std::size_t i = 0; i < rows; ++i) {
      // The row index runs over the whole list, but positions restart at 1 in each statement: with
      // 3 values per row, i = 2 binds from 7.
      if (auto bound = bind_row(first + i, *statement, static_cast<int>(i) * sql.values_per_row + 1); !bound)
        return bound;
    }
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

}  // namespace mt::engine
