#include "terminal/terminal_text.hpp"

#include <algorithm>

#include "core/text_encoding.hpp"

namespace mt::terminal {
namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) { return decode_utf8(as_chars(bytes)).text; }

std::string decode_terminal_text(std::span<const std::uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), static_cast<std::uint8_t>(0));
  const std::string_view bytes = as_chars(field.first(static_cast<std::size_t>(end - field.begin())));
  // Terminal firmware writes plain UTF-8 or its code page, so clean UTF-8 is taken as is, mark or not.
  DecodedText utf8 = decode_utf8(bytes);
  if (!utf8.had_errors) return std::move(utf8.text);
  return decode_text(bytes, TextEncoding::Windows1256).text;
}

}  // namespace mt::terminal
