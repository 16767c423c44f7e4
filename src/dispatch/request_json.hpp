// Reading a call's JSON text from outside the program (a line of mt-invoke,
// a bridge body) within bounds, so that one hostile call can neither overflow
// the stack of a later recursive copy or dump (deep nesting) nor stall the
// workers (an object with a huge number of keys inserts in quadratic time).
// Every place that parses a command's arguments uses this reader.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"

namespace mt {

struct RequestLimits {
  std::size_t max_bytes = 64 * 1024 * 1024;
  std::size_t max_depth = 64;             // objects and arrays inside each other
  std::size_t max_keys_per_object = 1024;
  std::size_t max_keys = 200000;  // over the whole text
};

inline constexpr std::string_view kRequestNotJson = "not JSON";

// The parsed value, or why it was refused: kRequestNotJson, or the bound
// passed, e.g. "nesting deeper than 64 levels".
Result<json> parse_request_json(std::string_view text, const RequestLimits& limits = {});

// The dispatcher's invalid-arguments text for a call whose arguments pass a
// bound: "invalid args `args` for command `<name>`: <cause>".
std::string invalid_request_args_text(std::string_view command, std::string_view cause);

}  // namespace mt
