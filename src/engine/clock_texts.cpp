/*
 * Reads stored clock and date texts into seconds, moments and minutes. A clock text is trimmed and
 * its length checked before single bytes are looked at, which keeps the indexing in range. A text
 * that does not read is an empty optional; `earlier_time` and `shift_length_minutes` turn that
 * into a fallback, while the others pass it on to their caller.
 */
#include "engine/clock_texts.hpp"

#include <string>

#include "core/text_encoding.hpp"

namespace mt::engine {
namespace {

constexpr std::int64_t kDefaultShiftStart = 9 * 3600;
constexpr std::int64_t kDefaultShiftEnd = 17 * 3600;
constexpr std::int64_t kMinutesPerDay = 1440;

// Needs `at + 1` inside the text; `parse_time_of_day` fixes the length at 5 or 8 before it calls.
std::optional<int> two_digits(std::string_view text, std::size_t at) {
  const char high = text[at];
  const char low = text[at + 1];
  if (high < '0' || high > '9' || low < '0' || low > '9') return std::nullopt;
  return (high - '0') * 10 + (low - '0');
}

}  // namespace

std::optional<std::int64_t> parse_time_of_day(std::string_view text) {
  text = trim_unicode_white_space(text);
  bool with_seconds = false;
  if (text.size() >= 8) {
    text = text.substr(0, 8);
    with_seconds = true;
  } else if (text.size() != 5) {
    return std::nullopt;
  }
  if (text[2] != ':' || (with_seconds && text[5] != ':')) return std::nullopt;
  auto hour = two_digits(text, 0);
  auto minute = two_digits(text, 3);
  // Starts at 0 rather than none, so that an "HH:MM" text passes the check below.
  std::optional<int> second = 0;
  if (with_seconds) second = two_digits(text, 6);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return *hour * 3600 + *minute * 60 + *second;
}

std::optional<DateTime> parse_clock_timestamp(std::string_view text) {
  std::string value(trim_unicode_white_space(text));
  for (char& c : value) {
    if (c == 'T') c = ' ';
  }
  if (value.size() == 16) value += ":00";
  if (value.size() < 19) return std::nullopt;
  return parse_timestamp_text(std::string_view(value).substr(0, 19));
}

bool earlier_time(std::string_view a, std::string_view b) {
  const auto left = parse_timestamp_text(a);
  const auto right = parse_timestamp_text(b);
  if (left && right && left->seconds_since_epoch() != right->seconds_since_epoch()) {
    return left->seconds_since_epoch() < right->seconds_since_epoch();
  }
  return a < b;
}

std::int64_t shift_length_minutes(std::string_view start, std::string_view end) {
  const std::int64_t from = parse_time_of_day(start).value_or(kDefaultShiftStart) / 60;
  const std::int64_t to = parse_time_of_day(end).value_or(kDefaultShiftEnd) / 60;
  // 22:00 to 06:00 gives 1320 and 360, so 360 + 1440 - 1320 = 480 minutes.
  return to > from ? to - from : to + kMinutesPerDay - from;
}

std::optional<std::string> date_moved(std::string_view date, int days) {
  const auto read = parse_iso_date(date);
  if (!read) return std::nullopt;
  return format_iso_date(read->plus_days(days));
}

}  // namespace mt::engine
