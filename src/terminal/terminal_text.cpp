#include "terminal/terminal_text.hpp"

#include <algorithm>

#include "core/text_encoding.hpp"

namespace mt::terminal {
namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes a UTF-8 sequence led by `lead` takes, 0 when `lead` leads none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `second` may follow `lead`: the ranges that exclude overlong forms,
// surrogates and code points past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  const unsigned char lower = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char upper = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  return second >= lower && second <= upper;
}

// The length of the unfinished UTF-8 sequence the text ends with: a lead
// byte and fewer continuation bytes than it announces. 0 when it ends
// otherwise.
std::size_t unfinished_utf8_tail(std::string_view bytes) {
  for (std::size_t taken = 1; taken <= 3 && taken <= bytes.size(); ++taken) {
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - taken]);
    if ((lead & 0xC0) == 0x80) continue;
    if (sequence_length(lead) <= taken) return 0;
    if (taken >= 2 && !second_byte_fits(lead, static_cast<unsigned char>(bytes[bytes.size() - taken + 1]))) return 0;
    return taken;
  }
  return 0;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) { return decode_utf8(as_chars(bytes)).text; }

std::string decode_terminal_text(std::span<const std::uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), static_cast<std::uint8_t>(0));
  const std::string_view bytes = as_chars(field.first(static_cast<std::size_t>(end - field.begin())));
  // Terminal firmware writes plain UTF-8 or its code page, so clean UTF-8 is taken as is, mark or not.
  DecodedText utf8 = decode_utf8(bytes);
  if (!utf8.had_errors) return std::move(utf8.text);
  // A writer that cuts UTF-8 at the field's width may leave half a letter at
  // its end. Only a text that fills the field (or all of it but a terminating
  // zero) can have been cut; a shorter one ending that way is taken as code
  // page text, whose letters look like UTF-8 lead bytes.
  if (bytes.size() + 1 >= field.size()) {
    if (const std::size_t cut = unfinished_utf8_tail(bytes); cut != 0) {
      DecodedText kept = decode_utf8(bytes.substr(0, bytes.size() - cut));
      if (!kept.had_errors) return std::move(kept.text);
    }
  }
  return decode_text(bytes, TextEncoding::Windows1256).text;
}

}  // namespace mt::terminal
