// save_lateness_override on a real migrated file when its last write fails
// (a trigger refuses the audit event): the amended row, line and entry and
// the decision are all rolled back with it.
#include <gtest/gtest.h>

#include "payroll/lateness_waivers.hpp"
#include "support/migrated_db.hpp"

namespace mt::payroll {
namespace {

// Seeds one finalized entry whose figures agree: gross 100000 less deductions 20000 is net 80000,
// and the lateness line equals the single lateness row at 1500. The test then calls the save
// function directly on the fixture's connection.
class WaiverRollback : public testing::MigratedDatabaseTest {
 protected:
  WaiverRollback() : MigratedDatabaseTest("payroll.db") {
    sql("INSERT INTO payroll_periods (id, start_date, end_date, status) VALUES (1, '2025-03-01', '2025-03-31', "
        "'finalized')");
    sql("INSERT INTO payroll_entries (id, period_id, user_id, gross_cents, deductions_cents, net_cents) "
        "VALUES (1, 1, 1, 100000, 20000, 80000)");
    sql("INSERT INTO payroll_lines (id, entry_id, description, kind, amount_cents) "
        "VALUES (1, 1, 'late_arrival', 'deduction', 1500)");
    sql("INSERT INTO payroll_late_deductions (id, period_id, entry_id, user_id, session_id, status, work_date, "
        "observed_minutes, chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents) VALUES "
        "(1, 1, 1, 1, 5, 'applied', '2025-03-03', 20, 20, 30, 2, 1500, 1500)");
  }

  std::string scalar(const std::string& query) {
    auto statement = connection->prepare(query);
    EXPECT_TRUE(statement.ok()) << statement.error();
    auto row = statement->step();
    return row && *row ? statement->text(0) : "<none>";
  }

  // The join needs no condition because each of the three tables holds one row. The last figure
  // counts stored decisions, so a decision left behind by a failed save would show up.
  std::string amounts() {
    return scalar("SELECT d.status || '|' || d.amount_cents || '|' || l.amount_cents || '|' || e.deductions_cents || "
                  "'|' || e.net_cents || '|' || (SELECT COUNT(*) FROM payroll_late_overrides) "
                  "FROM payroll_late_deductions d, payroll_lines l, payroll_entries e");
  }
};

TEST_F(WaiverRollback, AFailedEventUndoesTheWholeAmendment) {
  // In SQLite, ABORT undoes the failing statement but keeps earlier changes of the same
  // transaction. The amended amounts therefore return to their old values only if the save itself
  // rolls back.
  sql("CREATE TRIGGER refuse_event BEFORE INSERT ON payroll_late_override_events "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  const LatenessOverrideInput input{1, 5, 1, "waived", "late bus"};
  auto saved = save_lateness_override(*connection, input);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Record lateness override event: disk says no");
  EXPECT_EQ(amounts(), "applied|1500|1500|20000|80000|0");

  // The same input on the same connection now succeeds, so the failure left no transaction open.
  // Waiving 1500 moves deductions from 20000 to 18500 and net from 80000 to 81500.
  sql("DROP TRIGGER refuse_event");
  saved = save_lateness_override(*connection, input);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(amounts(), "waived|0|0|18500|81500|1");
}

}  // namespace
}  // namespace mt::payroll
