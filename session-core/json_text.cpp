/*
 * Parses JSON text with a single forward cursor and produces JSON text in a count-then-write
 * scheme. Reading moves at_ over the text, and each reader reports failure by returning false,
 * which callers pass up at once, since a failed read may leave the cursor part way through a
 * value. A separate measuring pass scans the raw text first, so that callers can reserve memory
 * before reading. The writer sends its output through the two raw() overloads, so one sequence of
 * calls serves both for finding the length and for filling a buffer of that length.
 */
#include "session-core/json_text.hpp"

#include <algorithm>
#include <cstring>

namespace mt::session_core {
namespace {

// Requests nest three levels deep; anything far deeper is refused before it
// can exhaust the module's small stack.
constexpr int kMaxDepth = 64;

// Length of the valid UTF-8 sequence starting at text[at] (at < size), 0 when
// it is not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  // The ranges leave out C0 and C1, which could only start overlong forms, and F5 and up, which
  // would pass U+10FFFF.
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // The caller guarantees at < size, so the subtraction cannot wrap; a sequence cut off by the end
  // of the text is refused before its bytes are read.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // The lead byte alone cannot settle these cases: E0 80 80 decodes to 0 and is overlong, ED A0 80
  // decodes to the surrogate U+D800, and F4 90 80 80 decodes to 0x110000.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which read_string ensures before
// calling. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void JsonReader::skip_blanks() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

bool JsonReader::consume(char c) {
  skip_blanks();
  if (at_ < text_.size() && text_[at_] == c) {
    ++at_;
    return true;
  }
  return false;
}

bool JsonReader::next_is(char c) {
  skip_blanks();
  return at_ < text_.size() && text_[at_] == c;
}

bool JsonReader::at_end() {
  skip_blanks();
  return at_ == text_.size();
}

// Takes exactly four digits in either case, so the result is at most 0xFFFF. A wrong character
// fails with the cursor already past it, which is fine because read_string then gives up too.
bool JsonReader::read_hex4(std::uint32_t& out) {
  if (text_.size() - at_ < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[at_++];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    out = out * 16 + digit;
  }
  return true;
}

bool JsonReader::read_string(std::string& out) {
  out.clear();
  if (!consume('"')) return false;
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      return true;
    }
    // Raw control characters are not allowed inside a JSON string; they must arrive as escapes.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      const std::size_t length = utf8_sequence_length(text_, at_);
      if (length == 0) return false;
      out.append(text_.data() + at_, length);
      at_ += length;
      continue;
    }
    // Steps over the backslash and makes sure a character follows it, so that the next read stays
    // inside the text.
    if (++at_ == text_.size()) return false;
    const char escape = text_[at_++];
    switch (escape) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t code = 0;
        if (!read_hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a trailing half alone
        if (code >= 0xD800 && code <= 0xDBFF) {
          std::uint32_t low = 0;
          if (text_.size() - at_ < 2 || text_[at_] != '\\' || text_[at_ + 1] != 'u') return false;
          at_ += 2;
          if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Scans with a local position and leaves at_ on the opening quote until the closing one is found.
// That lets the slow path start over from the quote. The view then depends on the request text, or
// on `decoded`, staying unchanged.
bool JsonReader::read_string_view(std::string_view& out, std::string& decoded, bool& escaped) {
  escaped = false;
  skip_blanks();
  if (at_ == text_.size() || text_[at_] != '"') return false;
  const std::size_t start = at_ + 1;
  std::size_t at = start;
  while (at < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at]);
    if (c == '"') {
      out = text_.substr(start, at - start);
      at_ = at + 1;
      return true;
    }
    if (c == '\\') break;
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text_, at);
    if (length == 0) return false;
    at += length;
  }
  // The loop ended either at the end of the text, which means the string was never closed, or at a
  // backslash.
  if (at == text_.size()) return false;
  // An escape: the slow reader decodes the whole string again.
  if (!read_string(decoded)) return false;
  out = decoded;
  escaped = true;
  return true;
}

bool JsonReader::read_int64(std::int64_t& out) {
  skip_blanks();
  std::size_t at = at_;
  // A minus must be followed by a digit directly, and -0 is accepted as 0. The cursor moves past
  // the number only once all of it has been accepted.
  const bool negative = at < text_.size() && text_[at] == '-';
  if (negative) ++at;
  if (at == text_.size() || !is_digit(text_[at])) return false;
  // The largest magnitude allowed: 2^63 for negatives, 2^63 - 1 otherwise.
  const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  if (text_[at] == '0') {
    ++at;
  } else {
    for (; at < text_.size() && is_digit(text_[at]); ++at) {
      const auto digit = static_cast<std::uint64_t>(text_[at] - '0');
      // Tests before multiplying, so magnitude never passes the limit. For 9223372036854775808 the
      // last digit 8 meets magnitude 922337203685477580 against (limit - 8) / 10, which is
      // 922337203685477579 without a minus (refused) and 922337203685477580 with one (taken).
      if (magnitude > (limit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  // The digit test catches a leading zero such as 01, where only the 0 was taken above.
  if (at < text_.size() && (text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E' || is_digit(text_[at]))) {
    return false;
  }
  at_ = at;
  // Negating in unsigned arithmetic avoids signed overflow for 2^63, whose negative fits although
  // the positive value does not.
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// What follows the word is not looked at: in "nullx" the word matches, and the x then fails the
// caller's check for a comma, a closing bracket or the end.
bool JsonReader::read_literal(std::string_view word) {
  skip_blanks();
  if (text_.substr(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

bool JsonReader::read_null() { return read_literal("null"); }

// One letter picks the word. `out` is set before the word is checked, so its value counts only
// when the result is true.
bool JsonReader::read_bool(bool& out) {
  if (next_is('t')) return (out = true, read_literal("true"));
  if (next_is('f')) return (out = false, read_literal("false"));
  return false;
}

bool JsonReader::skip_value() { return skip_value_at_depth(0); }

bool JsonReader::skip_value_at_depth(int depth) {
  skip_blanks();
  if (at_ == text_.size()) return false;
  const char c = text_[at_];
  if (c == '"') {
    std::string_view ignored;
    std::string decoded;
    bool escaped = false;
    return read_string_view(ignored, decoded, escaped);
  }
  if (c == 't') return read_literal("true");
  if (c == 'f') return read_literal("false");
  if (c == 'n') return read_literal("null");
  if (c == '-' || is_digit(c)) {
    // Follows the JSON number grammar without computing a value, so fractions, exponents and
    // numbers too large for 64 bits pass here though read_int64 refuses them.
    std::size_t at = at_;
    if (text_[at] == '-') ++at;
    if (at == text_.size() || !is_digit(text_[at])) return false;
    if (text_[at] == '0') {
      ++at;
    } else {
      while (at < text_.size() && is_digit(text_[at])) ++at;
    }
    if (at < text_.size() && text_[at] == '.') {
      ++at;
      if (at == text_.size() || !is_digit(text_[at])) return false;
      while (at < text_.size() && is_digit(text_[at])) ++at;
    }
    if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
      ++at;
      if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
      if (at == text_.size() || !is_digit(text_[at])) return false;
      while (at < text_.size() && is_digit(text_[at])) ++at;
    }
    at_ = at;
    return true;
  }
  // Only arrays and objects count towards the depth: 64 nested arrays pass, at depths 0 to 63, and
  // a 65th is refused even when empty.
  if (depth >= kMaxDepth) return false;
  if (c == '[') {
    ++at_;
    if (consume(']')) return true;
    // A comma commits to another value, so a trailing comma as in [1,] fails when the next round
    // meets the bracket.
    do {
      if (!skip_value_at_depth(depth + 1)) return false;
    } while (consume(','));
    return consume(']');
  }
  if (c == '{') {
    ++at_;
    if (consume('}')) return true;
    std::string_view ignored;
    std::string decoded;
    bool escaped = false;
    do {
      // Keys get the same checks as string values, though their text is dropped.
      if (!read_string_view(ignored, decoded, escaped) || !consume(':') || !skip_value_at_depth(depth + 1)) return false;
    } while (consume(','));
    return consume('}');
  }
  return false;
}

// Validates nothing; it only has to pair quotes as the reader does, so that the figures hold for a
// text the reader accepts. Callers reserve by them, and a count that was too low would break their
// fixed blocks.
JsonTextShape measure_json_text(std::string_view text) {
  JsonTextShape shape;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '{') ++shape.objects;
    if (c != '"') continue;
    const std::size_t start = at;
    bool escape = false;
    while (at < text.size() && text[at] != '"') {
      // Jumps over the escaped character, so that \" does not end the string. A text ending in a
      // backslash pushes `at` one past the end, hence the std::min below.
      if (text[at] == '\\') {
        escape = true;
        ++at;
      }
      ++at;
    }
    if (escape) {
      const std::size_t length = std::min(at, text.size()) - start;
      shape.escaped_string_bytes += length;
      shape.longest_escaped_string = std::max(shape.longest_escaped_string, length);
    }
    ++at;
  }
  return shape;
}

// size_ is both the length so far and the next write position. The buffer's capacity is not
// checked, so it must hold what a counting pass of the same values returned.
void JsonWriter::raw(std::string_view text) {
  if (buffer_ != nullptr && !text.empty()) std::memcpy(buffer_ + size_, text.data(), text.size());
  size_ += text.size();
}

void JsonWriter::raw(char c) {
  if (buffer_ != nullptr) buffer_[size_] = c;
  ++size_;
}

void JsonWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  raw('"');
  std::size_t at = 0;
  while (at < text.size()) {
    // Plain runs go out in one piece.
    std::size_t run = at;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    raw(text.substr(at, run - at));
    at = run;
    if (at == text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, at);
      // Replaces one byte and resumes at the next: C3 28 comes out as U+FFFD followed by a plain
      // opening parenthesis.
      if (length == 0) {
        raw("\xEF\xBF\xBD");
        ++at;
      } else {
        raw(text.substr(at, length));
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
      case '"': raw("\\\""); break;
      case '\\': raw("\\\\"); break;
      case '\b': raw("\\b"); break;
      case '\f': raw("\\f"); break;
      case '\n': raw("\\n"); break;
      case '\r': raw("\\r"); break;
      case '\t': raw("\\t"); break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        raw(std::string_view(escaped, sizeof escaped));
      }
    }
  }
  raw('"');
}

void JsonWriter::integer(std::int64_t value) {
  // The largest magnitude, 2^63, has 19 digits. They are produced lowest first and written out
  // backwards.
  char digits[20];
  int count = 0;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Runs at least once, so that zero still yields a digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) raw('-');
  while (count > 0) raw(digits[--count]);
}

void JsonWriter::key(std::string_view name) {
  string(name);
  raw(':');
}

}  // namespace mt::session_core
