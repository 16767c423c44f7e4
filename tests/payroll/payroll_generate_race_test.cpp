// generate_payroll_period on a real migrated file when a pending deduction
// is cancelled from another connection between the computation and the
// write (deduction commands do not take the payroll lock): the generation
// refuses and writes nothing.
#include <gtest/gtest.h>

#include "payroll/period_writes.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

// Sets up one employee whose pay is smaller than the deduction: 30 minutes at 6000 cents an hour
// earn 3000, against 5000 pending. An undisturbed run therefore takes 3000 and leaves 2000, which
// makes a booking easy to tell from none.
class GenerateRace : public testing::MigratedDatabaseTest {
 protected:
  GenerateRace() : MigratedDatabaseTest("payroll.db") {
    sql("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents) VALUES (2, '2', 'Employee B', 'hourly', 6000)");
    sql("INSERT INTO attendance_sessions (user_id, work_date, duration_minutes) VALUES ('2', '2025-03-03', 30)");
    sql("INSERT INTO employee_deductions (id, user_id, amount_cents, original_amount_cents, reason_code) "
        "VALUES (1, 2, 5000, 5000, 'penalty')");
  }

  std::string scalar(const std::string& query) {
    auto statement = connection->prepare(query);
    EXPECT_TRUE(statement.ok());
    auto row = statement->step();
    return row && *row ? statement->text(0) : "<none>";
  }
};

TEST_F(GenerateRace, ADeductionCancelledAfterTheComputationFailsTheGenerationWithNothingWritten) {
  GenerateRequest request{"2025-03-01", "2025-03-31", std::nullopt, std::nullopt, {}, std::nullopt};
  // The callback runs after the amounts are computed and before they are written. SQLite lets one
  // connection write at a time, so the cancellation can succeed only while the generation holds no
  // write lock.
  auto generated = generate_payroll_period(*connection, request, [&] {
    auto other = db::Connection::open(path);
    ASSERT_TRUE(other.ok()) << other.error();
    auto cancelled = other->exec("UPDATE employee_deductions SET status = 'cancelled' WHERE id = 1");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  });
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error(), "Deduction 1 changed while payroll was generating; retry");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM payroll_periods"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM payroll_entries"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM payroll_adjustments"), "0");
  // The amount is still 5000, so the 3000 already computed was not booked, and the other
  // connection's cancellation stands.
  EXPECT_EQ(scalar("SELECT status || ' ' || amount_cents FROM employee_deductions WHERE id = 1"), "cancelled 5000");
}

// The same request with an empty callback succeeds, which ties the refusal above to the
// cancellation and not to the data.
TEST_F(GenerateRace, WithoutAChangeTheSameRunIsSaved) {
  GenerateRequest request{"2025-03-01", "2025-03-31", std::nullopt, std::nullopt, {}, std::nullopt};
  auto generated = generate_payroll_period(*connection, request, [] {});
  ASSERT_TRUE(generated.ok()) << generated.error();
  EXPECT_EQ(scalar("SELECT status || ' ' || amount_cents FROM employee_deductions WHERE id = 1"), "pending 2000");
}

}  // namespace
}  // namespace mt::payroll
