// Positional, typed reads of one result row for a run that compares stored
// rows with computed ones: a value of another type than the column's (text
// in an integer column, say) marks the row as not comparable instead of
// being converted, so such a row is never taken for an equal one.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/db.hpp"

namespace mt::engine {

class TypedRow {
 public:
  explicit TypedRow(const db::Statement& row) : row_(row), stmt_(row.handle()) {}

  std::int64_t integer(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) comparable_ = false;
    return sqlite3_column_int64(stmt_, column);
  }
  std::optional<std::int64_t> optional_integer(int column) {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }
  std::string text(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) comparable_ = false;
    return row_.text(column);
  }
  std::optional<std::string> optional_text(int column) {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  bool comparable() const { return comparable_; }

 private:
  const db::Statement& row_;
  sqlite3_stmt* stmt_;
  bool comparable_ = true;
};

}  // namespace mt::engine
