// Positional, typed reads of one result row for a run that compares stored
// rows with computed ones: a value of another type than the column's (text
// in an integer column, say) marks the row as not comparable instead of
// being converted, so such a row is never taken for an equal one. Texts can
// be kept in an arena as views, for reads of many rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "engine/text_arena.hpp"

namespace mt::engine {

class TypedRow {
 public:
  explicit TypedRow(const db::Statement& row) : row_(row), stmt_(row.handle()) {}

  std::int64_t integer(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) comparable_ = false;
    return sqlite3_column_int64(stmt_, column);
  }
  std::optional<std::int64_t> optional_integer(int column) {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) comparable_ = false;
    return sqlite3_column_int64(stmt_, column);
  }
  std::string text(int column) {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) comparable_ = false;
    return row_.text(column);
  }
  std::optional<std::string> optional_text(int column) {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  // The same reads, the text kept in `texts`.
  std::string_view text(int column, TextArena& texts) {
    return view(column, sqlite3_column_type(stmt_, column), texts);
  }
  std::optional<std::string_view> optional_text(int column, TextArena& texts) {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    return view(column, type, texts);
  }
  bool comparable() const { return comparable_; }

 private:
  std::string_view view(int column, int type, TextArena& texts) {
    if (type != SQLITE_TEXT) comparable_ = false;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr) return {};
    return texts.keep(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

  const db::Statement& row_;
  sqlite3_stmt* stmt_;
  bool comparable_ = true;
};

}  // namespace mt::engine
