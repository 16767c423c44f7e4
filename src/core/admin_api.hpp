// Remote configuration: the version check ("is this version blocked?"), the
// feature flags and the announcements, each one GET to the maker's
// configuration service with a 10-second limit. Every failure of the service
// or of its answer gives the command's fixed fallback ({"blocked": false} or
// an empty array); nothing is cached or reported.
//
// The base address is MORVANTA_API_URL exactly as set (read on every call; a
// value that is not valid UTF-8 counts as unset), else the build's default.
// The product and version texts go into the address unencoded.
#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt {

inline constexpr std::chrono::milliseconds kAdminRequestTimeout{10000};
inline constexpr const char* kApiUrlVariable = "MORVANTA_API_URL";

std::string api_base_url();

// One GET; the body of an answer of any status parsed as JSON within the
// bounds of every outside text (core/request_json.hpp). Fails with the HTTP
// client's message or the reader's refusal.
Result<nlohmann::ordered_json> fetch_admin_json(const std::string& url);

// The three answers as the commands give them.
nlohmann::ordered_json check_kill_switch(std::string_view product, std::string_view version);
nlohmann::ordered_json fetch_feature_flags(std::string_view product);
nlohmann::ordered_json fetch_announcements(std::string_view product);

// The service's reply read as each command's result, fallbacks included:
// {"blocked", "reason", "min_version", "max_version"} or {"blocked": false};
// the whole "flags" / "announcements" list or [] when any element misfits.
nlohmann::ordered_json kill_switch_from_reply(const nlohmann::ordered_json& reply);
nlohmann::ordered_json feature_flags_from_reply(const nlohmann::ordered_json& reply);
nlohmann::ordered_json announcements_from_reply(const nlohmann::ordered_json& reply);

}  // namespace mt
