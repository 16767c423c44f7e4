// Manual loan repayment through the running program: how the money is
// spread, when the loan closes, and what is refused before anything is
// written.
#include <gtest/gtest.h>

#include "loan_program.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;
using Rows = std::vector<std::string>;

// Sends manual repayments through the running program and checks three things that must agree: the
// reply, the recovered amount of the instalments and the rows in loan_recoveries. Money goes to
// open instalments in order of due date, while the payment itself is recorded as a single row; a
// loan with nothing left outstanding is closed. A refused repayment must leave all of this as it
// was. The last two tests bring in a second writer, first by a trigger and then by a simultaneous
// request.
class LoanRepayment : public LoanProgram {
 protected:
  // Returns the whole reply without checking it, so the same helper serves accepted and refused
  // repayments.
  json repay(std::int64_t id, std::int64_t cents, const std::string& note = "") {
    return program.call("loan_repay_manual", json{{"id", id}, {"amountCents", cents}, {"note", note}});
  }

  // Three instalments of 10000: the first recovered 4000, the second in
  // full; 16000 outstanding.
  std::int64_t partly_repaid_loan() {
    const std::int64_t id = loan_of_tens(3);
    // The amounts are set without matching rows in loan_recoveries, so whatever recoveries() shows
    // later comes from the repayment under test.
    sql("UPDATE loan_installments SET recovered_cents = CASE seq WHEN 1 THEN 4000 WHEN 2 THEN 10000 ELSE 0 END "
        "WHERE loan_id = " + std::to_string(id));
    return id;
  }

  // Puts all recoveries of a loan in one string, such as "manual:7000:[cash at the
  // desk]:null:null". The brackets make stray blanks in the note visible, and typeof shows a NULL
  // id as the word null. group_concat gives NULL when there are no rows, which COALESCE turns into
  // an empty string.
  std::string recoveries(std::int64_t id) {
    return text("SELECT COALESCE(group_concat(source || ':' || amount_cents || ':[' || note || ']:' || "
                "typeof(period_id) || ':' || typeof(entry_id), ' '), '') FROM loan_recoveries WHERE loan_id = " +
                std::to_string(id));
  }
};

TEST_F(LoanRepayment, APartRepaymentFillsTheEarliestOpenInstalmentsFirst) {
  const std::int64_t id = partly_repaid_loan();
  // The first instalment takes the 6000 it lacks, the second is full and is passed over, and the
  // third gets the remaining 1000. That leaves 16000 - 7000 = 9000.
  const json reply = repay(id, 7000, "  cash at the desk ");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["outstanding_cents"], 9000);
  EXPECT_EQ(reply["ok"]["status"], "active");
  EXPECT_EQ(schedule(id), (Rows{"1:2025-01-31:10000:10000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:1000"}));
  EXPECT_EQ(recoveries(id), "manual:7000:[cash at the desk]:null:null");
  // Money paid by hand belongs to no payroll period, so even the instalment it fills up keeps a
  // NULL period.
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_installments WHERE recovered_period_id IS NOT NULL"), 0);
}

TEST_F(LoanRepayment, TheWholeBalanceClosesTheLoanAndOneCentMoreIsRefused) {
  const std::int64_t id = partly_repaid_loan();
  // The message gives the balance in whole units: 16000 cents are shown as 160.00.
  EXPECT_EQ(repay(id, 16001), error("Repayment exceeds the outstanding balance (160.00)"));
  EXPECT_EQ(recoveries(id), "");
  // A note of nothing but blanks is accepted and stored as an empty one.
  const json reply = repay(id, 16000, " \t ");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["status"], "closed");
  EXPECT_EQ(reply["ok"]["outstanding_cents"], 0);
  EXPECT_EQ(schedule(id),
            (Rows{"1:2025-01-31:10000:10000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:10000"}));
  EXPECT_EQ(recoveries(id), "manual:16000:[]:null:null");
}

TEST_F(LoanRepayment, DueDateOrderWinsOverSeqAfterADeferral) {
  const std::int64_t id = partly_repaid_loan();
  // The first instalment moves from 01-31 to 04-30, behind the third, so the next 7000 goes to the
  // third in full.
  const json deferred = program.call("loan_defer_installment", json{{"installmentId", installment_id(id, 1)}});
  ASSERT_TRUE(deferred.contains("ok")) << deferred.dump();
  ASSERT_TRUE(repay(id, 7000).contains("ok"));
  EXPECT_EQ(schedule(id), (Rows{"1:2025-04-30:10000:4000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:7000"}));
  ASSERT_TRUE(repay(id, 4000).contains("ok"));  // 3000 closes the third, 1000 goes back to the first
  EXPECT_EQ(schedule(id), (Rows{"1:2025-04-30:10000:5000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:10000"}));
}

TEST_F(LoanRepayment, AnOpenBalanceIsRepaidAgainstItsTotalWithoutInstalments) {
  const json created = create_ok(json{{"user_id", 5}, {"principal_cents", 100000}, {"interest_bp", 500}});
  const std::int64_t id = created.value("id", std::int64_t{-1});
  // The total is 100000 plus 5000 interest. The 30000 recovered here leaves 75000, which must be
  // both the balance listed and the most that can be repaid.
  sql("INSERT INTO loan_recoveries (loan_id, source, amount_cents) VALUES (" + std::to_string(id) +
      ", 'manual', 20000), (" + std::to_string(id) + ", 'manual', 10000)");
  const json list = program.call("loan_list", json{{"status", "active"}});
  EXPECT_EQ(list["ok"][0]["outstanding_cents"], 75000);
  EXPECT_EQ(repay(id, 75001), error("Repayment exceeds the outstanding balance (750.00)"));

  const json reply = repay(id, 75000, "final");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["status"], "closed");
  EXPECT_EQ(reply["ok"]["outstanding_cents"], 0);
  // Two rows from the SQL above and one from the repayment.
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_recoveries WHERE loan_id = " + std::to_string(id)), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_installments"), 0);
}

TEST_F(LoanRepayment, APausedLoanMayBeRepaidAndIsClosedWhenSettled) {
  const std::int64_t id = loan_of_tens(2);
  ASSERT_TRUE(program.call("loan_pause", json{{"id", id}}).contains("ok"));
  // A part payment leaves the pause in place; the 15000 that settles the 20000 closes the loan
  // without a resume in between.
  EXPECT_EQ(repay(id, 5000)["ok"]["status"], "paused");
  EXPECT_EQ(repay(id, 15000)["ok"]["status"], "closed");
  EXPECT_EQ(status_of(id), "closed");
}

TEST_F(LoanRepayment, RefusalsComeBeforeTheTransactionAndWriteNothing) {
  const std::int64_t active = loan_of_tens(2);
  const std::int64_t written_off = loan_of_tens(2);
  const std::int64_t closed = loan_of_tens(2);
  sql("UPDATE employee_loans SET status = 'written_off' WHERE id = " + std::to_string(written_off));
  sql("UPDATE employee_loans SET status = 'closed' WHERE id = " + std::to_string(closed));

  const std::string settled = "This loan is already settled or written off";
  struct Case {
    std::int64_t id, cents;
    std::string error;
  };
  // The written-off loan with 0 cents breaks two rules and must get the status message, which
  // fixes the order of the checks.
  for (const Case& c : std::vector<Case>{{active, 0, "Repayment must be greater than zero"},
                                         {active, -500, "Repayment must be greater than zero"},
                                         {written_off, 0, settled},  // the status is looked at first
                                         {written_off, 100, settled},
                                         {closed, 100, settled},
                                         {999, 100, "Loan #999 not found"}}) {
    EXPECT_EQ(repay(c.id, c.cents), error(c.error)) << c.id << " " << c.cents;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_recoveries"), 0);
  // The sum runs over the instalments of all three loans, so a cent booked on the wrong one would
  // show as well.
  EXPECT_EQ(count("SELECT SUM(recovered_cents) FROM loan_installments"), 0);
}

TEST_F(LoanRepayment, AnInstalmentChangedDuringTheRepaymentUndoesAllOfIt) {
  const std::int64_t id = partly_repaid_loan();
  // Another writer fills the third instalment as soon as the first receives its share.
  sql("CREATE TRIGGER other_writer AFTER UPDATE OF recovered_cents ON loan_installments WHEN NEW.seq = 1 "
      "BEGIN UPDATE loan_installments SET recovered_cents = amount_cents WHERE loan_id = NEW.loan_id AND seq = 3; "
      "END");
  // Of the 7000, 6000 goes to the first instalment and sets off the trigger, so the third has no
  // room left for the 1000 planned for it. The trigger's own update is on seq 3 and does not set
  // it off again.
  EXPECT_EQ(repay(id, 7000), error("Loan balance changed while recording repayment; retry"));
  // The third is back at 0 too: the trigger's write belongs to the same transaction and is undone
  // with the rest.
  EXPECT_EQ(schedule(id), (Rows{"1:2025-01-31:10000:4000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:0"}));
  EXPECT_EQ(recoveries(id), "");
  EXPECT_EQ(status_of(id), "active");
}

TEST_F(LoanRepayment, TwoRepaymentsOfTheWholeBalanceAtOnceCloseTheLoanOnce) {
  const std::int64_t id = partly_repaid_loan();
  const json args = json{{"id", id}, {"amountCents", 16000}, {"note", ""}};
  const std::vector<json> replies = call_all_at_once("loan_repay_manual", {args, args});
  // Either request may come first, so outcomes are counted and not tied to a position. The later
  // one must find the loan closed; a message about the balance would not be counted.
  int closed = 0;
  int settled = 0;
  for (const json& reply : replies) {
    if (reply.contains("ok") && reply["ok"]["status"] == "closed") ++closed;
    if (reply.value("err", std::string()) == "This loan is already settled or written off") ++settled;
  }
  EXPECT_EQ(closed, 1) << replies[0].dump() << "\n" << replies[1].dump();
  EXPECT_EQ(settled, 1);
  // One row, not two: the money was booked once.
  EXPECT_EQ(recoveries(id), "manual:16000:[]:null:null");
  EXPECT_EQ(schedule(id),
            (Rows{"1:2025-01-31:10000:10000", "2:2025-02-28:10000:10000", "3:2025-03-31:10000:10000"}));
}

}  // namespace
}  // namespace mt::payroll
