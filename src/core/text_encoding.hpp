// Decoding of outside text (terminal records, USB export files) into UTF-8
// under the WHATWG Encoding Standard's decode rule: a byte-order mark at the
// start (EF BB BF, FF FE, FE FF) picks UTF-8, UTF-16LE or UTF-16BE over the
// caller's fallback encoding and is removed; malformed input becomes U+FFFD,
// never an error. Also the Unicode white-space trim applied to decoded text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mt {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1256 };

struct DecodedText {
  std::string text;   // UTF-8
  bool had_errors = false;  // a malformed sequence was replaced by U+FFFD
};

// UTF-8 alone, no byte-order mark looked for.
DecodedText decode_utf8(std::string_view bytes);

// The byte-order mark, when there is one, picks the encoding; else `fallback`.
DecodedText decode_text(std::string_view bytes, TextEncoding fallback);

// Terminals write UTF-8 or, on older firmware, Windows-1256 with no marker
// telling which. Reads the bytes as UTF-8; when that is not clean (a malformed
// sequence, or U+FFFD in the result) reads the same bytes as Windows-1256,
// which gives every byte a character. A byte-order mark still wins.
std::string decode_utf8_else_windows1256(std::string_view bytes);

// Without leading and trailing Unicode White_Space characters; `text` is UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);
// The same, and without byte-order marks (U+FEFF) among them: a value stored
// from a file or a tool that wrote the mark before it reads as the value.
std::string_view trim_unicode_white_space_and_byte_order_marks(std::string_view text);

// Characters (Unicode scalar values), not bytes, of valid UTF-8 `text`.
std::size_t character_count(std::string_view text);
// The first `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

// The bytes of standard base64 (RFC 4648 alphabet, "=" padding required);
// nothing when the text is not exactly that (stray characters, white space,
// a wrong length or misplaced padding).
std::optional<std::string> decode_base64(std::string_view text);

// Standard base64 of `bytes`: RFC 4648 alphabet, "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace mt
