/*
 * Picks the key material from the first usable source, trying the files in order and ending at the
 * build's fallback.
 */
#include "app/key_material.hpp"

#include "core/atomic_file.hpp"

#ifndef MT_FALLBACK_KEY_MATERIAL
#error "the build must define MT_FALLBACK_KEY_MATERIAL (64 characters)"
#endif

namespace mt {
namespace {

constexpr std::string_view kFallback = MT_FALLBACK_KEY_MATERIAL;
static_assert(kFallback.size() == 64, "MT_FALLBACK_KEY_MATERIAL must be 64 characters");

}  // namespace

std::string read_key_material(const std::vector<std::string>& sources, std::string_view fallback) {
  for (const auto& source : sources) {
    auto content = read_file_bytes(source);
    if (!content) continue;
    std::string text(content->begin(), content->end());
    // Only one line feed goes: "abc\n\n" gives "abc\n", while a lone "\n" gives nothing and the
    // next source is tried.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) return text;
  }
  return std::string(fallback);
}

std::string machine_key_material() {
  return read_key_material({"/etc/machine-id", "/var/lib/dbus/machine-id"}, kFallback);
}

}  // namespace mt
