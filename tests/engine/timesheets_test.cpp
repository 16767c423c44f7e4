/*
 * Checks the read-only listing of two tables, timesheets and the recalculation audit log. Rows are
 * inserted by SQL, then read through list_timesheets and list_recalculate_audit_logs to check
 * order, filters, limits and how stored text and nulls come back. Empty tables must give
 * successful, empty lists.
 */
#include "engine/commands/timesheets.hpp"

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;

class LegacyTables : public EngineDb {
 protected:
  void timesheet(const std::string& user, const std::string& date, const std::string& status) {
    // payable_end is left out so that it reads back as nullopt. The letters stand in for
    // timestamps and must come back unchanged.
    insert("INSERT INTO timesheets (user_id, work_date, status, regular_minutes, payable_start, is_overnight, "
           "calculated_at, created_at, updated_at) VALUES (?, ?, ?, 450, '09:00', 1, 'c', 'd', 'e')",
           user, date, status);
  }
};

TEST_F(LegacyTables, EmptyTablesGiveEmptyLists) {
  auto timesheets = list_timesheets(db(), "2025-01-01", "2025-12-31", std::nullopt);
  ASSERT_TRUE(timesheets.ok()) << timesheets.error();
  EXPECT_TRUE(timesheets->empty());
  auto logs = list_recalculate_audit_logs(db(), kDefaultAuditLogLimit);
  ASSERT_TRUE(logs.ok()) << logs.error();
  EXPECT_TRUE(logs->empty());
}

TEST_F(LegacyTables, TimesheetsByUserThenDateWithTheirStatus) {
  timesheet("E2", "2025-01-03", "ON_TIME");
  timesheet("E1", "2025-01-04", "MISSED_PUNCH");
  timesheet("E1", "2025-01-02", "UNSCHEDULED");
  timesheet("E1", "2025-02-01", "LATE");
  // A status the table's check no longer allows, from an older file.
  exec("PRAGMA ignore_check_constraints = ON");
  // The unknown status is read as Incomplete instead of failing the whole list. The check is
  // switched off for this insert alone.
  timesheet("E1", "2025-01-05", "SOMETHING_ELSE");
  exec("PRAGMA ignore_check_constraints = OFF");

  auto all = list_timesheets(db(), "2025-01-01", "2025-01-31", std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error();
  // February is out of range, which leaves E1 on the 2nd, 4th and 5th, then E2 on the 3rd.
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].work_date, "2025-01-02");
  EXPECT_EQ((*all)[0].status, TimesheetStatus::Unscheduled);
  EXPECT_EQ((*all)[1].status, TimesheetStatus::MissedPunch);
  EXPECT_EQ((*all)[2].status, TimesheetStatus::Incomplete);
  EXPECT_EQ((*all)[3].user_id, "E2");
  EXPECT_EQ((*all)[0].regular_minutes, 450);
  EXPECT_EQ((*all)[0].payable_start, "09:00");
  EXPECT_EQ((*all)[0].payable_end, std::nullopt);
  EXPECT_TRUE((*all)[0].is_overnight);
  EXPECT_EQ((*all)[0].calculated_at, "c");
  EXPECT_EQ((*all)[0].updated_at, "e");

  EXPECT_EQ(list_timesheets(db(), "2025-01-01", "2025-01-31", std::string("E2"))->size(), 1u);
  // A reversed range is an empty result, not an error.
  EXPECT_TRUE(list_timesheets(db(), "2025-01-31", "2025-01-01", std::nullopt)->empty());
}

TEST_F(LegacyTables, AuditLogsNewestFirstWithinTheLimit) {
  for (int i = 0; i < 25; ++i) {
    // affected_count identifies the row: the last one inserted has 24. The later to_date values,
    // such as 2025-01-34, are no real dates and serve only as text.
    insert("INSERT INTO recalculate_audit_log (from_date, to_date, affected_count) VALUES ('2025-01-01', ?, ?)",
           "2025-01-" + std::to_string(10 + i), static_cast<std::int64_t>(i));
  }
  auto newest = list_recalculate_audit_logs(db(), kDefaultAuditLogLimit);
  ASSERT_TRUE(newest.ok()) << newest.error();
  ASSERT_EQ(newest->size(), 20u);
  EXPECT_EQ(newest->front().affected_count, 24);
  EXPECT_EQ(newest->front().trigger_source, "cli");
  EXPECT_EQ(newest->front().previous_values, "[]");
  EXPECT_EQ(newest->front().user_id, std::nullopt);
  EXPECT_TRUE(list_recalculate_audit_logs(db(), 0)->empty());
  // A limit of 0 gives nothing, while a negative one gives all 25 rows, as a negative LIMIT does
  // in SQLite.
  EXPECT_EQ(list_recalculate_audit_logs(db(), -1)->size(), 25u);
}

}  // namespace
}  // namespace mt::engine
