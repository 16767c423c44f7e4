/*
 * Checks swap_shifts, which trades what two users have planned for a day, and override_shift,
 * which puts a named shift on one user's day. Both write confirmed rows into shift_assignments
 * with admin as creator, and templates are read but left alone. The tests compare the whole table
 * as lines of text and ask the calendar what those rows lead to. A failed command must leave no
 * row behind.
 */
#include "schedule/shift_swaps.hpp"

#include "schedule/schedule_fixture.hpp"

namespace mt::testing {
namespace {

using Days = std::vector<std::string>;

class ShiftSwaps : public ScheduleTest {
 protected:
  // "uid date shift_id name color start-end status note creator" of every row.
  std::vector<std::string> rows() {
    std::vector<std::string> shown;
    // Fixed order and a visible 'null' make the lines comparable as plain text. Blank columns
    // still add their separators, so a day off shows as "null", three spaces and a lone "-".
    auto statement = db().prepare(
        "SELECT user_id, date, COALESCE(shift_id, 'null'), name, color, start_time, end_time, status, note, "
        "created_by FROM shift_assignments ORDER BY user_id, date");
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(statement.ok());
    while (*statement->step()) {
      shown.push_back(std::to_string(statement->int64(0)) + " " + statement->text(1) + " " + statement->text(2) +
                      " " + statement->text(3) + " " + statement->text(4) + " " + statement->text(5) + "-" +
                      statement->text(6) + " " + statement->text(7) + " " + statement->text(8) + " " +
                      statement->text(9));
    }
    return shown;
  }
  json swap(std::int64_t a, std::int64_t b, const std::string& date) {
    return call("swap_shifts", {{"userIdA", a}, {"userIdB", b}, {"date", date}});
  }
  // These failures carry an object with a type and a message under "err", not a plain string.
  json database_error(const std::string& message) {
    return {{"err", {{"type", "DatabaseError"}, {"message", message}}}};
  }
};

TEST_F(ShiftSwaps, TemplateSideAndEmptySideTradePlaces) {
  add_template(1, 0, 1, "", "2024-01-01");  // A: Morning on Mondays
  ASSERT_EQ(swap(1, 2, "2024-01-01"), json({{"ok", nullptr}}));
  // User 1 gets a written row with no shift, not merely the lack of one. Without it the Monday
  // template would apply again and the Morning just given away would come back.
  EXPECT_EQ(rows(), (Days{"1 2024-01-01 null   - confirmed Swapped Shift admin",
                          "2 2024-01-01 1 Morning success 08:00-16:00 confirmed Swapped Shift admin"}));
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::vector<std::int64_t>{1, 2}),
            (Days{"1 2024-01-01 @-/assignment", "2 2024-01-01 Morning@08:00-16:00/assignment"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift_templates"), 1);
}

TEST_F(ShiftSwaps, NothingPlannedOnEitherSideGivesTwoDaysOff) {
  ASSERT_EQ(swap(1, 2, "2024-01-03"), json({{"ok", nullptr}}));
  EXPECT_EQ(rows(), (Days{"1 2024-01-03 null   - confirmed Swapped Shift admin",
                          "2 2024-01-03 null   - confirmed Swapped Shift admin"}));
}

TEST_F(ShiftSwaps, CancelledSideStillCarriesItsShift) {
  add_assignment(1, "2024-01-03", 3, "", "cancelled");
  add_assignment(2, "2024-01-03", 4, "", "pending");
  ASSERT_EQ(swap(1, 2, "2024-01-03"), json({{"ok", nullptr}}));
  EXPECT_EQ(rows(), (Days{"1 2024-01-03 4 On-call danger 08:00-20:00 confirmed Swapped Shift admin",
                          "2 2024-01-03 3 Night warning 22:00-06:00 confirmed Swapped Shift admin"}));
}

TEST_F(ShiftSwaps, RowWithItsOwnTimesReceivingNothingBecomesADayOff) {
  // The row has no catalogue shift, only its own name and times. These move to user 1 and must
  // also be cleared from user 2, who would otherwise still be down for 09:00-13:00.
  add_assignment(2, "2024-01-03", std::nullopt, "Stock", "scheduled", "09:00", "13:00");
  ASSERT_EQ(swap(1, 2, "2024-01-03"), json({{"ok", nullptr}}));
  EXPECT_EQ(rows(), (Days{"1 2024-01-03 null Stock  09:00-13:00 confirmed Swapped Shift admin",
                          "2 2024-01-03 null   - confirmed Swapped Shift admin"}));
  EXPECT_EQ(calendar("2024-01-03", "2024-01-03", std::vector<std::int64_t>{2}), (Days{"2 2024-01-03 @-/assignment"}));
}

TEST_F(ShiftSwaps, SelfSwapKeepsTheOwnShift) {
  add_template(1, 2, 2, "", "2024-01-01");  // Wednesdays: Evening
  // Both sides are the same user and date, so one row remains, and it must hold the Evening read
  // from the template.
  ASSERT_EQ(swap(1, 1, "2024-01-03"), json({{"ok", nullptr}}));
  EXPECT_EQ(rows(), (Days{"1 2024-01-03 2 Evening info 16:00-00:00 confirmed Swapped Shift admin"}));
}

TEST_F(ShiftSwaps, BadDatesFailAsDatabaseErrorsAndWriteNothing) {
  EXPECT_EQ(swap(1, 2, "2024-1-5"), database_error("Invalid date format — expected YYYY-MM-DD"));
  EXPECT_EQ(swap(1, 2, "2024-02-30"), database_error("Invalid date format — expected YYYY-MM-DD"));
  // A month of 13 has its own message, while a wrong shape and an impossible day share the format
  // one.
  EXPECT_EQ(swap(1, 2, "2024-13-01"), database_error("Invalid from month"));
  EXPECT_EQ(call("override_shift", {{"userId", 1}, {"date", "2024-1-5"}, {"newShift", "Morning"}}),
            database_error("Invalid date format — expected YYYY-MM-DD"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(ShiftSwaps, FailedSecondWriteRollsBackTheFirst) {
  // The trigger refuses only user 2's insert, so the write for user 1 can succeed first. The empty
  // table then shows that both writes stand or fall together.
  exec("CREATE TRIGGER refuse_b BEFORE INSERT ON shift_assignments WHEN NEW.user_id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused for 2'); END");
  add_template(2, 2, 1, "", "2024-01-01");
  EXPECT_EQ(swap(1, 2, "2024-01-03"), database_error("refused for 2"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(ShiftSwaps, OverrideLinksCatalogueShiftsByExactName) {
  exec("UPDATE shift_defs SET archived = 1 WHERE id = 3");
  add_assignment(4, "2024-01-05", std::nullopt, "Old", "pending", "10:00", "14:00");
  const struct {
    std::int64_t user;
    const char* name;
  } cases[] = {{1, "Morning"}, {2, "Night"}, {3, "Inventory"}, {5, ""}, {4, "morning"}};
  // Archived Night still links to id 3. "Inventory" and lower-case "morning" match nothing, so
  // they are stored as bare names with a null shift. User 4 already had a row, whose times
  // 10:00-14:00 survive the override, while new rows leave their times blank for the calendar to
  // take from the linked shift.
  for (const auto& c : cases) {
    EXPECT_EQ(call("override_shift", {{"userId", c.user}, {"date", "2024-01-05"}, {"newShift", c.name}}),
              json({{"ok", nullptr}}))
        << c.name;
  }
  EXPECT_EQ(rows(), (Days{"1 2024-01-05 1 Morning  - confirmed Manual Override admin",
                          "2 2024-01-05 3 Night  - confirmed Manual Override admin",
                          "3 2024-01-05 null Inventory  - confirmed Manual Override admin",
                          "4 2024-01-05 null morning  10:00-14:00 confirmed Manual Override admin",
                          "5 2024-01-05 null   - confirmed Manual Override admin"}));
  EXPECT_EQ(calendar("2024-01-05", "2024-01-05", std::vector<std::int64_t>{1}),
            (Days{"1 2024-01-05 Morning@08:00-16:00/assignment"}));
}

TEST_F(ShiftSwaps, OverrideWhoseCatalogueLookupFailsWritesNothing) {
  // A lookup that fails must not pass for one that finds nothing, since an unknown name would be
  // saved as an unlinked shift.
  exec("ALTER TABLE shift_defs RENAME TO shift_defs_elsewhere");
  EXPECT_EQ(call("override_shift", {{"userId", 1}, {"date", "2024-01-05"}, {"newShift", "Morning"}}),
            database_error("no such table: shift_defs"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(ShiftSwaps, MissingArgumentsAreArgumentErrors) {
  EXPECT_EQ(call("swap_shifts", {{"userIdA", 1}, {"date", "2024-01-05"}}),
            json({{"err", "invalid args `userIdB` for command `swap_shifts`: command swap_shifts missing required "
                          "key userIdB"}}));
}

}  // namespace
}  // namespace mt::testing
