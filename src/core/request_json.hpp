// Reading JSON text from outside the program within bounds: a call's (a line
// of mt-invoke, a bridge body) and every reply of an outside service (the
// messaging service, the remote configuration, the update service). So one
// hostile text can neither overflow the stack of a later recursive copy or
// dump (deep nesting) nor stall the workers (an object with a huge number of
// keys inserts in quadratic time).
// Every place that parses a command's arguments uses this reader, in its
// strict form: a key given twice in any object is refused, since the value a
// caller meant cannot be told (the interface never sends one). Plug-in calls
// keep the plain form, where the last of two keys counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace mt {

using json = nlohmann::ordered_json;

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

// The first key given twice in one object: the keys of the objects around it,
// outermost first (arrays add nothing), and the key.
struct DuplicateKey {
  std::vector<std::string> path;
  std::string key;
  friend bool operator==(const DuplicateKey&, const DuplicateKey&) = default;
};

// The bounded parse, noting rather than refusing a repeated key, for the
// command sites that need the rest of the text to word the refusal.
struct NotedJson {
  json value;
  std::optional<DuplicateKey> duplicate;
};
Result<NotedJson> parse_request_json_noting_duplicates(std::string_view text, const RequestLimits& limits = {});

// The strict parse: parse_request_json, and a repeated key refused with
// "duplicate field `<key>`".
Result<json> parse_strict_json(std::string_view text, const RequestLimits& limits = {});

// "invalid args `<argument>` for command `<name>`: duplicate field `<key>`",
// `duplicate` found in a command's arguments object: the argument is the
// top-level key it lies under, or the key itself when that is top-level.
std::string duplicate_args_text(std::string_view command, const DuplicateKey& duplicate);

// The dispatcher's invalid-arguments text for a call whose arguments pass a
// bound: "invalid args `args` for command `<name>`: <cause>".
std::string invalid_request_args_text(std::string_view command, std::string_view cause);

}  // namespace mt
