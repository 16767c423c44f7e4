// Texts as terminals store them: a fixed field cut at its first zero byte, in
// UTF-8 when the bytes are valid UTF-8 and otherwise in the terminal's code
// page, Windows-1256 (Arabic). Undecodable bytes become U+FFFD, following the
// WHATWG decode rule, so a damaged name never fails a read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mt::terminal {

std::string decode_terminal_text(std::span<const std::uint8_t> field);

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace mt::terminal
