/*
 * Checks how punches that no shift claims become attendance sessions marked is_unscheduled, and
 * which of those sessions later runs may delete or rebuild. A typical test stores punches, runs
 * the whole reconciliation over a date range and reads the session rows back. Order matters within
 * a run: the scheduled pass clears old rows and claims punches first, then the unscheduled pass
 * pairs what is left. Several tests therefore change a stored row between two runs and count rows
 * afterwards, since a wrongly kept or wrongly rebuilt session shows up as a second row. Reading
 * the settings and parsing clock times are tested directly, without a run.
 */
#include "engine/fallback_engine.hpp"

#include <limits>

#include "engine/attendance_engine.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::text;

// Shared helpers for the tests below. They work on the fixture's one database, so a test that
// loops over cases must delete the rows of the previous case itself.
class UnscheduledPass : public EngineDb {
 protected:
  // The insert creates row 1 with its column defaults if it is absent, and the update then changes
  // just the named columns. Calling this at all therefore matters: a row with defaults gives
  // different limits from no row. The text is pasted into the SQL, so string values need their own
  // quotes.
  void settings(const std::string& assignments) {
    exec("INSERT OR IGNORE INTO app_settings (id) VALUES (1)");
    exec("UPDATE app_settings SET " + assignments + " WHERE id = 1");
  }

  // The clock is fixed at 2030, long after the punches used here, so results do not depend on the
  // day the tests run. A failed ASSERT leaves this helper but not the calling test, which goes on
  // to its own checks.
  void reconcile_ok(const std::string& from, const std::string& to, std::optional<std::string> user = std::nullopt) {
    auto done = reconcile_attendance_range(db(), from, to, user, [] { return at("2030-01-01 00:00:00"); });
    ASSERT_TRUE(done.ok()) << done.error();
  }

  std::vector<testing::Row> floating() { return sessions("is_unscheduled = 1"); }
};

// The session limit is the smaller of the two hour settings, held between 1 and 48 hours: 21.0 and
// 0.5 give 60 minutes, 60.0 and 60.0 give 2880. The hour figure is the minutes rounded up, so
// 10.25 hours is 615 minutes but 11 hours. The buffer is held between 0 and 720, and unreadable
// values fall back to 60 minutes, 09:00 (540) and 04:00 (240).
TEST_F(UnscheduledPass, OptionsFollowTheSettingsWithTheirLimits) {
  struct Case {
    const char* settings;  // empty: no settings row
    std::int64_t open, close, buffer, max_minutes, max_hours;
  };
  const Case cases[] = {
      {"", 540, 240, 60, 1260, 21},
      {"unscheduled_max_window_hours = 11.0, auto_checkout_hours = 21.0", 540, 240, 60, 660, 11},
      {"unscheduled_max_window_hours = 21.0, auto_checkout_hours = 0.5", 540, 240, 60, 60, 1},
      {"unscheduled_max_window_hours = 60.0, auto_checkout_hours = 60.0", 540, 240, 60, 2880, 48},
      {"unscheduled_max_window_hours = 10.25, auto_checkout_hours = 21.0", 540, 240, 60, 615, 11},
      // A stored row keeps the column defaults 11.0 and 14.0: h = 11.
      {"capture_buffer_minutes = -5", 540, 240, 0, 660, 11},
      {"capture_buffer_minutes = 1000", 540, 240, 720, 660, 11},
      {"capture_buffer_minutes = 'many'", 540, 240, 60, 660, 11},
      {"shop_open_time = '25:00', shop_close_time = ''", 540, 240, 60, 660, 11},
      {"shop_open_time = '9h', shop_close_time = '4'", 540, 240, 60, 660, 11},
      {"shop_open_time = '10:30:00', shop_close_time = '22:00'", 630, 1320, 60, 660, 11},
  };
  for (const auto& c : cases) {
    // Without this, columns set by an earlier case would survive, because settings() updates only
    // the columns it is given.
    exec("DELETE FROM app_settings");
    // An empty text leaves the table without a row, which gives 1260 minutes; a row holding only
    // defaults gives 660.
    if (*c.settings) settings(c.settings);
    const auto options = unscheduled_session_options(load_unscheduled_settings(db()));
    EXPECT_EQ(options.business_day_start_minutes, c.open) << c.settings;
    EXPECT_EQ(options.business_day_end_minutes, c.close) << c.settings;
    EXPECT_EQ(options.capture_buffer_minutes, c.buffer) << c.settings;
    EXPECT_EQ(options.max_session_minutes, c.max_minutes) << c.settings;
    EXPECT_EQ(options.max_session_hours, c.max_hours) << c.settings;
    EXPECT_EQ(options.rounding_minutes, 0);
  }
}

// The fallback 1 would be 00:01, which none of these inputs spells, so a result of 1 proves the
// text was refused. 09:30:00 gives 9 * 60 + 30 = 570, with the seconds ignored. Hour 24, minute
// 60, an absent colon and a leading blank are all refused.
TEST(ParseHhmmMinutes, ReadsHoursAndMinutesElseTheFallback) {
  EXPECT_EQ(parse_hhmm_minutes("09:30:00", 1), 570);
  EXPECT_EQ(parse_hhmm_minutes("23:59", 1), 1439);
  EXPECT_EQ(parse_hhmm_minutes("24:00", 1), 1);
  EXPECT_EQ(parse_hhmm_minutes("09:60", 1), 1);
  EXPECT_EQ(parse_hhmm_minutes("0930", 1), 1);
  EXPECT_EQ(parse_hhmm_minutes(" 9:30", 1), 1);
}

// 10:00 to 20:00 is 600 minutes, so a deduction of 30 leaves 570, and one of 700 stops at 0
// instead of going negative. The smallest 64-bit value is included because neither negating it nor
// subtracting it from 600 fits in the type.
TEST_F(UnscheduledPass, CompletedSessionsLoseTheLunchDeduction) {
  struct Case {
    std::int64_t lunch;
    const char* duration;
  };
  // A deduction typed with a minus sign never adds minutes.
  for (const Case c : {Case{30, "570"}, Case{700, "0"}, Case{-30, "600"},
                       Case{std::numeric_limits<std::int64_t>::min(), "600"}}) {
    // Sessions go before the punches whose ids they hold. The settings row goes too, so each case
    // starts from column defaults.
    exec("DELETE FROM attendance_sessions; DELETE FROM attendance; DELETE FROM app_settings");
    settings("lunch_deduction_minutes = " + std::to_string(c.lunch));
    // Both punches take the same default code, so it is their order that makes one the check-in
    // and the other the check-out.
    const auto in = punch("E7", "2024-03-04 10:00:00");
    const auto out = punch("E7", "2024-03-04 20:00:00");
    reconcile_ok("2024-03-04", "2024-03-04");
    auto rows = floating();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "status"), "AUTO_COMPLETED");
    EXPECT_EQ(text(rows[0], "duration_minutes"), c.duration);
    EXPECT_EQ(text(rows[0], "punch_in_id"), std::to_string(in));
    EXPECT_EQ(text(rows[0], "punch_out_id"), std::to_string(out));
    EXPECT_EQ(text(rows[0], "shift_id"), "<null>");
    // APPROVED with no reviewer is the mark of an automatic approval. Later runs rely on it: such
    // a row may be cleared and rebuilt, while one approved by a named reviewer is kept.
    EXPECT_EQ(text(rows[0], "review_status"), "APPROVED");
    EXPECT_EQ(text(rows[0], "reviewed_by"), "<null>");
  }
}

// A punch without a partner still yields a session, with the other side left null. The manual
// punch at 18:00 with code 1 becomes a check-out lacking its check-in, and the ordinary one at
// noon a check-in lacking its check-out.
TEST_F(UnscheduledPass, LonePunches) {
  const auto manual = punch("E7", "2024-03-04 18:00:00", 1, "MANUAL");
  const auto ordinary = punch("E8", "2024-03-04 12:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = floating();
  ASSERT_EQ(rows.size(), 2u);
  // Picks the rows by employee, so the test does not depend on the order in which the two sessions
  // come back.
  const auto& a = text(rows[0], "user_id") == "E7" ? rows[0] : rows[1];
  const auto& b = text(rows[0], "user_id") == "E7" ? rows[1] : rows[0];
  EXPECT_EQ(text(a, "status"), "MISSING_IN");
  EXPECT_EQ(text(a, "check_in"), "<null>");
  EXPECT_EQ(text(a, "check_out"), "2024-03-04 18:00:00");
  EXPECT_EQ(text(a, "punch_out_id"), std::to_string(manual));
  EXPECT_EQ(text(a, "review_status"), "APPROVED");
  EXPECT_EQ(text(a, "needs_admin_review"), "0");
  EXPECT_EQ(text(b, "status"), "AUTO_MISSING_OUT");
  EXPECT_EQ(text(b, "check_in"), "2024-03-04 12:00:00");
  EXPECT_EQ(text(b, "punch_in_id"), std::to_string(ordinary));
  EXPECT_EQ(text(b, "check_out"), "<null>");
}

// A run whose scheduled pass finds nothing to write while its unscheduled pass
// pairs a new punch judges the day by the session as paired, not as it stood.
TEST_F(UnscheduledPass, TheDayIsJudgedByTheSessionTheSameRunPaired) {
  employee(7, "E7");
  exec("UPDATE users SET expected_schedule_enabled = 1, expected_work_minutes = 480, expected_start_time = '10:00', "
       "expected_schedule_days = 127 WHERE uid = 7");
  // With no lunch deduction, 10:00 to 18:00 counts as exactly 480 minutes in both the session and
  // the day's evaluation.
  settings("lunch_deduction_minutes = 0");
  punch("E7", "2024-03-04 10:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  // Queries afresh on each call, so it can be compared before and after the second run. If there
  // is not exactly one evaluation it returns the row count as text, which makes a failed
  // comparison explain itself.
  const auto actual = [&] {
    auto day = rows("SELECT actual_minutes FROM attendance_day_evaluations WHERE user_id = 'E7'");
    return day.size() == 1 ? text(day[0], "actual_minutes") : "<" + std::to_string(day.size()) + " rows>";
  };
  // The lone check-in has no duration yet, but the day is already evaluated. The second run must
  // replace this 0, not leave it standing.
  EXPECT_EQ(actual(), "0");
  punch("E7", "2024-03-04 18:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  ASSERT_EQ(floating().size(), 1u);
  EXPECT_EQ(text(floating()[0], "duration_minutes"), "480");
  EXPECT_EQ(actual(), "480");
}

TEST_F(UnscheduledPass, SessionsOfAnotherBusinessDayAreNotWritten) {
  // 02:30 on 03-05 belongs to the business day of 03-04 (09:00 to 04:00).
  punch("E7", "2024-03-04 20:00:00");
  punch("E7", "2024-03-05 02:30:00");
  punch("E7", "2024-03-05 10:00:00");
  reconcile_ok("2024-03-05", "2024-03-05");
  auto rows = floating();
  // The range asks for 03-05 only, so the 20:00 to 02:30 pair is left unwritten. Were 02:30 taken
  // as a punch of 03-05, it would show up as the check-in instead of 10:00.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "work_date"), "2024-03-05");
  EXPECT_EQ(text(rows[0], "check_in"), "2024-03-05 10:00:00");
}

TEST_F(UnscheduledPass, DisabledPairingInsertsNothingAndSettledRowsStay) {
  settings("unscheduled_pairing_enabled = 0");
  punch("E7", "2024-03-04 10:00:00");
  punch("E7", "2024-03-04 18:00:00");
  // An automatic approval left from an earlier run. It must disappear although pairing is off: the
  // switch stops new sessions, not the clean-up.
  insert("INSERT INTO attendance_sessions (user_id, work_date, is_unscheduled, review_status, status) "
         "VALUES ('E7', '2024-03-04', 1, 'APPROVED', 'AUTO_COMPLETED')");
  // A decision by a reviewer, which the clean-up leaves alone. It is the one row expected at the
  // end.
  insert("INSERT INTO attendance_sessions (user_id, work_date, is_unscheduled, review_status, reviewed_by, status) "
         "VALUES ('E7', '2024-03-04', 1, 'REJECTED', 'admin', 'AUTO_COMPLETED')");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = floating();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "review_status"), "REJECTED");
}

TEST_F(UnscheduledPass, SettledSessionsAreNotPairedAgain) {
  punch("E7", "2024-03-04 10:00:00");
  punch("E7", "2024-03-04 18:00:00");
  punch("E7", "2024-03-05 10:00:00");
  reconcile_ok("2024-03-04", "2024-03-05");
  ASSERT_EQ(floating().size(), 2u);
  // One day is rejected and the other approved by a named reviewer, so both kinds of decision are
  // tested, on a full pair and on a lone check-in.
  exec("UPDATE attendance_sessions SET review_status = 'REJECTED', reviewed_by = 'admin', "
       "reviewed_at = '2024-03-06 09:00:00' WHERE work_date = '2024-03-04'");
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin' WHERE work_date = '2024-03-05'");
  reconcile_ok("2024-03-04", "2024-03-05");
  // A second rerun shows that the result is stable and that no copies pile up from run to run.
  reconcile_ok("2024-03-04", "2024-03-05");
  auto rows = floating();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(text(rows[0], "review_status"), "REJECTED");
  EXPECT_EQ(text(rows[1], "review_status"), "APPROVED");
  EXPECT_EQ(text(rows[1], "reviewed_by"), "admin");
}

TEST_F(UnscheduledPass, ClaimedPunchesStayWithTheirShiftEvenWhenItsSessionIsKept) {
  employee(7, "E7");
  const auto id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", id);
  punch("E7", "2024-03-04 09:00:00");
  punch("E7", "2024-03-04 17:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  // The approval by a reviewer makes the scheduled pass keep this session instead of rebuilding
  // it. Its punches must still be reported as claimed, or the unscheduled pass would pair 09:00
  // and 17:00 into a second session for the same work.
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin'");
  reconcile_ok("2024-03-04", "2024-03-04");
  EXPECT_TRUE(floating().empty());
  EXPECT_EQ(sessions().size(), 1u);
}

// The two clean-ups differ in one state: the scheduled pass clears "NONE"
// rows of either kind, the unscheduled pass never meets one because the
// scheduled pass of the same run has cleared them already.
TEST_F(UnscheduledPass, EachPassClearsTheReviewStatesItsRuleNames) {
  struct Case {
    const char* review;
    const char* reviewed_by;
    bool cleared_by_run;             // whole run, scheduled or unscheduled row
    bool cleared_by_unscheduled;     // the unscheduled pass alone, unscheduled row
  };
  const Case cases[] = {
      {"NONE", nullptr, true, false},     {"PENDING", nullptr, true, true},  {"APPROVED", nullptr, true, true},
      {"APPROVED", "admin", false, false}, {"MODIFIED", "admin", false, false}, {"REJECTED", "admin", false, false},
  };
  // Leaves exactly one old session and no punches at all, so nothing can be rebuilt: an empty
  // table afterwards means the row was cleared. A null reviewer is stored when the case names
  // none.
  auto stale = [&](const Case& c, int unscheduled) {
    exec("DELETE FROM attendance_sessions");
    insert("INSERT INTO attendance_sessions (user_id, work_date, is_unscheduled, review_status, reviewed_by, status) "
           "VALUES ('E7', '2024-03-04', ?, ?, ?, 'OLD')",
           unscheduled, std::string(c.review), c.reviewed_by ? std::optional<std::string>(c.reviewed_by) : std::nullopt);
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.review) + (c.reviewed_by ? " by admin" : "");
    for (int unscheduled : {0, 1}) {
      stale(c, unscheduled);
      reconcile_ok("2024-03-04", "2024-03-04");
      EXPECT_EQ(sessions().empty(), c.cleared_by_run) << label << ", unscheduled " << unscheduled;
    }
    // The whole run may have deleted the row, so it is stored again before the unscheduled pass is
    // tried by itself.
    stale(c, 1);
    // Called directly with no claimed punches, because no scheduled pass has run here to clear or
    // claim anything first.
    auto done = run_unscheduled_pass(db(), "2024-03-04", "2024-03-04", std::nullopt, ClaimedPunches{});
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(floating().empty(), c.cleared_by_unscheduled) << label;
  }
}

// A punch correction sends a floating session back to "NONE"; the next run
// rebuilds it once, approved automatically, with no twin beside it.
TEST_F(UnscheduledPass, AFloatingSessionResetToNoneIsRebuiltOnce) {
  punch("E7", "2024-03-04 10:00:00");
  punch("E7", "2024-03-04 18:00:00");
  reconcile_ok("2024-03-04", "2024-03-04");
  ASSERT_EQ(floating().size(), 1u);
  // From here the row falls under the scheduled pass's clean-up, which comes before pairing. If it
  // survived that, the same two punches would give a second row.
  exec("UPDATE attendance_sessions SET review_status = 'NONE'");
  reconcile_ok("2024-03-04", "2024-03-04");
  auto rows = floating();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows[0], "review_status"), "APPROVED");
  EXPECT_EQ(text(rows[0], "check_in"), "2024-03-04 10:00:00");
}

TEST_F(UnscheduledPass, AGivenUserOnlyTouchesThatEmployee) {
  punch("E7", "2024-03-04 10:00:00");
  punch("E8", "2024-03-04 10:00:00");
  // E8 has both a row that an unrestricted run would clear and a punch that it would pair. Finding
  // the single row still marked OLD shows that the user filter limits the clean-up as well as the
  // pairing.
  insert("INSERT INTO attendance_sessions (user_id, work_date, is_unscheduled, review_status, status) "
         "VALUES ('E8', '2024-03-04', 1, 'APPROVED', 'OLD')");
  reconcile_ok("2024-03-04", "2024-03-04", "E7");
  auto rows = floating();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(sessions("user_id = 'E8'").size(), 1u);
  EXPECT_EQ(text(sessions("user_id = 'E8'")[0], "status"), "OLD");
}

// The business day puts a dawn check-in with the day before, so an early
// worker's noon check-out and the next dawn's check-in make one long session.
// Longer than a shift, from check-in to check-out in whole seconds, it waits
// for the administrator with its minutes kept, in either spelling.
TEST_F(UnscheduledPass, ASessionLongerThanAShiftWaitsForReview) {
  struct Case {
    const char* in;
    const char* out;
    const char* duration;
    const char* review;
  };
  // The review mark lies at 660 minutes, and a session of exactly that length passes. At 21:00:01
  // the stored duration is still 660, as seconds are dropped, yet the session waits because the
  // comparison uses 39601 seconds against 39600. Pairing itself reaches further: 08:02 to 04:02
  // the next day is still one session of 1200 minutes.
  const Case cases[] = {
      {"2024-03-04 12:02:00", "2024-03-05 04:02:00", "960", "PENDING"},
      {"2024-03-04T12:02:00", "2024-03-05T04:02:00", "960", "PENDING"},
      {"2024-03-09 08:02:00", "2024-03-10 04:02:00", "1200", "PENDING"},
      {"2024-03-04 10:00:00", "2024-03-04 21:00:00", "660", "APPROVED"},
      {"2024-03-04 10:00:00", "2024-03-04 21:00:01", "660", "PENDING"},
      {"2024-03-04 10:00:00", "2024-03-04 21:01:00", "661", "PENDING"},
      {"2024-03-04T10:00:00", "2024-03-04T18:00:00", "480", "APPROVED"},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM attendance_sessions; DELETE FROM attendance");
    punch("E7", c.in);
    punch("E7", c.out);
    // The range covers the dates of every case, so one call serves them all.
    reconcile_ok("2024-03-04", "2024-03-10");
    const std::string label = std::string(c.in) + " to " + c.out;
    auto rows = floating();
    ASSERT_EQ(rows.size(), 1u) << label;
    // Punch times are copied in the spelling they were stored with, so a "T" stays a "T" in the
    // session.
    EXPECT_EQ(text(rows[0], "check_in"), c.in) << label;
    EXPECT_EQ(text(rows[0], "check_out"), c.out) << label;
    EXPECT_EQ(text(rows[0], "status"), "AUTO_COMPLETED") << label;
    EXPECT_EQ(text(rows[0], "duration_minutes"), c.duration) << label;
    EXPECT_EQ(text(rows[0], "review_status"), c.review) << label;
    EXPECT_EQ(text(rows[0], "needs_admin_review"), std::string(c.review) == "PENDING" ? "1" : "0") << label;
  }
}

// The administrator's decision on a long session outlives later runs, and no
// pending twin is paired beside it.
TEST_F(UnscheduledPass, ADecidedLongSessionStaysDecided) {
  // The 04:02 punch of 03-04 belongs to the business day before, outside the range. That leaves
  // 12:02 to pair with 04:02 of the next day, giving 960 minutes. E8 gets an equally long session
  // from 12:00 to 04:00.
  punch("E7", "2024-03-04 04:02:00");
  punch("E7", "2024-03-04 12:02:00");
  punch("E7", "2024-03-05 04:02:00");
  punch("E7", "2024-03-05 12:02:00");
  punch("E8", "2024-03-04 12:00:00");
  punch("E8", "2024-03-05 04:00:00");
  reconcile_ok("2024-03-04", "2024-03-05");
  ASSERT_EQ(sessions("review_status = 'PENDING'").size(), 2u);
  exec("UPDATE attendance_sessions SET review_status = 'APPROVED', needs_admin_review = 0, reviewed_by = 'admin', "
       "reviewed_at = '2024-03-06 09:00:00' WHERE user_id = 'E7' AND review_status = 'PENDING'");
  // Unlike the approval above, this rejection names no reviewer. It must outlast the reruns all
  // the same, whereas an approval without a reviewer counts as automatic and is cleared.
  exec("UPDATE attendance_sessions SET review_status = 'REJECTED', needs_admin_review = 0, duration_minutes = 0, "
       "reviewed_at = '2024-03-06 09:00:00' WHERE user_id = 'E8' AND review_status = 'PENDING'");
  reconcile_ok("2024-03-04", "2024-03-05");
  reconcile_ok("2024-03-04", "2024-03-05");
  // Limited to the date of the long session, because E7's later punch at 12:02 on 03-05 can give a
  // session of its own.
  auto e7 = sessions("user_id = 'E7' AND work_date = '2024-03-04'");
  ASSERT_EQ(e7.size(), 1u);
  EXPECT_EQ(text(e7[0], "review_status"), "APPROVED");
  EXPECT_EQ(text(e7[0], "duration_minutes"), "960");
  auto e8 = sessions("user_id = 'E8'");
  ASSERT_EQ(e8.size(), 1u);
  EXPECT_EQ(text(e8[0], "review_status"), "REJECTED");
  EXPECT_TRUE(sessions("review_status = 'PENDING'").empty());
}

// A day with a shift is paired by its window, whatever the business day says.
TEST_F(UnscheduledPass, AScheduledEarlyDayIsNotHeldForReview) {
  employee(7, "E7");
  // The punch times match E7's in the test above, but the shift now pairs 04:02 with 12:02 of the
  // same date. Each day is then 480 minutes, and no long session arises from noon to the next
  // dawn.
  const auto early = shift("04:00", "12:00", 60);
  assign(7, "2024-03-04", early);
  assign(7, "2024-03-05", early);
  for (const char* at : {"2024-03-04 04:02:00", "2024-03-04 12:02:00", "2024-03-05 04:02:00", "2024-03-05 12:02:00"})
    punch("E7", at);
  reconcile_ok("2024-03-04", "2024-03-05");
  EXPECT_TRUE(floating().empty());
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    // Sessions of the scheduled pass stay at NONE; the automatic approval seen in the other tests
    // belongs to unscheduled sessions.
    EXPECT_EQ(text(row, "review_status"), "NONE");
    EXPECT_EQ(text(row, "duration_minutes"), "480");
  }
}

}  // namespace
}  // namespace mt::engine
