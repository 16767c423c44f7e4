/*
 * Serves the interface's files out of the Brotli blob built into the program. serve_asset reduces
 * the request to a path, finds its record by binary search, decompresses it into a new string and
 * adds the content type, plus the policy for HTML. Nothing is cached, so a repeated request
 * decompresses again. first_damaged_asset runs the same decompression over the whole index as a
 * check.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "shell/asset_data.hpp"

namespace mt::shell {
namespace {

using asset_data::AssetRecord;

// Relies on kAssets being sorted by the bytes of the path; out of order, files that exist would
// not be found.
const AssetRecord* find_record(std::string_view path) {
  const AssetRecord* begin = asset_data::kAssets;
  const AssetRecord* end = begin + asset_data::kAssetCount;
  const AssetRecord* found = std::lower_bound(
      begin, end, path, [](const AssetRecord& record, std::string_view key) { return std::string_view(record.path) < key; });
  // lower_bound gives the first path not less than the key, so a missing "/b.js" may land on
  // "/c.js"; hence the comparison.
  if (found == end || std::string_view(found->path) != path) return nullptr;
  return found;
}

std::optional<std::string> decompress(const AssetRecord& record) {
  std::string out(record.raw_size, '\0');
  // Goes in as the room available and comes back as the bytes written.
  size_t size = out.size();
  const auto result = BrotliDecoderDecompress(record.size, asset_data::blob() + record.offset, &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // A stream shorter than recorded still decodes successfully, so the size is compared as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != record.raw_size) return std::nullopt;
  return out;
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"},
      {".css", "text/css"},                  {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".woff2", "font/woff2"},              {".woff", "font/woff"},
      {".json", "application/json"},         {".ico", "image/x-icon"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(path, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string content_security_policy() {
  std::string scripts = "script-src 'self'";
  for (std::size_t i = 0; i < asset_data::kScriptHashCount; ++i) {
    scripts += ' ';
    // Hashes are added as they stand, so the table must already hold them in the single quotes the
    // policy syntax requires.
    scripts += asset_data::kScriptHashes[i];
  }
  // WebAssembly compilation counts as eval; without this the pairing module
  // never loads.
  scripts += " 'wasm-unsafe-eval'";
  const std::string directives[] = {
      "default-src 'self'", scripts,          "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data:", "font-src 'self'", "connect-src 'self'",
      "worker-src 'self' blob:", "frame-src 'self'",
  };
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

std::optional<ServedAsset> serve_asset(std::string_view request_path) {
  // "/app.js?v=2" becomes "/app.js"; with neither mark present the whole text is kept.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  const AssetRecord* record = find_record(path);
  if (!record) return std::nullopt;
  auto body = decompress(*record);
  if (!body) return std::nullopt;
  ServedAsset asset{std::move(*body), content_type_for(path), std::nullopt};
  // Tests the path after the substitution above, so a request for "/" gets the policy too.
  if (ends_with(path, ".html")) asset.policy = content_security_policy();
  return asset;
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < asset_data::kAssetCount; ++i) paths.emplace_back(asset_data::kAssets[i].path);
  return paths;
}

std::optional<std::string> first_damaged_asset() {
  for (std::size_t i = 0; i < asset_data::kAssetCount; ++i) {
    if (!decompress(asset_data::kAssets[i])) return std::string(asset_data::kAssets[i].path);
  }
  return std::nullopt;
}

}  // namespace mt::shell
