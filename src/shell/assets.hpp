// The interface's files as the window and the loopback host serve them: looked
// up by path (any query or fragment removed), decompressed on the way out,
// typed by extension. HTML documents carry the content security policy, which
// admits scripts of our own origin only by the hash of each script file of
// the same build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::shell {

struct ServedAsset {
  std::string body;
  std::string content_type;
  // Set for HTML documents only: the value of the Content-Security-Policy header.
  std::optional<std::string> policy;
};

// Nothing for an unknown path (a 404); "/" serves "/index.html".
std::optional<ServedAsset> serve_asset(std::string_view request_path);

std::string content_type_for(std::string_view path);

// The directives in their fixed order joined by "; ", the script hashes and
// 'wasm-unsafe-eval' appended to script-src.
std::string content_security_policy();

// Paths of every embedded file, sorted.
std::vector<std::string> asset_paths();

// Decompresses every entry once; false names the first entry that fails.
std::optional<std::string> first_damaged_asset();

}  // namespace mt::shell
