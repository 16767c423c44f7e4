/*
 * Turns the stored text of a hire date into a day, or hands the text back when it does not read as
 * one. The text is trimmed first, then read from left to right by small readers that share the
 * position `at`. A reader that fails ends the reading of the whole text, so half a date is not
 * returned.
 */
#include "payroll/hire_date.hpp"

#include <string_view>

#include "core/text_encoding.hpp"

namespace mt::payroll {
namespace {

// Reads from `fewest` to `most` ASCII digits at `at`, moving `at` past them.
std::optional<int> read_number(std::string_view text, std::size_t& at, std::size_t fewest, std::size_t most) {
  int value = 0;
  std::size_t count = 0;
  while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') {
    // Callers ask for four digits at most, so the value stays at or below 9999 and cannot
    // overflow.
    value = value * 10 + (text[at] - '0');
    ++at;
    ++count;
  }
  // `at` has already moved past the digits found, so the caller must give up here and not try
  // another form.
  if (count < fewest) return std::nullopt;
  return value;
}

bool read_char(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

// "H:MM" or "HH:MM", then optionally ":SS" and a fraction of a second.
bool is_time_of_day(std::string_view text) {
  std::size_t at = 0;
  const auto hour = read_number(text, at, 1, 2);
  if (!hour || *hour > 23 || !read_char(text, at, ':')) return false;
  const auto minute = read_number(text, at, 2, 2);
  if (!minute || *minute > 59) return false;
  if (read_char(text, at, ':')) {
    const auto second = read_number(text, at, 2, 2);
    if (!second || *second > 59) return false;
    if (read_char(text, at, '.')) {
      const std::size_t fraction = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == fraction) return false;
    }
  }
  // Leftover text refuses the time: "08:00:00Z" stops at the "Z", and the whole stored text is
  // then unreadable.
  return at == text.size();
}

std::optional<Date> read_stored_date(std::string_view text) {
  std::size_t at = 0;
  const auto year = read_number(text, at, 4, 4);
  if (!year || !read_char(text, at, '-')) return std::nullopt;
  const auto month = read_number(text, at, 1, 2);
  if (!month || !read_char(text, at, '-')) return std::nullopt;
  const auto day = read_number(text, at, 1, 2);
  if (!day || !is_valid_date(*year, *month, *day)) return std::nullopt;
  if (at < text.size()) {
    if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
    // A text ending in "T" leaves an empty time here, which is refused because an hour needs one
    // digit.
    if (!is_time_of_day(text.substr(at + 1))) return std::nullopt;
  }
  return Date{*year, *month, *day};
}

}  // namespace

HireDate read_hire_date(const std::optional<std::string>& stored) {
  if (!stored) return {};
  const std::string_view text = trim_unicode_white_space_and_byte_order_marks(*stored);
  if (text.empty()) return {};
  if (auto date = read_stored_date(text)) return HireDate{date, std::nullopt};
  return HireDate{std::nullopt, std::string(text)};
}

}  // namespace mt::payroll
