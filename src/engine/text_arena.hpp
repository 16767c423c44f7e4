// Texts copied out of result rows into a few large blocks that never move,
// so that the rows of a large read hold views rather than a heap string
// each: a run reads tens of thousands of rows, and allocating and freeing a
// string for every timestamp cost more than reading the rows. The views stay
// valid as long as the arena, moves of it included.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace mt::engine {

class TextArena {
 public:
  std::string_view keep(const char* data, std::size_t size) {
    if (size == 0) return {};
    if (size > left_) {
      const std::size_t block = std::max(size, kBlockBytes);
      blocks_.emplace_back(new char[block]);  // no need to clear it
      free_ = blocks_.back().get();
      left_ = block;
    }
    char* at = free_;
    std::memcpy(at, data, size);
    free_ += size;
    left_ -= size;
    return {at, size};
  }
  std::string_view keep(std::string_view text) { return keep(text.data(), text.size()); }

 private:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace mt::engine
