// Texts as terminals store them: a fixed field cut at its first zero byte, in
// UTF-8 when the bytes are valid UTF-8 and otherwise in the terminal's code
// page, Windows-1256 (Arabic). A text that fills its field (up to a last zero
// byte) and is valid UTF-8 but for an unfinished letter at its very end was
// cut there by its writer: it reads as UTF-8 without that half letter.
// Undecodable bytes become U+FFFD, following the WHATWG decode rule, so a
// damaged name never fails a read.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mt::terminal {

std::string decode_terminal_text(std::span<const std::uint8_t> field);

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// A decimal number as terminals and their export files write it: one
// optional plus sign (and, for a signed type, one optional minus),
// then at least one ASCII digit and nothing else; out of range is unreadable.
template <class Int>
std::optional<Int> read_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  } else if (std::numeric_limits<Int>::is_signed && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated towards the sign so that the most negative value still fits.
  Int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const Int digit = static_cast<Int>(c - '0');
    if (negative) {
      if (value < (std::numeric_limits<Int>::min() + digit) / 10) return std::nullopt;
      value = static_cast<Int>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::nullopt;
      value = static_cast<Int>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace mt::terminal
