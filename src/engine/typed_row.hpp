// Positional, typed reads of one result row for a run that compares stored
// rows with computed ones: a value of another type than the column's (text
// in an integer column, say) marks the row as not comparable instead of
// being converted, so such a row is never taken for an equal one. Texts can
// be kept in an arena as views, for reads of many rows.
//
// Each column is fetched once and then read without the connection's lock:
// a run reads millions of values, and taking the lock for the type and again
// for the value of each was a large part of reading the rows. The values
// belong to the row the caller's statement stands on, on a connection that
// nothing else uses while a run's transaction is open on it.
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
  explicit TypedRow(const db::Statement& row) : stmt_(row.handle()) {}

  std::int64_t integer(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER) comparable_ = false;
    return sqlite3_value_int64(value);
  }
  std::optional<std::int64_t> optional_integer(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) comparable_ = false;
    return sqlite3_value_int64(value);
  }
  std::string text(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    return std::string(view(value, sqlite3_value_type(value)));
  }
  std::optional<std::string> optional_text(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::nullopt;
    return std::string(view(value, type));
  }
  // The same reads, the text kept in `texts`.
  std::string_view text(int column, TextArena& texts) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    return texts.keep(view(value, sqlite3_value_type(value)));
  }
  std::optional<std::string_view> optional_text(int column, TextArena& texts) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::nullopt;
    return texts.keep(view(value, type));
  }
  // The same reads as views, valid until the statement moves on.
  std::string_view text_view(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    return view(value, sqlite3_value_type(value));
  }
  std::optional<std::string_view> optional_text_view(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::nullopt;
    return view(value, type);
  }
  // Whether the column holds a value, read as an optional text would be.
  bool has_text(int column) {
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return false;
    if (type != SQLITE_TEXT) comparable_ = false;
    return true;
  }
  bool comparable() const { return comparable_; }

 private:
  // The value's text, valid until the statement moves on.
  std::string_view view(sqlite3_value* value, int type) {
    if (type != SQLITE_TEXT) comparable_ = false;
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (data == nullptr) return {};
    return {data, static_cast<std::size_t>(sqlite3_value_bytes(value))};
  }

  sqlite3_stmt* stmt_;
  bool comparable_ = true;
};

}  // namespace mt::engine
