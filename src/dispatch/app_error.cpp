/*
 * Gives a command's failure its two outward forms, a line of display text and a JSON value. The
 * display text has its own wording for each kind, while the JSON form uses the enumerator's name
 * as a tag that callers can compare.
 */
#include "dispatch/app_error.hpp"

#include <nlohmann/json.hpp>

namespace mt {
namespace {

const char* type_name(AppErrorDto::Type type) {
  switch (type) {
    case AppErrorDto::Type::ConnectionRefused: return "ConnectionRefused";
    case AppErrorDto::Type::Timeout: return "Timeout";
    case AppErrorDto::Type::DatabaseError: return "DatabaseError";
    case AppErrorDto::Type::NotFound: return "NotFound";
    case AppErrorDto::Type::Unknown: return "Unknown";
  }
  // Reached just for a value outside the enumerators, which then reads as Unknown.
  return "Unknown";
}

// Must name the same types whose message app_error_text appends, or the two forms would disagree.
bool carries_message(AppErrorDto::Type type) {
  return type == AppErrorDto::Type::DatabaseError || type == AppErrorDto::Type::Unknown;
}

}  // namespace

std::string app_error_text(const AppErrorDto& error) {
  switch (error.type) {
    case AppErrorDto::Type::ConnectionRefused: return "Connection refused";
    case AppErrorDto::Type::Timeout: return "Timeout";
    case AppErrorDto::Type::DatabaseError: return "Database error: " + error.message;
    case AppErrorDto::Type::NotFound: return "Not found";
    case AppErrorDto::Type::Unknown: return "Unknown error: " + error.message;
  }
  return "Unknown error: " + error.message;
}

json error_to_json(const ErrorValue& error) {
  // A plain text failure becomes a bare JSON string, with no "type" key around it.
  if (const auto* text = std::get_if<std::string>(&error)) return *text;
  const auto& dto = std::get<AppErrorDto>(error);
  json object = json::object();
  object["type"] = type_name(dto.type);
  if (carries_message(dto.type)) object["message"] = dto.message;
  return object;
}

}  // namespace mt
