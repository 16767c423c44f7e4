// Four query shapes the commands share: a count, the one row a read-back
// expects, the row a look-up may or may not find, every row of a list. Parameters bind in order as ?1, ?2, …;
// failures are SQLite's text or the row reader's cause, for the command to
// put behind its own prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "core/row_reader.hpp"

namespace mt::db {

// The record a row reader (Result<T> of a statement) gives.
template <class Read>
using RowRecord = std::decay_t<decltype(*std::declval<std::invoke_result_t<Read, const Statement&>&>())>;

// The first column of the first row (0 when there is none).
template <class... Args>
Result<std::int64_t> count_rows(Connection& connection, std::string_view sql, const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(args...); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  return *row ? statement->int64(0) : 0;
}

// The first row read by `read` (a row reader: Result<T> of a statement); no
// row gives kNoRowReturned.
template <class Read, class... Args>
auto fetch_one_row(Connection& connection, std::string_view sql, Read read, const Args&... args)
    -> Result<RowRecord<Read>> {
  using Row = Result<RowRecord<Read>>;
  auto statement = connection.prepare(sql);
  if (!statement) return Row(fail(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return Row(fail(bound.error()));
  auto row = statement->step();
  if (!row) return Row(fail(row.error()));
  if (!*row) return Row(fail(std::string(kNoRowReturned)));
  return read(*statement);
}

// The first row read by `read`, none when the query gives no row.
template <class Read, class... Args>
auto fetch_optional_row(Connection& connection, std::string_view sql, Read read, const Args&... args)
    -> Result<std::optional<RowRecord<Read>>> {
  using Row = Result<std::optional<RowRecord<Read>>>;
  auto statement = connection.prepare(sql);
  if (!statement) return Row(fail(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return Row(fail(bound.error()));
  auto row = statement->step();
  if (!row) return Row(fail(row.error()));
  if (!*row) return std::optional<RowRecord<Read>>();
  auto record = read(*statement);
  if (!record) return Row(fail(record.error()));
  return std::optional<RowRecord<Read>>(std::move(*record));
}

// Every row read by `read`, in the query's order.
template <class Read, class... Args>
auto fetch_all_rows(Connection& connection, std::string_view sql, Read read, const Args&... args)
    -> Result<std::vector<RowRecord<Read>>> {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(args...); !bound) return fail(bound.error());
  return read_all_rows<RowRecord<Read>>(*statement, read);
}

}  // namespace mt::db
