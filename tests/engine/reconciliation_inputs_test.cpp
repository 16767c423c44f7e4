/*
 * Checks what the reconciliation reads before it pairs punches: the shift expected of each
 * employee on each day, the punches of the range, the excused days, and the reviews that no longer
 * fit their punches. Expected shifts come from assignments first and weekly templates second, in a
 * map keyed by employee number and date. Punches are loaded, then put in order and thinned of
 * near-duplicates by drop_near_duplicate_punches, whose ordered result punch_unchanged searches.
 * The database tests insert rows and read them back through the loaders; the others work on lists
 * built in memory.
 */
#include "engine/reconciliation_inputs.hpp"

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;

class ReconciliationInputs : public EngineDb {
 protected:
  // Loads the active shifts first, because load_expected_shifts takes them as its rules. A failed
  // load is recorded as a test failure and gives an empty map, so a later at() throws instead of
  // reading a value that is not there.
  ExpectedShiftMap expected(const std::string& from, const std::string& to) {
    auto rules = load_active_shift_defs(db());
    EXPECT_TRUE(rules.ok());
    auto map = load_expected_shifts(db(), from, to, *rules);
    EXPECT_TRUE(map.ok()) << (map.ok() ? "" : map.error());
    return map.ok() ? *map : ExpectedShiftMap{};
  }
};

// An archived shift is not among the active rules, but a day assigned to it must not vanish. Its
// times still come from the shift row, while the other values fall back: tolerance 15 becomes 60,
// break 30 becomes 0 and rounding "15m" becomes "none".
TEST_F(ReconciliationInputs, ArchivedShiftKeepsTheDayWithItsTimesAndFallbackValues) {
  employee(7, "E7");
  const auto id = shift("07:00", "15:00", 15, 30, "15m");
  exec("UPDATE shift_defs SET archived = 1 WHERE id = " + std::to_string(id));
  assign(7, "2024-03-04", id);
  auto map = expected("2024-03-01", "2024-03-31");
  ASSERT_EQ(map.count({"E7", "2024-03-04"}), 1u);
  const auto& e = map.at({"E7", "2024-03-04"});
  EXPECT_EQ(e.shift_id, id);
  EXPECT_EQ(e.rule.start_time, "07:00");
  EXPECT_EQ(e.rule.end_time, "15:00");
  EXPECT_EQ(e.rule.tolerance_minutes, 60);
  EXPECT_EQ(e.rule.break_deduction_mins, 0);
  EXPECT_EQ(e.rule.rounding_rule, "none");
  EXPECT_EQ(e.rule.id, id);
}

TEST_F(ReconciliationInputs, AssignmentsOverrideTemplates) {
  employee(7, "E7");
  const auto id = shift("07:00", "15:00", 15, 30, "15m");
  // Mondays from a template; 2024-03-04 and 2024-03-11 are Mondays, 03-18 too.
  insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES (7, 0, ?, '2024-01-01')", id);
  // A cancelled assignment does not hand the day back to the template: the day ends up with no
  // expected shift at all.
  assign(7, "2024-03-04", id, "", "", "cancelled");
  assign(7, "2024-03-11", std::nullopt);                 // blank: a day off
  assign(7, "2024-03-18", id, "10:00", "18:30");          // own times on an active shift
  auto map = expected("2024-03-01", "2024-03-31");
  EXPECT_EQ(map.count({"E7", "2024-03-04"}), 0u);
  EXPECT_EQ(map.count({"E7", "2024-03-11"}), 0u);
  // The 25th is the one Monday after the template starts to have no assignment in this test, and
  // it shows that the template does apply. Without it the two absences above would prove little.
  ASSERT_EQ(map.count({"E7", "2024-03-25"}), 1u);
  // The assignment's own times replace those of the shift, but tolerance, break and rounding still
  // come from the active shift it names.
  const auto& own = map.at({"E7", "2024-03-18"});
  EXPECT_EQ(own.rule.start_time, "10:00");
  EXPECT_EQ(own.rule.end_time, "18:30");
  EXPECT_EQ(own.rule.tolerance_minutes, 15);
  EXPECT_EQ(own.rule.break_deduction_mins, 30);
  EXPECT_EQ(own.rule.rounding_rule, "15m");
}

// A shift is overnight when its end is not later than its start, so equal times such as 09:00 to
// 09:00 run a full day round. When a time cannot be read the same comparison is made on the texts:
// "a" sorts before "b", hence true.
TEST_F(ReconciliationInputs, OvernightComparesTimesOfDay) {
  struct Case {
    const char* date;
    const char* start;
    const char* end;
    bool overnight;
  };
  const Case cases[] = {
      {"2024-03-01", "22:00", "06:00", true},
      {"2024-03-02", "09:00", "09:00", true},
      {"2024-03-03", "9:00", "17:00", false},  // as text "17:00" < "9:00"
      {"2024-03-04", "08:00", "16:00", false},
      {"2024-03-05", "b", "a", true},  // unreadable: the texts decide
  };
  employee(7, "E7");
  // No shift is named here, so each day rests on the assignment's own two times.
  for (const auto& c : cases) assign(7, c.date, std::nullopt, c.start, c.end);
  auto map = expected("2024-03-01", "2024-03-31");
  for (const auto& c : cases) {
    ASSERT_EQ(map.count({"E7", c.date}), 1u) << c.date;
    EXPECT_EQ(map.at({"E7", c.date}).rule.is_overnight, c.overnight) << c.start << "-" << c.end;
  }
}

TEST_F(ReconciliationInputs, TemplatesApplyWithinTheirDatesLatestFirst) {
  // Two register rows share one number: both templates belong to "E7".
  employee(7, "E7");
  // The map is keyed by number, so the templates of uid 7 and uid 8 meet under "E7" and have to be
  // ranked against each other.
  employee(8, "E7");
  employee(9, "");  // no number: keyed by its uid
  // Day 4 is Friday, counting from Monday as 0. This template is bounded on both sides, while the
  // next two have no end date and run on.
  insert("INSERT INTO shift_templates (user_id, day_of_week, start_time, end_time, effective_from, effective_to) "
         "VALUES (7, 4, '08:00', '16:00', '2024-03-01', '2024-03-31')");
  insert("INSERT INTO shift_templates (user_id, day_of_week, start_time, end_time, effective_from) "
         "VALUES (8, 4, '10:00', '18:00', '2024-03-15')");
  insert("INSERT INTO shift_templates (user_id, day_of_week, start_time, end_time, effective_from) "
         "VALUES (9, 4, '12:00', '20:00', '2024-03-01')");
  // The range starts before the first effective date and ends after the bounded template has run
  // out, so days on either side of each limit are looked at.
  auto map = expected("2024-02-20", "2024-04-10");
  // Fridays: 02-23 (before both), 03-08 (first only), 03-22 (both: later wins), 04-05 (second only).
  EXPECT_EQ(map.count({"E7", "2024-02-23"}), 0u);
  EXPECT_EQ(map.at({"E7", "2024-03-08"}).rule.start_time, "08:00");
  EXPECT_EQ(map.at({"E7", "2024-03-22"}).rule.start_time, "10:00");
  EXPECT_EQ(map.at({"E7", "2024-04-05"}).rule.start_time, "10:00");
  EXPECT_EQ(map.at({"9", "2024-03-08"}).rule.start_time, "12:00");
  // 7 March 2024 is a Thursday: the date lies within the template's period, but the weekday does
  // not match.
  EXPECT_EQ(map.count({"E7", "2024-03-07"}), 0u);
}

// The template with the greater id is inserted first and belongs to the smaller uid, so neither
// the order of insertion nor the uid could give the expected 08:00 by chance.
TEST_F(ReconciliationInputs, EqualEffectiveDatesGoToTheGreaterId) {
  employee(7, "E7");
  employee(8, "E7");
  insert("INSERT INTO shift_templates (id, user_id, day_of_week, start_time, end_time, effective_from) "
         "VALUES (20, 7, 4, '08:00', '16:00', '2024-03-01')");
  insert("INSERT INTO shift_templates (id, user_id, day_of_week, start_time, end_time, effective_from) "
         "VALUES (10, 8, 4, '10:00', '18:00', '2024-03-01')");
  EXPECT_EQ(expected("2024-03-01", "2024-03-31").at({"E7", "2024-03-08"}).rule.start_time, "08:00");
}

// The range is checked only once the queries have run. With the template table gone, two
// unreadable dates therefore give the query's error and not "invalid start_date". The rfind from
// position 0 tests that the message begins with the prefix.
TEST_F(ReconciliationInputs, UnreadableRangeFailsAfterTheQueries) {
  auto rules = load_active_shift_defs(db());
  ASSERT_TRUE(rules.ok());
  EXPECT_EQ(load_expected_shifts(db(), "2024-13-01", "2024-03-31", *rules).error(), "invalid start_date");
  EXPECT_EQ(load_expected_shifts(db(), "2024-03-01", "x", *rules).error(), "invalid end_date");
  exec("DROP TABLE shift_templates");
  EXPECT_EQ(load_expected_shifts(db(), "x", "x", *rules).error().rfind("Query shift templates: ", 0), 0u);
}

// For March the punches run from 29 February 00:00:00 to 1 April 23:59:59, both included, so that
// a shift crossing midnight at either end keeps its punches. One second outside is left out, and
// so is a punch marked as deleted.
TEST_F(ReconciliationInputs, PunchesLoadOverARangeWidenedByADay) {
  punch("A", "2024-02-28 23:59:59");
  punch("A", "2024-02-29 00:00:00");
  punch("A", "2024-04-01 23:59:59");
  punch("A", "2024-04-02 00:00:00");
  const auto deleted = punch("A", "2024-03-10 08:00:00");
  exec("UPDATE attendance SET deleted_at = '2024-03-11 00:00:00' WHERE id = " + std::to_string(deleted));
  auto loaded = load_punches_in_range(db(), "2024-03-01", "2024-03-31");
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->rows.size(), 2u);
  EXPECT_EQ(loaded->rows.front().timestamp, "2024-02-29 00:00:00");
  EXPECT_EQ(loaded->rows.back().timestamp, "2024-04-01 23:59:59");
}

// A punch goes when it is less than 120 s after the last kept one. Punch 2 comes after 119 s and
// is dropped; punch 3 is measured from punch 1, not from the dropped 2, and stays at exactly 120
// s. Punch 7 has no readable time and is dropped as well.
TEST(DropNearDuplicatePunches, ComparesWithTheSameEmployeesLastKeptPunch) {
  auto p = [](std::int64_t id, const char* user, const char* time) { return PunchRow{id, user, time, 0, "", {}}; };
  std::vector<PunchRow> list = {
      p(1, "A", "2024-03-01 08:00:00"), p(2, "A", "2024-03-01 08:01:59"),  // dropped
      p(3, "A", "2024-03-01 08:02:00"),                                    // kept: 120 s after 1
      p(4, "A", "2024-03-01 09:00:00"), p(5, "B", "2024-03-01 09:00:30"),
      p(6, "A", "2024-03-01 09:01:00"),  // dropped: another's punch between makes no difference
      p(7, "C", "not a time"), p(8, "C", "2024-03-01 10:00:00"),
  };
  // An hour after punch 8, so the gap cannot be what removes it: it goes because its last field is
  // filled.
  list.push_back(PunchRow{9, "C", "2024-03-01 11:00:00", 0, "", "2024-03-02"});
  drop_near_duplicate_punches(list);
  std::vector<std::int64_t> ids;
  for (const auto& punch : list) ids.push_back(punch.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4, 5, 8}));
}

// Of two presses of one moment, the one a decision names stays, earlier or
// later; with neither or both named, the earlier one.
TEST(DropNearDuplicatePunches, ThePunchADecisionNamesStays) {
  auto p = [](std::int64_t id, const char* time) { return PunchRow{id, "A", time, 0, "", {}}; };
  struct Case {
    ClaimedPunches decided;
    std::vector<std::int64_t> kept;
  };
  // Punches 1 and 2 are 40 s apart and 3 stands clear of both. Naming 2 alone keeps it in place of
  // 1; naming both falls back to the earlier. Naming 3 as well changes nothing, as it has no
  // rival.
  const std::vector<Case> cases{
      {{}, {1, 3}}, {{2}, {2, 3}}, {{1}, {1, 3}}, {{1, 2}, {1, 3}}, {{2, 3}, {2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<PunchRow> list = {p(1, "2024-03-01 05:59:20"), p(2, "2024-03-01 06:00:00"),
                                  p(3, "2024-03-01 18:30:00")};
    drop_near_duplicate_punches(list, std::nullopt, c.decided);
    std::vector<std::int64_t> ids;
    for (const auto& punch : list) ids.push_back(punch.id);
    EXPECT_EQ(ids, c.kept) << c.decided.size();
  }
}

// USB files store a "T" where the terminal's own reads store a blank: the
// punches of one day go in the order of their moments whatever the spelling,
// and none is taken for a near-duplicate of a later one.
TEST(DropNearDuplicatePunches, MixedSpellingsGoInTheOrderOfTheirMoments) {
  auto p = [](std::int64_t id, const char* time) { return PunchRow{id, "A", time, 0, "", {}}; };
  // As text a blank sorts before "T", which would put 1 and 4 ahead of 2 and 3. By moment the
  // order is 2, 4, 1, 3, and punch 3 is then dropped for coming 60 s after 1.
  std::vector<PunchRow> list = {p(1, "2024-03-01 17:00:00"), p(2, "2024-03-01T08:00:00"), p(3, "2024-03-01T17:01:00"),
                                p(4, "2024-03-01 12:00:00")};
  drop_near_duplicate_punches(list);
  std::vector<std::int64_t> ids;
  for (const auto& punch : list) ids.push_back(punch.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4, 1}));
}

// A session keeps the text of the punch it was built from, "T" or blank; the
// kept punches go by their moments, so the look-up must too.
TEST(PunchUnchanged, FindsEachPunchAtItsOwnTextInEitherSpelling) {
  auto p = [](std::int64_t id, const char* time) { return PunchRow{id, "A", time, 0, "", {}}; };
  std::vector<PunchRow> list = {p(1, "2024-03-01T08:00:00"), p(2, "2024-03-01 09:00:00"), p(3, "2024-03-01T12:00:00"),
                                p(4, "2024-03-01 17:00:00"), p(5, "2024-03-01T17:30:00"), p(6, "2024-03-02 08:00:00"),
                                p(7, "2024-03-02T08:00:00")};
  // This call has to come before any look-up, since it brings the list into the order of moments
  // that punch_unchanged searches by.
  drop_near_duplicate_punches(list);
  ASSERT_EQ(list.size(), 6u);  // 7 is a near-duplicate of 6
  struct Case {
    std::optional<std::int64_t> id;
    std::optional<std::string_view> time;
    bool unchanged;
  };
  // The id and the exact text must both match one kept punch. Neither given means there was no
  // punch and there still is none, which counts as unchanged; only one of the two given never
  // matches. A false answer is not proof of a change, only that this list cannot confirm the
  // punch.
  const std::vector<Case> cases = {
      {1, "2024-03-01T08:00:00", true},  {2, "2024-03-01 09:00:00", true},  {3, "2024-03-01T12:00:00", true},
      {4, "2024-03-01 17:00:00", true},  {5, "2024-03-01T17:30:00", true},  {6, "2024-03-02 08:00:00", true},
      {1, "2024-03-01 08:00:00", false},  // the same moment spelt otherwise is another text
      {3, "2024-03-01 12:00:00", false}, {2, "2024-03-01T12:00:00", false},  // another punch's time
      {7, "2024-03-02T08:00:00", false},  // not among the kept: the database decides
      {1, "not a time", false},          {std::nullopt, std::nullopt, true},
      {1, std::nullopt, false},          {std::nullopt, "2024-03-01T08:00:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(punch_unchanged(list, c.id, c.time), c.unchanged)
        << c.id.value_or(-1) << " at " << c.time.value_or("<none>");
  }
}

// For A, code 0 puts 3 and 4 ahead of 2, and terminal DEV1 puts 4 ahead of 3, so 4 stays. C's two
// punches differ only in id, so 5 stays. The employee comes first in the order, which gives 4, 1,
// 5 although B's punch has the lowest id.
TEST(DropNearDuplicatePunches, PunchesOfOneTimeGoByEmployeeThenCodeThenTerminalThenId) {
  auto p = [](std::int64_t id, const char* user, std::int64_t code, const char* serial) {
    return PunchRow{id, user, "2024-03-01 08:00:00", code, serial, {}};
  };
  // Read in id order; the first of each employee's punches of one time stays.
  std::vector<PunchRow> list = {p(1, "B", 0, "DEV1"), p(2, "A", 1, "DEV1"), p(3, "A", 0, "DEV2"),
                                p(4, "A", 0, "DEV1"), p(5, "C", 0, "DEV1"), p(6, "C", 0, "DEV1")};
  drop_near_duplicate_punches(list);
  std::vector<std::int64_t> ids;
  for (const auto& punch : list) ids.push_back(punch.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{4, 1, 5}));
}

// Read from a midnight on, a punch whose fate could hang on one before that
// midnight is reported: the employee's first within 120 s of it and those that
// follow it each within 120 s.
TEST(DropNearDuplicatePunches, ReportsTheLatestPunchAnEarlierOneCouldHaveDecided) {
  auto p = [](std::int64_t id, const char* user, const char* time) { return PunchRow{id, user, time, 0, "", {}}; };
  const auto seconds = [](const char* time) { return parse_timestamp_text(time)->seconds_since_epoch(); };
  const std::vector<PunchRow> read = {
      p(1, "A", "2024-03-01 00:01:30"), p(2, "A", "2024-03-01T00:03:00"),  // 90 s apart: both could go either way
      p(3, "A", "2024-03-01 00:05:00"),                                    // 120 s after 2: kept whatever came before
      p(4, "B", "2024-03-01 00:02:00"),                                    // 120 s after midnight
      p(5, "C", "2024-03-01 10:00:00"),
  };
  auto list = read;
  // Punch 1 is 90 s after midnight, so one from just before could have dropped it, and 2 hangs on
  // 1 in the same way. Punch 3 comes 120 s after 2 and ends the chain. B's first punch is exactly
  // 120 s after midnight and so out of reach, which leaves 00:03:00 as the latest doubtful moment.
  EXPECT_EQ(drop_near_duplicate_punches(list, seconds("2024-03-01 00:00:00")), seconds("2024-03-01 00:03:00"));
  std::vector<std::int64_t> ids;
  for (const auto& punch : list) ids.push_back(punch.id);
  // The report does not alter the thinning: 2 is still dropped for following 1 by 90 s. The rest
  // go by moment across employees, so B's 00:02:00 stands before A's 00:05:00.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 4, 3, 5}));

  // The call reorders and shortens its list, so each further check starts from a fresh copy. Here
  // the start lies a whole day before the first punch, and nothing can hang on what came earlier.
  list = read;
  EXPECT_EQ(drop_near_duplicate_punches(list, seconds("2024-02-29 00:00:00")), std::nullopt);
  list = read;
  // With no start given there is no boundary to doubt, so nothing is reported even for punches
  // close to a midnight.
  EXPECT_EQ(drop_near_duplicate_punches(list, std::nullopt), std::nullopt);
}

// A settled review holds only as long as both punches of its session still exist with the times
// the session was built from. The three sessions cover no change, a deleted punch and a moved
// punch.
TEST_F(ReconciliationInputs, ChangedPunchesResetSettledReviews) {
  const auto in = punch("A", "2024-03-01 08:00:00");
  const auto out = punch("A", "2024-03-01 16:00:00");
  const auto in2 = punch("A", "2024-03-02 08:00:00");
  const auto out2 = punch("A", "2024-03-02 16:00:00");
  const auto in3 = punch("A", "2024-03-03 08:00:00");
  // Each row is stored as fully settled, with reviewer, time, note and flag, so that the checks
  // can tell a complete reset from a partial one.
  auto settled = [&](const char* date, std::int64_t a, std::int64_t b, const char* check_in, const char* check_out) {
    insert("INSERT INTO attendance_sessions (user_id, work_date, check_in, check_out, punch_in_id, punch_out_id, "
           "review_status, reviewed_by, reviewed_at, admin_notes, needs_admin_review) "
           "VALUES ('A', ?, ?, ?, ?, ?, 'APPROVED', 'admin', '2024-03-05 10:00:00', 'fine', 1)",
           date, check_in, check_out, a, b);
  };
  settled("2024-03-01", in, out, "2024-03-01 08:00:00", "2024-03-01 16:00:00");  // unchanged
  settled("2024-03-02", in2, out2, "2024-03-02 08:00:00", "2024-03-02 16:00:00");
  settled("2024-03-03", in3, in3, "2024-03-03 08:00:00", "2024-03-03 08:00:00");
  // The sessions themselves are not touched: on 2 March the check-out punch is now deleted, and on
  // 3 March the punch reads 08:10 where the session still says 08:00.
  exec("UPDATE attendance SET deleted_at = '2024-03-04' WHERE id = " + std::to_string(out2));
  exec("UPDATE attendance SET timestamp = '2024-03-03 08:10:00' WHERE id = " + std::to_string(in3));

  ASSERT_TRUE(reset_changed_reviews(db(), "2024-03-01", "2024-03-31", std::nullopt).ok());
  auto rows = sessions();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(testing::text(rows[0], "review_status"), "APPROVED");
  EXPECT_EQ(testing::text(rows[0], "admin_notes"), "fine");
  // A reset clears the whole decision, not just its status; a reviewer or note left behind would
  // seem to belong to the changed times.
  for (int i : {1, 2}) {
    EXPECT_EQ(testing::text(rows[i], "review_status"), "NONE");
    EXPECT_EQ(testing::text(rows[i], "reviewed_by"), "<null>");
    EXPECT_EQ(testing::text(rows[i], "reviewed_at"), "<null>");
    EXPECT_EQ(testing::text(rows[i], "admin_notes"), "<null>");
    EXPECT_EQ(testing::text(rows[i], "needs_admin_review"), "0");
  }
}

TEST_F(ReconciliationInputs, ExcusedDaysAreApprovedExcusedLeaveInsideTheRange) {
  employee(7, "E7");
  // Reaches back before the range, so only 1 and 2 March of its four days may come out. It names
  // no attendance_treatment, and the column's default counts as excused.
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status) VALUES (7, '2024-02-28', '2024-03-02', 'approved')");
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status) VALUES (7, '2024-03-10', '2024-03-10', 'pending')");
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status, attendance_treatment) "
         "VALUES (7, '2024-03-12', '2024-03-12', 'approved', 'unexcused')");
  // The end date cannot be read and no employee 5 is registered in this test. The row must add no
  // day and must not make the whole load fail.
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status) VALUES (5, '2024-03-20', 'bad', 'approved')");
  auto days = load_excused_days(db(), "2024-03-01", "2024-03-31");
  ASSERT_TRUE(days.ok());
  EXPECT_EQ(*days, (ExcusedDays{{"E7", "2024-03-01"}, {"E7", "2024-03-02"}}));
}

// Seconds are cut off towards zero: 480 min 59 s gives 480, and 30 s backwards gives 0, which is
// accepted. A full minute backwards gives -1 and is refused with no value, as are a missing end
// and a time without seconds.
TEST(SessionSpanMinutes, TruncatesAndRefusesNegativeMinutes) {
  auto span = [](std::optional<std::string> a, std::optional<std::string> b) { return session_span_minutes(a, b); };
  EXPECT_EQ(span("2024-03-01 08:00:00", "2024-03-01 16:00:59"), 480);
  EXPECT_EQ(span("2024-03-01 08:00:30", "2024-03-01 08:00:00"), 0);
  EXPECT_EQ(span("2024-03-01 08:01:00", "2024-03-01 08:00:00"), std::nullopt);
  EXPECT_EQ(span("2024-03-01 08:00:00", std::nullopt), std::nullopt);
  EXPECT_EQ(span("2024-03-01 08:00", "2024-03-01 16:00:00"), std::nullopt);
}

}  // namespace
}  // namespace mt::engine
