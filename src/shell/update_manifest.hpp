// The update service's release manifest:
//   {"version": "3.1.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "<base64 of the .minisig text>"}}}
// An update is offered only for a semantic version (a leading "v" allowed)
// above the running one with an entry for this machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt::shell {

struct OfferedUpdate {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the update file
  std::string signature;  // base64 of its .minisig text
};

// "linux-" and the machine's hardware name (uname -m): "linux-x86_64".
std::string this_platform();

// Orders two semantic versions (a leading "v" allowed) by precedence:
// negative, zero or positive; nothing when either is not one.
std::optional<int> compare_semantic_versions(std::string_view a, std::string_view b);

// The offer in `manifest` for `platform` when it is newer than `running`;
// nothing when it is not newer or has no entry for the platform. Unreadable
// JSON, a missing field or a version that is not semantic is an error naming it.
Result<std::optional<OfferedUpdate>> read_update_manifest(std::string_view manifest, std::string_view running,
                                                          const std::string& platform);

}  // namespace mt::shell
