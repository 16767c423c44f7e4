#include "session-core/session_core.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace mt::session_core {
namespace {

SessionOptions business_day(std::int64_t open, std::int64_t close, std::int64_t buffer) {
  SessionOptions options;
  options.business_day_start_minutes = open;
  options.business_day_end_minutes = close;
  options.capture_buffer_minutes = buffer;
  return options;
}

TEST(MinuteOfDay, ReadsEachPieceAsASignedIntegerOrZero) {
  const std::vector<std::pair<const char*, std::int64_t>> cases = {
      {"2024-03-01 08:07:45", 487},
      {"2024-03-01T23:59:00", 1439},
      {"2024-03-01 -1:+5:00", -55},
      {"2024-03-01 99999", 99999 * 60},  // no colon: hours only
      {"2024-03-01 :1234", 1234},        // empty hours piece counts 0
      {"2024-03-01 ab:30", 30},
      {"2024-03-01 08:xy", 480},
      {"2024-03-01 08", 480},  // short texts give what they have
      {"2024-03-01", 0},
      {"", 0},
      {"2024-03-01 0\xd9\xa8:00:00", 0},  // Arabic-Indic digit is not a digit here
  };
  for (const auto& [text, minutes] : cases) EXPECT_EQ(minute_of_day(text), minutes) << text;
}

TEST(MinutesBetweenTimestamps, RoundsHalfMinutesUpAndNeverGoesNegative) {
  EXPECT_EQ(minutes_between_timestamps("2024-03-01 08:00:00", "2024-03-01 08:01:29"), 1);
  EXPECT_EQ(minutes_between_timestamps("2024-03-01 08:00:00", "2024-03-01 08:01:30"), 2);
  EXPECT_EQ(minutes_between_timestamps("2024-03-01 23:00:00", "2024-03-02T01:00:00"), 120);
  EXPECT_EQ(minutes_between_timestamps("2024-03-01 09:00:00", "2024-03-01 08:00:00"), 0);
  EXPECT_EQ(minutes_between_timestamps("2024-03-01 08:00:00", "2024-03-01 08:00"), 0);
  EXPECT_EQ(minutes_between_timestamps("", "2024-03-01 08:00:00"), 0);
}

TEST(MaxSessionMinutes, ClampsEachSourceAndPrefersMinutesThenBusinessDay) {
  struct Case {
    const char* name;
    SessionOptions options;
    std::int64_t expected;
  };
  auto with_minutes = [](SessionOptions options, std::int64_t minutes) {
    options.max_session_minutes = minutes;
    return options;
  };
  auto with_hours = [](std::int64_t hours) {
    SessionOptions options;
    options.max_session_hours = hours;
    return options;
  };
  SessionOptions two_of_three;
  two_of_three.business_day_start_minutes = 540;
  two_of_three.business_day_end_minutes = 240;
  two_of_three.max_session_hours = 5;
  const std::vector<Case> cases = {
      {"minutes 0", with_minutes({}, 0), 1},
      {"minutes 5000", with_minutes({}, 5000), 2880},
      {"minutes min", with_minutes({}, INT64_MIN), 1},
      {"minutes win over business day", with_minutes(business_day(540, 240, 60), 30), 30},
      {"hours 48", with_hours(48), 660},
      {"hours max", with_hours(INT64_MAX), 660},
      {"hours 0", with_hours(0), 60},
      {"hours -5", with_hours(-5), 60},
      {"business day 09:00-04:00 + 60", business_day(540, 240, 60), 1260},
      {"business day 24 hours", business_day(540, 540, 0), 1440},
      {"business day clamps", business_day(-10, 5000, 5000), 2 * 720 + 1439},
      {"business day extremes", business_day(INT64_MAX, INT64_MIN, INT64_MIN), 1},
      {"two of three keys do nothing", two_of_three, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(max_session_minutes(c.options), c.expected) << c.name;
}

TEST(PlacePunchInBusinessDay, PrefersInsideThenNearerMiddleThenEarlierDate) {
  const auto shop = business_day(540, 240, 60);
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"2024-03-05 02:30:00", "2024-03-04"},  // inside the night of the 4th
      {"2024-03-05T02:30:00", "2024-03-04"},
      {"2024-03-05 04:30:00", "2024-03-04"},  // closing buffer of the 4th
      {"2024-03-05 05:00:00", "2024-03-04"},  // both window ends included
      {"2024-03-05 05:00:01", std::nullopt},
      {"2024-03-05 06:00:00", std::nullopt},
      {"2024-03-05 08:00:00", "2024-03-05"},  // opening buffer of the 5th
      {"2024-03-05 08:30:00", "2024-03-05"},
      {"2024-03-05 23:30:00", "2024-03-05"},
      {"2024-03-01 00:30:00", "2024-02-29"},  // across a leap day
      {"2024-03-05 02:30", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(place_punch_in_business_day(text, shop), expected) << text;

  // Opening equal to closing is a 24-hour day; at exactly 09:00 two days hold
  // the punch, both middles 12 hours away, and the earlier one wins.
  EXPECT_EQ(place_punch_in_business_day("2024-03-05 09:00:00", business_day(540, 540, 0)), "2024-03-04");
  // Overlapping capture windows (05:00 to 04:00 with an hour of buffer):
  // between 04:00 and 05:00 a punch lies outside both days' hours, and the
  // nearer middle (16:30) decides.
  const auto long_day = business_day(300, 240, 60);
  EXPECT_EQ(place_punch_in_business_day("2024-03-05 04:20:00", long_day), "2024-03-04");
  EXPECT_EQ(place_punch_in_business_day("2024-03-05 04:40:00", long_day), "2024-03-05");
  EXPECT_EQ(place_punch_in_business_day("2024-03-05 04:30:00", long_day), "2024-03-04");  // tie: earlier

  SessionOptions not_business;
  not_business.business_day_start_minutes = 540;
  not_business.business_day_end_minutes = 240;
  EXPECT_EQ(place_punch_in_business_day("2024-03-05 10:00:00", not_business), std::nullopt);
}

TEST(PairPunchesIntoSessions, NoPunchesGiveNoSessions) {
  EXPECT_TRUE(pair_punches_into_sessions({}, SessionOptions{}).empty());
}

TEST(PairPunchesIntoSessions, GroupsByExactEmployeeText) {
  const auto sessions = pair_punches_into_sessions(
      {{1, "7", "2024-03-01 08:00:00", 0}, {2, "07", "2024-03-01 16:00:00", 1}}, SessionOptions{});
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].user_id, "7");
  EXPECT_EQ(sessions[1].user_id, "07");
  EXPECT_TRUE(sessions[0].missing_out && sessions[1].missing_out);
}

TEST(TimestampTextBefore, OrdersBothSpellingsByTheMomentTheyName) {
  struct Case {
    const char* earlier;
    const char* later;
  };
  const std::vector<Case> cases = {
      {"2025-03-10T08:00:00", "2025-03-10 17:00:00"},
      {"2025-03-10 08:00:00", "2025-03-10T17:00:00"},
      {"2025-03-10T08:00:00", "2025-03-10T08:00:01"},
      {"2025-03-10 23:59:59", "2025-03-11T00:00:00"},
      {"2025-03-10T23:59:59", "2025-03-11 00:00:00"},
      {"2025-03-10 08:00", "2025-03-10T08:00:00"},
      {"2025-03-10", "2025-03-10T00:00:00"},
      {"2025-03-1", "2025-03-10 00:00:00"},
      {"", "2025-03-10T00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(timestamp_text_before(c.earlier, c.later)) << c.earlier << " < " << c.later;
    EXPECT_FALSE(timestamp_text_before(c.later, c.earlier)) << c.later << " < " << c.earlier;
  }
  // One moment in both spellings: neither comes first.
  EXPECT_FALSE(timestamp_text_before("2025-03-10T08:00:00", "2025-03-10 08:00:00"));
  EXPECT_FALSE(timestamp_text_before("2025-03-10 08:00:00", "2025-03-10T08:00:00"));
  // A "T" anywhere else is an ordinary character.
  EXPECT_TRUE(timestamp_text_before("2025-03-10 08:00:0T", "2025-03-10 08:00:0a"));
}

TEST(PairPunchesIntoSessions, MixedSeparatorsPairInTheOrderOfTheirMoments) {
  // 08:00 with a "T" comes before 20:00 with a blank; twelve hours exceed the
  // limit, so each is a check-in of its own, and the unreadable text after
  // them stands alone.
  const auto sessions = pair_punches_into_sessions(
      {{1, "7", "2024-03-01T08:00:00", 0}, {2, "7", "2024-03-01 20:00:00", 1}, {3, "7", "2024-03-01 21:00", 1}},
      SessionOptions{});
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].check_in, "2024-03-01T08:00:00");
  EXPECT_TRUE(sessions[0].needs_admin_review);
  EXPECT_EQ(sessions[1].check_in, "2024-03-01 20:00:00");
  EXPECT_TRUE(sessions[1].needs_admin_review);
  EXPECT_EQ(sessions[2].check_in, "2024-03-01 21:00");
  EXPECT_FALSE(sessions[2].needs_admin_review);

  // A check-out corrected with the blank after a check-in imported with a "T"
  // closes it, and no punch is taken for a near-duplicate of a later one.
  const auto corrected = pair_punches_into_sessions(
      {{1, "7", "2024-03-01 17:00:00", 1}, {2, "7", "2024-03-01T08:00:00", 0}}, SessionOptions{});
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(corrected[0].check_in, "2024-03-01T08:00:00");
  EXPECT_EQ(corrected[0].check_out, "2024-03-01 17:00:00");
  EXPECT_EQ(corrected[0].minutes, 540);
  EXPECT_EQ(corrected[0].records.size(), 2u);
}

TEST(PairPunchesIntoSessions, OvernightContinuationNeedsTheNextDateAndTheLimit) {
  // 23:00 to 11:30 is 12.5 hours: the next date, but beyond 11 hours.
  const auto beyond = pair_punches_into_sessions(
      {{1, "7", "2024-03-01 23:00:00", 0}, {2, "7", "2024-03-02 11:30:00", 1}}, SessionOptions{});
  ASSERT_EQ(beyond.size(), 2u);
  EXPECT_FALSE(beyond[0].needs_admin_review);  // separate day groups, no pairing
  // Two dates apart never continue.
  const auto two_days = pair_punches_into_sessions(
      {{1, "7", "2024-03-01 23:00:00", 0}, {2, "7", "2024-03-03 01:00:00", 1}}, SessionOptions{});
  EXPECT_EQ(two_days.size(), 2u);
  // Across a month end.
  const auto month_end = pair_punches_into_sessions(
      {{1, "7", "2024-02-29 22:00:00", 0}, {2, "7", "2024-03-01 06:00:00", 1}}, SessionOptions{});
  ASSERT_EQ(month_end.size(), 1u);
  EXPECT_EQ(month_end[0].minutes, 480);
  EXPECT_TRUE(month_end[0].overnight);
  EXPECT_EQ(month_end[0].session_date, "2024-02-29");
}

TEST(PairPunchesIntoSessions, RoundingLeavesTextsWithoutAWholeTimePartAlone) {
  SessionOptions options;
  options.rounding_minutes = 15;
  const auto sessions = pair_punches_into_sessions({{1, "a", "2024-03-01 08:0", 0},
                                                    {2, "b", "2024-03-01 08:0\xc3\xa9:00", 0},
                                                    {3, "c", "2024-03-01 08:07", 0},
                                                    {4, "d", "9999-12-31 23:53:10", 0}},
                                                   options);
  ASSERT_EQ(sessions.size(), 4u);
  EXPECT_EQ(sessions[0].check_in, "10000-01-01 00:00:10");  // past the last four-digit year
  EXPECT_EQ(sessions[1].check_in, "2024-03-01 08:0");
  EXPECT_EQ(sessions[2].check_in, "2024-03-01 08:00");  // exactly 16 characters: nothing after the minutes
  EXPECT_EQ(sessions[3].check_in, "2024-03-01 08:0\xc3\xa9:00");
}

TEST(PairPunchesIntoSessions, HugeRoundingRoundsEverythingToMidnight) {
  SessionOptions options;
  options.rounding_minutes = INT64_MAX;
  const auto sessions = pair_punches_into_sessions({{1, "7", "2024-03-01 23:59:59", 0}}, options);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].check_in, "2024-03-01 00:00:59");
}

TEST(PairPunchesIntoSessions, DateCutsNeverSplitACharacter) {
  // The tenth byte is inside "é": the session date stops before it.
  const auto sessions = pair_punches_into_sessions({{1, "7", "2024-03-0\xc3\xa9 08:00:00", 0}}, SessionOptions{});
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].session_date, "2024-03-0");
}

}  // namespace
}  // namespace mt::session_core
