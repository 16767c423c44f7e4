#include "core/request_json.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>
#include <vector>

namespace mt {

namespace {

// One open object or array while parsing: an object's keys so far and the
// key whose value is being read.
struct OpenContainer {
  bool object = false;
  std::size_t key_count = 0;  // repeated keys included
  std::unordered_set<std::string> keys;
  std::string current_key;
};

DuplicateKey duplicate_at(const std::vector<OpenContainer>& open, const std::string& key) {
  DuplicateKey duplicate;
  for (std::size_t i = 0; i + 1 < open.size(); ++i) {
    if (open[i].object) duplicate.path.push_back(open[i].current_key);
  }
  duplicate.key = key;
  return duplicate;
}

std::string duplicate_cause(const std::string& key) { return "duplicate field `" + key + "`"; }

// The one bounded parse; repeated keys are noted in `duplicate` when given
// (the last of them counts in the value), ignored otherwise.
Result<json> parse_bounded(std::string_view text, const RequestLimits& limits,
                           std::optional<DuplicateKey>* duplicate) {
  if (text.size() > limits.max_bytes) {
    return fail("larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  // The callback sees every event before the value is built; once a limit is
  // passed it discards everything after it, so the rest of the text is only
  // scanned, never built or copied.
  std::string refusal;
  std::vector<OpenContainer> open;
  std::size_t keys = 0;
  auto guard = [&](int depth, json::parse_event_t event, json& parsed) {
    if (!refusal.empty()) return false;
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (static_cast<std::size_t>(depth) >= limits.max_depth) {
          refusal = "nesting deeper than " + std::to_string(limits.max_depth) + " levels";
          return false;
        }
        open.push_back(OpenContainer{event == json::parse_event_t::object_start, 0, {}, {}});
        return true;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        return true;
      case json::parse_event_t::key: {
        if (open.empty()) return true;
        OpenContainer& object = open.back();
        if (++object.key_count > limits.max_keys_per_object) {
          refusal = "an object with more than " + std::to_string(limits.max_keys_per_object) + " keys";
          return false;
        }
        if (++keys > limits.max_keys) {
          refusal = "more than " + std::to_string(limits.max_keys) + " keys";
          return false;
        }
        object.current_key = parsed.get<std::string>();
        if (!object.keys.insert(object.current_key).second && duplicate != nullptr && !*duplicate) {
          *duplicate = duplicate_at(open, object.current_key);
        }
        return true;
      }
      case json::parse_event_t::value:
        return true;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), guard, false);
  if (!refusal.empty()) return fail(std::move(refusal));
  if (value.is_discarded()) return fail(std::string(kRequestNotJson));
  return value;
}

}  // namespace

Result<json> parse_request_json(std::string_view text, const RequestLimits& limits) {
  return parse_bounded(text, limits, nullptr);
}

Result<NotedJson> parse_request_json_noting_duplicates(std::string_view text, const RequestLimits& limits) {
  std::optional<DuplicateKey> duplicate;
  auto value = parse_bounded(text, limits, &duplicate);
  if (!value) return fail(value.error());
  return NotedJson{std::move(*value), std::move(duplicate)};
}

Result<json> parse_strict_json(std::string_view text, const RequestLimits& limits) {
  auto noted = parse_request_json_noting_duplicates(text, limits);
  if (!noted) return fail(noted.error());
  if (noted->duplicate) return fail(duplicate_cause(noted->duplicate->key));
  return std::move(noted->value);
}

std::string duplicate_args_text(std::string_view command, const DuplicateKey& duplicate) {
  const std::string& argument = duplicate.path.empty() ? duplicate.key : duplicate.path.front();
  return "invalid args `" + argument + "` for command `" + std::string(command) + "`: " +
         duplicate_cause(duplicate.key);
}

std::string invalid_request_args_text(std::string_view command, std::string_view cause) {
  std::string text = "invalid args `args` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

}  // namespace mt
