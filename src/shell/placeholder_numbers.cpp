#include "shell/placeholder_numbers.hpp"

#include <charconv>
#include <unordered_set>

namespace mt::shell {

namespace {

// Characters SQLite lets a name or a "$" parameter continue with; bytes of
// non-ASCII letters count, as they do for SQLite.
bool continues_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         byte >= 0x80;
}

// The end of a quoted token starting at `start` (its opening quote), the
// closing quote doubled inside it; npos when it is not closed.
std::size_t end_of_quoted(std::string_view text, std::size_t start, char closing) {
  for (std::size_t at = start + 1; at < text.size(); ++at) {
    if (text[at] != closing) continue;
    if (closing != ']' && at + 1 < text.size() && text[at + 1] == closing) {
      ++at;
      continue;
    }
    return at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::vector<std::size_t>> placeholder_numbers(std::string_view text) {
  std::vector<std::size_t> numbers;
  std::unordered_set<std::size_t> seen;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const std::size_t end = end_of_quoted(text, at, c == '[' ? ']' : c);
      if (end == std::string_view::npos) return std::nullopt;
      at = end;
    } else if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
      const std::size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      const std::size_t end = text.find("*/", at + 2);
      at = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '?' || c == ':' || c == '@') {
      // A parameter of another form: left to SQLite.
      return std::nullopt;
    } else if (c == '$') {
      std::size_t end = at + 1;
      while (end < text.size() && continues_name(text[end])) ++end;
      std::size_t number = 0;
      const auto parsed = std::from_chars(text.data() + at + 1, text.data() + end, number);
      if (end == at + 1 || parsed.ec != std::errc() || parsed.ptr != text.data() + end || number == 0) {
        return std::nullopt;
      }
      // "$1::a" and "$1(a)" are longer names to SQLite.
      if (end < text.size() && (text[end] == '(' || text[end] == ':')) return std::nullopt;
      if (seen.insert(number).second) numbers.push_back(number);
      at = end;
    } else if (continues_name(c)) {
      // A word (a name, a keyword, a number): a "$" inside it is part of it.
      while (at < text.size() && continues_name(text[at])) ++at;
    } else {
      ++at;
    }
  }
  return numbers;
}

}  // namespace mt::shell
