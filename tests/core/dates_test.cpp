/*
 * Pins down strict date and timestamp parsing, padded formatting, calendar arithmetic, the
 * selection of records inside a time window and the text of the current time. The parsers answer
 * with an empty optional for whatever is outside their exact forms, so many cases are refusals
 * that differ from a valid text in one detail. Date and DateTime compare by value, which lets
 * expected results be written as literals. Seconds since the epoch are the common ground for
 * crossing day boundaries and for comparing with the system clock.
 */
#include "core/dates.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace mt {
namespace {

TEST(ParseIsoDate, AcceptsOnlyRealDaysInTheExactForm) {
  struct Case {
    const char* text;
    std::optional<Date> expected;
  };
  // The century years tell the leap rule apart: 2000 divides by 400 and has a 29 February, 2100
  // does not. The texts with a plus sign have the right length and hyphens in the right places, so
  // they catch a number reader that accepts signs.
  const std::vector<Case> cases = {
      {"2024-02-29", Date{2024, 2, 29}},
      {"2000-02-29", Date{2000, 2, 29}},
      {"2025-01-31", Date{2025, 1, 31}},
      {"2023-02-29", std::nullopt},
      {"2100-02-29", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"2025-13-01", std::nullopt},
      {"2025-00-10", std::nullopt},
      {"2025-01-00", std::nullopt},
      {"2025-01-31 ", std::nullopt},
      {" 2025-01-31", std::nullopt},
      {"2025-01-31T00:00:00", std::nullopt},
      {"2025-1-5", std::nullopt},
      {"+025-01-05", std::nullopt},
      {"2025-+1-05", std::nullopt},
      {"2025/01/05", std::nullopt},
      {"2025-01-0\xd9\xa5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_date(c.text), c.expected) << c.text;
}

TEST(FormatIsoDate, PadsEveryField) {
  EXPECT_EQ(format_iso_date(Date{2025, 3, 5}), "2025-03-05");
  EXPECT_EQ(format_iso_date(Date{987, 12, 31}), "0987-12-31");
  EXPECT_EQ(format_optional_iso_date(std::nullopt), std::nullopt);
  EXPECT_EQ(format_optional_iso_date(Date{2024, 1, 1}), "2024-01-01");
}

TEST(ParseTimestampText, ReadsBothFormsAndNothingElse) {
  const auto blank = parse_timestamp_text("2025-01-31 23:59:59");
  const auto with_t = parse_timestamp_text("2025-01-31T23:59:59");
  // Guards the dereference below. The equality that follows then also proves that the form with T
  // was parsed, since an empty optional would not equal a filled one.
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank, with_t);
  EXPECT_EQ(*blank, (DateTime{Date{2025, 1, 31}, 23, 59, 59}));

  // The first three are one past the range of hour, minute and second, so a leap second written as
  // 60 is refused too. The others vary length, separator, fraction, zone or the day itself.
  for (const char* text : {"2025-01-31 24:00:00", "2025-01-31 23:60:00", "2025-01-31 23:00:60",
                           "2025-01-31 08:05", "2025-01-31 08:05:09.250", "2025-01-31T08:05:09Z",
                           "2025-01-31  08:05:09", "2025-01-31t08:05:09", "2025-02-30 08:00:00",
                           "2025-01-31 8:05:09", " 2025-01-31 08:05:09", "2025-01-31 08:05:09 ",
                           "2025-01-31_08:05:09", ""}) {
    EXPECT_FALSE(parse_timestamp_text(text)) << text;
  }
}

TEST(DateArithmetic, WeekdaysAndDayCountsAgreeWithTheCalendar) {
  // Weekdays run from 0 for Monday to 6 for Sunday. The epoch day is a Thursday, 3, so the day
  // before it must give 2.
  EXPECT_EQ((Date{2024, 1, 1}).weekday(), 0);  // a Monday
  EXPECT_EQ((Date{2024, 1, 7}).weekday(), 6);
  EXPECT_EQ((Date{1969, 12, 31}).weekday(), 2);
  EXPECT_EQ((Date{1970, 1, 1}).days_since_epoch(), 0);
  EXPECT_EQ((Date{2024, 2, 28}).plus_days(1), (Date{2024, 2, 29}));
  EXPECT_EQ((Date{2024, 12, 31}).plus_days(1), (Date{2025, 1, 1}));
  EXPECT_EQ((Date{2025, 3, 1}).plus_days(-1), (Date{2025, 2, 28}));
  EXPECT_EQ(days_in_month(2100, 2), 28);
  const DateTime late{Date{2025, 1, 31}, 23, 59, 59};
  EXPECT_EQ(DateTime::from_seconds_since_epoch(late.seconds_since_epoch() + 1),
            (DateTime{Date{2025, 2, 1}, 0, 0, 0}));
  // Times before the epoch must round down: -1 is day -1 plus 86399 seconds, which is 23:59:59.
  // Division that truncates towards zero would give day 0 and a negative time.
  EXPECT_EQ(DateTime::from_seconds_since_epoch(-1), (DateTime{Date{1969, 12, 31}, 23, 59, 59}));
}

// The id plays no part in the selection; it lets the test name the records that came through and
// their order.
struct Punch {
  std::string timestamp;
  int id;
};

TEST(PunchesWithinWindow, BoundsInclusiveListOrderKeptUnreadableSkipped) {
  const std::vector<Punch> punches = {
      {"2025-01-31 17:00:00", 1}, {"garbage", 2},           {"2025-01-31 08:00:00", 3},
      {"2025-01-31 07:59:59", 4}, {"2025-01-31T12:00:00", 5}, {"2025-01-31 17:00:01", 6},
  };
  const DateTime start{Date{2025, 1, 31}, 8, 0, 0};
  const DateTime end{Date{2025, 1, 31}, 17, 0, 0};
  std::vector<int> ids;
  // Ids 1 and 3 lie exactly on the two bounds, while 4 and 6 miss them by one second. Id 1 stays
  // ahead of the earlier 3, so the first result is not necessarily the earliest punch.
  for (const auto& punch : punches_within_window(punches, start, end)) ids.push_back(punch.id);
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 5}));

  const std::vector<Punch> none;
  EXPECT_EQ(punches_within_window(none, start, end).begin(), punches_within_window(none, start, end).end());
}

TEST(UtcNowText, IsTheStoredFormOfTheCurrentSecond) {
  // The clock is read on both sides of the call, so a second that ticks over in between cannot
  // fail the test. The bounds also catch local time: its text would be off by the zone's distance
  // from UTC.
  const std::time_t before = std::time(nullptr);
  const std::string now = utc_now_text();
  const std::time_t after = std::time(nullptr);
  const auto parsed = parse_timestamp_text(now);
  ASSERT_TRUE(parsed) << now;
  EXPECT_EQ(now.size(), 19u);
  EXPECT_EQ(now[10], ' ');
  EXPECT_GE(parsed->seconds_since_epoch(), before);
  EXPECT_LE(parsed->seconds_since_epoch(), after);
}

}  // namespace
}  // namespace mt
