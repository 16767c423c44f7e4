// A small JSON reader and writer that never throws and never aborts.
//
// The pairing library answers JSON requests inside a WebAssembly module built
// without exceptions, where a general JSON library would abort on bad input.
// The reader walks the text on demand (no document tree), so a caller reads
// exactly the shape it expects and refuses anything else; it accepts only
// strict JSON (RFC 8259) in valid UTF-8. The writer counts before it writes,
// so a reply can go into one block of exactly its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mt::session_core {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips blanks; true and consumed when the next character is `c`.
  bool consume(char c);
  // Skips blanks; true when the next character is `c` (not consumed).
  bool next_is(char c);
  // Skips blanks; true when nothing but blanks remains.
  bool at_end();

  // A string value, escapes decoded; false on anything else or bad UTF-8.
  bool read_string(std::string& out);
  // The same without a copy when the string holds no escape: `out` views the
  // text; otherwise it views `decoded`, which holds the decoded string, and
  // `escaped` is set.
  bool read_string_view(std::string_view& out, std::string& decoded, bool& escaped);
  // A number written as an integer that fits 64 bits; false for fractions,
  // exponents, overflow and non-numbers.
  bool read_int64(std::int64_t& out);
  bool read_null();
  bool read_bool(bool& out);
  // Any value, checked and thrown away; nesting deeper than a small bound fails.
  bool skip_value();

 private:
  bool skip_value_at_depth(int depth);
  bool read_hex4(std::uint32_t& out);
  bool read_literal(std::string_view word);
  void skip_blanks();

  std::string_view text_;
  std::size_t at_ = 0;
};

// What a request text can need once read, found in one pass without reading
// it: a bound on the objects it holds (every "{" outside strings) and the
// bytes of its strings that hold an escape, which decode to no more bytes.
struct JsonTextShape {
  std::size_t objects = 0;
  std::size_t escaped_string_bytes = 0;
  std::size_t longest_escaped_string = 0;
};
JsonTextShape measure_json_text(std::string_view text);

// Writes JSON text into a buffer, or only counts its length when the buffer is
// null. Both passes of the same values give the same length.
class JsonWriter {
 public:
  explicit JsonWriter(char* buffer = nullptr) : buffer_(buffer) {}

  void raw(std::string_view text);
  void raw(char c);
  // A string value; bytes that are not valid UTF-8 become U+FFFD so the output
  // is always valid UTF-8.
  void string(std::string_view text);
  void integer(std::int64_t value);
  void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
  void null() { raw(std::string_view("null")); }
  // `"key":`
  void key(std::string_view name);

  std::size_t size() const { return size_; }

 private:
  char* buffer_;
  std::size_t size_ = 0;
};

}  // namespace mt::session_core
