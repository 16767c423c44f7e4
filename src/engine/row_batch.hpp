// Many rows written through one statement: "<head> (?, …), (?, …) <tail>".
// A run writes tens of thousands of rows; a statement per row spends most of
// its time entering and leaving the statement (and, on a table that numbers
// its rows with AUTOINCREMENT, reading and writing the sequence) rather than
// on the row itself. The rows go in in the order given, so they get the same
// row ids that a statement per row would give them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/db.hpp"

namespace mt::engine {

struct RowBatchSql {
  std::string head;  // up to and including "VALUES"
  std::string row;   // one row's parenthesised values, placeholders written "?"
  std::string tail;  // after the last row, such as an ON CONFLICT clause
  int values_per_row;
};

// Binds row `index` to the statement, its first value at `position`.
using BindRow = std::function<Status(std::size_t index, db::Statement& statement, int position)>;

// Binds `args` in order from `position` on.
template <class... Args>
Status bind_from(db::Statement& statement, int position, const Args&... args) {
  Status status;
  ((status.ok() ? void(status = statement.bind(position++, args)) : void()), ...);
  return status;
}

// Writes rows 0 to count − 1 through statements of up to a fixed number of
// rows each, prepared once per run (and once more for a shorter last batch).
Status write_row_batches(db::Connection& connection, const RowBatchSql& sql, std::size_t count, const BindRow& bind_row);

}  // namespace mt::engine
