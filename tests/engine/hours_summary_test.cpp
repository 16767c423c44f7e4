#include "engine/commands/hours_summary.hpp"

#include <limits>
#include <map>
#include <utility>

#include "engine/attendance_engine.hpp"
#include "engine/commands/session_review.hpp"
#include "engine/clock_texts.hpp"
#include "engine/day_minutes.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;

TEST(ClockTexts, ShiftLengthsAndLenientReaders) {
  EXPECT_EQ(shift_length_minutes("22:00", "06:00"), 480);
  EXPECT_EQ(shift_length_minutes("09:00", "09:00"), 1440);
  EXPECT_EQ(shift_length_minutes("nine", "late"), 480);
  EXPECT_EQ(shift_length_minutes(" 08:30:59 ", "17:00"), 510);
  EXPECT_EQ(parse_time_of_day("8:30"), std::nullopt);
  EXPECT_EQ(parse_time_of_day("24:00"), std::nullopt);
  EXPECT_EQ(parse_time_of_day("23:59:59.5"), 86399);
  EXPECT_EQ(format_timestamp(*parse_clock_timestamp("2025-01-05T09:30")), "2025-01-05 09:30:00");
  EXPECT_EQ(format_timestamp(*parse_clock_timestamp("2025-01-05 09:30:15.250")), "2025-01-05 09:30:15");
  EXPECT_EQ(parse_clock_timestamp("2025-01-05 9:30"), std::nullopt);
  HoursDayRow row;
  row.clock_in = "2025-01-05T22:00";
  row.clock_out = "2025-01-06 06:00:59";
  EXPECT_EQ(clock_span_minutes(row), 480);
  std::swap(row.clock_in, row.clock_out);
  EXPECT_EQ(clock_span_minutes(row), std::nullopt);
  EXPECT_EQ(review_status_rank(std::nullopt), 0);
  EXPECT_EQ(review_status_rank("PENDING"), 4);
  EXPECT_EQ(review_status_rank("pending"), 1);
}

TEST(HoursSummaryText, EveryFieldInItsOrderWithNullsAndFractions) {
  HoursSummaryUser user;
  user.user_id = "E\"1";
  user.name = "Zeina \xff";
  HoursDayRow worked;
  worked.date = "2025-01-06";
  worked.clock_in = "2025-01-06 09:00:00";
  worked.clock_out = "2025-01-06 17:20:00";
  worked.minutes = 500;
  worked.late = true;
  worked.late_minutes = 5;
  worked.overtime_minutes = 20;
  worked.scheduled = ScheduledDayInfo{7, "Day", "09:00", "17:00", 8.0, "template"};
  worked.record_ids = {11, 12};
  worked.review_status = "PENDING";
  worked.expected_minutes = 480;
  worked.actual_minutes = 500;
  worked.expected_source = "shift";
  worked.settled = true;
  HoursDayRow open;
  open.date = "2025-01-07";
  open.clock_in = "2025-01-07 09:00:00";
  open.missing_punch = true;
  open.scheduled = ScheduledDayInfo{std::nullopt, "", "22:00", "06:30", 8.5, "default"};
  open.record_ids = {13};
  open.expected_source = "global";
  open.pending_minutes = 45;
  open.finalized_period = FinalizedPeriod{"", "2025-01-01", "2025-01-31"};
  user.days = {worked, open};
  user.total_minutes = 500;
  user.total_hours = 500 / 60.0;
  user.total_overtime_minutes = 20;
  user.days_present = 1;
  user.days_late = 1;
  user.days_incomplete = 1;
  user.days_scheduled = 2;
  user.avg_hours = 500 / 60.0;
  user.total_pending_minutes = 45;
  HoursSummaryUser absent;
  absent.user_id = "E2";
  absent.name = "Adel";

  EXPECT_EQ(hours_summary_text({}), "[]");
  EXPECT_EQ(hours_summary_text({user, absent}),
            R"([{"user_id":"E\"1","name":"Zeina )" "\xEF\xBF\xBD" R"(","days":[)"
            R"({"date":"2025-01-06","clock_in":"2025-01-06 09:00:00","clock_out":"2025-01-06 17:20:00",)"
            R"("hours":8.333333333333334,"minutes":500,"overnight":false,"late":true,"late_minutes":5,)"
            R"("early_leave":false,"leave_early_minutes":0,"missing_punch":false,"overtime_minutes":20,)"
            R"("scheduled":{"shift_id":7,"name":"Day","color":"primary","start_time":"09:00","end_time":"17:00",)"
            R"("scheduled_hours":8.0,"status":"scheduled","source":"template"},"record_ids":[11,12],)"
            R"("is_unscheduled":false,"needs_admin_review":false,"review_status":"PENDING","expected_minutes":480,)"
            R"("actual_minutes":500,"missing_minutes":0,"expected_source":"shift","short_time":false,"pending_minutes":0,)"
            R"("settled":true,"finalized_period":null},)"
            R"({"date":"2025-01-07","clock_in":"2025-01-07 09:00:00","clock_out":null,"hours":null,"minutes":null,)"
            R"("overnight":false,"late":false,"late_minutes":0,"early_leave":false,"leave_early_minutes":0,)"
            R"("missing_punch":true,"overtime_minutes":0,"scheduled":{"shift_id":null,"name":"","color":"primary",)"
            R"("start_time":"22:00","end_time":"06:30","scheduled_hours":8.5,"status":"scheduled","source":"default"},)"
            R"("record_ids":[13],"is_unscheduled":false,"needs_admin_review":false,"review_status":null,)"
            R"("expected_minutes":0,"actual_minutes":0,"missing_minutes":0,"expected_source":"global","short_time":false,)"
            R"("pending_minutes":45,"settled":false,)"
            R"("finalized_period":{"name":"","start_date":"2025-01-01","end_date":"2025-01-31"}}],)"
            R"("total_minutes":500,"total_hours":8.333333333333334,"total_overtime_minutes":20,"days_present":1,)"
            R"("days_late":1,"days_incomplete":1,"days_scheduled":2,"avg_hours":8.333333333333334,"total_pending_minutes":45},)"
            R"({"user_id":"E2","name":"Adel","days":[],"total_minutes":0,"total_hours":0.0,"total_overtime_minutes":0,)"
            R"("days_present":0,"days_late":0,"days_incomplete":0,"days_scheduled":0,"avg_hours":null,"total_pending_minutes":0}])");
}

class HoursSummary : public EngineDb {
 protected:
  void SetUp() override {
    EngineDb::SetUp();
    exec("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Zeina'), (2, 'E2', 'Adel'), (3, 'E3', 'Mona')");
    day_shift_ = shift("09:00", "17:00");
  }

  std::int64_t session(const std::string& user, const std::string& date, std::optional<std::int64_t> in,
                       std::optional<std::int64_t> out, std::int64_t minutes, const std::string& review = "NONE",
                       const std::string& status = "ON_TIME") {
    return insert(
        "INSERT INTO attendance_sessions (user_id, work_date, shift_id, punch_in_id, punch_out_id, duration_minutes, "
        "review_status, status, is_unscheduled) VALUES (?, ?, NULL, ?, ?, ?, ?, ?, 1)",
        user, date, in, out, minutes, review, status);
  }

  std::vector<HoursSummaryUser> summary(std::optional<std::vector<std::string>> user_ids = std::nullopt) {
    auto result = build_hours_summary(db(), "2025-01-01", "2025-01-31", user_ids,
                                      [this](std::string_view, std::string_view,
                                             const std::optional<std::vector<std::int64_t>>& uids)
                                          -> Result<std::vector<CalendarShiftDay>> {
                                        asked_.push_back(uids);
                                        std::vector<CalendarShiftDay> days;
                                        for (const auto& day : calendar_) {
                                          if (!uids || std::count(uids->begin(), uids->end(), day.uid)) {
                                            days.push_back(day);
                                          }
                                        }
                                        return days;
                                      });
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? *result : std::vector<HoursSummaryUser>{};
  }

  std::int64_t day_shift_ = 0;
  std::vector<CalendarShiftDay> calendar_;
  std::vector<std::optional<std::vector<std::int64_t>>> asked_;
};

TEST_F(HoursSummary, NoSessionsAndNoCalendarGiveNothing) { EXPECT_TRUE(summary().empty()); }

TEST_F(HoursSummary, PendingBeatsApprovedOnTheSamePunches) {
  const auto in = punch("E1", "2025-01-06 09:00:00");
  const auto out = punch("E1", "2025-01-06 17:00:00", 1);
  session("E1", "2025-01-06", in, out, 480, "APPROVED");
  session("E1", "2025-01-06", in, out, 470, "PENDING");
  session("E1", "2025-01-06", in, out, 480, "APPROVED");  // lower rank: stays out
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 1u);
  EXPECT_EQ(users[0].days[0].review_status, "PENDING");
  // The session shown waits for review: its minutes stand apart, uncounted.
  EXPECT_EQ(users[0].days[0].minutes, 0);
  EXPECT_EQ(users[0].days[0].pending_minutes, 470);
  EXPECT_EQ(users[0].days[0].record_ids, (std::vector<std::int64_t>{in, out}));
}

// A day awaiting review inside a finalized period can no longer be decided:
// its minutes are not awaiting review, and the day names the period that
// closed it (by its dates when it has no name).
TEST_F(HoursSummary, ADayOfAFinalizedPeriodIsClosedNotAwaitingReview) {
  const auto closed_in = punch("E1", "2025-01-10 06:00:00");
  const auto closed_out = punch("E1", "2025-01-10 18:30:00", 1);
  const auto open_in = punch("E1", "2025-01-20 06:00:00");
  const auto open_out = punch("E1", "2025-01-20 18:30:00", 1);
  session("E1", "2025-01-10", closed_in, closed_out, 750, "PENDING");
  session("E1", "2025-01-20", open_in, open_out, 750, "PENDING");
  // Finalized after the day was stored, as payroll closes a month.
  exec("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
       "('', '2025-01-01', '2025-01-15', 'finalized'), ('Late January', '2025-01-16', '2025-01-31', 'draft')");
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  const HoursDayRow& closed = users[0].days[0];
  EXPECT_EQ(closed.pending_minutes, 0);
  ASSERT_TRUE(closed.finalized_period.has_value());
  EXPECT_EQ(closed.finalized_period->name, "");
  EXPECT_EQ(closed.finalized_period->start_date, "2025-01-01");
  EXPECT_EQ(closed.finalized_period->end_date, "2025-01-15");
  const HoursDayRow& open = users[0].days[1];
  EXPECT_EQ(open.pending_minutes, 750);
  EXPECT_FALSE(open.finalized_period.has_value());
  EXPECT_EQ(users[0].total_pending_minutes, 750);

  exec("UPDATE payroll_periods SET status = 'finalized'");
  users = summary();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].total_pending_minutes, 0);
  ASSERT_TRUE(users[0].days[1].finalized_period.has_value());
  EXPECT_EQ(users[0].days[1].finalized_period->name, "Late January");
}

// An early worker without a shift: the noon check-out and the next dawn's
// check-in pair into a session longer than a shift, which the day shows
// waiting for review with its punches and its minutes apart; an ordinary day
// of the same employee stays approved automatically.
TEST_F(HoursSummary, AnUnscheduledSessionLongerThanAShiftShowsAwaitingReview) {
  const auto noon = punch("E1", "2025-01-06 12:02:00", 1);
  const auto dawn = punch("E1", "2025-01-07T04:02:00");
  const auto in = punch("E1", "2025-01-09 09:30:00");
  const auto out = punch("E1", "2025-01-09 17:30:00", 1);
  auto done = reconcile_attendance_range(db(), "2025-01-01", "2025-01-31", std::nullopt,
                                         [] { return at("2025-02-01 00:00:00"); });
  ASSERT_TRUE(done.ok()) << done.error();
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  const HoursDayRow& long_day = users[0].days[0];
  EXPECT_EQ(long_day.date, "2025-01-06");
  EXPECT_EQ(long_day.clock_in, "2025-01-06 12:02:00");
  EXPECT_EQ(long_day.clock_out, "2025-01-07T04:02:00");
  EXPECT_EQ(long_day.minutes, 0);
  EXPECT_EQ(long_day.pending_minutes, 960);
  EXPECT_EQ(long_day.record_ids, (std::vector<std::int64_t>{noon, dawn}));
  EXPECT_TRUE(long_day.is_unscheduled);
  EXPECT_TRUE(long_day.needs_admin_review);
  EXPECT_EQ(long_day.review_status, "PENDING");
  const HoursDayRow& shift_day = users[0].days[1];
  EXPECT_EQ(shift_day.minutes, 480);
  EXPECT_EQ(shift_day.record_ids, (std::vector<std::int64_t>{in, out}));
  EXPECT_FALSE(shift_day.needs_admin_review);
  EXPECT_EQ(shift_day.review_status, "APPROVED");
}

// A long day without a plan waits for review beside an ordinary one: the
// summary counts each day's minutes as payroll and the recalculation total
// them, and shows the waiting minutes apart until they are approved.
TEST_F(HoursSummary, MinutesAwaitingReviewStandApartAndTheCountedOnesArePayrolls) {
  punch("E2", "2025-01-13 09:00:00");
  punch("E2", "2025-01-13 21:30:00", 1);
  punch("E2", "2025-01-14 09:00:00");
  punch("E2", "2025-01-14 17:00:00", 1);
  auto done = reconcile_attendance_range(db(), "2025-01-01", "2025-01-31", std::nullopt,
                                         [] { return at("2025-02-01 00:00:00"); });
  ASSERT_TRUE(done.ok()) << done.error();
  // What payroll and the recalculation count, per date.
  const auto counted = [&] {
    std::map<std::string, std::int64_t> minutes;
    auto sessions = read_sessions_for_days(db(), "2025-01-01", "2025-01-31", std::string("E2"));
    EXPECT_TRUE(sessions.ok());
    for (const auto& day : daily_minutes_of(*sessions)) minutes[day.work_date] = day.regular_minutes + day.overtime_minutes;
    return minutes;
  };

  auto users = summary({{"E2"}});
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  const HoursDayRow& long_day = users[0].days[0];
  EXPECT_EQ(long_day.review_status, "PENDING");
  EXPECT_EQ(long_day.minutes, 0);
  EXPECT_EQ(long_day.actual_minutes, 0);
  EXPECT_EQ(long_day.pending_minutes, 750);
  EXPECT_EQ(users[0].days[1].minutes, 480);
  EXPECT_EQ(users[0].days[1].pending_minutes, 0);
  EXPECT_EQ(users[0].total_minutes, 480);
  EXPECT_EQ(users[0].total_hours, 8.0);
  EXPECT_EQ(users[0].total_pending_minutes, 750);
  EXPECT_EQ(users[0].days_present, 1);
  EXPECT_EQ(users[0].avg_hours, 8.0);
  EXPECT_EQ(counted(), (std::map<std::string, std::int64_t>{{"2025-01-14", 480}}));

  // Approved, the long day counts in the summary as it does in payroll.
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED' WHERE work_date = '2025-01-13'");
  users = summary({{"E2"}});
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].days[0].minutes, 750);
  EXPECT_EQ(users[0].days[0].pending_minutes, 0);
  EXPECT_EQ(users[0].total_minutes, 1230);
  EXPECT_EQ(users[0].total_pending_minutes, 0);
  EXPECT_EQ(counted(), (std::map<std::string, std::int64_t>{{"2025-01-13", 750}, {"2025-01-14", 480}}));
}

TEST_F(HoursSummary, TwoSessionsOfADayMergeAndOvertimeIsAboveExpected) {
  const auto a = punch("E1", "2025-01-06 08:00:00");
  const auto b = punch("E1", "2025-01-06 12:00:00", 1);
  const auto c = punch("E1", "2025-01-06 13:00:00");
  const auto d = punch("E1", "2025-01-06 19:00:00", 1);
  session("E1", "2025-01-06", c, d, 360);
  session("E1", "2025-01-06", a, b, 240);
  calendar_.push_back({1, "2025-01-06", day_shift_, "", "09:00", "17:00"});
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 1u);
  const auto& day = users[0].days[0];
  EXPECT_EQ(day.minutes, 600);
  EXPECT_EQ(day.clock_in, "2025-01-06 08:00:00");
  EXPECT_EQ(day.clock_out, "2025-01-06 19:00:00");
  EXPECT_EQ(day.record_ids, (std::vector<std::int64_t>{c, d, a, b}));
  EXPECT_EQ(day.expected_minutes, 480);
  EXPECT_EQ(day.expected_source, "shift");
  EXPECT_EQ(day.overtime_minutes, 120);
  ASSERT_TRUE(day.scheduled);
  EXPECT_EQ(day.scheduled->name, "Test");  // the catalogue's name, the calendar gave none
  EXPECT_EQ(day.scheduled->scheduled_hours, 8.0);
  EXPECT_EQ(day.scheduled->source, "template");
  EXPECT_EQ(users[0].total_minutes, 600);
  EXPECT_EQ(users[0].total_overtime_minutes, 120);
  EXPECT_EQ(users[0].days_present, 1);
  EXPECT_EQ(users[0].days_scheduled, 1);
  EXPECT_EQ(users[0].avg_hours, 10.0);
}

// A USB file's punches keep its "T" spelling while the network sync writes a
// blank: the merged day still shows its first arrival and its last leaving.
TEST_F(HoursSummary, MergedClockTimesGoByTheMomentInBothSpellings) {
  struct Case {
    const char* morning_separator;
    const char* afternoon_separator;
  };
  for (const Case& c : {Case{"T", " "}, Case{" ", "T"}}) {
    exec("DELETE FROM attendance_sessions");
    const std::string morning = std::string("2025-01-06") + c.morning_separator;
    const std::string afternoon = std::string("2025-01-06") + c.afternoon_separator;
    const auto a = punch("E1", morning + "08:00:00");
    const auto b = punch("E1", morning + "12:00:00", 1);
    const auto d = punch("E1", afternoon + "13:00:00");
    const auto e = punch("E1", afternoon + "19:00:00", 1);
    session("E1", "2025-01-06", a, b, 240);
    session("E1", "2025-01-06", d, e, 360);
    auto users = summary();
    ASSERT_EQ(users.size(), 1u);
    ASSERT_EQ(users[0].days.size(), 1u);
    EXPECT_EQ(users[0].days[0].clock_in, morning + "08:00:00") << c.morning_separator;
    EXPECT_EQ(users[0].days[0].clock_out, afternoon + "19:00:00") << c.morning_separator;
  }
}

// A hand-edited file may hold minutes no shift could give; the day's sum and
// the employee's totals stop at the largest figure instead of wrapping round.
TEST_F(HoursSummary, SumsOfAbsurdStoredMinutesStopAtTheLargestFigure) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const auto a = punch("E1", "2025-01-06 08:00:00");
  const auto b = punch("E1", "2025-01-06 12:00:00", 1);
  const auto c = punch("E1", "2025-01-06 13:00:00");
  const auto d = punch("E1", "2025-01-06 19:00:00", 1);
  session("E1", "2025-01-06", a, b, kMost);
  session("E1", "2025-01-06", c, d, kMost);
  const auto e = punch("E1", "2025-01-07 08:00:00");
  const auto f = punch("E1", "2025-01-07 12:00:00", 1);
  session("E1", "2025-01-07", e, f, kMost);
  calendar_.push_back({1, "2025-01-06", day_shift_, "", "09:00", "17:00"});
  calendar_.push_back({1, "2025-01-07", day_shift_, "", "09:00", "17:00"});
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  EXPECT_EQ(users[0].days[0].minutes, kMost);
  EXPECT_EQ(users[0].days[0].overtime_minutes, kMost - 480);
  EXPECT_EQ(users[0].total_minutes, kMost);
  EXPECT_EQ(users[0].total_overtime_minutes, kMost);
  EXPECT_EQ(users[0].days_present, 2);
}

// Overtime is earned only by a complete day that was expected to hold work:
// a day nobody planned is worked time, not time beyond a plan.
TEST_F(HoursSummary, OvertimeNeedsACompleteDayWithAPositiveExpectation) {
  struct Case {
    const char* name;
    const char* date;
    bool planned;                           // a shift in the calendar
    std::optional<std::int64_t> evaluated;  // the evaluation's expectation
    bool checked_out;
    std::int64_t expected, overtime;
  };
  const std::vector<Case> cases = {
      {"evaluated, check-out spelt with a T", "2025-01-13", true, 480, true, 480, 120},
      {"planned, not yet evaluated", "2025-01-14", true, std::nullopt, true, 480, 120},
      {"neither planned nor evaluated", "2025-01-15", false, std::nullopt, true, 0, 0},
      {"evaluated as expecting nothing", "2025-01-16", true, 0, true, 0, 0},
      {"no check-out", "2025-01-17", true, 480, false, 480, 0},
  };
  for (const auto& c : cases) {
    const std::string date = c.date;
    const auto in = punch("E1", date + " 07:00:00");
    const auto out = c.checked_out ? std::optional(punch("E1", date + "T17:00:00", 1)) : std::nullopt;
    session("E1", date, in, out, 600);
    if (c.planned) calendar_.push_back({1, date, day_shift_, "", "09:00", "17:00"});
    if (c.evaluated) {
      exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) VALUES "
           "('E1', '" + date + "', 'shift', " + std::to_string(*c.evaluated) + ")");
    }
  }
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(users[0].days[i].expected_minutes, cases[i].expected) << cases[i].name;
    EXPECT_EQ(users[0].days[i].overtime_minutes, cases[i].overtime) << cases[i].name;
  }
  EXPECT_EQ(users[0].total_overtime_minutes, 240);
}

TEST_F(HoursSummary, SameClockTimesCountOnceAndAMatchKeepsTheFirstPlace) {
  // Two devices recorded the same shift: different punches, the same times.
  const auto in = punch("E1", "2025-01-10 09:00:00");
  const auto out = punch("E1", "2025-01-10 17:00:00", 1);
  const auto in_copy = punch("E1", "2025-01-10 09:00:00", 0, "DEV2");
  const auto out_copy = punch("E1", "2025-01-10 17:00:00", 1, "DEV2");
  const auto late_in = punch("E1", "2025-01-10 20:00:00");
  session("E1", "2025-01-10", in, out, 480);
  session("E1", "2025-01-10", in_copy, out_copy, 470);  // farther from the span: stays out
  session("E1", "2025-01-10", late_in, std::nullopt, 0);
  session("E1", "2025-01-10", in_copy, out_copy, 475, "APPROVED");  // same punches as the one left out
  session("E1", "2025-01-11", in_copy, out_copy, 300);  // another date never meets these
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  const auto& day = users[0].days[0];
  EXPECT_EQ(day.date, "2025-01-10");
  EXPECT_EQ(day.minutes, 475);
  EXPECT_EQ(day.review_status, "APPROVED");
  EXPECT_TRUE(day.missing_punch);
  EXPECT_EQ(day.clock_in, "2025-01-10 09:00:00");
  EXPECT_EQ(day.clock_out, "2025-01-10 17:00:00");
  EXPECT_EQ(day.record_ids, (std::vector<std::int64_t>{in_copy, out_copy, late_in}));
  EXPECT_EQ(users[0].days[1].date, "2025-01-11");
  EXPECT_EQ(users[0].days[1].minutes, 300);
  EXPECT_EQ(users[0].total_minutes, 775);
}

TEST_F(HoursSummary, MissingPunchRejectedAndEvaluatedDays) {
  const auto in = punch("E1", "2025-01-07 09:00:00");
  session("E1", "2025-01-07", in, std::nullopt, 0);
  const auto in2 = punch("E1", "2025-01-08 09:00:00");
  const auto out2 = punch("E1", "2025-01-08 17:30:00", 1);
  session("E1", "2025-01-08", in2, out2, 510, "REJECTED");
  session("E1", "2025-01-09", std::nullopt, std::nullopt, 0, "NONE", "ABSENT");
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, "
       "missing_minutes, late_minutes, early_departure_minutes, needs_admin_review) "
       "VALUES ('E1', '2025-01-09', 'employee', 420, 420, 5, 0, 1)");
  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 3u);
  const auto& missing = users[0].days[0];
  EXPECT_TRUE(missing.missing_punch);
  EXPECT_EQ(missing.minutes, std::nullopt);
  EXPECT_EQ(missing.overtime_minutes, 0);
  EXPECT_EQ(missing.expected_source, "global");
  const auto& rejected = users[0].days[1];
  EXPECT_FALSE(rejected.missing_punch);
  EXPECT_EQ(rejected.minutes, 510);
  EXPECT_EQ(rejected.clock_in, "2025-01-08 09:00:00");
  EXPECT_EQ(rejected.clock_out, "2025-01-08 17:30:00");
  EXPECT_EQ(rejected.overtime_minutes, 0);
  const auto& absent = users[0].days[2];
  EXPECT_FALSE(absent.missing_punch);
  EXPECT_EQ(absent.minutes, 0);
  EXPECT_EQ(absent.expected_minutes, 420);
  EXPECT_EQ(absent.expected_source, "employee");
  EXPECT_TRUE(absent.short_time);
  EXPECT_TRUE(absent.late);
  EXPECT_TRUE(absent.needs_admin_review);
  EXPECT_EQ(users[0].days_incomplete, 1);
  EXPECT_EQ(users[0].days_late, 1);
}

// An unplanned 09:00-21:00 is rejected, and the owner then adds the hours
// worked, 10:00 to 14:00, as manual punches: the day pays those 4 hours, and
// its row shows their times and review; the rejected session is a row of its
// own after it, with both its times, counting nothing. Right after the
// rejection the day shows the rejected session whole.
TEST_F(HoursSummary, ARejectedSessionStandsApartFromTheSessionTheDayCounts) {
  const auto in = punch("E1", "2025-01-06 09:00:00");
  const auto out = punch("E1", "2025-01-06 21:00:00", 1);
  const auto reconcile = [&] {
    auto done = reconcile_attendance_range(db(), "2025-01-06", "2025-01-06", std::string("E1"),
                                           [] { return at("2025-01-07 08:00:00"); });
    ASSERT_TRUE(done.ok()) << done.error();
  };
  reconcile();
  const auto pending = rows("SELECT id FROM attendance_sessions WHERE review_status = 'PENDING'");
  ASSERT_EQ(pending.size(), 1u);
  auto rejected = review_session(db(), std::stoll(*pending[0].at("id")), ReviewAction{"reject", {}, {}, "owner"});
  ASSERT_TRUE(rejected.ok()) << rejected.error();

  auto users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 1u);
  EXPECT_EQ(users[0].days[0].clock_in, "2025-01-06 09:00:00");
  EXPECT_EQ(users[0].days[0].clock_out, "2025-01-06 21:00:00");
  EXPECT_EQ(users[0].days[0].review_status, "REJECTED");
  EXPECT_EQ(users[0].days[0].minutes, 0);
  EXPECT_FALSE(users[0].days[0].missing_punch);

  const auto manual_in = punch("E1", "2025-01-06 10:00:00", 0, "MANUAL");
  const auto manual_out = punch("E1", "2025-01-06 14:00:00", 1, "MANUAL");
  // Stored after the decision, as the owner adds them.
  exec("UPDATE attendance SET synced_at = datetime('now', '+1 minute') WHERE device_serial = 'MANUAL'");
  reconcile();
  users = summary();
  ASSERT_EQ(users.size(), 1u);
  ASSERT_EQ(users[0].days.size(), 2u);
  const HoursDayRow& counted = users[0].days[0];
  EXPECT_EQ(counted.date, "2025-01-06");
  EXPECT_EQ(counted.clock_in, "2025-01-06 10:00:00");
  EXPECT_EQ(counted.clock_out, "2025-01-06 14:00:00");
  EXPECT_EQ(counted.minutes, 240);
  EXPECT_NE(counted.review_status, "REJECTED");
  EXPECT_EQ(counted.record_ids, (std::vector<std::int64_t>{manual_in, manual_out}));
  const HoursDayRow& apart = users[0].days[1];
  EXPECT_EQ(apart.date, "2025-01-06");
  EXPECT_EQ(apart.clock_in, "2025-01-06 09:00:00");
  EXPECT_EQ(apart.clock_out, "2025-01-06 21:00:00");
  EXPECT_EQ(apart.minutes, 0);
  EXPECT_EQ(apart.overtime_minutes, 0);
  EXPECT_EQ(apart.review_status, "REJECTED");
  EXPECT_EQ(apart.record_ids, (std::vector<std::int64_t>{in, out}));
  EXPECT_EQ(apart.settled, counted.settled);
  EXPECT_EQ(users[0].total_minutes, 240);
  EXPECT_EQ(users[0].days_present, 1);
  EXPECT_EQ(users[0].days_incomplete, 0);

  // What payroll pays the day.
  auto sessions = read_sessions_for_days(db(), "2025-01-06", "2025-01-06", std::string("E1"));
  ASSERT_TRUE(sessions.ok()) << sessions.error();
  const auto paid = daily_minutes_of(*sessions);
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(paid[0].regular_minutes + paid[0].overtime_minutes, 240);
}

// Evaluations come in date order, sessions in employee order: each day must
// still find its own employee's evaluation, and the punches read as stored,
// a lone check-out included.
TEST_F(HoursSummary, EachDayReadsItsOwnEmployeesEvaluationAndPunches) {
  const auto out1 = punch("E1", "2025-01-06 17:00:00", 1);
  const auto in2 = punch("E2", "2025-01-06 09:00:00");
  const auto out2 = punch("E2", "2025-01-06 16:00:00", 1);
  session("E1", "2025-01-06", std::nullopt, out1, 0);
  session("E2", "2025-01-06", in2, out2, 420);
  session("E1", "2025-01-07", std::nullopt, std::nullopt, 0, "NONE", "ABSENT");
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, "
       "missing_minutes, late_minutes, early_departure_minutes, needs_admin_review) VALUES "
       "('E2', '2025-01-06', 'employee', 480, 60, 0, 60, 0), ('E1', '2025-01-06', 'shift', 300, 300, 7, 0, 1), "
       "('E1', '2025-01-07', 'global', 240, 240, 0, 0, 0)");
  auto users = summary();
  ASSERT_EQ(users.size(), 2u);
  const auto& adel = users[0];
  const auto& zeina = users[1];
  ASSERT_EQ(adel.user_id, "E2");
  ASSERT_EQ(adel.days.size(), 1u);
  EXPECT_EQ(adel.days[0].record_ids, (std::vector<std::int64_t>{in2, out2}));
  EXPECT_EQ(adel.days[0].expected_minutes, 480);
  EXPECT_EQ(adel.days[0].leave_early_minutes, 60);
  EXPECT_EQ(adel.days[0].late_minutes, 0);
  ASSERT_EQ(zeina.user_id, "E1");
  ASSERT_EQ(zeina.days.size(), 2u);
  EXPECT_EQ(zeina.days[0].record_ids, (std::vector<std::int64_t>{out1}));
  EXPECT_EQ(zeina.days[0].clock_in, std::nullopt);
  EXPECT_EQ(zeina.days[0].clock_out, "2025-01-06 17:00:00");
  EXPECT_TRUE(zeina.days[0].missing_punch);
  EXPECT_EQ(zeina.days[0].review_status, "NONE");
  EXPECT_EQ(zeina.days[0].expected_minutes, 300);
  EXPECT_EQ(zeina.days[0].late_minutes, 7);
  EXPECT_TRUE(zeina.days[0].needs_admin_review);
  EXPECT_TRUE(zeina.days[1].record_ids.empty());
  EXPECT_EQ(zeina.days[1].expected_minutes, 240);
  EXPECT_EQ(zeina.days[1].expected_source, "global");
}

// The clock times shown are the times of the sessions' punches as stored,
// whichever way the punches are read: as one range of ids, or one by one
// when the ids wanted are few in a wide range. Each summary day is compared
// with the sessions joined to their punches, over both spellings, deleted
// punches, a punch two sessions share, ids that match no punch, rejected
// check-outs and employees without a plan; the day evaluations come from the
// range alone whether or not it holds every stored evaluation.
TEST_F(HoursSummary, ClockTimesAreThePunchesTimesHoweverThePunchesAreRead) {
  exec("PRAGMA foreign_keys = OFF");  // older files hold sessions whose punches are gone
  calendar_.push_back({1, "2025-01-06", day_shift_, "", "09:00", "17:00"});
  const auto blank_in = punch("E1", "2025-01-06 09:00:00");
  const auto blank_out = punch("E1", "2025-01-06 17:00:00", 1);
  const auto t_in = punch("E2", "2025-01-06T08:30:00");
  const auto t_out = punch("E2", "2025-01-06T16:45:10", 1);
  const auto deleted_in = punch("E1", "2025-01-07 09:05:00");
  const auto deleted_out = punch("E1", "2025-01-07T17:00:00", 1);
  exec("UPDATE attendance SET deleted_at = '2025-01-08 10:00:00' WHERE id IN (" + std::to_string(deleted_in) + ", " +
       std::to_string(deleted_out) + ")");
  const auto shared = punch("E2", "2025-01-07 23:50:00");
  const auto rejected_in = punch("E1", "2025-01-08 09:00:00");
  const auto rejected_out = punch("E1", "2025-01-08 18:00:00", 1);
  session("E1", "2025-01-06", blank_in, blank_out, 480);
  session("E2", "2025-01-06", t_in, t_out, 495);
  session("E1", "2025-01-07", deleted_in, deleted_out, 475);
  session("E2", "2025-01-07", shared, std::nullopt, 0);
  session("E2", "2025-01-08", std::nullopt, shared, 0);
  session("E1", "2025-01-08", rejected_in, rejected_out, 540, "REJECTED");
  session("E1", "2025-01-09", rejected_out + 3, blank_out, 0);  // a check-in that is gone
  insert("INSERT INTO attendance_sessions (user_id, work_date, punch_in_id, punch_out_id, duration_minutes) "
         "VALUES ('E2', '2025-01-09', 'lost', ?, 0)",  // an id stored as text matches no punch
         t_out);
  session("E3", "2025-01-10", std::nullopt, std::nullopt, 0, "NONE", "ABSENT");
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) VALUES "
       "('E1', '2025-01-06', 'shift', 480), ('E2', '2025-01-08', 'employee', 300)");

  const auto check = [&](const std::string& shape, const std::optional<std::vector<std::string>>& selection) {
    SCOPED_TRACE(shape);
    std::map<std::pair<std::string, std::string>, const HoursDayRow*> days;
    const auto users = summary(selection);
    for (const auto& user : users) {
      for (const auto& day : user.days) days[{user.user_id, day.date}] = &day;
    }
    std::size_t expected_days = 0;
    for (const auto& stored : rows(
             "SELECT s.user_id, s.work_date, pin.timestamp AS clock_in, "
             "pout.timestamp AS clock_out, "
             "e.expected_minutes FROM attendance_sessions s "
             "LEFT JOIN attendance pin ON pin.id = s.punch_in_id LEFT JOIN attendance pout ON pout.id = s.punch_out_id "
             "LEFT JOIN attendance_day_evaluations e ON e.user_id = s.user_id AND e.work_date = s.work_date")) {
      const std::string user_id = *stored.at("user_id");
      if (selection && std::count(selection->begin(), selection->end(), user_id) == 0) continue;
      SCOPED_TRACE(user_id + " " + *stored.at("work_date"));
      ++expected_days;
      const auto day = days.find({user_id, *stored.at("work_date")});
      ASSERT_NE(day, days.end());
      EXPECT_EQ(day->second->clock_in, stored.at("clock_in"));
      EXPECT_EQ(day->second->clock_out, stored.at("clock_out"));
      if (const auto& expected = stored.at("expected_minutes")) {
        EXPECT_EQ(day->second->expected_minutes, std::stoll(*expected));
      }
    }
    EXPECT_EQ(days.size(), expected_days);
  };
  check("punch ids close together", std::nullopt);
  check("one employee", std::vector<std::string>{"E2"});
  // A punch entered much later, with an id far from the others.
  exec("INSERT INTO attendance (id, timestamp, user_id, status, punch_label, punch, device_serial) "
       "VALUES (5000000, '2025-01-10T12:00:00', 'E3', 0, '', 0, 'DEV1')");
  exec("UPDATE attendance_sessions SET punch_in_id = 5000000 WHERE user_id = 'E3'");
  // An evaluation beyond the range: the range no longer holds them all.
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) VALUES "
       "('E1', '2025-02-03', 'shift', 999)");
  check("a far punch id among few", std::nullopt);
  check("the far punch alone", std::vector<std::string>{"E3"});
}

// A split day worked only for its lunch half is stored at 0 minutes once its
// break is taken off: as calculated after its punches it is settled, and only
// a change the calculation has not seen makes a day stale. Each case is a day
// of its own, its punches stored before the calculation unless it says so.
TEST_F(HoursSummary, ADayIsSettledUntilItsPunchesChangeAfterItsCalculation) {
  const auto stored_punch = [&](const std::string& user, const std::string& timestamp, const std::string& synced_at,
                                std::int64_t code = 0) {
    return insert("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, synced_at) "
                  "VALUES (?, ?, 0, '', ?, 'DEV1', ?)",
                  timestamp, user, code, synced_at);
  };
  // A session as the engine writes it: the punches' times taken with them.
  const auto calculated = [&](const std::string& user, const std::string& date, std::int64_t in, std::int64_t out,
                              std::int64_t minutes, const std::string& calculated_at) {
    insert("INSERT INTO attendance_sessions (user_id, work_date, punch_in_id, punch_out_id, check_in, check_out, "
           "duration_minutes, status, calculated_at) VALUES (?1, ?2, ?3, ?4, "
           "(SELECT timestamp FROM attendance WHERE id = ?3), (SELECT timestamp FROM attendance WHERE id = ?4), ?5, "
           "'ON_TIME', ?6)",
           user, date, in, out, minutes, calculated_at);
  };
  // The lunch half of a split day, synced at 14:00 and calculated at 14:05.
  const auto lunch_half = [&](const std::string& user, const std::string& date, const std::string& spelling = " ") {
    const auto in = stored_punch(user, date + spelling + "11:00:00", date + " 14:00:00");
    const auto out = stored_punch(user, date + spelling + "13:59:00", date + " 14:00:00", 1);
    calculated(user, date, in, out, 0, date + " 14:05:00");
    return std::pair{in, out};
  };
  const auto after = [](const std::string& date) { return date + " 20:00:00"; };

  lunch_half("E1", "2025-01-06");
  lunch_half("E1", "2025-01-07", "T");
  // The evening's check-in, synced after the day was calculated.
  lunch_half("E1", "2025-01-08");
  stored_punch("E1", "2025-01-08 19:00:00", after("2025-01-08"));
  // The same, deleted since: nothing the calculation missed.
  lunch_half("E1", "2025-01-09");
  const auto dropped = stored_punch("E1", "2025-01-09 19:00:00", after("2025-01-09"));
  exec("UPDATE attendance SET deleted_at = '2025-01-09 20:30:00' WHERE id = " + std::to_string(dropped));
  // A punch stored in the second the calculation ran: it may have come
  // after the calculation read the punches, so it is not counted as seen.
  lunch_half("E1", "2025-01-10");
  stored_punch("E1", "2025-01-10 19:00:00", "2025-01-10 14:05:00");
  // The check-out moved, and the check-out deleted, after the calculation.
  const auto moved = lunch_half("E1", "2025-01-13").second;
  exec("UPDATE attendance SET timestamp = '2025-01-13 14:30:00' WHERE id = " + std::to_string(moved));
  const auto deleted = lunch_half("E1", "2025-01-14").second;
  exec("UPDATE attendance SET deleted_at = '2025-01-14 20:00:00' WHERE id = " + std::to_string(deleted));
  // The check-in's row gone altogether, as older files may hold.
  const auto gone = lunch_half("E1", "2025-01-15").first;
  exec("PRAGMA foreign_keys = OFF");
  exec("DELETE FROM attendance WHERE id = " + std::to_string(gone));
  // A correction took the check-out away from the session, which keeps its
  // time; the engine's own closing of a session has no check-out punch.
  const auto detached = lunch_half("E1", "2025-01-17").second;
  exec("UPDATE attendance_sessions SET punch_out_id = NULL WHERE punch_out_id = " + std::to_string(detached));
  const auto closed = lunch_half("E1", "2025-01-20").second;
  exec("UPDATE attendance_sessions SET punch_out_id = NULL, check_out = '2025-01-20 19:00:00', "
       "status = 'AUTO_COMPLETED' WHERE punch_out_id = " + std::to_string(closed));
  // Both halves worked, each its own session: the evening's check-out moved.
  lunch_half("E1", "2025-01-16");
  const auto evening_in = stored_punch("E1", "2025-01-16 18:58:00", "2025-01-16 23:10:00");
  const auto evening_out = stored_punch("E1", "2025-01-16 23:02:00", "2025-01-16 23:10:00", 1);
  calculated("E1", "2025-01-16", evening_in, evening_out, 244, "2025-01-16 23:15:00");
  exec("UPDATE attendance SET timestamp = '2025-01-16 23:30:00' WHERE id = " + std::to_string(evening_out));
  // A night's check-out dated the next day, synced late and taken by the
  // night's session calculated then; the next day's own session was
  // calculated before it came.
  lunch_half("E2", "2025-01-07");
  const auto night_in = stored_punch("E2", "2025-01-06 22:00:00", "2025-01-06 22:01:00");
  const auto night_out = stored_punch("E2", "2025-01-07T02:00:00", after("2025-01-07"), 1);
  calculated("E2", "2025-01-06", night_in, night_out, 240, after("2025-01-07"));

  std::map<std::pair<std::string, std::string>, bool> settled;
  for (const auto& user : summary()) {
    for (const auto& day : user.days) settled[{user.user_id, day.date}] = day.settled;
  }
  EXPECT_EQ(settled, (std::map<std::pair<std::string, std::string>, bool>{
                         {{"E1", "2025-01-06"}, true},
                         {{"E1", "2025-01-07"}, true},
                         {{"E1", "2025-01-08"}, false},
                         {{"E1", "2025-01-09"}, true},
                         {{"E1", "2025-01-10"}, false},
                         {{"E1", "2025-01-13"}, false},
                         {{"E1", "2025-01-14"}, false},
                         {{"E1", "2025-01-15"}, false},
                         {{"E1", "2025-01-16"}, false},
                         {{"E1", "2025-01-17"}, false},
                         {{"E1", "2025-01-20"}, true},
                         {{"E2", "2025-01-06"}, true},
                         {{"E2", "2025-01-07"}, true},
                     }));
  // A selection reads the same days of its employees alone.
  const auto selected = summary(std::vector<std::string>{"E2"});
  ASSERT_EQ(selected.size(), 1u);
  for (const auto& day : selected[0].days) EXPECT_TRUE(day.settled) << day.date;
  for (const auto& user : summary(std::vector<std::string>{"E1"})) {
    for (const auto& day : user.days) EXPECT_EQ(day.settled, settled.at({"E1", day.date})) << day.date;
  }
}

// The engine's own rows are settled once it has run, and a punch it has not
// seen makes its day stale until it runs again.
TEST_F(HoursSummary, TheEnginesRunSettlesTheDaysItCalculated) {
  punch("E1", "2025-01-06 09:00:00");
  punch("E1", "2025-01-06 17:00:00", 1);
  const auto run = [&] {
    auto done = reconcile_attendance_range(db(), "2025-01-01", "2025-01-31", std::nullopt,
                                           [] { return at("2025-02-01 00:00:00"); });
    ASSERT_TRUE(done.ok()) << done.error();
  };
  const auto settled = [&] {
    const auto users = summary();
    return users.size() == 1 && users[0].days.size() == 1 && users[0].days[0].settled;
  };
  run();
  EXPECT_TRUE(settled());
  // As if calculated a minute ago, before the punch below is stored.
  exec("UPDATE attendance_sessions SET calculated_at = datetime('now', '-1 minute')");
  punch("E1", "2025-01-06 18:30:00");
  EXPECT_FALSE(settled());
  run();
  EXPECT_TRUE(settled());
}

TEST_F(HoursSummary, CalendarOnlyEmployeesAndStrangersSortedByName) {
  calendar_.push_back({3, "2025-01-06", std::nullopt, "", "22:00", "06:00"});
  calendar_.push_back({99, "2025-01-06", day_shift_, "Ghost", "09:00", "17:00"});  // no active employee
  const auto in = punch("X9", "2025-01-06 09:00:00");
  const auto out = punch("X9", "2025-01-06 17:00:00", 1);
  session("X9", "2025-01-06", in, out, 480);
  const auto in1 = punch("E1", "2025-01-06 09:00:00");
  const auto out1 = punch("E1", "2025-01-06 17:00:00", 1);
  session("E1", "2025-01-06", in1, out1, 480);
  auto users = summary();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].name, "Mona");
  EXPECT_TRUE(users[0].days.empty());
  EXPECT_EQ(users[0].total_minutes, 0);
  EXPECT_EQ(users[0].avg_hours, std::nullopt);
  EXPECT_EQ(users[1].name, "X9");  // a number no active employee has names itself
  EXPECT_EQ(users[1].days[0].scheduled, std::nullopt);
  EXPECT_EQ(users[2].name, "Zeina");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(HoursSummary, SelectionAsksTheCalendarForExactlyTheSelectedActiveEmployees) {
  calendar_.push_back({1, "2025-01-06", day_shift_, "", "09:00", "17:00"});
  calendar_.push_back({3, "2025-01-06", day_shift_, "", "09:00", "17:00"});
  const auto in = punch("E3", "2025-01-06 09:00:00");
  const auto out = punch("E3", "2025-01-06 17:00:00", 1);
  session("E3", "2025-01-06", in, out, 480);

  auto one = summary(std::vector<std::string>{"E3"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].user_id, "E3");
  EXPECT_EQ(asked_.back(), (std::vector<std::int64_t>{3}));

  // Neither an empty selection nor one of nobody active brings in everyone.
  EXPECT_TRUE(summary(std::vector<std::string>{}).empty());
  EXPECT_TRUE(summary(std::vector<std::string>{"NOBODY"}).empty());
  EXPECT_EQ(asked_.size(), 1u);
}

}  // namespace
}  // namespace mt::engine
