/*
 * Checks how the calendar is put together for each employee and date: an assignment wins over a
 * weekday template, and a template over an empty default day. Plans are planted by SQL through the
 * base fixture, then read back either as short texts from calendar() or as JSON from the commands.
 * Other tests pin the limits: refused dates, month lengths, effective dates, the cap on long
 * ranges and the order in which failures are reported. Dates in January 2024 are used often
 * because the 1st is a Monday, weekday 0.
 */
#include "schedule/shift_calendar.hpp"

#include "core/dates.hpp"
#include "schedule/schedule_fixture.hpp"

namespace mt::testing {
namespace {

using schedule::build_shift_calendar;
using Days = std::vector<std::string>;
using Ids = std::optional<std::vector<std::int64_t>>;

class ShiftCalendar : public ScheduleTest {};

TEST_F(ShiftCalendar, AssignmentBeatsTemplateWhichBeatsDefault) {
  for (int uid : {1, 2, 3}) add_template(uid, 0, 1, "", "2024-01-01");  // Mondays: Morning
  // A cancelled assignment still hides the template and shows its own shift; only the status tells
  // that it was cancelled.
  const auto cancelled = add_assignment(1, "2024-01-01", 2, "", "cancelled");
  add_assignment(2, "2024-01-01", std::nullopt);  // blank: off

  // None of the three has a row in users: an explicit list is shown as given, without a look-up.
  EXPECT_EQ(calendar("2024-01-01", "2024-01-02", std::vector<std::int64_t>{1, 2, 3}),
            (Days{"1 2024-01-01 Evening@16:00-00:00/assignment", "1 2024-01-02 @-/default",
                  "2 2024-01-01 @-/assignment", "2 2024-01-02 @-/default",
                  "3 2024-01-01 Morning@08:00-16:00/template", "3 2024-01-02 @-/default"}));

  auto reply = call("get_shift_calendar_range", {{"from", "2024-01-01"}, {"to", "2024-01-01"}, {"userIds", {1, 3}}});
  // The expected JSON is joined from two pieces because the assignment's id is known only at run
  // time. For a template day override_id is null and the status is scheduled.
  EXPECT_EQ(reply, json::parse(R"({"ok":[
    {"date":"2024-01-01","user_id":1,"shift_id":2,"name":"Evening","color":"info","start_time":"16:00",
     "end_time":"00:00","status":"cancelled","source":"assignment","note":"","override_id":)" +
                               std::to_string(cancelled) + R"(},
    {"date":"2024-01-01","user_id":3,"shift_id":1,"name":"Morning","color":"success","start_time":"08:00",
     "end_time":"16:00","status":"scheduled","source":"template","note":"","override_id":null}]})"));
}

TEST_F(ShiftCalendar, WeekdaysRunFromMondayZeroToSundaySix) {
  for (int weekday = 0; weekday <= 6; ++weekday) add_template(7, weekday, std::nullopt, "D" + std::to_string(weekday), "2000-01-01");
  // 2024-01-01 is a Monday, 2024-01-07 a Sunday.
  EXPECT_EQ(calendar("2024-01-01", "2024-01-07", std::vector<std::int64_t>{7}),
            (Days{"7 2024-01-01 D0@-/template", "7 2024-01-02 D1@-/template", "7 2024-01-03 D2@-/template",
                  "7 2024-01-04 D3@-/template", "7 2024-01-05 D4@-/template", "7 2024-01-06 D5@-/template",
                  "7 2024-01-07 D6@-/template"}));
}

TEST_F(ShiftCalendar, TemplateAppliesOnlyWithinItsEffectiveDates) {
  add_template(1, 6, 1, "", "2024-03-01", "2024-03-31");  // Sundays
  add_template(1, 0, 1, "", "2024-03-01", "2024-03-31");  // Mondays
  add_template(2, 0, 1, "", "2024-03-10", "2024-03-01");  // ends before it starts: never applies
  // 2024-02-26 is a Monday, so the weekday matches, but the template starts only on 2024-03-01.
  EXPECT_EQ(calendar("2024-02-26", "2024-02-26", std::vector<std::int64_t>{1}),
            (Days{"1 2024-02-26 @-/default"}));
  // Sunday 2024-03-31 is the last effective day and still counts. Monday 2024-04-01 is one day
  // past it, so the Monday template no longer applies.
  EXPECT_EQ(calendar("2024-03-31", "2024-04-01", std::vector<std::int64_t>{1, 2}),
            (Days{"1 2024-03-31 Morning@08:00-16:00/template", "1 2024-04-01 @-/default",
                  "2 2024-03-31 @-/default", "2 2024-04-01 @-/default"}));
}

TEST_F(ShiftCalendar, EmployeeListDecidesWhoIsShown) {
  add_user(1, "Amal");
  add_user(2, "Badr", /*deleted=*/true);
  add_template(2, 0, 3, "", "2024-01-01");
  // Without a list everyone in users is shown, including deleted employees.
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::nullopt),
            (Days{"1 2024-01-01 @-/default", "2 2024-01-01 Night@22:00-06:00/template"}));
  // An id listed twice is shown twice, as two full runs of days, and user 1, who is not in the
  // list, is left out.
  EXPECT_EQ(calendar("2024-01-01", "2024-01-02", std::vector<std::int64_t>{2, 2}),
            (Days{"2 2024-01-01 Night@22:00-06:00/template", "2 2024-01-02 @-/default",
                  "2 2024-01-01 Night@22:00-06:00/template", "2 2024-01-02 @-/default"}));
  // An empty list reads nothing at all: even missing tables go unnoticed.
  exec("DROP TABLE shift_assignments; DROP TABLE shift_templates;");
  auto none = build_shift_calendar(db(), "2024-01-01", "2024-01-07", std::vector<std::int64_t>{});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(ShiftCalendar, FromAfterToIsEmpty) {
  // The start is only one day after the end. The helper also expects success, so this is an empty
  // result and not a refusal.
  EXPECT_TRUE(calendar("2024-01-08", "2024-01-07", std::vector<std::int64_t>{1}).empty());
}

TEST_F(ShiftCalendar, RefusesUnreadableStartDates) {
  // The first two rows have the wrong shape, one at each end of the range. The others have the
  // right length and dashes, so the message can name the part at fault. In +024 the year has four
  // characters, but a sign is not accepted as a digit.
  const struct {
    const char* from;
    const char* to;
    const char* error;
  } cases[] = {
      {"2024-1-5", "2024-01-31", "Invalid date format — expected YYYY-MM-DD"},
      {"2024-01-05", "2024-1-31", "Invalid date format — expected YYYY-MM-DD"},
      {"2024-13-01", "2024-12-31", "Invalid from month"},
      {"2024-00-01", "2024-12-31", "Invalid from month"},
      {"20x4-01-01", "2024-12-31", "Invalid from year"},
      {"+024-01-01", "2024-12-31", "Invalid from year"},
      {"2024-01-x1", "2024-12-31", "Invalid from day"},
  };
  for (const auto& c : cases) {
    auto days = build_shift_calendar(db(), c.from, c.to, std::vector<std::int64_t>{1});
    ASSERT_FALSE(days.ok()) << c.from;
    EXPECT_EQ(days.error(), c.error) << c.from;
  }
}

TEST_F(ShiftCalendar, DatabaseFailureIsReportedBeforeABadDate) {
  // The reads run in this order; each dropped table fails its own read.
  const struct {
    const char* table;
    const char* error;
  } cases[] = {
      {"users", "Query users: no such table: users"},
      {"shift_templates", "Query templates: no such table: shift_templates"},
      {"shift_assignments", "Query assignments: no such table: shift_assignments"},
  };
  for (const auto& c : cases) {
    // The drops add up: on the last pass all three tables are gone and the assignments error is
    // the one reported. Assignments are therefore read first, then templates, then users, and the
    // cases run from the last read to the first.
    exec(std::string("DROP TABLE ") + c.table);
    // The start is malformed on purpose, to show that the reads come before the date check.
    // Without nullopt the users table would not be needed and the first case would not fail there.
    auto days = build_shift_calendar(db(), "2024-1-5", "2024-01-31", std::nullopt);
    ASSERT_FALSE(days.ok());
    EXPECT_EQ(days.error(), c.error);
  }
}

TEST_F(ShiftCalendar, LongRangesStopAfter7321Dates) {
  const Date first{2000, 1, 1};
  // Asks for 8000 dates, from day 0 to day 7999, which is more than the cap lets through.
  auto days = build_shift_calendar(db(), "2000-01-01", format_iso_date(first.plus_days(7999)),
                                   std::vector<std::int64_t>{4, 5});
  ASSERT_TRUE(days.ok()) << days.error();
  // The cap holds for each employee and not for the whole list: two employees give 14642 days.
  // Index 7320 is the last day of employee 4, and 7321 starts employee 5 again at the first date.
  ASSERT_EQ(days->size(), 2 * 7321u);
  EXPECT_EQ((*days)[0].date, "2000-01-01");
  EXPECT_EQ((*days)[7320].date, format_iso_date(first.plus_days(7320)));
  EXPECT_EQ((*days)[7321].user_id, 5);
  EXPECT_EQ((*days)[7321].date, "2000-01-01");
}

TEST_F(ShiftCalendar, MonthCommandCoversTheWholeMonth) {
  const struct {
    // 2100 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and has
    // 29. December checks that the end does not run into the next year.
    int year, month;
    const char* last;
  } cases[] = {{2024, 2, "2024-02-29"}, {2100, 2, "2100-02-28"}, {2000, 2, "2000-02-29"}, {2023, 12, "2023-12-31"}};
  for (const auto& c : cases) {
    auto reply = call("get_shift_calendar", {{"year", c.year}, {"month", c.month}, {"userIds", {9}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const auto& days = reply["ok"];
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days.front()["date"], schedule::format_ymd(c.year, c.month, 1));
    EXPECT_EQ(days.back()["date"], c.last);
  }
  // Month 13 fits the argument's range of 0 to 255 and is refused only by the calendar's date
  // check, while 256 already fails when the arguments are decoded.
  EXPECT_EQ(call("get_shift_calendar", {{"year", 2024}, {"month", 13}}), json({{"err", "Invalid from month"}}));
  EXPECT_EQ(call("get_shift_calendar", {{"year", 2024}, {"month", 256}})["err"],
            "invalid args `month` for command `get_shift_calendar`: invalid value: integer `256`, expected an "
            "integer from 0 to 255");
}

TEST_F(ShiftCalendar, MonthLengthsAndDateTexts) {
  EXPECT_EQ(schedule::days_in_month(2024, 2), 29);
  EXPECT_EQ(schedule::days_in_month(1900, 2), 28);
  EXPECT_EQ(schedule::days_in_month(2024, 4), 30);
  // A month outside 1 to 12 gives 30 instead of an error, so a caller that needs a real month has
  // to check it first.
  EXPECT_EQ(schedule::days_in_month(2024, 0), 30);
  EXPECT_EQ(schedule::days_in_month(2024, 13), 30);
  EXPECT_EQ(schedule::format_ymd(2024, 3, 7), "2024-03-07");
  // The year is padded to four digits, which keeps date texts the same length and in date order
  // when compared.
  EXPECT_EQ(schedule::format_ymd(987, 10, 17), "0987-10-17");
}

TEST_F(ShiftCalendar, StartBeyondTheMonthsEndWalksOnFromTheGivenText) {
  // 2024-02-30 is taken as given, then the walk goes on at 03-01.
  add_template(1, 4, 1, "", "2024-01-01");  // Fridays; 2024-03-01 is one
  // The start counts as a Friday, one day after Thursday the 29th, so the Friday template applies
  // to it and again to 2024-03-01.
  EXPECT_EQ(calendar("2024-02-30", "2024-03-01", std::vector<std::int64_t>{1}),
            (Days{"1 2024-02-30 Morning@08:00-16:00/template", "1 2024-03-01 Morning@08:00-16:00/template"}));
  // Day 30 of a 29-day February counts on from the 29th, a Thursday.
  EXPECT_EQ(schedule::weekday_of(2024, 2, 30), 4);
  // Day 0 counts back from the 1st: March 0 is 2024-02-29, a Thursday, hence 3.
  EXPECT_EQ(schedule::weekday_of(2024, 3, 0), 3);
}

TEST_F(ShiftCalendar, AssignmentDatedInAnotherFormIsNeverShown) {
  // Dates are matched by their text: 2024-1-5 is not equal to 2024-01-05, so the row does not
  // reach the calendar and the day stays at its default.
  add_assignment(1, "2024-1-5", 1);
  EXPECT_EQ(calendar("2024-01-05", "2024-01-05", std::vector<std::int64_t>{1}), (Days{"1 2024-01-05 @-/default"}));
}

TEST_F(ShiftCalendar, CatalogueChangesAndArchivedShiftsShowThroughEmptyTemplateValues) {
  // The template sets its own start, 07:00, which wins over the 08:00 of the shift. Name and end
  // come from the shift definition at the time of reading, so the update below shows without
  // touching the template.
  add_template(1, 0, 1, "", "2024-01-01", std::nullopt, "07:00", "");
  // Archived shifts keep showing in the plans that use them.
  exec("UPDATE shift_defs SET name = 'Early', end_time = '15:00', archived = 1 WHERE id = 1");
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::vector<std::int64_t>{1}),
            (Days{"1 2024-01-01 Early@07:00-15:00/template"}));
}

}  // namespace
}  // namespace mt::testing
