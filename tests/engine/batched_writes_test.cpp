// Runs long enough that the engine writes its rows several statements' worth
// at a time: the rows, their order and their ids must be those of one
// statement per row.
#include <set>

#include "engine/attendance_engine.hpp"
#include "engine/row_batch.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::Row;
using testing::text;

// Checks that writing many rows per statement, and writing only the rows that changed, leave the
// database as the plain ways would. Two tests drive write_row_batches directly on a scratch table;
// the others go through reconcile_attendance_range. Those build punches by formulas on a day index
// and an employee number, run the calculation, alter stored rows or punches, run it again and
// compare sorted snapshots of attendance_sessions and attendance_day_evaluations. A clock fixed in
// 2030, after the punches, keeps repeated runs comparable. The literal dates and times in the
// later tests depend on those formulas, so a change to either must be carried into the other.
class BatchedWrites : public EngineDb {};

// Goes from no rows at all through a single row to 300, so that an empty write, a short one and
// several statements in a row share the same checks.
TEST_F(BatchedWrites, RowsGoInInOrderAcrossFullAndShortStatements) {
  exec("CREATE TABLE scratch (id INTEGER PRIMARY KEY AUTOINCREMENT, position INTEGER NOT NULL, label TEXT)");
  const RowBatchSql sql{"INSERT INTO scratch (position, label) VALUES", "(?, ?)", "", 2};
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{300}}) {
    exec("DELETE FROM scratch");
    // AUTOINCREMENT remembers the highest id even after its rows are deleted. Without this reset
    // the 128 rows would start at id 2, after the single row of the pass before, and the check for
    // id i + 1 would fail.
    exec("DELETE FROM sqlite_sequence WHERE name = 'scratch'");
    // The callback fills one row: i counts rows across the whole write, while position is where
    // that row's parameters start within the current statement. Mixing them up would show in the
    // position column, which must equal i.
    auto done = write_row_batches(db(), sql, count, [](std::size_t i, db::Statement& statement, int position) {
      // Rows 0, 3, 6 and so on get a null label, so nulls and texts sit side by side in one
      // statement and a value bound one place off is noticed.
      return bind_from(statement, position, static_cast<std::int64_t>(i),
                       i % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>("row " + std::to_string(i)));
    });
    ASSERT_TRUE(done.ok()) << done.error();
    const auto written = rows("SELECT id, position, label FROM scratch ORDER BY id");
    ASSERT_EQ(written.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(text(written[i], "id"), std::to_string(i + 1));
      EXPECT_EQ(text(written[i], "position"), std::to_string(i));
      EXPECT_EQ(text(written[i], "label"), i % 3 == 0 ? "<null>" : "row " + std::to_string(i));
    }
  }
}

// Row 150 of 200 binds null into a NOT NULL column, so the failure comes well after the first row.
// The error must carry SQLite's own constraint message; what remains in the table is not checked.
TEST_F(BatchedWrites, AFailingRowFailsTheWrite) {
  exec("CREATE TABLE scratch (position INTEGER NOT NULL)");
  const RowBatchSql sql{"INSERT INTO scratch (position) VALUES", "(?)", "", 1};
  auto done = write_row_batches(db(), sql, 200, [](std::size_t i, db::Statement& statement, int position) {
    return i == 150 ? bind_from(statement, position, db::null) : bind_from(statement, position, std::int64_t{1});
  });
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("NOT NULL"), std::string::npos) << done.error();
}

// Three employees on a daily shift for four months (several hundred drafts
// and evaluations), one day settled by the administrator, and a few punches
// outside the shift: the range in one run gives the same rows as the same
// range rebuilt day by day.
TEST_F(BatchedWrites, ALongRangeInOneRunMatchesRunsDayByDay) {
  const std::int64_t day_shift = shift("09:00", "17:00", 60, 30);
  const Date first{2024, 1, 1};
  // 120 days from 1 January 2024 end on 29 April, as 2024 is a leap year.
  const int days = 120;
  for (int e = 1; e <= 3; ++e) {
    employee(e, "E" + std::to_string(e));
    for (int weekday = 0; weekday < 7; ++weekday) {
      // Leaves every employee one weekday without a shift, a different one for each: number 3 for
      // employee 1, 4 for employee 2, 5 for employee 3.
      if (weekday == e + 2) continue;
      insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES (?, ?, ?, '2023-01-01')",
             e, weekday, day_shift);
    }
    for (int d = 0; d < days; ++d) {
      const std::string date = format_iso_date(first.plus_days(d));
      if ((d + e) % 11 == 0) continue;  // an absence now and then
      punch("E" + std::to_string(e), date + " 08:5" + std::to_string(e) + ":00");
      // Where d + e is a multiple of 7 the check-in stays without a check-out. On other days the
      // minute follows the day: d = 9 gives 17:09.
      if ((d + e) % 7 != 0) punch("E" + std::to_string(e), date + " 17:0" + std::to_string(d % 10) + ":00", 1);
      if ((d + e) % 13 == 0) punch("E" + std::to_string(e), date + " 20:00:00", 4);  // outside the window
    }
  }
  const std::string from = format_iso_date(first), to = format_iso_date(first.plus_days(days - 1));
  auto clock = [] { return at("2030-01-01 00:00:00"); };
  // Can only mark a session that a run has already stored, so both ways of calculating run once,
  // settle, then run again over the settled row.
  auto settle = [&] {
    exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin', "
         "reviewed_at = '2024-06-01 00:00:00' WHERE user_id = 'E2' AND work_date = '2024-02-14'");
  };
  // The id is left out: the rows are deleted and rebuilt between the two snapshots, so their ids
  // need not agree.
  const std::string session_columns =
      "user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, is_overnight, punch_in_id, "
      "punch_out_id, is_unscheduled, needs_admin_review, review_status, reviewed_by, scheduled_minutes";
  const std::string evaluation_columns =
      "user_id, work_date, shift_id, expected_source, expected_minutes, actual_minutes, late_minutes, "
      "early_departure_minutes, missing_minutes, status, needs_admin_review";
  // Puts sessions first and evaluations after them in one list. The fixed sort order is what lets
  // two snapshots be compared index by index.
  auto snapshot = [&] {
    auto all = rows("SELECT " + session_columns + " FROM attendance_sessions ORDER BY user_id, work_date, check_in");
    auto evaluations =
        rows("SELECT " + evaluation_columns + " FROM attendance_day_evaluations ORDER BY user_id, work_date");
    all.insert(all.end(), evaluations.begin(), evaluations.end());
    return all;
  };

  for (Date d = first; d <= first.plus_days(days - 1); d = d.plus_days(1)) {
    auto done = reconcile_attendance_range(db(), format_iso_date(d), format_iso_date(d), std::nullopt, clock);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  settle();
  // The second pass meets the settled day among stored results, as the second run over the whole
  // range does further down.
  for (Date d = first; d <= first.plus_days(days - 1); d = d.plus_days(1)) {
    auto done = reconcile_attendance_range(db(), format_iso_date(d), format_iso_date(d), std::nullopt, clock);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  const std::vector<Row> day_by_day = snapshot();

  // Removes the settled session too, so the single run starts from empty result tables with the
  // same punches.
  exec("DELETE FROM attendance_sessions");
  exec("DELETE FROM attendance_day_evaluations");
  auto once = reconcile_attendance_range(db(), from, to, std::nullopt, clock);
  ASSERT_TRUE(once.ok()) << once.error();
  settle();
  once = reconcile_attendance_range(db(), from, to, std::nullopt, clock);
  ASSERT_TRUE(once.ok()) << once.error();
  const std::vector<Row> in_one_run = snapshot();

  // Keeps the comparison from passing on nearly empty tables. Of 360 employee days, 32 have no
  // punches because d + e is a multiple of 11, which leaves 328 with some.
  ASSERT_GT(count("SELECT COUNT(*) FROM attendance_sessions"), 300);
  // The administrator's decision must survive the second run, and as one row, not doubled by a
  // rebuilt session for that day.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE review_status = 'APPROVED' AND reviewed_by = 'admin'"), 1);
  // Stops here when the sizes differ, since the loop indexes both lists by the same i.
  ASSERT_EQ(in_one_run.size(), day_by_day.size());
  for (std::size_t i = 0; i < in_one_run.size(); ++i) EXPECT_EQ(in_one_run[i], day_by_day[i]) << "row " << i;
}


// A run over stored results writes only the rows that change. Whatever the
// stored rows hold, the tables it leaves must be those a run leaves when every
// rebuildable session and every evaluation is written anew.
struct StoredChange {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters and digits.
  const char* name;
  std::vector<std::string> statements;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the bytes of the struct.
void PrintTo(const StoredChange& change, std::ostream* out) { *out << change.name; }

// SetUp stores the results of a first run, so every test on this fixture starts from filled
// tables. Plain TEST_F tests use it as well and have no parameter, so SetUp and the helpers must
// not call GetParam().
class RunOverStoredResults : public EngineDb, public ::testing::WithParamInterface<StoredChange> {
 protected:
  void SetUp() override {
    EngineDb::SetUp();
    day_shift = shift("09:00", "17:00", 60, 30);
    for (int e = 1; e <= 3; ++e) {
      const std::string user = "E" + std::to_string(e);
      employee(e, user);
      for (int weekday = 0; weekday < 7; ++weekday) {
        if (weekday == e + 2) continue;
        insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) "
               "VALUES (?, ?, ?, '2023-01-01')",
               e, weekday, day_shift);
      }
      for (int d = 0; d < kDays; ++d) {
        const std::string date = format_iso_date(kFirst.plus_days(d));
        // For E1 this falls on 9 January (d = 8), the day a later test picks for a session without
        // punches of its own.
        if ((d + e) % 9 == 0) continue;  // an absence now and then
        // Terminals write "T" or a blank between date and time.
        const char separator = (d + e) % 4 == 0 ? 'T' : ' ';
        punch(user, date + separator + "08:5" + std::to_string(e) + ":00");
        // Takes a blank whatever the separator is. The exact timestamps in kStoredChanges, such as
        // '2024-01-10 17:09:00', match only because of that.
        if ((d + e) % 7 != 0) punch(user, date + " 17:0" + std::to_string(d % 10) + ":00", 1);
        // Gives 24 pairs over the 40 days, eight for each employee. E1 on 5 January (d = 4) gets
        // 19:00 and 21:31.
        if ((d + e) % 5 == 0) {  // outside the shift: a floating session
          punch(user, date + " 19:00:00", 4);
          punch(user, date + separator + "21:3" + std::to_string(e) + ":00", 5);
        }
      }
    }
    run();
  }

  // Covers the whole range, 1 January to 9 February 2024. A failed ASSERT leaves only this helper:
  // in a test body the lines after the call still run, while a failure during SetUp keeps the body
  // from starting.
  void run() {
    auto done = reconcile_attendance_range(db(), format_iso_date(kFirst), format_iso_date(kFirst.plus_days(kDays - 1)),
                                           std::nullopt, [] { return at("2030-01-01 00:00:00"); });
    ASSERT_TRUE(done.ok()) << done.error();
  }

  // Compares review fields and minutes as well, since the changes under test write into them. Ids
  // are left out because rows rebuilt from scratch may get new ones. A day can hold a scheduled
  // and a floating session, so the sort goes on past the date to is_unscheduled and the times.
  std::vector<Row> snapshot() {
    auto all = rows(
        "SELECT user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, is_overnight, "
        "punch_in_id, punch_out_id, is_unscheduled, needs_admin_review, review_status, reviewed_by, reviewed_at, "
        "admin_notes, late_minutes, early_departure_minutes, overtime_minutes, scheduled_minutes "
        "FROM attendance_sessions ORDER BY user_id, work_date, is_unscheduled, check_in, check_out, shift_id");
    auto evaluations = rows(
        "SELECT user_id, work_date, shift_id, expected_source, expected_minutes, actual_minutes, grace_in_minutes, "
        "grace_out_minutes, protected_grace_minutes, late_minutes, early_departure_minutes, missing_minutes, status, "
        "needs_admin_review, review_status, reviewed_by, reviewed_at, admin_notes "
        "FROM attendance_day_evaluations ORDER BY user_id, work_date");
    all.insert(all.end(), evaluations.begin(), evaluations.end());
    return all;
  }

  static constexpr int kDays = 40;
  static constexpr Date kFirst{2024, 1, 1};
  std::int64_t day_shift = 0;
};

// Takes three snapshots: after a run over the altered rows, after a run over that run's own
// results, and after a run with the rebuildable rows deleted. The first two must equal the third.
TEST_P(RunOverStoredResults, LeavesTheTablesARunFromScratchLeaves) {
  // The changes come after the run in SetUp, so the stored results no longer fit the punches,
  // shifts or settings when the next run starts.
  for (const std::string& statement : GetParam().statements) exec(statement);
  run();
  const std::vector<Row> over_stored = snapshot();
  // A second run finds its own results and must leave them as they are.
  run();
  const std::vector<Row> over_own = snapshot();

  // What a run rebuilds; a session back in review holds its punches as the
  // owner's decisions do.
  exec("DELETE FROM attendance_sessions WHERE review_status = 'NONE' OR "
       "(review_status = 'PENDING' AND reviewed_at IS NULL) OR "
       "(review_status = 'APPROVED' AND reviewed_at IS NULL AND reviewed_by IS NULL)");
  // Evaluations go without a condition, whereas the delete above spares decided sessions: an
  // APPROVED one with reviewed_by 'admin' stays, an APPROVED one with both review fields null
  // goes.
  exec("DELETE FROM attendance_day_evaluations");
  run();
  const std::vector<Row> from_scratch = snapshot();

  ASSERT_EQ(over_stored.size(), from_scratch.size());
  for (std::size_t i = 0; i < over_stored.size(); ++i) EXPECT_EQ(over_stored[i], from_scratch[i]) << "row " << i;
  ASSERT_EQ(over_own.size(), from_scratch.size());
  for (std::size_t i = 0; i < over_own.size(); ++i) EXPECT_EQ(over_own[i], from_scratch[i]) << "second run, row " << i;
}

// Each entry alters punches, stored results, shifts or settings, and its dates must hit rows that
// SetUp makes, or it tests no more than "Nothing" does. For example, '2024-01-22 17:01:00' is the
// check-out for d = 21, and 25 January has a floating session because d + e is 25 for E1. The
// 17:09 update names no user and so moves the check-outs of all three employees to 17:04. With a
// tolerance of 300 minutes, 17:00 reaches to 22:00, past the floating punches at 21:31 to 21:33.
const StoredChange kStoredChanges[] = {
    {"Nothing", {}},
    {"APunchMovesAMinute",
     {"UPDATE attendance SET timestamp = '2024-01-10 17:04:00' WHERE timestamp = '2024-01-10 17:09:00'"}},
    {"APunchIsDeleted",
     {"UPDATE attendance SET deleted_at = '2024-03-01 00:00:00' "
      "WHERE timestamp LIKE '2024-01-11 17:0%' AND user_id = 'E1'"}},
    {"AFloatingSessionLosesItsPunches",
     {"UPDATE attendance SET deleted_at = '2024-03-01 00:00:00' "
      "WHERE user_id = 'E1' AND punch IN (4, 5) AND timestamp LIKE '2024-01-05%'"}},
    {"APunchOutsideTheShiftAppears",
     {"INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) "
      "VALUES ('2024-01-12 20:00:00', 'E2', 0, '', 4), ('2024-01-12 22:00:00', 'E2', 0, '', 5)"}},
    {"TheSpellingOfAPunchChanges",
     {"UPDATE attendance SET timestamp = replace(timestamp, ' ', 'T') "
      "WHERE user_id = 'E3' AND timestamp LIKE '2024-01-1%'"}},
    {"ReviewFieldsOnRebuildableRows",
     {"UPDATE attendance_sessions SET reviewed_by = 'admin', reviewed_at = '2024-02-01 00:00:00', "
      "admin_notes = 'note' WHERE work_date IN ('2024-01-03', '2024-01-04')",
      "UPDATE attendance_sessions SET review_status = 'PENDING', needs_admin_review = 1 WHERE work_date = '2024-01-06'",
      "UPDATE attendance_sessions SET review_status = 'NONE' WHERE is_unscheduled = 1 AND work_date = '2024-01-09'"}},
    {"MinutesWrittenIntoSessions",
     {"UPDATE attendance_sessions SET late_minutes = 5, early_departure_minutes = 2, overtime_minutes = 3 "
      "WHERE work_date = '2024-01-07'",
      "UPDATE attendance_sessions SET scheduled_minutes = 1 WHERE work_date = '2024-01-08'"}},
    {"AnEvaluationChangesInOneColumn",
     {"UPDATE attendance_day_evaluations SET missing_minutes = missing_minutes + 1 WHERE work_date = '2024-01-15'",
      "UPDATE attendance_day_evaluations SET expected_source = 'global' WHERE work_date = '2024-01-16'"}},
    {"ASessionChangesInOneColumn",
     {"UPDATE attendance_sessions SET duration_minutes = duration_minutes + 1 WHERE work_date = '2024-01-17'",
      "UPDATE attendance_sessions SET is_overnight = 1 WHERE work_date = '2024-01-18'",
      "UPDATE attendance_sessions SET status = 'LATE' WHERE work_date = '2024-01-19'"}},
    {"ValuesOfAnotherType",
     {"UPDATE attendance_sessions SET duration_minutes = 'many', late_minutes = 'none' WHERE work_date = '2024-01-20'",
      "UPDATE attendance_day_evaluations SET actual_minutes = 'all' WHERE work_date = '2024-01-21'"}},
    {"SettledSessionsStay",
     {"UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin', "
      "reviewed_at = '2024-02-01 00:00:00' WHERE work_date = '2024-01-22'",
      "UPDATE attendance_sessions SET review_status = 'REJECTED', reviewed_by = 'admin', "
      "reviewed_at = '2024-02-01 00:00:00' WHERE work_date = '2024-01-25' AND is_unscheduled = 1",
      // A settled session whose punch moved is rebuilt back in review.
      "UPDATE attendance SET timestamp = '2024-01-22 17:05:30' "
      "WHERE timestamp = '2024-01-22 17:01:00' AND user_id = 'E2'"}},
    {"TheShiftsTimesChange", {"UPDATE shift_defs SET start_time = '08:30', end_time = '16:30'"}},
    // A wide window takes in the late punches: days too long for one shift
    // wait for review.
    {"LongDaysAwaitReview", {"UPDATE shift_defs SET tolerance_minutes = 300"}},
    {"ADayStopsBeingAWorkDay", {"DELETE FROM shift_templates WHERE user_id = 1 AND day_of_week = 1"}},
    {"PairingIsSwitchedOff",
     {"INSERT OR IGNORE INTO app_settings (id) VALUES (1)", "UPDATE app_settings SET unscheduled_pairing_enabled = 0"}},
};

INSTANTIATE_TEST_SUITE_P(Changes, RunOverStoredResults, ::testing::ValuesIn(kStoredChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Ids the rest of the program refers to (a lateness waiver names its session)
// stay with rows that did not change, scheduled and floating alike.
TEST_F(RunOverStoredResults, UnchangedRowsKeepTheirIds) {
  // Collects ids into a set, so the order in which the query returns them does not matter.
  const auto ids = [&](const std::string& table) {
    std::set<std::string> out;
    for (const Row& row : rows("SELECT id FROM " + table)) out.insert(text(row, "id"));
    return out;
  };
  const auto sessions_before = ids("attendance_sessions");
  const auto evaluations_before = ids("attendance_day_evaluations");
  // Makes sure floating sessions are among the ids compared; otherwise the check could pass on
  // scheduled ones alone.
  ASSERT_GT(count("SELECT COUNT(*) FROM attendance_sessions WHERE is_unscheduled = 1"), 5);
  run();
  EXPECT_EQ(ids("attendance_sessions"), sessions_before);
  EXPECT_EQ(ids("attendance_day_evaluations"), evaluations_before);

  // The filter on is_unscheduled is needed because E1 also has a floating session that day, from
  // 19:00 to 21:31.
  const auto moved_rows = rows(
      "SELECT id FROM attendance_sessions WHERE user_id = 'E1' AND work_date = '2024-01-10' AND is_unscheduled = 0");
  ASSERT_EQ(moved_rows.size(), 1u);
  const std::string moved = text(moved_rows.front(), "id");
  exec("UPDATE attendance SET timestamp = '2024-01-10 17:04:00' WHERE timestamp = '2024-01-10 17:09:00'");
  run();
  // Asks for more than unchanged rows keeping their ids: sessions whose check-out moved must keep
  // theirs too, so a changed row is updated in place.
  EXPECT_EQ(ids("attendance_sessions"), sessions_before);
  // Looks the row up by the id saved before the change, which shows that this very row took the
  // new time.
  EXPECT_EQ(text(rows("SELECT check_out FROM attendance_sessions WHERE id = " + moved).front(), "check_out"),
            "2024-01-10 17:04:00");
}

// A settled session stays settled while the punches it names are unchanged,
// also when the run did not keep those punches among its own: one dated
// outside the range, one set aside as a near duplicate of another.
TEST_F(RunOverStoredResults, SettledSessionsOnPunchesTheRunDidNotKeepStaySettled) {
  // Lies more than a year past the range that run() covers, so the run does not count it among its
  // own punches.
  const std::string far = std::to_string(punch("E1", "2025-06-01 08:00:00"));
  const std::string near_twin = std::to_string(punch("E1", "2024-01-10 08:51:30"));  // 30 s after the check-in
  // Sets punch_in_id and check_in together. The time passed must be that of the punch, or the
  // session would look as if its punch had changed and would not have to stay settled.
  const auto settle = [&](const std::string& punch_id, const std::string& time, const std::string& date) {
    exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin', "
         "reviewed_at = '2024-02-01 00:00:00', punch_in_id = " + punch_id + ", check_in = '" + time +
         "' WHERE user_id = 'E1' AND work_date = '" + date + "' AND is_unscheduled = 0");
  };
  settle(far, "2025-06-01 08:00:00", "2024-01-09");
  settle(near_twin, "2024-01-10 08:51:30", "2024-01-10");
  // Confirms that both updates found a session, so that the same count after the run says
  // something about the run.
  ASSERT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE reviewed_by = 'admin'"), 2);
  run();
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE reviewed_by = 'admin' AND review_status = 'APPROVED'"), 2);
}

}  // namespace
}  // namespace mt::engine
