/*
 * Runs attendance reconciliation against a test database and reads back the sessions and day
 * evaluations it stored, mostly as text. A typical case adds a shift, assigns it to dates, inserts
 * punches and reconciles the range; punches inside a shift's window form its session, and those
 * left over go to an unscheduled pass. Several tests then change rows and reconcile again, to see
 * what is rebuilt and what is kept. The clock is passed in, so results that depend on the current
 * time are repeatable. The window arithmetic is checked first, without a database.
 */
#include "engine/attendance_engine.hpp"

#include <limits>

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::text;

class ScheduledReconciliation : public EngineDb {
 protected:
  void SetUp() override {
    EngineDb::SetUp();
    // One employee goes by two ids: assignments and leave requests use the number 7, punches and
    // sessions the text "E7".
    employee(7, "E7");
  }

  // Without a user the run covers all employees. The default clock lies years after the dates used
  // here, so every shift window has closed and a day without punches is already due as an absence;
  // a test about that moment passes its own time.
  Status reconcile(const std::string& from, const std::string& to, std::optional<std::string> user = std::nullopt,
                   const std::string& now = "2030-01-01 00:00:00") {
    return reconcile_attendance_range(db(), from, to, user, [now] { return at(now); });
  }

  std::vector<testing::Row> rows_of_day(const std::string& date) {
    return rows("SELECT * FROM attendance_day_evaluations WHERE work_date = '" + date + "'");
  }

  // A failed ASSERT returns from this helper alone, so the calling test goes on with whatever rows
  // are there.
  void reconcile_ok(const std::string& from, const std::string& to, std::optional<std::string> user = std::nullopt) {
    auto done = reconcile(from, to, user);
    ASSERT_TRUE(done.ok()) << done.error();
  }
};

TEST(ShiftWindow, BoundsMidpointAndDistance) {
  // Shift times are seconds after midnight and the margin is in minutes: 9 * 3600 is 09:00, and 60
  // widens 09:00 .. 17:00 to 08:00 .. 18:00, with its middle at 13:00.
  ShiftInstance day{1, "none", 9 * 3600, 17 * 3600, 60, 0, Date{2024, 3, 4}, false};
  auto [start, end] = shift_window_bounds(day);
  EXPECT_EQ(format_timestamp(start), "2024-03-04 08:00:00");
  EXPECT_EQ(format_timestamp(end), "2024-03-04 18:00:00");
  EXPECT_EQ(format_timestamp(window_midpoint(day)), "2024-03-04 13:00:00");
  // Both ends belong to the window; one second before the start is already outside.
  EXPECT_TRUE(window_contains_punch(*parse_timestamp_text("2024-03-04 08:00:00"), day));
  EXPECT_TRUE(window_contains_punch(*parse_timestamp_text("2024-03-04 18:00:00"), day));
  EXPECT_FALSE(window_contains_punch(*parse_timestamp_text("2024-03-04 07:59:59"), day));
  // The distance is in seconds and has no sign: 12:30 lies 30 minutes before 13:00 and gives 1800.
  EXPECT_EQ(distance_to_window_midpoint(*parse_timestamp_text("2024-03-04 12:30:00"), day), 1800);

  // An end earlier than the start falls on the next day, so this shift of 03-04 ends at 06:00 on
  // 03-05.
  ShiftInstance night{3, "none", 22 * 3600, 6 * 3600, -5, 0, Date{2024, 3, 4}, false};
  auto [night_start, night_end] = shift_window_bounds(night);
  EXPECT_EQ(format_timestamp(night_start), "2024-03-04 22:00:00");  // a negative margin counts 0
  EXPECT_EQ(format_timestamp(night_end), "2024-03-05 06:00:00");
}

TEST_F(ScheduledReconciliation, PunchesInTheWindowMakeAnOnTimeSessionLessTheBreak) {
  // The margin of 60 opens the window from 08:00 to 18:00, so the punches at 08:10 and 17:40 count
  // although both lie outside the shift's own hours. Time is counted from punch to punch, not cut
  // to the shift: 9 h 30 min is 570 minutes, more than the 480 planned.
  const auto id = shift("09:00", "17:00", 60, 30);
  assign(7, "2024-03-04", id);
  const auto in = punch("E7", "2024-03-04 08:10:00");
  const auto out = punch("E7", "2024-03-04 17:40:00");
  const auto early = punch("E7", "2024-03-04 07:59:00");  // outside the window
  reconcile_ok("2024-03-04", "2024-03-04");

  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  const auto& s = rows[0];
  EXPECT_EQ(text(s, "status"), "ON_TIME");
  EXPECT_EQ(text(s, "shift_id"), std::to_string(id));
  EXPECT_EQ(text(s, "duration_minutes"), "540");  // 570 minus 30
  EXPECT_EQ(text(s, "punch_in_id"), std::to_string(in));
  EXPECT_EQ(text(s, "punch_out_id"), std::to_string(out));
  EXPECT_EQ(text(s, "review_status"), "NONE");
  EXPECT_EQ(text(s, "is_unscheduled"), "0");
  // The 07:59 punch was not claimed: the unscheduled pass pairs it alone.
  const auto& loose = rows[1];
  EXPECT_EQ(text(loose, "is_unscheduled"), "1");
  EXPECT_EQ(text(loose, "punch_in_id"), std::to_string(early));
  EXPECT_EQ(text(loose, "status"), "AUTO_MISSING_OUT");
}

// A break typed with a minus sign, or far past any shift, never adds minutes.
TEST_F(ScheduledReconciliation, ABreakBelowZeroCountsAsNoBreak) {
  struct Case {
    std::int64_t break_minutes;
    const char* duration;
  };
  // The punches are 570 minutes apart. Subtracting the smallest int64 from that would overflow, so
  // a negative break has to become 0 before the subtraction; the largest one uses up the whole
  // session, which stops at 0 and does not go negative.
  const Case cases[] = {{-30, "570"}, {std::numeric_limits<std::int64_t>::min(), "570"},
                        {std::numeric_limits<std::int64_t>::max(), "0"}};
  for (const Case& c : cases) {
    // Clears what the previous case left, since each one uses the same employee, day and punch
    // times. Old shifts may stay: without an assignment they have no part in the run.
    exec("DELETE FROM attendance_sessions; DELETE FROM attendance; DELETE FROM shift_assignments");
    assign(7, "2024-03-04", shift("09:00", "17:00", 60, c.break_minutes));
    punch("E7", "2024-03-04 08:10:00");
    punch("E7", "2024-03-04 17:40:00");
    reconcile_ok("2024-03-04", "2024-03-04");
    auto rows = sessions();
    ASSERT_EQ(rows.size(), 1u) << c.break_minutes;
    EXPECT_EQ(text(rows[0], "duration_minutes"), c.duration) << c.break_minutes;
  }
}

// A shift of ten hours or less keeps the fixed limit: one second past 11
// hours, the session keeps its check-out and minutes but waits for review.
TEST_F(ScheduledReconciliation, ElevenHoursIsTheLongestSessionOfAShortShift) {
  // The margin of 120 keeps the window open until 20:00, so both check-outs fall inside it and the
  // length of the session is the one thing that differs.
  const auto id = shift("08:00", "18:00", 120, 15);
  assign(7, "2024-03-04", id);
  assign(7, "2024-03-05", id);
  punch("E7", "2024-03-04 08:00:00");
  punch("E7", "2024-03-04 19:00:00");  // 39600 s
  punch("E7", "2024-03-05 08:00:00");
  const auto out = punch("E7", "2024-03-05 19:00:01");  // one second more
  reconcile_ok("2024-03-04", "2024-03-05");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(text(rows[0], "status"), "ON_TIME");
  EXPECT_EQ(text(rows[0], "duration_minutes"), "645");
  EXPECT_EQ(text(rows[0], "review_status"), "NONE");
  EXPECT_EQ(text(rows[1], "status"), "ON_TIME");
  EXPECT_EQ(text(rows[1], "check_in"), "2024-03-05 08:00:00");
  EXPECT_EQ(text(rows[1], "check_out"), "2024-03-05 19:00:01");
  EXPECT_EQ(text(rows[1], "punch_out_id"), std::to_string(out));
  // 39601 seconds are still 660 whole minutes, and less the break of 15 that is 645, the same as
  // the day before. The limit therefore cannot be checked on the minutes: the extra second shows
  // only in the review status.
  EXPECT_EQ(text(rows[1], "duration_minutes"), "645");
  EXPECT_EQ(text(rows[1], "review_status"), "PENDING");
  EXPECT_EQ(text(rows[1], "needs_admin_review"), "1");
}

TEST_F(ScheduledReconciliation, ALonePunchSidesWithTheMidpointUnlessEnteredByHand) {
  struct Case {
    const char* date;
    const char* time;
    std::int64_t code;
    const char* serial;
    const char* status;
  };
  // The window is 08:30 .. 17:30 and its midpoint 13:00. A device punch goes by the clock: 12:30
  // is a check-in, so the check-out is missing, and 13:30 is a check-out. A MANUAL punch goes by
  // its code, 0 for in and 1 for out: 09:30 with code 1 is a check-out despite the early hour. The
  // last case has code 1 from a device, where the code does not decide.
  const Case cases[] = {
      {"2024-03-04", "12:30:00", 0, "DEV1", "MISSING_OUT"},
      {"2024-03-05", "13:30:00", 0, "DEV1", "MISSING_IN"},
      {"2024-03-06", "09:30:00", 1, "MANUAL", "MISSING_IN"},
      {"2024-03-07", "16:30:00", 0, "MANUAL", "MISSING_OUT"},
      {"2024-03-08", "13:00:00", 1, "DEV1", "MISSING_OUT"},  // at the midpoint: a check-in
  };
  const auto id = shift("09:00", "17:00", 30);
  for (const auto& c : cases) {
    assign(7, c.date, id);
    punch("E7", std::string(c.date) + " " + c.time, c.code, c.serial);
  }
  reconcile_ok("2024-03-04", "2024-03-08");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), std::size(cases));
  // Relies on the sessions coming back in date order, one for each day, so that row i belongs to
  // case i.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& c = cases[i];
    const std::string stamp = std::string(c.date) + " " + c.time;
    EXPECT_EQ(text(rows[i], "status"), c.status) << c.date;
    const bool in = std::string(c.status) == "MISSING_OUT";
    EXPECT_EQ(text(rows[i], in ? "check_in" : "check_out"), stamp) << c.date;
    // The side without a punch stays null; no time is made up for it from the shift.
    EXPECT_EQ(text(rows[i], in ? "check_out" : "check_in"), "<null>") << c.date;
  }
}

TEST_F(ScheduledReconciliation, RoundingChoosesPunchesButKeepsStoredTimes) {
  const auto rounded = shift("08:00", "17:00", 60, 0, "15m");
  const auto plain = shift("08:00", "17:00", 60, 0, "clamp");
  assign(7, "2024-03-04", rounded);
  assign(7, "2024-03-05", plain);
  for (const char* date : {"2024-03-04", "2024-03-05"}) {
    punch("E7", std::string(date) + " 08:01:50");
    punch("E7", std::string(date) + " 08:04:10");
    punch("E7", std::string(date) + " 17:00:00");
  }
  reconcile_ok("2024-03-04", "2024-03-05");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  // Once rounded, the two morning punches share 08:00 and differ in their seconds alone: 10 comes
  // before 50, so the punch at 08:04:10 is taken as the first and 08:01:50 is passed over.
  EXPECT_EQ(text(rows[0], "check_in"), "2024-03-04 08:04:10");  // both round to 08:00, ordered by seconds
  // Counted from the stored times, not the rounded ones: 08:04:10 to 17:00:00 is 8 h 55 min 50 s,
  // or 535 whole minutes, where the rounded times would give 540.
  EXPECT_EQ(text(rows[0], "duration_minutes"), "535");
  EXPECT_EQ(text(rows[1], "check_in"), "2024-03-05 08:01:50");
  // The other shift does not round to a quarter, so the earlier punch wins: 08:01:50 to 17:00:00
  // is 8 h 58 min 10 s, cut to 538.
  EXPECT_EQ(text(rows[1], "duration_minutes"), "538");
}

TEST_F(ScheduledReconciliation, AbsenceOnlyAfterTheWindowAndNeverOnExcusedLeave) {
  const auto id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", id);
  assign(7, "2024-03-05", id);
  assign(7, "2024-03-06", id);
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status) VALUES (7, '2024-03-05', '2024-03-05', 'approved')");
  // Approved leave alone does not excuse the day. With this treatment 03-06 still counts as an
  // absence, while the leave of 03-05, which names no treatment, leaves that day without a
  // session.
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status, attendance_treatment) "
         "VALUES (7, '2024-03-06', '2024-03-06', 'approved', 'unpaid_absence')");

  // The window of 03-04 ends at 18:00.
  ASSERT_TRUE(reconcile("2024-03-04", "2024-03-04", std::nullopt, "2024-03-04 17:59:59").ok());
  EXPECT_TRUE(sessions().empty());
  // The clock stands exactly on the end of the window of 03-06, and that day is already marked
  // absent, so the end itself counts as over.
  ASSERT_TRUE(reconcile("2024-03-04", "2024-03-06", std::nullopt, "2024-03-06 18:00:00").ok());
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(text(rows[0], "work_date"), "2024-03-04");
  EXPECT_EQ(text(rows[0], "status"), "ABSENT");
  EXPECT_EQ(text(rows[0], "check_in"), "<null>");
  EXPECT_EQ(text(rows[1], "work_date"), "2024-03-06");  // leave that is not excused
  // The day without sessions evaluates as short time, not absent.
  auto evaluation = rows_of_day("2024-03-04");
  ASSERT_EQ(evaluation.size(), 1u);
  EXPECT_EQ(text(evaluation[0], "status"), "SHORT_TIME");
  // The whole shift is missing: 09:00 to 17:00 is 480 minutes.
  EXPECT_EQ(text(evaluation[0], "missing_minutes"), "480");
}

// The two windows overlap from 04:00 to 06:00 on 03-05, so either shift could claim a punch in
// between. Each punch goes to one shift only, which here gives both a complete pair.
TEST_F(ScheduledReconciliation, NearerMidpointWinsAndTiesGoToTheEarlierDay) {
  const auto night = shift("20:00", "04:00", 120);  // window 18:00 .. 06:00, midpoint 00:00
  const auto morning = shift("06:00", "14:00", 120);  // window 04:00 .. 16:00, midpoint 10:00
  assign(7, "2024-03-04", night);
  assign(7, "2024-03-05", morning);
  punch("E7", "2024-03-04 20:00:00");
  punch("E7", "2024-03-05 04:59:00");  // 4h59 from midnight, 5h01 from 10:00
  punch("E7", "2024-03-05 05:01:00");  // 4h59 from 10:00
  punch("E7", "2024-03-05 14:00:00");
  reconcile_ok("2024-03-04", "2024-03-05");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(text(rows[0], "check_out"), "2024-03-05 04:59:00");
  EXPECT_EQ(text(rows[0], "is_overnight"), "1");
  EXPECT_EQ(text(rows[1], "check_in"), "2024-03-05 05:01:00");

  // Equal distance: a lone punch at 05:00 is 5 h from both midpoints.
  exec("DELETE FROM attendance_sessions; DELETE FROM attendance");
  punch("E7", "2024-03-05 05:00:00");
  reconcile_ok("2024-03-04", "2024-03-05");
  // The morning shift is left without a punch and its window is long over, so it gets an ABSENT
  // row, which the filter leaves out.
  rows = sessions("status != 'ABSENT'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "work_date"), "2024-03-04");
}

TEST_F(ScheduledReconciliation, DayShiftEndingAfterMidnightIsOvernight) {
  // The shift itself ends before midnight, but its margin keeps the window open until 00:30, so
  // the punch at 00:20 is its check-out. The overnight flag follows from the session's dates and
  // not from the shift's hours; 22:00 to 00:20 is 140 minutes.
  const auto id = shift("16:00", "23:30", 60);
  assign(7, "2024-03-04", id);
  punch("E7", "2024-03-04 22:00:00");
  punch("E7", "2024-03-05 00:20:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "is_overnight"), "1");
  EXPECT_EQ(text(rows[0], "duration_minutes"), "140");
}

TEST_F(ScheduledReconciliation, TimesWithoutLeadingZeroAreADayShift) {
  // As text "9:00" sorts after "17:00", so comparing the strings would make the shift end on the
  // next day. Read as times it is 480 minutes on one day. The hours stand on the assignment
  // itself, with no shift behind it.
  assign(7, "2024-03-04", std::nullopt, "9:00", "17:00");
  punch("E7", "2024-03-04 09:00:00");
  punch("E7", "2024-03-04 17:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "is_overnight"), "0");
  EXPECT_EQ(text(rows[0], "duration_minutes"), "480");
  auto evaluation = rows_of_day("2024-03-04");
  ASSERT_EQ(evaluation.size(), 1u);
  EXPECT_EQ(text(evaluation[0], "expected_minutes"), "480");
  EXPECT_EQ(text(evaluation[0], "status"), "ON_TIME");
}

// A USB file stores a "T" where Fix times and the terminal's reads store a
// blank: the rounded punches of one day still go by their moments, and those
// rounded into one minute by their seconds, whatever each one's spelling.
TEST_F(ScheduledReconciliation, RoundedPunchesGoByTheirMomentsInEitherSpelling) {
  const auto rounded = shift("08:00", "17:00", 60, 0, "15m");  // late grace 10 minutes
  struct Case {
    std::string date;
    std::vector<std::string> times;  // after the date, separator included
    std::string check_in, check_out;
  };
  // "T" sorts after a blank, so by text "T08:04:10" would come behind " 17:00:00" and swap
  // check-in and check-out. In the last two cases both morning punches round to 08:00 and the
  // seconds decide, 10 before 50, whichever spelling each has. The session must keep the spelling
  // of the punch it took.
  const std::vector<Case> cases = {
      {"2024-03-04", {"T08:04:10", " 17:00:00"}, "T08:04:10", " 17:00:00"},
      {"2024-03-05", {" 08:04:10", "T17:00:00"}, " 08:04:10", "T17:00:00"},
      {"2024-03-06", {" 08:01:50", "T08:04:10", " 17:00:00"}, "T08:04:10", " 17:00:00"},
      {"2024-03-07", {"T08:01:50", " 08:04:10", "T17:00:00"}, " 08:04:10", "T17:00:00"},
  };
  for (const Case& c : cases) {
    assign(7, c.date, rounded);
    for (const auto& time : c.times) punch("E7", c.date + time);
  }
  reconcile_ok("2024-03-04", "2024-03-07");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const auto session = sessions("work_date = '" + c.date + "'");
    const auto day = rows_of_day(c.date);
    ASSERT_EQ(session.size(), 1u);
    ASSERT_EQ(day.size(), 1u);
    const std::vector<std::string> seen = {text(session[0], "check_in"),      text(session[0], "check_out"),
                                           text(session[0], "duration_minutes"), text(session[0], "status"),
                                           text(day[0], "late_minutes"),        text(day[0], "status")};
    // All four days must agree: 08:04:10 to 17:00:00 is 535 whole minutes, and an arrival four
    // minutes after 08:00 is within the grace, so it is not late.
    EXPECT_EQ(seen, (std::vector<std::string>{c.date + c.check_in, c.date + c.check_out, "535", "ON_TIME", "0",
                                              "ON_TIME"}));
  }
}

TEST_F(ScheduledReconciliation, ReviewDecisionsSurviveUntilTheirPunchesChange) {
  const auto id = shift("09:00", "17:00", 60);
  // Has the same hours as the first shift, so switching to it later changes the shift id and
  // leaves the times and punches as they were.
  const auto other = shift("09:00", "17:00", 60);
  for (const char* date : {"2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07"}) assign(7, date, id);
  punch("E7", "2024-03-04 09:00:00");
  punch("E7", "2024-03-04 17:00:00");
  punch("E7", "2024-03-05 09:00:00");
  punch("E7", "2024-03-05 17:00:00");
  punch("E7", "2024-03-06 09:00:00");
  const auto moved = punch("E7", "2024-03-06 17:00:00");
  punch("E7", "2024-03-07 09:00:00");
  const auto deleted = punch("E7", "2024-03-07 17:00:00");
  reconcile_ok("2024-03-04", "2024-03-07");
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin', "
       "reviewed_at = '2024-03-08 10:00:00', admin_notes = 'checked' "
       "WHERE work_date IN ('2024-03-04', '2024-03-06', '2024-03-07')");
  // Sets the status with no reviewer, time or notes. Such an approval is not taken for a person's
  // decision, so the next run may replace it.
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED' WHERE work_date = '2024-03-05'");  // automatic
  const auto settled_id = text(sessions("work_date = '2024-03-04'")[0], "id");
  // Only the shift changes on the settled day; a punch moves on another.
  exec("UPDATE shift_assignments SET shift_id = " + std::to_string(other) + " WHERE date = '2024-03-04'");
  exec("UPDATE attendance SET timestamp = '2024-03-06 16:30:00' WHERE id = " + std::to_string(moved));
  // The row stays in the table; a punch with deleted_at set is no longer used.
  exec("UPDATE attendance SET deleted_at = '2024-03-08 11:00:00' WHERE id = " + std::to_string(deleted));

  reconcile_ok("2024-03-04", "2024-03-07");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 4u);
  // The same row id shows that the reviewed session was left in place, not deleted and written
  // again with equal values.
  EXPECT_EQ(text(rows[0], "id"), settled_id);
  // The session still names the first shift although the assignment now points to the other one: a
  // changed shift alone does not undo a decision.
  EXPECT_EQ(text(rows[0], "shift_id"), std::to_string(id));
  EXPECT_EQ(text(rows[0], "review_status"), "APPROVED");
  EXPECT_EQ(text(rows[0], "admin_notes"), "checked");
  EXPECT_EQ(text(rows[1], "review_status"), "NONE");  // the automatic approval was rebuilt
  // The owner's approvals whose punch moved or went are rebuilt back in
  // review, with the time they went back.
  EXPECT_EQ(text(rows[2], "review_status"), "PENDING");
  EXPECT_NE(text(rows[2], "reviewed_at"), "<null>");
  EXPECT_EQ(text(rows[2], "check_out"), "2024-03-06 16:30:00");
  // The earlier reviewer is cleared with the approval, while reviewed_at is filled; a pending row
  // can thus carry a time without a reviewer.
  EXPECT_EQ(text(rows[2], "reviewed_by"), "<null>");
  EXPECT_EQ(text(rows[3], "review_status"), "PENDING");
  EXPECT_NE(text(rows[3], "reviewed_at"), "<null>");
  // With its check-out deleted, the day has the 09:00 punch alone and becomes a lone check-in.
  EXPECT_EQ(text(rows[3], "status"), "MISSING_OUT");
  EXPECT_EQ(text(rows[3], "admin_notes"), "<null>");
}

TEST_F(ScheduledReconciliation, FinalizedPeriodsKeepTheirSessionsWhileDraftsAreWritten) {
  const auto id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", id);
  punch("E7", "2024-03-04 09:00:00");
  punch("E7", "2024-03-04 17:00:00");
  insert("INSERT INTO attendance_sessions (user_id, work_date, status) VALUES ('E7', '2024-03-04', 'MISSING_OUT')");
  // The period covers the day, so the session already stored is not removed. The newly built one
  // is still inserted beside it, which is why two rows are expected for one shift: the old one
  // without a shift id, the new one with it.
  insert("INSERT INTO payroll_periods (start_date, end_date, status) VALUES ('2024-03-01', '2024-03-31', 'finalized')");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = sessions("is_unscheduled = 0");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM attendance_sessions WHERE shift_id IS NULL AND status = 'MISSING_OUT'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM attendance_sessions WHERE shift_id = " + std::to_string(id)), 1);
}

TEST_F(ScheduledReconciliation, AGivenUserLeavesOtherEmployeesAlone) {
  employee(8, "E8");
  const auto id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", id);
  assign(8, "2024-03-04", id);
  punch("E7", "2024-03-04 09:00:00");
  punch("E8", "2024-03-04 09:00:00");
  // E8 has an assignment and a punch of its own, so a run that included it would write a new
  // session. The marker status shows that the row was neither replaced nor joined by another.
  insert("INSERT INTO attendance_sessions (user_id, work_date, status) VALUES ('E8', '2024-03-04', 'OLD')");
  reconcile_ok("2024-03-04", "2024-03-04", "E7");
  EXPECT_EQ(sessions("user_id = 'E7'").size(), 1u);
  auto other = sessions("user_id = 'E8'");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(text(other[0], "status"), "OLD");
}

TEST_F(ScheduledReconciliation, UnreadableShiftTimeFailsBeforeAnyWrite) {
  // The start can be read and the end cannot. The whole run fails on it, and the row stored
  // beforehand must still be there, so the times have to be read before old sessions are removed.
  assign(7, "2024-03-04", std::nullopt, "09:00", "5pm");
  punch("E7", "2024-03-04 09:00:00");
  insert("INSERT INTO attendance_sessions (user_id, work_date, status) VALUES ('E7', '2024-03-04', 'OLD')");
  auto done = reconcile("2024-03-04", "2024-03-04");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "invalid shift time");
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "status"), "OLD");
}

TEST_F(ScheduledReconciliation, UnreadableRangeFails) {
  // The text has the right form, but February has no 30th. In the next call the start is good, so
  // the error names the end.
  EXPECT_EQ(reconcile("2024-02-30", "2024-03-04").error(), "invalid start_date");
  EXPECT_EQ(reconcile("2024-03-01", "tomorrow").error(), "invalid end_date");
}

// A run's writes land together: a failure late in the run leaves what the
// previous run wrote, not a range half rebuilt.
TEST_F(ScheduledReconciliation, AFailingUnscheduledPassLeavesThePreviousResultsWhole) {
  const auto id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", id);
  punch("E7", "2024-03-04 09:00:00");
  punch("E7", "2024-03-04 17:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  const auto before = sessions();
  const auto evaluations = count("SELECT count(*) FROM attendance_day_evaluations");
  ASSERT_EQ(before.size(), 1u);

  // The window closes at 18:00, so this punch is left for the unscheduled pass, whose insert the
  // trigger below refuses.
  punch("E7", "2024-03-04 20:00:00");  // outside the window
  // Moves the check-in by 40 minutes so that the scheduled pass has a different result to write.
  // Without a change, a run that kept its first half could leave rows equal to the old ones and go
  // unnoticed.
  exec("UPDATE attendance SET timestamp = '2024-03-04 09:40:00' WHERE timestamp = '2024-03-04 09:00:00'");
  exec("CREATE TRIGGER refuse_floating BEFORE INSERT ON attendance_sessions WHEN NEW.is_unscheduled = 1 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto done = reconcile("2024-03-04", "2024-03-04");
  ASSERT_FALSE(done.ok());
  // The step that failed stands in front of the database's own message, here the text raised by
  // the trigger.
  EXPECT_EQ(done.error(), "Insert floating session: refused");
  // Whole rows are compared, ids included, so a session deleted and written again under a new id
  // would be noticed too.
  EXPECT_EQ(sessions(), before);
  EXPECT_EQ(count("SELECT count(*) FROM attendance_day_evaluations"), evaluations);
}

}  // namespace
}  // namespace mt::engine
