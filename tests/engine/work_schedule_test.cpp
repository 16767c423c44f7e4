/*
 * Checks three helpers: reading a shift's clock text into seconds of the day, telling whether a
 * schedule covers a date, and naming session statuses. The tests share no state; each builds its
 * inputs on the stack and calls the helper directly, with no database.
 */
#include "engine/work_schedule.hpp"

#include <gtest/gtest.h>

namespace mt::engine {
namespace {

TEST(ParseShiftTime, ReadsHoursMinutesAndOptionalSeconds) {
  // A `text` without a value passes no text at all, which is a separate case from passing "";
  // `seconds` without a value means the input must be refused.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"08:30", 8 * 3600 + 30 * 60},
      {"08:30:15", 8 * 3600 + 30 * 60 + 15},
      {"8:5", 8 * 3600 + 5 * 60},
      {"08:30:xx", 8 * 3600 + 30 * 60},  // an unreadable third piece counts 0
      {"08:30:15:99", 8 * 3600 + 30 * 60 + 15},
      {"23:59:59", 86399},
      {"24:00", std::nullopt},
      {"08:60", std::nullopt},
      {"08:30:60", std::nullopt},
      {"0830", std::nullopt},
      {"", std::nullopt},
      {"-1:00", std::nullopt},
      {"9h:00", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> view;
    if (c.text) view = *c.text;
    EXPECT_EQ(parse_shift_time(view), c.seconds) << c.text.value_or("<none>");
  }
}

TEST(ScheduleDayMask, NeedsACompleteEnabledScheduleAndTheWeekdayBit) {
  // 31 is 1 + 2 + 4 + 8 + 16, so Monday is the lowest bit of the mask and Friday the fifth.
  EmployeeSchedule weekdays{1, 480, std::string("09:00"), 31};  // Monday to Friday
  EXPECT_TRUE(schedule_day_mask_contains(&weekdays, "2024-03-04"));   // Monday
  EXPECT_TRUE(schedule_day_mask_contains(&weekdays, "2024-03-08"));   // Friday
  EXPECT_FALSE(schedule_day_mask_contains(&weekdays, "2024-03-09"));  // Saturday
  EXPECT_FALSE(schedule_day_mask_contains(&weekdays, "2024-3-4"));
  EXPECT_FALSE(schedule_day_mask_contains(nullptr, "2024-03-04"));

  // 65 is 1 + 64: Sunday is the seventh bit, at the end of the week and not before Monday.
  EmployeeSchedule mondays_and_sundays{1, 480, std::string("09:00"), 65};
  EXPECT_TRUE(schedule_day_mask_contains(&mondays_and_sundays, "2024-03-10"));  // Sunday
  EXPECT_FALSE(schedule_day_mask_contains(&mondays_and_sundays, "2024-03-05"));

  // Each variant starts again from `weekdays` with one field changed and asks about a Monday the
  // unchanged copy contains, so a false answer can come from that field alone.
  auto broken = weekdays;
  broken.expected_schedule_enabled = 0;
  EXPECT_FALSE(schedule_day_mask_contains(&broken, "2024-03-04"));
  broken = weekdays;
  broken.expected_work_minutes = 0;
  EXPECT_FALSE(schedule_day_mask_contains(&broken, "2024-03-04"));
  broken = weekdays;
  broken.expected_work_minutes.reset();
  EXPECT_FALSE(schedule_day_mask_contains(&broken, "2024-03-04"));
  broken = weekdays;
  broken.expected_start_time = "25:00";
  EXPECT_FALSE(schedule_day_mask_contains(&broken, "2024-03-04"));
}

TEST(SessionStatusText, StoredTexts) {
  EXPECT_STREQ(session_status_text(SessionStatus::OnTime), "ON_TIME");
  EXPECT_STREQ(session_status_text(SessionStatus::Incomplete), "INCOMPLETE");
  EXPECT_STREQ(session_status_text(SessionStatus::MissingOut), "MISSING_OUT");
  EXPECT_STREQ(session_status_text(SessionStatus::MissingIn), "MISSING_IN");
  EXPECT_STREQ(session_status_text(SessionStatus::Absent), "ABSENT");
  EXPECT_STREQ(session_status_text(SessionStatus::AutoCompleted), "AUTO_COMPLETED");
  EXPECT_STREQ(session_status_text(SessionStatus::AutoMissingOut), "AUTO_MISSING_OUT");
}

}  // namespace
}  // namespace mt::engine
