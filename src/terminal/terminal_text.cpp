#include "terminal/terminal_text.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <iconv.h>

namespace mt::terminal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes UTF-8 by the WHATWG rule: each maximal invalid subpart becomes one
// U+FFFD. Reports whether any replacement was needed.
bool decode_utf8(std::span<const std::uint8_t> bytes, std::string& out) {
  bool clean = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t code = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      code = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      code = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      append_utf8(out, kReplacement);
      clean = false;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < needed; ++k, ++j) {
      if (j >= bytes.size() || bytes[j] < lower || bytes[j] > upper) {
        complete = false;
        break;
      }
      code = (code << 6) | (bytes[j] & 0x3F);
      lower = 0x80;
      upper = 0xBF;
    }
    if (!complete) {
      append_utf8(out, kReplacement);
      clean = false;
      i = j;  // the bytes consumed so far form the invalid subpart
      continue;
    }
    append_utf8(out, code);
    i = j;
  }
  return clean;
}

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::string out;
  std::size_t i = 0;
  auto unit_at = [&](std::size_t at) -> char16_t {
    return big_endian ? static_cast<char16_t>((bytes[at] << 8) | bytes[at + 1])
                      : static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
  };
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const char16_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      append_utf8(out, kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

// The 128 upper code points of Windows-1256, taken once from the C
// library's converter so that each byte decodes by table lookup.
const std::array<char32_t, 128>& windows_1256_upper_half() {
  static const std::array<char32_t, 128> table = [] {
    std::array<char32_t, 128> result{};
    result.fill(kReplacement);
    iconv_t converter = iconv_open("UTF-32LE", "WINDOWS-1256");
    if (converter == reinterpret_cast<iconv_t>(-1)) return result;
    for (int b = 0; b < 128; ++b) {
      char in = static_cast<char>(0x80 + b);
      std::array<unsigned char, 4> out{};
      char* in_at = &in;
      char* out_at = reinterpret_cast<char*>(out.data());
      std::size_t in_left = 1, out_left = out.size();
      if (iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) && out_left == 0) {
        result[b] = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
      }
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return result;
  }();
  return table;
}

std::string decode_windows_1256(std::span<const std::uint8_t> bytes) {
  const auto& upper = windows_1256_upper_half();
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) append_utf8(out, b < 0x80 ? char32_t{b} : upper[b - 0x80]);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Code point starting at `at` of valid UTF-8, with its byte length.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) {
    length = 1;
    return lead;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return c;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, out);
  return out;
}

std::string decode_terminal_text(std::span<const std::uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), static_cast<std::uint8_t>(0));
  const auto bytes = field.first(static_cast<std::size_t>(end - field.begin()));
  std::string text;
  text.reserve(bytes.size());
  if (decode_utf8(bytes, text)) return text;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return utf8_lossy(bytes.subspan(3));
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), false);
  return decode_windows_1256(bytes);
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    if (!is_white_space(code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    if (!is_white_space(code_point_at(text, start, length))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace mt::terminal
