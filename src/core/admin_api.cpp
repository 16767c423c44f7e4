/*
 * Asks the configuration service for the kill switch, the feature flags and the announcements, and
 * rebuilds each reply from checked members. The check and fetch functions build an address on
 * api_base_url, and fetched_or_null turns a failed request or unreadable body into JSON null. The
 * reply readers treat null like any other reply that does not fit and answer a default: not
 * blocked, or an empty list. Callers of those functions therefore get no error; fetch_admin_json
 * is the one that reports it.
 */
#include "core/admin_api.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/http_client.hpp"
#include "core/request_json.hpp"
#include "core/text_encoding.hpp"

#ifndef MT_API_BASE_URL
#error "MT_API_BASE_URL must name the configuration service's default base address"
#endif

namespace mt {
namespace {

// A required text, or an optional one (missing or null reads as null);
// nullopt when the member does not fit.
std::optional<json> required_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return *found;
}

std::optional<json> optional_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return json(nullptr);
  // A value of another type is not treated as missing: "reason": 5 makes the whole reply unfit,
  // while "reason": null is accepted.
  if (!found->is_string()) return std::nullopt;
  return *found;
}

// Nothing is converted: 1 or "true" does not count as a boolean.
std::optional<json> required_bool(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return *found;
}

// An unsigned 32-bit integer written without a sign, a decimal point or an
// exponent; the JSON reader keeps those apart as unsigned integers.
std::optional<json> required_u32(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  // Compared at 64 bits so that nothing is cut off first. 25 passes both tests, -1 and 25.0 fail
  // the one above, and 4294967296 passes that one but fails here.
  if (found->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  return *found;
}

// Builds a new object from the three checked members, so anything else the service sends is left
// out of the answer.
std::optional<json> feature_flag(const json& element) {
  if (!element.is_object()) return std::nullopt;
  auto key = required_text(element, "key");
  auto enabled = required_bool(element, "enabled");
  auto rollout = required_u32(element, "rollout_pct");
  if (!key || !enabled || !rollout) return std::nullopt;
  json flag = json::object();
  flag["key"] = *key;
  flag["enabled"] = *enabled;
  flag["rollout_pct"] = *rollout;
  return flag;
}

std::optional<json> announcement(const json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = required_text(element, "id");
  auto product = required_text(element, "product");
  auto title = required_text(element, "title");
  auto body = optional_text(element, "body");
  auto severity = required_text(element, "severity");
  // These tests ask whether each member fitted, not whether it holds text. A missing body is an
  // engaged optional holding JSON null, so the announcement is kept with a null body.
  if (!id || !product || !title || !body || !severity) return std::nullopt;
  json item = json::object();
  item["id"] = *id;
  item["product"] = *product;
  item["title"] = *title;
  item["body"] = *body;
  item["severity"] = *severity;
  return item;
}

// All or nothing: one element that does not fit empties the list.
template <class ReadElement>
json list_member(const json& reply, const char* member, ReadElement read) {
  if (!reply.is_object()) return json::array();
  const auto found = reply.find(member);
  if (found == reply.end() || !found->is_array()) return json::array();
  json list = json::array();
  for (const json& element : *found) {
    auto read_element = read(element);
    // Drops the elements already collected as well: if the third of three flags lacks "enabled",
    // the answer is [] and not the first two.
    if (!read_element) return json::array();
    list.push_back(std::move(*read_element));
  }
  return list;
}

// The error text ends here. Null is not an object, so the reply readers fall back to their
// defaults.
json fetched_or_null(const std::string& url) {
  auto reply = fetch_admin_json(url);
  return reply ? std::move(*reply) : json(nullptr);
}

}  // namespace

// The environment is read at each call, so a changed value counts from the next request. A value
// that is not valid UTF-8 is passed over for the built-in address.
std::string api_base_url() {
  if (const char* value = std::getenv(kApiUrlVariable)) {
    if (!decode_utf8(value).had_errors) return value;
  }
  return MT_API_BASE_URL;
}

// Fails in two ways, when the request fails or when the body does not parse, and both reach the
// caller as an error.
Result<json> fetch_admin_json(const std::string& url) {
  auto response = http_get(url, kAdminRequestTimeout);
  if (!response) return fail(response.error());
  return parse_request_json(response->body);
}

// The fallback holds "blocked" alone, while an accepted reply has all four members, with null for
// absent texts; readers must allow for both shapes. One unfit member discards the rest:
// {"blocked": true, "min_version": 3} answers {"blocked": false}.
json kill_switch_from_reply(const json& reply) {
  json fallback = json::object();
  fallback["blocked"] = false;
  if (!reply.is_object()) return fallback;
  auto blocked = required_bool(reply, "blocked");
  auto reason = optional_text(reply, "reason");
  auto min_version = optional_text(reply, "min_version");
  auto max_version = optional_text(reply, "max_version");
  if (!blocked || !reason || !min_version || !max_version) return fallback;
  json answer = json::object();
  answer["blocked"] = *blocked;
  answer["reason"] = *reason;
  answer["min_version"] = *min_version;
  answer["max_version"] = *max_version;
  return answer;
}

// The array has to sit under "flags" in an object; a bare array at the top level reads as no
// flags.
json feature_flags_from_reply(const json& reply) { return list_member(reply, "flags", feature_flag); }

json announcements_from_reply(const json& reply) { return list_member(reply, "announcements", announcement); }

json check_kill_switch(std::string_view product, std::string_view version) {
  const std::string url = api_base_url() + "/api/config/check?product=" + std::string(product) +
                          "&version=" + std::string(version);
  return kill_switch_from_reply(fetched_or_null(url));
}

// An empty array can mean that the service has no flags, that the request failed or that an
// element did not fit; the caller cannot tell these apart.
json fetch_feature_flags(std::string_view product) {
  return feature_flags_from_reply(fetched_or_null(api_base_url() + "/api/config/flags?product=" + std::string(product)));
}

json fetch_announcements(std::string_view product) {
  return announcements_from_reply(
      fetched_or_null(api_base_url() + "/api/config/announcements?product=" + std::string(product)));
}

}  // namespace mt
