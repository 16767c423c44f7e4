// The failure value of a command: a message text, or for the commands whose
// callers tell failures apart by kind, the typed `AppErrorDto`, written as
// {"type": ...} plus "message" for the two types that carry one.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace mt {

// Objects keep their keys in the order written: replies spell out key orders
// (an AppErrorDto starts with "type", a BackupSummary with "bytes").
using json = nlohmann::ordered_json;

struct AppErrorDto {
  enum class Type { ConnectionRefused, Timeout, DatabaseError, NotFound, Unknown };
  Type type = Type::Unknown;
  std::string message;  // DatabaseError and Unknown only

  static AppErrorDto connection_refused() { return {Type::ConnectionRefused, {}}; }
  static AppErrorDto timeout() { return {Type::Timeout, {}}; }
  static AppErrorDto database_error(std::string message) { return {Type::DatabaseError, std::move(message)}; }
  static AppErrorDto not_found() { return {Type::NotFound, {}}; }
  static AppErrorDto unknown(std::string message) { return {Type::Unknown, std::move(message)}; }

  friend bool operator==(const AppErrorDto&, const AppErrorDto&) = default;
};

// The display text written into log lines: "Connection refused", "Timeout",
// "Database error: " + message, "Not found", "Unknown error: " + message.
std::string app_error_text(const AppErrorDto& error);

using ErrorValue = std::variant<std::string, AppErrorDto>;

// A text as a JSON string; an AppErrorDto as its tagged object.
json error_to_json(const ErrorValue& error);

}  // namespace mt
