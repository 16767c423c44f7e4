// Pausing, resuming, deferring, cancelling, writing off and listing loans
// through the running program.
#include <gtest/gtest.h>

#include "loan_program.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;
using Rows = std::vector<std::string>;

// Runs the commands that act on an existing loan and compares the reply, and often the stored
// rows, with what is expected. Loans come from the fixture, mostly as instalments of 10000;
// recoveries and some statuses are then set straight by SQL to put a loan in the state a test
// needs. Commands are answered with the loan's detail under "ok" or a message under "err", except
// that a cancelled loan has no detail left and the list gives an array.
class LoanLifecycle : public LoanProgram {
 protected:
  json call(const std::string& command, const json& args) { return program.call(command, args); }
  json by_id(const std::string& command, std::int64_t id) { return call(command, json{{"id", id}}); }
};

// One message stands for an unknown id, a loan already in the wanted state and a loan whose status
// does not allow the change, so a caller cannot tell these apart.
const char* const kSameState = "Loan not found or already in that state";

TEST_F(LoanLifecycle, PauseAndResumeEachTakeTheLockOnceAndAnswer) {
  const std::int64_t id = loan_of_tens(3);
  // Pausing starts from active and resuming from paused. Repeating either is an error, not a
  // silent success.
  EXPECT_EQ(by_id("loan_pause", id)["ok"]["status"], "paused");
  EXPECT_EQ(by_id("loan_pause", id), error(kSameState));
  EXPECT_EQ(by_id("loan_resume", id)["ok"]["status"], "active");
  EXPECT_EQ(by_id("loan_resume", id), error(kSameState));
  const json paused = by_id("loan_pause", id);
  EXPECT_EQ(paused["ok"]["status"], "paused");
  EXPECT_EQ(paused["ok"]["outstanding_cents"], 30000);
  EXPECT_EQ(status_of(id), "paused");
  // The lock was let go every time: another writer still gets it.
  EXPECT_EQ(by_id("loan_resume", id)["ok"]["status"], "active");

  for (const char* command : {"loan_pause", "loan_resume"}) {
    EXPECT_EQ(by_id(command, 999), error(kSameState)) << command;
  }
  // A written-off loan must not come back to life through either command, and a closed one must
  // not through a pause.
  sql("UPDATE employee_loans SET status = 'written_off' WHERE id = " + std::to_string(id));
  for (const char* command : {"loan_pause", "loan_resume"}) {
    EXPECT_EQ(by_id(command, id), error(kSameState)) << command;
  }
  sql("UPDATE employee_loans SET status = 'closed' WHERE id = " + std::to_string(id));
  EXPECT_EQ(by_id("loan_pause", id), error(kSameState));
  EXPECT_EQ(status_of(id), "closed");
}

TEST_F(LoanLifecycle, DeferringMovesAnInstalmentPastTheLatestDueDate) {
  const std::int64_t id = loan_of_tens(6);
  // The new date is a month after the loan's latest due date as it stands, 2025-06-30, hence 07-30
  // and not 07-31. The second deferral then counts from 07-30 and gives 08-30. Seq and amounts
  // stay as they were, so seq no longer follows due order.
  const json first = call("loan_defer_installment", json{{"installmentId", installment_id(id, 1)}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(first["ok"]["installments"][0]["due_date"], "2025-07-30");
  // The request names just the instalment; the answer is the detail of the loan it belongs to.
  EXPECT_EQ(call("loan_defer_installment", json{{"installmentId", installment_id(id, 2)}})["ok"]["id"], id);
  EXPECT_EQ(schedule(id), (Rows{"1:2025-07-30:10000:0", "2:2025-08-30:10000:0", "3:2025-03-31:10000:0",
                                "4:2025-04-30:10000:0", "5:2025-05-31:10000:0", "6:2025-06-30:10000:0"}));
}

TEST_F(LoanLifecycle, DeferringRefusesWhatCannotMove) {
  const std::int64_t id = loan_of_tens(3);
  const std::int64_t first = installment_id(id, 1);
  sql("UPDATE loan_installments SET recovered_cents = 10000 WHERE id = " + std::to_string(first));
  EXPECT_EQ(call("loan_defer_installment", json{{"installmentId", first}}),
            error("This installment is already fully repaid"));
  EXPECT_EQ(call("loan_defer_installment", json{{"installmentId", 999}}), error("Installment #999 not found"));
  // The second instalment is still open, so the pause is the one reason left to refuse it.
  ASSERT_TRUE(by_id("loan_pause", id).contains("ok"));
  EXPECT_EQ(call("loan_defer_installment", json{{"installmentId", installment_id(id, 2)}}),
            error("Only active loans can defer an installment"));
  EXPECT_EQ(schedule(id), (Rows{"1:2025-01-31:10000:10000", "2:2025-02-28:10000:0", "3:2025-03-31:10000:0"}));

  // A latest due date that is no date (written by hand) leaves nothing to count from.
  ASSERT_TRUE(by_id("loan_resume", id).contains("ok"));
  // Compared as text, 'soon' sorts after dates that start with a digit, so it becomes the latest
  // due date.
  sql("UPDATE loan_installments SET due_date = 'soon' WHERE loan_id = " + std::to_string(id) + " AND seq = 3");
  EXPECT_EQ(call("loan_defer_installment", json{{"installmentId", installment_id(id, 2)}}),
            error("Schedule is empty"));
}

TEST_F(LoanLifecycle, OnlyALoanWithNothingRepaidCanBeCancelled) {
  const std::string started = "Cannot cancel a loan after repayments started — write it off instead";
  const std::int64_t partly = loan_of_tens(2);
  // One recovered cent is enough, even with no row in loan_recoveries.
  sql("UPDATE loan_installments SET recovered_cents = 1 WHERE loan_id = " + std::to_string(partly) + " AND seq = 2");
  EXPECT_EQ(by_id("loan_cancel", partly), error(started));

  // An open balance has no instalments to look at, so here the recovery row is what shows that
  // repayment has started.
  const std::int64_t open = create_ok(json{{"user_id", 6}, {"principal_cents", 5000}}).value("id", std::int64_t{-1});
  sql("INSERT INTO loan_recoveries (loan_id, source, amount_cents) VALUES (" + std::to_string(open) +
      ", 'manual', 100)");
  EXPECT_EQ(by_id("loan_cancel", open), error(started));

  const std::int64_t fresh = loan_of_tens(4);
  sql("UPDATE employee_loans SET status = 'written_off' WHERE id = " + std::to_string(fresh));  // status not looked at
  // Cancelling deletes the loan together with its instalments, which is why the answer is null and
  // a second cancel finds no loan.
  EXPECT_EQ(by_id("loan_cancel", fresh), json({{"ok", nullptr}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM employee_loans WHERE id = " + std::to_string(fresh)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_installments WHERE loan_id = " + std::to_string(fresh)), 0);
  EXPECT_EQ(by_id("loan_cancel", fresh), error("Loan #" + std::to_string(fresh) + " not found"));
  // The two loans whose cancelling was refused are still there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM employee_loans"), 2);
}

TEST_F(LoanLifecycle, WritingOffNeedsANoteAndAnOpenLoanAndKeepsTheBalance) {
  const std::int64_t id = loan_of_tens(3);
  // The loan is active at this point, so the blank note alone causes the refusal.
  EXPECT_EQ(call("loan_write_off", json{{"id", id}, {"note", "   "}}),
            error("A written-off loan requires a note explaining why"));
  // A paused loan still counts as open and can be written off.
  ASSERT_TRUE(by_id("loan_pause", id).contains("ok"));
  const json written = call("loan_write_off", json{{"id", id}, {"note", "  left the company  "}});
  ASSERT_TRUE(written.contains("ok")) << written.dump();
  EXPECT_EQ(written["ok"]["status"], "written_off");
  EXPECT_EQ(written["ok"]["written_off_note"], "left the company");
  // Writing off changes the status and the note, not the instalments: 3 x 10000 is still shown as
  // outstanding.
  EXPECT_EQ(written["ok"]["outstanding_cents"], 30000);
  EXPECT_EQ(text("SELECT written_off_note FROM employee_loans WHERE id = " + std::to_string(id)), "left the company");

  const std::string closed_or_gone = "Loan not found or already closed/written off";
  EXPECT_EQ(call("loan_write_off", json{{"id", id}, {"note", "again"}}), error(closed_or_gone));
  const std::int64_t closed = loan_of_tens(1);
  sql("UPDATE employee_loans SET status = 'closed' WHERE id = " + std::to_string(closed));
  EXPECT_EQ(call("loan_write_off", json{{"id", closed}, {"note", "why"}}), error(closed_or_gone));
  EXPECT_EQ(status_of(closed), "closed");
}

TEST_F(LoanLifecycle, TheListIsNewestFirstAndRefusesUnknownStatuses) {
  const std::int64_t a = loan_of_tens(1);
  const std::int64_t b = create_ok(json{{"user_id", 6}, {"principal_cents", 700}}).value("id", std::int64_t{-1});
  const std::int64_t c = loan_of_tens(2);
  // Pausing the middle loan gives the status filter exactly one match among three.
  ASSERT_TRUE(by_id("loan_pause", b).contains("ok"));

  const json all = call("loan_list", json{{"status", nullptr}});
  ASSERT_TRUE(all.contains("ok")) << all.dump();
  ASSERT_EQ(all["ok"].size(), 3u);
  EXPECT_EQ(all["ok"][0]["id"], c);
  EXPECT_EQ(all["ok"][1]["id"], b);
  EXPECT_EQ(all["ok"][2]["id"], a);
  EXPECT_EQ(all["ok"][1]["outstanding_cents"], 700);
  EXPECT_EQ(all["ok"][0]["installments"].size(), 2u);

  const json paused = call("loan_list", json{{"status", "paused"}});
  ASSERT_EQ(paused["ok"].size(), 1u);
  EXPECT_EQ(paused["ok"][0]["id"], b);
  // The status must match to the letter. An empty string is an unknown status, not a request for
  // all loans; null is.
  EXPECT_EQ(call("loan_list", json{{"status", "Active"}}), error("Unknown loan status 'Active'"));
  EXPECT_EQ(call("loan_list", json{{"status", ""}}), error("Unknown loan status ''"));
}

}  // namespace
}  // namespace mt::payroll
