/*
 * Runs evaluate_attendance_days over a short date range and reads back what it stored: a row per
 * judged day, and the scheduled and late minutes written onto the sessions. A test first gives
 * employee E7 a shift or a fixed schedule, then adds sessions by SQL, since no pairing of punches
 * happens here, and evaluates last. Shift assignments go by the numeric uid 7, sessions and
 * evaluations by the text id E7, so both must name the same employee.
 */
#include "engine/day_evaluation.hpp"

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::text;

class DayEvaluation : public EngineDb {
 protected:
  // The base set-up opens the database, so it has to run before employee() can insert.
  void SetUp() override {
    EngineDb::SetUp();
    employee(7, "E7");
  }

  // The minutes are stored as given and not worked out from the two times, so a test may make them
  // disagree. Both times get the same date, which rules out a check-out after midnight. The 9 late
  // minutes are a marker: a test that reads another figure afterwards knows the evaluation wrote
  // it.
  std::int64_t session(const std::string& date, const std::string& in, const std::string& out, std::int64_t minutes,
                       std::optional<std::int64_t> shift_id = std::nullopt, std::optional<std::int64_t> in_id = std::nullopt,
                       std::optional<std::int64_t> out_id = std::nullopt, bool unscheduled = false) {
    return insert("INSERT INTO attendance_sessions (user_id, work_date, check_in, check_out, duration_minutes, shift_id, "
                  "punch_in_id, punch_out_id, is_unscheduled, late_minutes) VALUES ('E7', ?, ?, ?, ?, ?, ?, ?, ?, 9)",
                  date, date + " " + in, date + " " + out, minutes, shift_id, in_id, out_id, unscheduled);
  }

  // A failed ASSERT leaves this helper but not the test that called it, so the checks after it
  // still run.
  void evaluate(const std::string& from, const std::string& to) {
    auto done = evaluate_attendance_days(db(), from, to, std::nullopt);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  // Expects exactly one row for the day. Without one it hands back an empty row, so the checks
  // that follow fail with a readable text instead of reading past the end.
  testing::Row day(const std::string& date) {
    auto found = rows("SELECT * FROM attendance_day_evaluations WHERE user_id = 'E7' AND work_date = '" + date + "'");
    EXPECT_EQ(found.size(), 1u) << date;
    return found.empty() ? testing::Row{} : found.front();
  }
};

// The second day arrives 25 minutes after 08:00, and 25 - 10 grace leaves 15 late; leaving at
// 15:50 is within the other 10. Both graces are protected, so 480 - 445 - 20 = 15 minutes are
// missing. The first day is 5 minutes late, yet its protected grace is the whole 10.
TEST_F(DayEvaluation, JudgesArrivalAndDepartureAgainstTheShiftWithGraces) {
  // Shift 1 is 08:00 to 16:00 with graces 10 and 10.
  assign(7, "2024-03-04", 1);
  assign(7, "2024-03-05", 1);
  session("2024-03-04", "08:05:00", "16:00:00", 475, 1);
  session("2024-03-05", "08:25:00", "15:50:00", 445, 1);
  evaluate("2024-03-04", "2024-03-05");

  auto on_time = day("2024-03-04");
  EXPECT_EQ(text(on_time, "expected_source"), "shift");
  EXPECT_EQ(text(on_time, "expected_minutes"), "480");
  EXPECT_EQ(text(on_time, "late_minutes"), "0");
  EXPECT_EQ(text(on_time, "protected_grace_minutes"), "10");
  EXPECT_EQ(text(on_time, "missing_minutes"), "0");
  EXPECT_EQ(text(on_time, "status"), "ON_TIME");
  EXPECT_EQ(text(on_time, "needs_admin_review"), "0");
  EXPECT_EQ(text(on_time, "shift_id"), "1");

  auto short_day = day("2024-03-05");
  EXPECT_EQ(text(short_day, "late_minutes"), "15");
  EXPECT_EQ(text(short_day, "early_departure_minutes"), "0");
  EXPECT_EQ(text(short_day, "protected_grace_minutes"), "20");
  EXPECT_EQ(text(short_day, "missing_minutes"), "15");
  EXPECT_EQ(text(short_day, "status"), "SHORT_TIME");
  EXPECT_EQ(text(short_day, "needs_admin_review"), "1");
  // count() returns the first value of the query, here the expected minutes copied onto the
  // session.
  EXPECT_EQ(count("SELECT scheduled_minutes FROM attendance_sessions WHERE work_date = '2024-03-05'"), 480);
}

// Graces are saved as typed: two far past any day stop at the largest figure
// when added, instead of wrapping round into minutes the day seems to miss.
TEST_F(DayEvaluation, GracesPastAnyDayNeverMakeADayShort) {
  // Each figure fits a signed 64-bit integer, which ends near 9.22e18, but their sum of 1.8e19
  // does not. Wrapped, it would turn negative, and taking it off the 35 minutes short would add to
  // them.
  exec("UPDATE shift_defs SET grace_period_in_mins = 9000000000000000000, "
       "grace_period_out_mins = 9000000000000000000 WHERE id = 1");
  assign(7, "2024-03-04", 1);
  session("2024-03-04", "08:25:00", "15:50:00", 445, 1);
  evaluate("2024-03-04", "2024-03-04");
  const auto row = day("2024-03-04");
  const std::vector<std::string> judged = {text(row, "late_minutes"), text(row, "early_departure_minutes"),
                                           text(row, "missing_minutes"), text(row, "status")};
  EXPECT_EQ(judged, (std::vector<std::string>{"0", "0", "0", "ON_TIME"}));
}

// A session paired from a USB file keeps the file's "T" spelling: the day's
// first arrival and last departure go by the moment, not by the text.
TEST_F(DayEvaluation, ArrivalAndDepartureGoByTheMomentInBothSpellings) {
  assign(7, "2024-03-04", 1);
  // Written out because session() joins date and time with a blank. "T" sorts after a blank, so by
  // text the first arrival would be 13:00 and the last departure 12:00, making the day both late
  // and early.
  insert("INSERT INTO attendance_sessions (user_id, work_date, check_in, check_out, duration_minutes, shift_id) "
         "VALUES ('E7', '2024-03-04', '2024-03-04T08:00:00', '2024-03-04T12:00:00', 240, 1)");
  session("2024-03-04", "13:00:00", "16:00:00", 180, std::nullopt, std::nullopt, std::nullopt, true);
  evaluate("2024-03-04", "2024-03-04");
  auto whole_day = day("2024-03-04");
  EXPECT_EQ(text(whole_day, "late_minutes"), "0");
  EXPECT_EQ(text(whole_day, "early_departure_minutes"), "0");
}

TEST_F(DayEvaluation, ShiftLengthsAndRequiredHours) {
  // The end lies before the start, so the shift runs past midnight: 480 minutes less a 30 minute
  // break is 450. With required hours set, 6.5 * 60 = 390 counts instead, with no break taken off.
  // Equal start and end mean a full day: 1440 - 40 = 1400.
  const auto night = shift("22:00", "06:00", 60, 30);
  const auto required = shift("22:00", "06:00", 60, 30);
  exec("UPDATE shift_defs SET required_hours = 6.5 WHERE id = " + std::to_string(required));
  const auto whole_day = shift("09:00", "09:00", 60, 40);
  assign(7, "2024-03-04", night);
  assign(7, "2024-03-05", required);
  assign(7, "2024-03-06", whole_day);
  evaluate("2024-03-04", "2024-03-06");
  EXPECT_EQ(text(day("2024-03-04"), "expected_minutes"), "450");
  EXPECT_EQ(text(day("2024-03-05"), "expected_minutes"), "390");
  EXPECT_EQ(text(day("2024-03-06"), "expected_minutes"), "1400");
  // No sessions: short by the whole expectation.
  EXPECT_EQ(text(day("2024-03-04"), "status"), "SHORT_TIME");
  EXPECT_EQ(text(day("2024-03-04"), "missing_minutes"), "450");
}

TEST_F(DayEvaluation, WorkspaceDefaultsWithoutASettingsRow) {
  // An archived shift: its own times give the length, the workspace the graces.
  const auto archived = shift("10:00", "14:00");
  exec("UPDATE shift_defs SET archived = 1 WHERE id = " + std::to_string(archived));
  assign(7, "2024-03-04", archived);
  // Ten minutes late is exactly the grace, and 230 worked plus 10 protected reaches the 240
  // expected, so the day is not short.
  session("2024-03-04", "10:10:00", "14:00:00", 230);
  evaluate("2024-03-04", "2024-03-04");
  auto row = day("2024-03-04");
  EXPECT_EQ(text(row, "expected_minutes"), "240");
  EXPECT_EQ(text(row, "grace_in_minutes"), "10");
  EXPECT_EQ(text(row, "grace_out_minutes"), "10");
  EXPECT_EQ(text(row, "status"), "ON_TIME");
}

TEST_F(DayEvaluation, FixedScheduleDaysAndFreeDays) {
  exec("UPDATE users SET expected_schedule_enabled = 1, expected_work_minutes = 420, expected_start_time = '09:00', "
       "expected_schedule_days = 31 WHERE uid = 7");
  // Friday on the schedule, Saturday free.
  session("2024-03-08", "09:00:00", "16:00:00", 420);
  const auto saturday = session("2024-03-09", "09:00:00", "13:00:00", 240);
  // Stands for the row of an earlier evaluation. Nothing is expected on the free Saturday, so the
  // evaluation has to delete it, not just leave it unwritten.
  insert("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source) VALUES ('E7', '2024-03-09', 'employee')");
  evaluate("2024-03-08", "2024-03-09");

  auto friday = day("2024-03-08");
  EXPECT_EQ(text(friday, "expected_source"), "employee");
  EXPECT_EQ(text(friday, "expected_minutes"), "420");
  EXPECT_EQ(text(friday, "status"), "ON_TIME");
  EXPECT_EQ(count("SELECT count(*) FROM attendance_day_evaluations WHERE work_date = '2024-03-09'"), 0);
  // The free day still updates its session: the 9 late minutes from session() must have become 0.
  auto free = rows("SELECT scheduled_minutes, late_minutes FROM attendance_sessions WHERE id = " + std::to_string(saturday));
  EXPECT_EQ(text(free[0], "scheduled_minutes"), "0");
  EXPECT_EQ(text(free[0], "late_minutes"), "0");
}

// The two lengths differ so that the result tells which session counted: 480 is the one on the
// shift, 470 would be the unscheduled one and 950 both added up.
TEST_F(DayEvaluation, SessionsOnTheSamePunchesCountOnce) {
  assign(7, "2024-03-04", 1);
  const auto in = punch("E7", "2024-03-04 08:00:00");
  const auto out = punch("E7", "2024-03-04 16:00:00");
  session("2024-03-04", "08:00:00", "16:00:00", 480, 1, in, out);
  session("2024-03-04", "08:00:00", "16:00:00", 470, std::nullopt, in, out, true);
  evaluate("2024-03-04", "2024-03-04");
  EXPECT_EQ(text(day("2024-03-04"), "actual_minutes"), "480");
}

TEST_F(DayEvaluation, ReviewColumnsSurviveARewrite) {
  assign(7, "2024-03-04", 1);
  // The stored judgement contradicts the day on purpose: with a shift and no session it must turn
  // from ON_TIME to SHORT_TIME, while the reviewer's columns stay.
  insert("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, status, review_status, "
         "reviewed_by, reviewed_at, admin_notes) VALUES ('E7', '2024-03-04', 'global', 'ON_TIME', 'APPROVED', 'admin', "
         "'2024-03-05 10:00:00', 'sick note')");
  evaluate("2024-03-04", "2024-03-04");
  auto row = day("2024-03-04");
  EXPECT_EQ(text(row, "status"), "SHORT_TIME");
  EXPECT_EQ(text(row, "expected_source"), "shift");
  EXPECT_EQ(text(row, "review_status"), "APPROVED");
  EXPECT_EQ(text(row, "reviewed_by"), "admin");
  EXPECT_EQ(text(row, "admin_notes"), "sick note");
}

TEST_F(DayEvaluation, FailuresNameTheirStepAndWriteNothing) {
  assign(7, "2024-03-04", 1);
  session("2024-03-04", "08:00:00", "16:00:00", 480, 1);
  // A session already holding the day's minutes is not written again.
  exec("UPDATE attendance_sessions SET scheduled_minutes = 0");
  // Created after the update above, which it would have refused as well. The message of RAISE
  // comes back behind the name of the failed step.
  exec("CREATE TRIGGER refuse_scheduled BEFORE UPDATE OF scheduled_minutes ON attendance_sessions "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Called directly, because evaluate() would report the expected failure as a failed test.
  auto done = evaluate_attendance_days(db(), "2024-03-04", "2024-03-04", std::nullopt);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Update session expected minutes: refused");
  EXPECT_EQ(count("SELECT count(*) FROM attendance_day_evaluations"), 0);
}

}  // namespace
}  // namespace mt::engine
