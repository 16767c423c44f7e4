// payroll_delete_period through the running program: a draft goes with its
// rows and gives back what it took from deductions and loan instalments,
// counting what other periods took; a cancelled deduction stays cancelled;
// finalized and unknown periods are refused with nothing changed.
#include <gtest/gtest.h>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// The three string helpers each fold the columns a delete may change into one string, so one
// comparison covers a status, an amount and a period link together, and a mismatch shows the whole
// row.
class PayrollDelete : public PayrollPeriods {
 protected:
  PayrollDelete() { three_employees(); }

  // Hands back the raw reply, because the refusal test needs its error text; tests that expect
  // success go through deleted().
  json delete_reply(std::int64_t period_id) {
    return program.call("payroll_delete_period", json{{"periodId", period_id}});
  }

  // ASSERT_TRUE returns from this helper alone, so after a refused delete the calling test still
  // runs on and its later checks fail too.
  void deleted(std::int64_t period_id) {
    json reply = delete_reply(period_id);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_TRUE(reply["ok"].is_null());
  }

  // IFNULL is needed because in SQLite joining text with NULL gives NULL, which would lose the
  // status and amount of an unlinked deduction.
  std::string deduction() {
    return text("SELECT status || ' ' || amount_cents || ' ' || IFNULL(applied_period_id, 'none') "
                "FROM employee_deductions WHERE id = 1");
  }
  std::string instalment() {
    return text("SELECT recovered_cents || ' ' || IFNULL(recovered_period_id, 'none') FROM loan_installments "
                "WHERE id = 1");
  }
  // The inner query sorts before group_concat joins, so the position in the list tells which loan
  // is meant.
  std::string loans() { return text("SELECT group_concat(status, ',') FROM (SELECT status FROM employee_loans ORDER BY id)"); }
};

TEST_F(PayrollDelete, DeletingADraftGivesBackWhatItTookAndRemovesEveryRowOfIt) {
  const std::int64_t id = generate("2025-03-01", "2025-03-31")["period"]["id"];
  const std::string p = std::to_string(id);
  // This row and the next are put in by hand so that the zero counts below have something to
  // remove in these two tables.
  sql("INSERT INTO payroll_late_overrides (period_id, session_id, user_id, status, reason) VALUES (" + p +
      ", 1, 2, 'waived', 'bus')");
  sql("INSERT INTO payroll_late_deductions (period_id, entry_id, user_id, work_date, observed_minutes, "
      "chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents) SELECT " + p +
      ", MIN(id), 2, '2025-03-03', 1, 1, 1, 1, 0, 0 FROM payroll_entries");
  deleted(id);
  // March took 3000 of the 5000 and raised the instalment from 4000 to 10000; the delete undoes
  // both steps and clears both links.
  EXPECT_EQ(deduction(), "pending 5000 none");
  EXPECT_EQ(instalment(), "4000 none");
  EXPECT_EQ(loans(), "active,closed");
  // The counts have no WHERE clause, which works because March is the one period in the database.
  for (const char* table : {"payroll_periods", "payroll_entries", "payroll_lines", "payroll_late_deductions",
                            "payroll_adjustments", "payroll_late_overrides"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // The same range can be generated again and takes the same amounts.
  generate("2025-03-01", "2025-03-31");
  // The first 12 characters are exactly "pending 2000", so the link is left out of this check.
  EXPECT_EQ(deduction().substr(0, 12), "pending 2000");
}

TEST_F(PayrollDelete, ACancelledDeductionStaysCancelledWithItsAmountBack) {
  const std::int64_t id = generate("2025-03-01", "2025-03-31")["period"]["id"];
  // March has already taken 3000 by now, so the cancelled row holds 2000; the delete must add the
  // 3000 back without making the row pending again.
  sql("UPDATE employee_deductions SET status = 'cancelled' WHERE id = 1");
  deleted(id);
  EXPECT_EQ(deduction(), "cancelled 5000 none");
  // The next run does not take what was cancelled.
  json again = generate("2025-03-01", "2025-03-31");
  EXPECT_EQ(line_of(*entry_of(again, 2), "deduction:penalty"), nullptr);
  EXPECT_EQ(deduction(), "cancelled 5000 none");
}

TEST_F(PayrollDelete, WhatOtherPeriodsTookStaysTaken) {
  // The limit of 1 spreads the instalment over two periods: March may take 3100, which is 1
  // percent of 310000, and not the 6000 still open.
  sql("INSERT INTO app_settings (id, max_loan_net_pct) VALUES (1, 1)");
  // Gives employee 2 pay in April; without it April could not take the 2000 that March leaves of
  // the deduction.
  session(2, "2025-04-07", 20);
  for (const bool delete_april : {true, false}) {
    SCOPED_TRACE(delete_april ? "delete April" : "delete March");
    // Puts the ledgers back to their starting amounts for the second pass. The old periods must go
    // as well, since generating an existing range is refused.
    sql("DELETE FROM payroll_adjustments");
    sql("DELETE FROM payroll_entries");
    sql("DELETE FROM payroll_periods");
    sql("UPDATE employee_deductions SET status = 'pending', amount_cents = 5000, applied_period_id = NULL");
    sql("UPDATE loan_installments SET recovered_cents = 4000, recovered_period_id = NULL WHERE id = 1");
    sql("UPDATE employee_loans SET status = 'active'");
    const std::int64_t march = generate("2025-03-01", "2025-03-31")["period"]["id"];
    EXPECT_EQ(instalment(), "7100 " + std::to_string(march));
    const std::int64_t april = generate("2025-04-01", "2025-04-30")["period"]["id"];
    EXPECT_EQ(text("SELECT status || ' ' || applied_period_id FROM employee_deductions WHERE id = 1"),
              "applied " + std::to_string(april));
    // April takes the last 2900 (7100 + 2900 = 10000), and the link moves on to the latest period
    // that took something.
    EXPECT_EQ(instalment(), "10000 " + std::to_string(april));
    EXPECT_EQ(loans(), "closed,closed");

    deleted(delete_april ? april : march);
    if (delete_april) {
      // March keeps its 3000, so 2000 is open again, and the instalment's link falls back from
      // April to March.
      EXPECT_EQ(deduction(), "pending 2000 none");
      EXPECT_EQ(instalment(), "7100 " + std::to_string(march));
    } else {
      // April keeps its 2000 of the deduction and 2900 of the instalment: 5000 - 2000 = 3000 and
      // 4000 + 2900 = 6900. The link stays on April.
      EXPECT_EQ(deduction(), "pending 3000 none");
      EXPECT_EQ(instalment(), "6900 " + std::to_string(april));
    }
    EXPECT_EQ(loans(), "active,closed");
  }
}

TEST_F(PayrollDelete, FinalizedAndUnknownPeriodsAreRefusedWithNothingChanged) {
  const std::int64_t id = generate("2025-03-01", "2025-03-31")["period"]["id"];
  ASSERT_TRUE(program.call("payroll_finalize", json{{"periodId", id}}).contains("ok"));
  const std::string before = dump();
  // Both targets get the same message. The literal is typed as int64_t because a braced list in a
  // range-for must hold a single type.
  for (std::int64_t target : {id, std::int64_t{999}}) {
    EXPECT_EQ(error_of(delete_reply(target)),
              "Payroll period not found or already finalized (only drafts can be deleted)");
    EXPECT_EQ(dump(), before);
  }
}

}  // namespace
}  // namespace mt::testing
