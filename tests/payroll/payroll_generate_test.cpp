// payroll_generate through the running program: the draft period with its
// entries, the ledger bookings (deduction taken in part, instalment settled,
// settled loans closed), the refusals that leave the database as it was, the
// stored selection, and two generations of one range sent at once.
#include <gtest/gtest.h>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// Each test starts with the ledgers untouched: a deduction of 5000 for employee 2 and an
// instalment with 4000 of 10000 recovered. The amounts expected below follow from these.
class PayrollGenerate : public PayrollPeriods {
 protected:
  PayrollGenerate() { three_employees(); }
};

TEST_F(PayrollGenerate, ASavedMarchBooksWhatItTakesFromTheLedgersAndClosesSettledLoans) {
  json detail = generate("2025-03-01", "2025-03-31");
  const json& period = detail["period"];
  EXPECT_EQ(period["status"], "draft");
  EXPECT_EQ(period["name"], "");
  EXPECT_EQ(period["notes"], "");
  EXPECT_TRUE(period["user_ids"].is_null());
  EXPECT_EQ(period["currency"], "EGP");
  EXPECT_FALSE(period["generated_at"].get<std::string>().empty());
  EXPECT_EQ(period["employees"], 2);
  // The period's totals are the sums over its two entries: 310000 + 3000 gross, 6000 + 3000
  // deducted, 304000 + 0 net.
  EXPECT_EQ(period["gross_cents"], 313000);
  EXPECT_EQ(period["deductions_cents"], 9000);
  EXPECT_EQ(period["net_cents"], 304000);
  EXPECT_EQ(period["paid_cents"], 0);
  const std::int64_t id = period["id"];
  // Looks at the stored row as well as the reply: an absent name and absent notes are kept as
  // empty text, while an absent selection is kept as NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods WHERE id = " + std::to_string(id) +
                  " AND name = '' AND notes = '' AND user_ids IS NULL AND status = 'draft'"),
            1);

  ASSERT_EQ(detail["entries"].size(), 2u);
  const json& a = detail["entries"][0];
  EXPECT_EQ(a["user_name"], "Employee A");
  EXPECT_EQ(a["gross_cents"], 310000);
  EXPECT_EQ(a["deductions_cents"], 6000);
  EXPECT_EQ(a["net_cents"], 304000);
  EXPECT_EQ(a["period_id"], id);
  // line_of gives a null pointer when no line has the label, so this must be an ASSERT before the
  // pointer is followed.
  ASSERT_NE(line_of(a, "loan:1/1"), nullptr);
  EXPECT_EQ((*line_of(a, "loan:1/1"))["amount_cents"], 6000);
  const json& b = detail["entries"][1];
  EXPECT_EQ(b["gross_cents"], 3000);
  // Of the 5000 pending only 3000 is taken, as much as the employee earned, so net pay stops at 0
  // and does not go negative.
  EXPECT_EQ(b["deductions_cents"], 3000);
  EXPECT_EQ(b["net_cents"], 0);
  ASSERT_NE(line_of(b, "deduction:penalty"), nullptr);
  EXPECT_EQ((*line_of(b, "deduction:penalty"))["amount_cents"], 3000);
  // With a net of 0 nothing is owed, so the entry counts as paid without a payment.
  EXPECT_EQ(b["payment_status"], "paid");
  // Each take from a ledger also appears as a fixed adjustment of the period. The ids 1 and 2 hold
  // because this is the first generation in a new database.
  EXPECT_EQ(detail["adjustments"],
            json::parse(R"([{"id":1,"period_id":)" + std::to_string(id) +
                        R"(,"user_id":1,"label":"loan:1/1","kind":"deduction","calc_mode":"fixed","amount_cents":6000,"rate_bp":0},)"
                        R"({"id":2,"period_id":)" + std::to_string(id) +
                        R"(,"user_id":2,"label":"deduction:penalty","kind":"deduction","calc_mode":"fixed","amount_cents":3000,"rate_bp":0}])"))
      << detail["adjustments"].dump();

  // Stored rows: the entries' lines, the two link rows, the ledgers.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries WHERE period_id = " + std::to_string(id)), 2);
  // The stored adjustment names the ledger row it came from, a link that the reply above does not
  // show.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_adjustments WHERE loan_installment_id = 1 AND amount_cents = 6000"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_adjustments WHERE deduction_id = 1 AND amount_cents = 3000"), 1);
  // 5000 - 3000 = 2000 is still open, so the deduction stays pending and gets no applied period,
  // and the original amount is kept.
  EXPECT_EQ(text("SELECT status || ' ' || amount_cents || ' ' || original_amount_cents || ' ' || "
                 "IFNULL(applied_period_id, 'none') FROM employee_deductions WHERE id = 1"),
            "pending 2000 5000 none");
  // The 4000 recovered earlier plus the 6000 taken now settle the instalment in full.
  EXPECT_EQ(text("SELECT recovered_cents || ' ' || recovered_period_id FROM loan_installments WHERE id = 1"),
            "10000 " + std::to_string(id));
  EXPECT_EQ(text("SELECT group_concat(status, ',') FROM (SELECT status FROM employee_loans ORDER BY id)"),
            "closed,closed");
  // The second instalment was not booked by this run, so it carries no link to the period.
  EXPECT_EQ(count("SELECT recovered_period_id IS NULL FROM loan_installments WHERE id = 2"), 1);
}

TEST_F(PayrollGenerate, RefusalsLeaveTheDatabaseAsItWas) {
  generate("2025-03-01", "2025-03-31");
  // Taken after the first generation, so each refused call is compared with a database that
  // already holds bookings.
  const std::string before = dump();
  struct Case {
    std::string start;
    json adjustments;
    json user_ids;
    std::string error;
  };
  // The later cases start on another day because 2025-03-01 would meet the refusal for an existing
  // range first. A null selection means no restriction, whereas an empty array selects nobody and
  // leaves no eligible employees.
  const std::vector<Case> cases = {
      {"2025-03-01", json::array(), nullptr, "A payroll period for 2025-03-01 – 2025-03-31 already exists"},
      {"2025-03-02", json::array(), json::array(),
       "Cannot generate payroll for 2025-03-02 – 2025-03-31: no eligible employees with configured rates found"},
      {"2025-03-02", json::array({adjustment(9, "Bonus", "earning", "fixed", 500, 0)}), nullptr,
       "Cannot generate payroll for 2025-03-02 – 2025-03-31:\nAdjustment 'Bonus': user not included in this run"},
      {"2025-03-32", json::array(), nullptr, "Invalid start date: \"2025-03-32\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of(generate_reply(c.start, "2025-03-31", c.adjustments, c.user_ids)), c.error);
    // Checked after each case, so a partial write is pinned to the call that made it.
    EXPECT_EQ(dump(), before);
  }
}

TEST_F(PayrollGenerate, TheSelectionIsStoredAsReceivedAndATakeOfNothingWritesNoLinkRow) {
  // March has to run first: it settles the instalment and uses up employee 2's March pay, which
  // leaves April nothing to take.
  generate("2025-03-01", "2025-03-31");
  json detail = generate("2025-04-01", "2025-04-30", json::array(), json::array({2, 1, 2}));
  const std::int64_t id = detail["period"]["id"];
  // Order and the repeated 2 are stored as sent, yet the run makes one entry per employee, so
  // three ids give two entries.
  EXPECT_EQ(detail["period"]["user_ids"], json::array({2, 1, 2}));
  EXPECT_EQ(text("SELECT user_ids FROM payroll_periods WHERE id = " + std::to_string(id)), "[2,1,2]");
  EXPECT_EQ(detail["entries"].size(), 2u);
  // Employee B earns nothing in April: the 2000 left stays pending, unlinked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_adjustments WHERE period_id = " + std::to_string(id)), 0);
  EXPECT_EQ(text("SELECT status || ' ' || amount_cents FROM employee_deductions WHERE id = 1"), "pending 2000");
}

TEST_F(PayrollGenerate, NameNotesAndRunAdjustmentsAreStoredAsGiven) {
  // A percentage adjustment carries its value in rate_bp with amount_cents at 0; a fixed one does
  // the reverse.
  json reply = generate_reply("2025-03-01", "2025-03-31",
                              json::array({adjustment(1, "Bonus", "earning", "percentage", 0, 1000),
                                           adjustment(2, "Tools", "deduction", "fixed", 100, 0)}),
                              nullptr, "March", "first run");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& detail = reply["ok"];
  EXPECT_EQ(detail["period"]["name"], "March");
  EXPECT_EQ(detail["period"]["notes"], "first run");
  // Two adjustments were given and two come from the ledgers, and the given ones are listed first
  // in the order sent.
  ASSERT_EQ(detail["adjustments"].size(), 4u);
  EXPECT_EQ(detail["adjustments"][0]["label"], "Bonus");
  EXPECT_EQ(detail["adjustments"][0]["rate_bp"], 1000);
  EXPECT_EQ(detail["adjustments"][1]["label"], "Tools");
  // Rows given with the run are the ones without a link to a deduction or an instalment, so the
  // two ledger bookings fall outside this count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_adjustments WHERE deduction_id IS NULL AND loan_installment_id IS NULL"),
            2);
}

TEST_F(PayrollGenerate, TwoGenerationsOfOneRangeSentAtOnceLeaveOnePeriod) {
  const json args{{"startDate", "2025-03-01"}, {"endDate", "2025-03-31"}, {"name", nullptr},
                  {"notes", nullptr},          {"adjustments", json::array()}, {"userIds", nullptr}};
  // Both calls carry the same arguments, so either may win; the checks below count successes and
  // do not expect a certain reply to be the saved one.
  std::vector<json> replies = call_all_at_once("payroll_generate", {args, args});
  const int saved = replies[0].contains("ok") + replies[1].contains("ok");
  EXPECT_EQ(saved, 1) << replies[0].dump() << replies[1].dump();
  for (const json& reply : replies) {
    if (reply.contains("err")) {
      EXPECT_EQ(reply["err"], "A payroll period for 2025-03-01 – 2025-03-31 already exists");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods"), 1);
  // One booking leaves 2000 of the deduction and 10000 recovered. A second take would have moved
  // these amounts even if its period were missing.
  EXPECT_EQ(text("SELECT amount_cents FROM employee_deductions WHERE id = 1"), "2000");
  EXPECT_EQ(text("SELECT recovered_cents FROM loan_installments WHERE id = 1"), "10000");
}

}  // namespace
}  // namespace mt::testing
