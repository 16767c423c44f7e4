// The embedded interface as the build packs it: one Brotli-compressed blob and
// an index of records into it, sorted by path, plus the policy hash of every
// script file. Only the asset table reads this.
#pragma once

#include <cstddef>

namespace mt::shell::asset_data {

struct AssetRecord {
  const char* path;
  std::size_t offset;
  std::size_t size;      // compressed
  std::size_t raw_size;  // as served
};

const unsigned char* blob();
extern const AssetRecord kAssets[];
extern const std::size_t kAssetCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;

}  // namespace mt::shell::asset_data
