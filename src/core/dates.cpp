/*
 * Converts between calendar dates, day counts from 1970-01-01 and second counts, and reads and
 * writes their fixed-width text. Weekdays, day steps and timestamps all go through one day number,
 * made by days_from_civil and undone by Date::from_days_since_epoch. The parsers accept only exact
 * lengths and dates that exist, whereas the conversions and formatters take their fields
 * unchecked. No time zone is applied anywhere.
 */
#include "core/dates.hpp"

#include <ctime>

namespace mt {
namespace {

// Reads exactly `width` ASCII digits at `text[at]`.
std::optional<int> read_digits(std::string_view text, std::size_t at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Collects digits from the lowest up, then writes them in reverse. The width leaves out the sign
// and cuts nothing: -5 at width 4 gives "-0005", 12345 stays whole.
void append_padded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  int count = 0;
  bool negative = value < 0;
  // Negated as unsigned, because the smallest int64 has no positive counterpart.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out.push_back('-');
  for (int i = count; i < width; ++i) out.push_back('0');
  while (count > 0) out.push_back(digits[--count]);
}

// Howard Hinnant's days_from_civil / civil_from_days, exact for every int year.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  // Subtracting 399 makes the division round down: year -1 gives era -1 and yoe 399, keeping yoe
  // within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: April gives (153 * 1 + 2) / 5 = 31, the length of March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves the zero from 0000-03-01 to 1970-01-01. That date has era 4 and doe 135080,
  // and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// C++ division rounds towards zero; this rounds down for negative values, so -1 / 86400 gives -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

bool is_valid_date(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index. The 0 also leaves no valid day in such a month.
  if (month < 1 || month > 12) return 0;
  // 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::int64_t Date::days_since_epoch() const {
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

Date Date::from_days_since_epoch(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // The corrections take out leap days, so a leap day stays in its own year: doe 1460 gives 1459 /
  // 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. doy 31 gives 157 / 153 = 1, April, and the next line gives day
  // 31 - 31 + 1 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the following calendar year.
  return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

int Date::weekday() const {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  const std::int64_t days = days_since_epoch();
  // The remainder is negative before 1970, hence the added 7: day -1 gives (-1 + 7 + 3) % 7 = 2, a
  // Wednesday.
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

Date Date::plus_days(std::int64_t days) const { return from_days_since_epoch(days_since_epoch() + days); }

std::int64_t DateTime::seconds_since_epoch() const {
  return date.days_since_epoch() * 86400 + hour * 3600 + minute * 60 + second;
}

DateTime DateTime::from_seconds_since_epoch(std::int64_t seconds) {
  // Rounding down keeps rest within 0 to 86399: second -1 becomes day -1 with rest 86399, which is
  // 1969-12-31 23:59:59.
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  return DateTime{Date::from_days_since_epoch(days), static_cast<int>(rest / 3600),
                  static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
}

std::optional<Date> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = read_digits(text, 0, 4);
  const auto month = read_digits(text, 5, 2);
  const auto day = read_digits(text, 8, 2);
  // The calendar check comes last and refuses well-formed text such as "2023-02-29".
  if (!year || !month || !day || !is_valid_date(*year, *month, *day)) return std::nullopt;
  return Date{*year, *month, *day};
}

std::string format_iso_date(const Date& date) {
  std::string out;
  out.reserve(10);
  append_padded(out, date.year, 4);
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
  return out;
}

std::optional<std::string> format_optional_iso_date(const std::optional<Date>& date) {
  if (!date) return std::nullopt;
  return format_iso_date(*date);
}

std::optional<DateTime> parse_timestamp_text(std::string_view text) {
  // Both forms share every position but the separator at index 10.
  if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T')) return std::nullopt;
  const auto date = parse_iso_date(text.substr(0, 10));
  if (!date || text[13] != ':' || text[16] != ':') return std::nullopt;
  const auto hour = read_digits(text, 11, 2);
  const auto minute = read_digits(text, 14, 2);
  const auto second = read_digits(text, 17, 2);
  // A leap second written as 60 is refused.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return DateTime{*date, *hour, *minute, *second};
}

// Writes the form with a space, which parse_timestamp_text reads back for years 0 to 9999.
std::string format_timestamp(const DateTime& value) {
  std::string out = format_iso_date(value.date);
  out.push_back(' ');
  append_padded(out, value.hour, 2);
  out.push_back(':');
  append_padded(out, value.minute, 2);
  out.push_back(':');
  append_padded(out, value.second, 2);
  return out;
}

std::string utc_now_text() {
  // time() truncates to whole seconds, which is the rule: fractions dropped.
  return format_timestamp(DateTime::from_seconds_since_epoch(static_cast<std::int64_t>(std::time(nullptr))));
}

}  // namespace mt
