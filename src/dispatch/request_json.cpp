/*
 * Parses JSON text while a parser callback counts nesting and keys, so a text past a bound is
 * refused without its value being built in full. The callback keeps the first bound passed in a
 * string that the code after the parse turns into the failure. A second function words such a
 * cause for a named command.
 */
#include "dispatch/request_json.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace mt {

Result<json> parse_request_json(std::string_view text, const RequestLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail("larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  // The callback sees every event before the value is built; once a limit is
  // passed it discards everything after it, so the rest of the text is only
  // scanned, never built or copied.
  std::string refusal;
  // One count for each open container. Arrays push one too, although they have no keys, so that
  // every end event pops the count its own start pushed.
  std::vector<std::size_t> keys_per_level;
  std::size_t keys = 0;
  auto guard = [&](int depth, json::parse_event_t event, json&) {
    if (!refusal.empty()) return false;
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The parser passes the number of containers already open, 0 for the outermost. With a
        // limit of 64, depths 0 to 63 pass and a 65th level is refused.
        if (static_cast<std::size_t>(depth) >= limits.max_depth) {
          refusal = "nesting deeper than " + std::to_string(limits.max_depth) + " levels";
          return false;
        }
        keys_per_level.push_back(0);
        return true;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!keys_per_level.empty()) keys_per_level.pop_back();
        return true;
      case json::parse_event_t::key:
        if (!keys_per_level.empty() && ++keys_per_level.back() > limits.max_keys_per_object) {
          refusal = "an object with more than " + std::to_string(limits.max_keys_per_object) + " keys";
          return false;
        }
        if (++keys > limits.max_keys) {
          refusal = "more than " + std::to_string(limits.max_keys) + " keys";
          return false;
        }
        return true;
      case json::parse_event_t::value:
        return true;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), guard, false);
  // Checked before the discarded value: refusing the outermost container discards the whole result
  // too, which would otherwise be reported as not JSON.
  if (!refusal.empty()) return fail(std::move(refusal));
  if (value.is_discarded()) return fail(std::string(kRequestNotJson));
  return value;
}

std::string invalid_request_args_text(std::string_view command, std::string_view cause) {
  std::string text = "invalid args `args` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

}  // namespace mt
