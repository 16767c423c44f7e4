/*
 * Reads columns of a statement's current row by name, checking the type SQLite reports before
 * fetching the value, since SQLite would otherwise convert a mismatched one silently. The free
 * functions return a Result each; the RowReader methods pass these to take, which stores the value
 * or keeps the first failure. A field whose read failed keeps its earlier content, so the record
 * counts only once result has been asked.
 */
#include "core/row_reader.hpp"

#include <sqlite3.h>

#include <limits>

namespace mt::db {
namespace {

std::string column_failure(std::string_view name, std::string_view cause) {
  return "error occurred while decoding column \"" + std::string(name) + "\": " + std::string(cause);
}

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    default: return "BLOB";
  }
}

// Answers the index rather than the value, so each caller fetches with the accessor for its type.
// The type is asked before any fetch because SQLite leaves it undefined after a conversion.
Result<int> typed_column(const Statement& row, std::string_view name, int type) {
  const auto index = column_index(row, name);
  if (!index) return fail("no column found for name: " + std::string(name));
  const int actual = sqlite3_column_type(row.handle(), *index);
  if (actual != type) {
    return fail(column_failure(name, "mismatched types; expected " + std::string(type_name(type)) + ", found " +
                                         std::string(type_name(actual))));
  }
  return *index;
}

template <class T, class Read>
Result<std::optional<T>> nullable_column(const Statement& row, std::string_view name, Read read) {
  const auto index = column_index(row, name);
  // A missing column is not taken as NULL: it falls through to the strict read, which reports that
  // no column has this name.
  if (index && row.is_null(*index)) return std::optional<T>();
  auto value = read(row, name);
  if (!value) return fail(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace

std::optional<int> column_index(const Statement& row, std::string_view name) {
  // The match is exact, including case, and the first of two columns with the same name wins, so a
  // join should give them distinct aliases.
  for (int i = 0; i < row.column_count(); ++i) {
    if (row.column_name(i) == name) return i;
  }
  return std::nullopt;
}

Result<std::int64_t> integer_column(const Statement& row, std::string_view name) {
  auto index = typed_column(row, name, SQLITE_INTEGER);
  if (!index) return fail(index.error());
  return row.int64(*index);
}

Result<std::string> text_column(const Statement& row, std::string_view name) {
  auto index = typed_column(row, name, SQLITE_TEXT);
  if (!index) return fail(index.error());
  return row.text(*index);
}

Result<double> real_column(const Statement& row, std::string_view name) {
  const auto index = column_index(row, name);
  // A stored 5 reads as 5.0. Everything else, a missing column included, goes to the strict read
  // below, so a mismatch is worded as expecting REAL.
  if (index && sqlite3_column_type(row.handle(), *index) == SQLITE_INTEGER) return row.real(*index);
  auto real = typed_column(row, name, SQLITE_FLOAT);
  if (!real) return fail(real.error());
  return row.real(*real);
}

void RowReader::integer(std::string_view name, std::int64_t& out) { take(integer_column(row_, name), out); }

void RowReader::int32(std::string_view name, std::int32_t& out) {
  std::int64_t wide = 0;
  integer(name, wide);
  // Also true after a failure of an earlier column; without this return, the untouched 0 in wide
  // would overwrite the field.
  if (failure_) return;
  // Checked before the cast, which would wrap: 2147483648 would become -2147483648.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    failure_ = column_failure(name, "out of range integral type conversion attempted");
    return;
  }
  out = static_cast<std::int32_t>(wide);
}

void RowReader::text(std::string_view name, std::string& out) { take(text_column(row_, name), out); }

void RowReader::nullable(std::string_view name, std::optional<std::int64_t>& out) {
  take(nullable_column<std::int64_t>(row_, name, integer_column), out);
}

void RowReader::nullable(std::string_view name, std::optional<std::string>& out) {
  take(nullable_column<std::string>(row_, name, text_column), out);
}

}  // namespace mt::db
