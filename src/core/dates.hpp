// Date and time texts. Every module reads and writes dates ("YYYY-MM-DD") and
// punch timestamps ("YYYY-MM-DD HH:MM:SS", read also with a "T") through these
// functions so that the whole system accepts and produces the same forms.
//
// Reading is strict: ASCII digits only, exactly four-two-two and two:two:two,
// no signs, blanks, fractions or zones, and the day must exist.
//
// This unit is also compiled into the WebAssembly pairing module: no
// exceptions, no I/O, no allocation beyond std::string results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mt {

// A day of the proleptic Gregorian calendar.
struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31

  // Days since 1970-01-01 (negative before it).
  std::int64_t days_since_epoch() const;
  static Date from_days_since_epoch(std::int64_t days);
  // Monday 0 .. Sunday 6.
  int weekday() const;
  Date plus_days(std::int64_t days) const;

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// A date with a time of day, no zone; compared by date, then time.
struct DateTime {
  Date date;
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59

  // Seconds since 1970-01-01 00:00:00 of the same (zone-less) scale.
  std::int64_t seconds_since_epoch() const;
  static DateTime from_seconds_since_epoch(std::int64_t seconds);

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

bool is_valid_date(int year, int month, int day);
int days_in_month(int year, int month);

std::optional<Date> parse_iso_date(std::string_view text);
std::string format_iso_date(const Date& date);
std::optional<std::string> format_optional_iso_date(const std::optional<Date>& date);

// Reads "YYYY-MM-DD HH:MM:SS", else "YYYY-MM-DDTHH:MM:SS".
std::optional<DateTime> parse_timestamp_text(std::string_view text);
// Writes the stored form "YYYY-MM-DD HH:MM:SS".
std::string format_timestamp(const DateTime& value);

// The current UTC time in the stored form, fractions of a second dropped.
std::string utc_now_text();

// Yields, in list order, the punches whose timestamp reads and lies within
// [start, end] (both inclusive); unreadable timestamps are skipped. `Punch`
// needs a `timestamp` member convertible to std::string_view.
template <class Punch>
class PunchesWithinWindow {
 public:
  PunchesWithinWindow(const Punch* first, const Punch* last, DateTime start, DateTime end)
      : first_(first), last_(last), start_(start), end_(end) {}

  class iterator {
   public:
    iterator(const Punch* at, const PunchesWithinWindow* owner) : at_(at), owner_(owner) { settle(); }
    const Punch& operator*() const { return *at_; }
    const Punch* operator->() const { return at_; }
    iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    void settle() {
      for (; at_ != owner_->last_; ++at_) {
        auto time = parse_timestamp_text(at_->timestamp);
        if (time && owner_->start_ <= *time && *time <= owner_->end_) return;
      }
    }
    const Punch* at_;
    const PunchesWithinWindow* owner_;
  };

  iterator begin() const { return iterator(first_, this); }
  iterator end() const { return iterator(last_, this); }

 private:
  const Punch* first_;
  const Punch* last_;
  DateTime start_;
  DateTime end_;
};

template <class Container>
auto punches_within_window(const Container& punches, DateTime start, DateTime end) {
  using Punch = typename Container::value_type;
  const Punch* data = punches.data();
  return PunchesWithinWindow<Punch>(data, data + punches.size(), start, end);
}

}  // namespace mt
