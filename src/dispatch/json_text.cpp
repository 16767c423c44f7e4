/*
 * Writes a JSON value as compact text and rebuilds a value with sorted keys, so that the order its
 * keys arrived in no longer shows in the text.
 */
#include "dispatch/json_text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace mt {

std::string compact_json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json with_sorted_keys(const json& value) {
  if (value.is_array()) {
    json list = json::array();
    for (const auto& item : value) list.push_back(with_sorted_keys(item));
    return list;
  }
  if (!value.is_object()) return value;
  // Pointers into `value` spare a copy of each member before its sorted copy is made.
  std::vector<std::pair<std::string, const json*>> members;
  for (const auto& member : value.items()) members.emplace_back(member.key(), &member.value());
  // std::string compares as unsigned bytes.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json object = json::object();
  // The object keeps insertion order, so adding the keys sorted is what fixes it: b, a becomes a,
  // b.
  for (const auto& [key, item] : members) object[key] = with_sorted_keys(*item);
  return object;
}

}  // namespace mt
