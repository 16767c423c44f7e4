/*
 * Checks the recalculation of a date range, from the cutting out of finalized payroll periods to
 * the totals and warnings it returns. The first tests call the pure helpers for splitting and
 * status texts; the others run recalculate_range on the fixture's database. Dry runs there sum up
 * session rows that a test has inserted itself or that an earlier real run has stored, while a
 * real run builds the sessions from punches and shift assignments first. Finalized periods matter
 * twice: they decide whether the range's dates are parsed at all, and they are named in the
 * warning.
 */
#include "engine/recalculation.hpp"

#include <limits>
#include <tuple>

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;

// Gives each remaining piece as "first..last", both days included, so that a failure shows
// readable dates. Both range texts must be real ISO dates, since the parsed values are used
// without a check.
std::vector<std::string> pieces_of(const std::string& from, const std::string& to,
                                   const std::vector<FinalizedPeriod>& periods) {
  std::vector<std::string> out;
  for (const auto& [start, end] : split_around_finalized_periods(*parse_iso_date(from), *parse_iso_date(to), periods)) {
    out.push_back(format_iso_date(start) + ".." + format_iso_date(end));
  }
  return out;
}

// Both ends of a period are covered days: one from the 10th to the 20th leaves pieces that end on
// the 9th and start again on the 21st.
TEST(FinalizedPeriodSplit, CutsOnlyTheCoveredDays) {
  struct Case {
    const char* name;
    std::vector<FinalizedPeriod> periods;
    std::vector<std::string> pieces;
  };
  // In "touching", A ends on the 9th and B starts on the 10th, so no piece, not even an empty one,
  // may appear between them. A period that reaches past the range cuts only the days inside it.
  const std::vector<Case> cases = {
      {"middle", {{"Mid", "2025-01-10", "2025-01-20"}}, {"2025-01-01..2025-01-09", "2025-01-21..2025-01-31"}},
      {"over the start", {{"Dec", "2024-12-15", "2025-01-05"}}, {"2025-01-06..2025-01-31"}},
      {"over the end", {{"Feb", "2025-01-28", "2025-02-10"}}, {"2025-01-01..2025-01-27"}},
      {"touching", {{"A", "2025-01-05", "2025-01-09"}, {"B", "2025-01-10", "2025-01-12"}},
       {"2025-01-01..2025-01-04", "2025-01-13..2025-01-31"}},
      {"whole range", {{"All", "2024-12-01", "2025-02-28"}}, {}},
      {"unreadable dates cut nothing", {{"Bad", "2025-1-10", "soon"}}, {"2025-01-01..2025-01-31"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces_of("2025-01-01", "2025-01-31", c.periods), c.pieces) << c.name;
  // A range whose end lies before its start has no days, so it gives no piece even with a period
  // between the two dates.
  EXPECT_TRUE(pieces_of("2025-01-31", "2025-01-01", {{"Mid", "2025-01-10", "2025-01-20"}}).empty());
}

// The match is exact and case matters, so "on_time" falls to INCOMPLETE like any text the mapping
// does not know. Two stored texts are shown under another name: UNSCHEDULED_COMPLETED as
// AUTO_COMPLETED and MISSING_OUT_UNSCHEDULED as AUTO_MISSING_OUT.
TEST(TimesheetStatusText, StoredTextsMapExactly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ON_TIME", "ON_TIME"},
      {"MISSED_PUNCH", "MISSED_PUNCH"},
      {"MISSED_CLOCK_OUT", "MISSED_CLOCK_OUT"},
      {"UNSCHEDULED", "UNSCHEDULED"},
      {"AUTO_MISSING_OUT", "AUTO_MISSING_OUT"},
      {"UNSCHEDULED_COMPLETED", "AUTO_COMPLETED"},
      {"MISSING_OUT_UNSCHEDULED", "AUTO_MISSING_OUT"},
      {"MISSING_OUT", "INCOMPLETE"},
      {"MISSING_IN", "INCOMPLETE"},
      {"OFF_SCHEDULE", "INCOMPLETE"},
      {"on_time", "INCOMPLETE"},
      {"", "INCOMPLETE"},
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_STREQ(timesheet_status_text(timesheet_status_from_text(stored)), shown.c_str()) << stored;
  }
}

class Recalculation : public EngineDb {
 protected:
  // Writes the row directly, without a reconciliation, so a test can store minutes and statuses
  // that its punches would not give.
  std::int64_t session(const std::string& user, const std::string& date, const std::string& status,
                       std::optional<std::int64_t> in, std::optional<std::int64_t> out,
                       std::optional<std::int64_t> minutes, std::int64_t overtime = 0) {
    return insert(
        "INSERT INTO attendance_sessions (user_id, work_date, status, punch_in_id, punch_out_id, duration_minutes, "
        "overtime_minutes) VALUES (?, ?, ?, ?, ?, ?, ?)",
        user, date, status, in, out, minutes, overtime);
  }
  void finalized(const std::string& name, const std::string& start, const std::string& end) {
    insert("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES (?, ?, ?, 'finalized')", name,
           start, end);
  }
};

// A dry run takes the rows as they stand: nothing is reconciled, so the odd pairs of punches and
// minutes below stay as inserted.
TEST_F(Recalculation, DryRunCountsTheStoredSessions) {
  const auto in = punch("E1", "2025-01-05 09:00:00");
  const auto out = punch("E1", "2025-01-05 17:00:00", 1);
  session("E1", "2025-01-05", "ON_TIME", in, out, 480, 30);
  session("E1", "2025-01-06", "ON_TIME", in, std::nullopt, 60);   // on time and missed
  session("E1", "2025-01-07", "MISSING_OUT", in, out, std::nullopt);  // missed only, shown INCOMPLETE
  session("E2", "2025-01-05", "LATE", in, out, 400);
  session("E2", "2025-01-06", "EARLY_DEPARTURE", in, out, 300);
  session("E2", "2025-02-01", "LATE", in, out, 999);  // outside the range

  auto summary = recalculate_range(db(), "2025-01-01", "2025-01-31", std::nullopt, true, false, kTriggerCli);
  ASSERT_TRUE(summary.ok()) << summary.error();
  // Six rows are stored and the one of 1 February lies outside the range. The status counts need
  // not add up to this figure, because the E1 row of 6 January is both on time and missed.
  EXPECT_EQ(summary->affected_count, 5u);
  EXPECT_EQ(summary->on_time_count, 2u);
  EXPECT_EQ(summary->late_count, 1u);
  EXPECT_EQ(summary->early_departure_count, 1u);
  EXPECT_EQ(summary->missed_punch_count, 2u);
  // The missing duration adds nothing: 480 + 60 + 0 + 400 + 300 = 1240.
  EXPECT_EQ(summary->total_regular_minutes, 1240);
  EXPECT_EQ(summary->total_overtime_minutes, 0);  // no day was evaluated; the stored 30 is not read
  EXPECT_FALSE(summary->finalized_periods_warning);
  ASSERT_EQ(summary->timesheets.size(), 5u);
  // The rows come by employee and then by date, so index 2 is E1's 7 January and index 3 is the
  // first of E2.
  EXPECT_EQ(summary->timesheets[2].status, TimesheetStatus::Incomplete);
  EXPECT_EQ(summary->timesheets[2].regular_minutes, 0);
  EXPECT_EQ(summary->timesheets[3].user_id, "E2");

  auto one = recalculate_range(db(), "2025-01-01", "2025-01-31", std::string("E2"), true, false, kTriggerCli);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->affected_count, 2u);
}


// A hand-edited file may hold minutes no shift could give; a day's sum and the
// totals stop at the largest figure instead of wrapping round to a small or
// negative one, and a negative duration counts as none.
TEST_F(Recalculation, TotalsOfAbsurdStoredMinutesStopAtTheLargestFigure) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const auto in = punch("E1", "2025-01-05 09:00:00");
  const auto out = punch("E1", "2025-01-05 17:00:00", 1);
  // Two sessions on one day: kMost + 480 would overflow, so the day's sum stays at kMost. The
  // evaluation below expects 480, which makes the day's overtime kMost - 480 and its regular time
  // 480. The next day adds kMost regular minutes with no evaluation, and 480 + kMost stops at
  // kMost again.
  session("E1", "2025-01-05", "ON_TIME", in, out, kMost, kMost);
  session("E1", "2025-01-05", "ON_TIME", in, out, 480, 30);
  session("E1", "2025-01-06", "ON_TIME", in, out, kMost);
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) "
       "VALUES ('E1', '2025-01-05', 'shift', 480)");
  // Both of E2's days hold negative figures. Each counts as 0, so they can neither lower a total
  // nor wrap round when summed.
  session("E2", "2025-01-05", "ON_TIME", in, out, kLeast, kLeast);
  session("E2", "2025-01-06", "ON_TIME", in, out, -480, -30);

  const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> cases = {{"E1", kMost, kMost - 480},
                                                                                 {"E2", 0, 0}};
  for (const auto& [user, regular, overtime] : cases) {
    auto summary = recalculate_range(db(), "2025-01-01", "2025-01-31", user, true, false, kTriggerCli);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->total_regular_minutes, regular) << user;
    EXPECT_EQ(summary->total_overtime_minutes, overtime) << user;
  }
}

// The total overtime is each complete day's minutes beyond what its
// evaluation expected, as payroll pays it; the rest of the minutes worked is
// regular time. The sessions' own overtime column is not read.
TEST_F(Recalculation, OvertimeTotalIsWhatEachCompleteDayWorkedBeyondItsExpectation) {
  // With the default at 0, a day without a shift expects nothing; otherwise 9 January could be
  // measured against the default and change the totals.
  exec("UPDATE app_settings SET default_expected_work_minutes = 0 WHERE id = 1");
  const auto day_shift = shift("09:00", "17:00");
  // The same days are punched once with a blank and once with a "T", each under an employee of its
  // own, and both must come to the same figures.
  const std::vector<std::tuple<std::int64_t, std::string, std::string>> spellings = {{1, "E1", " "}, {2, "E2", "T"}};
  for (const auto& [uid, user, separator] : spellings) {
    employee(uid, user);
    const auto at = [&](const std::string& date, const std::string& time) { return date + separator + time; };
    for (const char* date : {"2025-01-06", "2025-01-07", "2025-01-08"}) assign(uid, date, day_shift);
    punch(user, at("2025-01-06", "09:00:00"));  // 530 worked, 480 expected: 50 over
    punch(user, at("2025-01-06", "17:50:00"), 1);
    punch(user, at("2025-01-07", "08:00:00"));  // 600 worked, then a check-in never closed
    punch(user, at("2025-01-07", "18:00:00"), 1);
    punch(user, at("2025-01-07", "19:00:00"));
    punch(user, at("2025-01-08", "09:00:00"));  // never checked out
    punch(user, at("2025-01-09", "10:00:00"));  // nothing expected: 240 worked, none over
    punch(user, at("2025-01-09", "14:00:00"), 1);
  }
  // Not a dry run: the sessions and evaluations are built here from the punches and assignments.
  // The dry runs further down read what this call has stored, so it has to come first.
  auto all = recalculate_range(db(), "2025-01-01", "2025-01-31", std::nullopt, false, false, kTriggerCli);
  ASSERT_TRUE(all.ok()) << all.error();
  // Each employee brings the 50 minutes of 6 January. On the 7th, 600 minutes were worked against
  // 480 expected, but the open check-in leaves the day incomplete, so the 120 beyond stay in
  // regular time.
  EXPECT_EQ(all->total_overtime_minutes, 100);
  EXPECT_EQ(all->total_regular_minutes, 2 * (480 + 600 + 240));
  // Five sessions for each employee: one on the 6th, two on the 7th (the closed pair and the open
  // check-in), one on the 8th and one on the 9th.
  EXPECT_EQ(all->affected_count, 10u);  // every session is still a row

  // An evaluation that expects nothing earns no overtime either.
  exec("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) "
       "VALUES ('E2', '2025-01-09', 'global', 0)");
  // Only E2 was given the extra evaluation, yet both employees must show equal totals: an
  // expectation of 0 counts the same as none, and the 240 minutes remain regular.
  for (const auto& [uid, user, separator] : spellings) {
    auto one = recalculate_range(db(), "2025-01-01", "2025-01-31", user, true, false, kTriggerCli);
    ASSERT_TRUE(one.ok()) << one.error();
    EXPECT_EQ(one->total_overtime_minutes, 50) << user;
    EXPECT_EQ(one->total_regular_minutes, 480 + 600 + 240) << user;
  }
}

// The session is found by comparing texts: "2025-01" is a prefix of "2025-01-05" and so sorts
// before it, and "2025-01-31x" sorts after it.
TEST_F(Recalculation, DatesAreParsedOnlyWhenAFinalizedPeriodOverlaps) {
  session("E1", "2025-01-05", "ON_TIME", std::nullopt, std::nullopt, 10);
  // No period: malformed texts are compared as text by a dry run.
  auto loose = recalculate_range(db(), "2025-01", "2025-01-31x", std::nullopt, true, false, kTriggerApp);
  ASSERT_TRUE(loose.ok()) << loose.error();
  EXPECT_EQ(loose->affected_count, 1u);
  // A real run hands the dates to the attendance engine, which does parse them, so the failure
  // carries the engine's prefix even with no finalized period stored.
  auto engine = recalculate_range(db(), "abc", "2025-01-31", std::nullopt, false, false, kTriggerCli);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(), "Attendance engine error: invalid start_date");

  // From here on a finalized period overlaps the range, so a call that splits around periods must
  // parse both dates and reports the bad one in its own words, without the engine's prefix.
  finalized("Jan", "2025-01-10", "2025-01-20");
  auto bad_start = recalculate_range(db(), "2025-01", "2025-01-31", std::nullopt, true, false, kTriggerApp);
  ASSERT_FALSE(bad_start.ok());
  EXPECT_EQ(bad_start.error(), "Invalid start date");
  // The split is asked for here by the flag, with the console trigger; the call before got it from
  // the app trigger with the flag off.
  auto bad_end = recalculate_range(db(), "2025-01-01", "2025-01-31x", std::nullopt, true, true, kTriggerCli);
  ASSERT_FALSE(bad_end.ok());
  EXPECT_EQ(bad_end.error(), "Invalid end date");
  // The console trigger without the flag does not split, so nothing is parsed.
  EXPECT_TRUE(recalculate_range(db(), "2025-01", "2025-01-31x", std::nullopt, true, false, kTriggerCli).ok());
}

// The periods are stored out of order to show that the warning sorts them. The start dates sort as
// text: "2025-01-02", "2025-01-1", "2025-01-20", which puts Broken between the other two. March is
// left out because it does not overlap.
TEST_F(Recalculation, WarningNamesTheOverlappingPeriodsInStartOrder) {
  finalized("Late Jan", "2025-01-20", "2025-01-25");
  finalized("Early Jan", "2025-01-02", "2025-01-03");
  finalized("March", "2025-03-01", "2025-03-31");
  // The status is left to the column's default, so this period overlaps the range but is not
  // finalized, and the warning must not name it.
  exec("INSERT INTO payroll_periods (name, start_date, end_date) VALUES ('Draft', '2025-01-05', '2025-01-06')");
  finalized("Broken", "2025-01-1", "2025-01-15");  // named, though it cuts nothing
  auto summary = recalculate_range(db(), "2025-01-01", "2025-01-31", std::nullopt, true, false, kTriggerApp);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->finalized_periods_warning,
            "Skipped finalized payroll periods: Early Jan, Broken, Late Jan");
}

}  // namespace
}  // namespace mt::engine
