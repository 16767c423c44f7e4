/*
 * Turns byte strings into UTF-8 text and back to base64, with helpers to trim and cut the result.
 * The decoders append to one DecodedText that the caller starts empty: decode_text strips a
 * leading mark, picks a decoder and hands it the rest, and malformed input sets had_errors while
 * decoding goes on. decode_utf8_else_windows1256 reads that flag to decide on a second pass. The
 * trimming and cutting functions work on UTF-8 already decoded and return views into the caller's
 * text, so that text must outlive them.
 */
#include "core/text_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mt {
namespace {

// Comes out of append_utf8 as EF BF BD, the three bytes decode_utf8_else_windows1256 searches for.
constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80..0xFF of Windows-1256; every byte is assigned.
constexpr std::array<std::uint16_t, 128> kWindows1256High = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,  // 88
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,  // 98
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,  // B8
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,  // C0
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // C8
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,  // D0
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,  // D8
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,  // E8
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,  // F0
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,  // F8
};

// The lead byte's high bits tell the length, and each later byte carries six bits under the marker
// 10. U+20AC takes the three-byte branch: E0|2, 80|02, 80|2C, so E2 82 AC. Nothing is checked
// here; callers must not pass surrogates or values above U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The WHATWG UTF-8 decoder: each maximal ill-formed subpart gives one U+FFFD.
void append_utf8_decoded(std::string_view bytes, DecodedText& out) {
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  // Bounds for the next continuation byte. Some lead bytes narrow them for the byte right after,
  // and they go back to 80..BF once that byte is accepted or refused.
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (bytes_needed == 0) {
      ++i;
      if (byte < 0x80) {
        out.text.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // E0 followed by less than A0 would be an overlong form of a shorter sequence, and ED
        // followed by more than 9F would encode a surrogate.
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
        // pass U+10FFFF.
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x07;
      } else {
        append_utf8(out.text, kReplacement);
        out.had_errors = true;
      }
      continue;
    }
    // `i` has not moved yet, so a refused byte is not lost: E2 82 41 gives one U+FFFD and then
    // "A", while E0 80 gives two, because 80 cannot start a sequence either.
    if (byte < lower || byte > upper) {
      // The offending byte is read again as the start of the next sequence.
      code_point = 0;
      bytes_needed = bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out.text, kReplacement);
      out.had_errors = true;
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      append_utf8(out.text, code_point);
      code_point = 0;
      bytes_needed = bytes_seen = 0;
    }
  }
  // The input ended inside a sequence; the whole unfinished tail counts as one error, so a final
  // E2 82 gives a single U+FFFD.
  if (bytes_needed != 0) {
    append_utf8(out.text, kReplacement);
    out.had_errors = true;
  }
}

// Reads two-byte units and joins surrogate pairs; a surrogate without its partner becomes U+FFFD
// and the unit after it is read on its own.
void decode_utf16(std::string_view bytes, bool big_endian, DecodedText& out) {
  const std::size_t units = bytes.size() / 2;
  auto unit_at = [&](std::size_t k) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t unit = unit_at(k);
    // The k + 1 test keeps unit_at inside the text when a high surrogate is the last unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units) {
      const char32_t next = unit_at(k + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half gives ten bits above 0x10000: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600.
        append_utf8(out.text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++k;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out.text, kReplacement);
      out.had_errors = true;
      continue;
    }
    append_utf8(out.text, unit);
  }
  // An odd length leaves half a unit, which unit_at never reads; it is reported as one U+FFFD.
  if (bytes.size() % 2 != 0) {
    append_utf8(out.text, kReplacement);
    out.had_errors = true;
  }
}

// Leaves had_errors alone, since the table has an entry for each high byte; C7, for example, is
// entry 0x47, U+0627.
void decode_windows1256(std::string_view bytes, DecodedText& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.text.push_back(c);
    } else {
      append_utf8(out.text, kWindows1256High[byte - 0x80]);
    }
  }
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal rather
  // than being read past its end.
  return bytes.substr(0, prefix.size()) == prefix;
}

// U+FEFF is not in this set, which is why trimming byte-order marks needs its own predicate.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at`, with its byte length; a sequence cut off
// by the end of the text reads as its lead byte alone.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  // `at` must lie inside the text. The length comes from the lead byte alone and continuation
  // bytes are not checked, so this relies on the text being UTF-8.
  const auto lead = static_cast<unsigned char>(text[at]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) {
    length = 1;
    return lead;
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return c;
}

}  // namespace

DecodedText decode_utf8(std::string_view bytes) {
  DecodedText out;
  // A starting size, not a limit: one malformed byte grows to the three bytes of U+FFFD.
  out.text.reserve(bytes.size());
  append_utf8_decoded(bytes, out);
  return out;
}

DecodedText decode_text(std::string_view bytes, TextEncoding fallback) {
  // A mark overrides this choice. `bytes` is the function's own view, so removing the mark from it
  // leaves the caller's view as it was.
  TextEncoding encoding = fallback;
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) {
    encoding = TextEncoding::Utf8;
    bytes.remove_prefix(3);
  } else if (starts_with_bytes(bytes, "\xFF\xFE")) {
    encoding = TextEncoding::Utf16Le;
    bytes.remove_prefix(2);
  } else if (starts_with_bytes(bytes, "\xFE\xFF")) {
    encoding = TextEncoding::Utf16Be;
    bytes.remove_prefix(2);
  }
  DecodedText out;
  out.text.reserve(bytes.size());
  switch (encoding) {
    case TextEncoding::Utf8: append_utf8_decoded(bytes, out); break;
    case TextEncoding::Utf16Le: decode_utf16(bytes, false, out); break;
    case TextEncoding::Utf16Be: decode_utf16(bytes, true, out); break;
    case TextEncoding::Windows1256: decode_windows1256(bytes, out); break;
  }
  return out;
}

std::string decode_utf8_else_windows1256(std::string_view bytes) {
  // A file from a PC tool may name its encoding by a byte-order mark, so the mark is read first.
  DecodedText utf8 = decode_text(bytes, TextEncoding::Utf8);
  if (!utf8.had_errors && utf8.text.find("\xEF\xBF\xBD") == std::string::npos) {
    return std::move(utf8.text);
  }
  // Starts again from the original bytes, so a mark is found a second time and still wins. Marked
  // text with errors therefore keeps its U+FFFDs, and just unmarked text is read as Windows-1256.
  return decode_text(bytes, TextEncoding::Windows1256).text;
}

namespace {

// `text` without the leading and trailing characters `drop` holds.
template <typename Drop>
std::string_view trim_code_points(std::string_view text, Drop drop) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    if (!drop(code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` means text made up wholly of dropped characters ends as an empty view.
  while (end > begin) {
    // Steps back from the last byte over continuation bytes to the lead byte. With "a" C2 A0 it
    // goes from A0 to C2, reads U+00A0 and drops both bytes together.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    if (!drop(code_point_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

constexpr char32_t kByteOrderMark = 0xFEFF;

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  return trim_code_points(text, is_unicode_white_space);
}

std::string_view trim_unicode_white_space_and_byte_order_marks(std::string_view text) {
  // Testing both kinds in one pass removes them in whatever order they are mixed, such as a space,
  // a mark and another space.
  return trim_code_points(text, [](char32_t c) { return c == kByteOrderMark || is_unicode_white_space(c); });
}

namespace {
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // Each character has exactly one byte that is not a continuation byte, so counting those counts
  // characters: C3 A9 adds one.
  for (const char c : text) count += !is_continuation_byte(c);
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t started = 0; end < text.size(); ++end) {
    // Stops on the first byte of the character after the last one wanted, so no sequence is split.
    // For C3 A9 62 and a count of 1 it stops at 62 and returns two bytes.
    if (!is_continuation_byte(text[end]) && started++ == count) break;
  }
  return text.substr(0, end);
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes this test and gives an empty string, not nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Padding is recognised in the last group alone; an "=" anywhere else reaches value_of, gives
    // -1 and fails the decode.
    const int padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=') : 0;
    if (padding == 1 && text[at + 2] == '=') return std::nullopt;  // "x=y=" style
    std::uint32_t group = 0;
    for (int i = 0; i < 4; ++i) {
      // Padded places add zero bits to keep the group at 24 bits. "TWE=" makes 0x4D6100, of which
      // the first two bytes, "Ma", are written.
      const int value = i >= 4 - padding ? 0 : value_of(text[at + i]);
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t byte = i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0;
      group = group << 8 | byte;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // `taken` bytes fill taken + 1 symbols and the rest is padding. "M" makes the group
      // 0x4D0000, whose first two symbols are T and Q, so the result is "TQ==".
      out.push_back(i <= taken ? kAlphabet[group >> (18 - 6 * i) & 63] : '=');
    }
  }
  return out;
}

}  // namespace mt
