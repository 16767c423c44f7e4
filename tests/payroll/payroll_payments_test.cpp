// Payments through the running program on periods and entries written by
// SQL: one payment of a chosen amount, the remaining balance of several
// entries at once, the list and the deletion, and two payments sent at the
// same time against one net pay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// The tests run the payment commands through program.call on rows that SQL has put in the tables,
// then compare the reply with the payments table read back. The constructor stores the three
// periods before a test body starts, so a test chooses a finalized or a draft period by the period
// id it hands to stored_entry. pay and pay_all return the raw reply, holding "ok" or "err", which
// error_of and period_detail unpack. payments() flattens the table into one string, so a refusal
// is shown both by its message and by the absence of a new row.
const std::string kAmountNotPositive = "Payment amount must be greater than zero";
const std::string kFinalizedOnly = "Payments can only be recorded for finalized payroll periods";
const std::string kExceeds = "Payment exceeds the employee's remaining net pay";

class PayrollPayments : public PayrollPeriods {
 protected:
  // March finalized (period 1), April a draft (period 2), May finalized (3).
  PayrollPayments() {
    // Periods 1 and 3 are both finalized so that a batch across them fails for mixing periods, not
    // for its status.
    stored_period(1, "finalized", "2025-03-01", "2025-03-31");
    stored_period(2, "draft", "2025-04-01", "2025-04-30");
    stored_period(3, "finalized", "2025-05-01", "2025-05-31");
  }

  void stored_period(std::int64_t id, const std::string& status, const std::string& start, const std::string& end) {
    sql("INSERT INTO payroll_periods (id, start_date, end_date, status, generated_at) VALUES (" + std::to_string(id) +
        ", '" + start + "', '" + end + "', '" + status + "', '2025-04-01 08:00:00')");
  }

  // The id also serves as user_id and as part of the name. Gross equals net with no deductions,
  // and net may be zero or negative.
  void stored_entry(std::int64_t id, std::int64_t period_id, std::int64_t net) {
    sql("INSERT INTO payroll_entries (id, period_id, user_id, user_name, gross_cents, deductions_cents, net_cents) "
        "VALUES (" + std::to_string(id) + ", " + std::to_string(period_id) + ", " + std::to_string(id) +
        ", 'Employee " + std::to_string(id) + "', " + std::to_string(net) + ", 0, " + std::to_string(net) + ")");
  }

  // This writes past the command's own checks. The id is left to the database, and tests that name
  // payment 1 count on ids following insertion order from 1.
  void stored_payment(std::int64_t entry_id, std::int64_t amount, const std::string& paid_at = "2025-03-31") {
    sql("INSERT INTO payments (entry_id, amount_cents, method, paid_at) VALUES (" + std::to_string(entry_id) + ", " +
        std::to_string(amount) + ", 'cash', '" + paid_at + "')");
  }

  json pay(std::int64_t entry_id, std::int64_t amount, const std::string& method = "bank_transfer",
           const std::string& paid_at = "2025-03-31") {
    return program.call("payroll_record_payment",
                        json{{"input",
                              {{"entry_id", entry_id},
                               {"amount_cents", amount},
                               {"method", method},
                               {"reference", "TR-7"},
                               {"paid_at", paid_at},
                               {"notes", "March pay"}}}});
  }

  // No amount is sent, because the command works out each remainder itself. The default date
  // differs from stored_payment's, so payments() shows which rows the batch added.
  json pay_all(const std::vector<std::int64_t>& entry_ids, const std::string& method = "cash",
               const std::string& paid_at = "2025-04-02") {
    return program.call("payroll_record_bulk_payments",
                        json{{"input",
                              {{"entry_ids", entry_ids},
                               {"method", method},
                               {"reference", "batch"},
                               {"paid_at", paid_at},
                               {"notes", ""}}}});
  }

  json period_detail(std::int64_t period_id) {
    json reply = program.call("payroll_get_period", json{{"periodId", period_id}});
    // ASSERT cannot be used in a function that returns a value, so a failed reply is recorded here
    // and an empty object is returned.
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // entry:amount:method:paid_at of every payment by id.
  std::string payments() {
    // group_concat over no rows gives NULL, which IFNULL turns into the empty string that the
    // refusal tests compare with.
    return text("SELECT IFNULL(group_concat(row, ','), '') FROM (SELECT entry_id || ':' || amount_cents || ':' || "
                "method || ':' || paid_at AS row FROM payments ORDER BY id)");
  }
};

TEST_F(PayrollPayments, RefusedPaymentsNameTheFirstFaultAndStoreNothing) {
  stored_entry(1, 1, 100000);
  stored_entry(2, 2, 50000);
  struct Case {
    std::int64_t entry_id;
    std::int64_t amount;
    std::string method;
    std::string paid_at;
    std::string error;
  };
  // The third row has a bad amount, method and date at once and must report the amount, which
  // fixes that check as the first. The other rows have one fault each: "Cash" differs from "cash"
  // by case, 2025-02-30 is well formed but no real day, and "10:00" lacks its seconds.
  const std::vector<Case> cases = {
      {1, 0, "bank_transfer", "2025-03-31", kAmountNotPositive},
      {1, -5, "bank_transfer", "2025-03-31", kAmountNotPositive},
      {1, 0, "Cash", "2025-02-30", kAmountNotPositive},
      {1, 100, "Cash", "2025-03-31", "Invalid payment method: \"Cash\""},
      {1, 100, "check", "2025-03-31", "Invalid payment method: \"check\""},
      {1, 100, "cash", "2025-02-30", "Invalid paid_at date: \"2025-02-30\""},
      {1, 100, "cash", "2025-03-31 10:00", "Invalid paid_at date: \"2025-03-31 10:00\""},
      {2, 100, "cash", "2025-04-30", kFinalizedOnly},
      {999, 100, "cash", "2025-03-31", "Payroll entry not found"},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(error_of(pay(one.entry_id, one.amount, one.method, one.paid_at)), one.error)
        << one.amount << " " << one.method << " " << one.paid_at;
  }
  EXPECT_EQ(payments(), "");
}

TEST_F(PayrollPayments, TheThreeDateFormsAreStoredAsSent) {
  stored_entry(1, 1, 100000);
  // Three payments of 100 stay far below the net of 100000, so the amount cannot be what refuses
  // one of them.
  for (const std::string paid_at : {"2025-03-31", "2025-03-31 10:00:00", "2025-03-31T10:00:00"}) {
    EXPECT_TRUE(pay(1, 100, "cheque", paid_at).contains("ok")) << paid_at;
  }
  EXPECT_EQ(payments(), "1:100:cheque:2025-03-31,1:100:cheque:2025-03-31 10:00:00,1:100:cheque:2025-03-31T10:00:00");
  EXPECT_EQ(text("SELECT reference || '|' || notes FROM payments WHERE id = 1"), "TR-7|March pay");
}

TEST_F(PayrollPayments, APaymentOfTheRemainderPaysTheEntryAndOneCentMoreIsRefused) {
  stored_entry(1, 1, 100000);
  stored_payment(1, 60000, "2025-03-30");
  // The remainder is 100000 - 60000 = 40000. 40001 is refused first, while that remainder still
  // stands, and then exactly 40000 is accepted, so the limit is inclusive.
  EXPECT_EQ(error_of(pay(1, 40001)), kExceeds);
  EXPECT_EQ(payments(), "1:60000:cash:2025-03-30");

  json reply = pay(1, 40000);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& entry = reply["ok"];
  EXPECT_EQ(entry["id"], 1);
  EXPECT_EQ(entry["paid_cents"], 100000);
  EXPECT_EQ(entry["payment_status"], "paid");
  ASSERT_EQ(entry["payments"].size(), 2u);
  EXPECT_EQ(entry["payments"][0]["amount_cents"], 40000);  // the later paid_at first
  EXPECT_EQ(entry["payments"][1]["amount_cents"], 60000);
  // The reply must equal the entry as the period detail gives it, so a caller can replace its copy
  // without reading again.
  EXPECT_EQ(entry, period_detail(1)["entries"][0]);
}

TEST_F(PayrollPayments, AnEntryWithNothingToPayAcceptsNoPayment) {
  stored_entry(1, 1, 0);
  stored_entry(2, 1, -5);
  // Nets of 0 and -5 leave nothing to pay, so even one cent, which passes the check for a positive
  // amount, exceeds the remainder.
  EXPECT_EQ(error_of(pay(1, 1)), kExceeds);
  EXPECT_EQ(error_of(pay(2, 1)), kExceeds);
  EXPECT_EQ(payments(), "");
}

TEST_F(PayrollPayments, TwoPaymentsSentAtOnceNeverExceedTheNet) {
  // Either 6000 fits into 10000 alone, but both make 12000. If both calls read the remainder
  // before one of them wrote, both would land.
  stored_entry(1, 1, 10000);
  const json input{{"entry_id", 1}, {"amount_cents", 6000}, {"method", "cash"},
                   {"reference", ""},  {"paid_at", "2025-03-31"}, {"notes", ""}};
  auto replies = call_all_at_once("payroll_record_payment", {json{{"input", input}}, json{{"input", input}}});
  ASSERT_EQ(replies.size(), 2u);
  // Which call wins is not fixed, so the successes are counted and the refused reply is picked
  // afterwards.
  const int landed = static_cast<int>(replies[0].contains("ok")) + static_cast<int>(replies[1].contains("ok"));
  EXPECT_EQ(landed, 1) << replies[0].dump() << replies[1].dump();
  const json& refused = replies[0].contains("ok") ? replies[1] : replies[0];
  // The loser must see the 4000 left by the winner and answer with the ordinary refusal, not with
  // a database error.
  EXPECT_EQ(refused.value("err", ""), kExceeds);
  EXPECT_EQ(payments(), "1:6000:cash:2025-03-31");
}

TEST_F(PayrollPayments, BulkPaysEachEntryItsRemainderAndNothingToAnEntryWithNothingLeft) {
  stored_entry(1, 1, 50000);
  stored_entry(2, 1, 50000);
  stored_entry(3, 1, 0);
  stored_payment(2, 20000, "2025-03-30");
  json reply = pay_all({1, 2, 3});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // Entry 1 receives its full 50000 and entry 2 receives 50000 - 20000 = 30000. Entry 3 has a net
  // of 0 and gets no row, yet still counts as paid below.
  EXPECT_EQ(payments(), "2:20000:cash:2025-03-30,1:50000:cash:2025-04-02,2:30000:cash:2025-04-02");
  ASSERT_EQ(reply["ok"]["entries"].size(), 3u);
  for (const json& entry : reply["ok"]["entries"]) EXPECT_EQ(entry["payment_status"], "paid") << entry["id"];
  EXPECT_EQ(reply["ok"], period_detail(1));
  EXPECT_EQ(reply["ok"]["period"]["paid_cents"], 100000);
}

TEST_F(PayrollPayments, ARepeatedIdIsPaidOnce) {
  stored_entry(7, 1, 12345);
  // The duplicate does not fail the batch. Paying it again would add a second item to the string
  // below.
  ASSERT_TRUE(pay_all({7, 7}).contains("ok"));
  EXPECT_EQ(payments(), "7:12345:cash:2025-04-02");
}

TEST_F(PayrollPayments, AFailingEntryAnywhereInTheBatchLeavesNoPayment) {
  stored_entry(1, 1, 50000);
  stored_entry(2, 1, 40000);
  stored_entry(4, 2, 30000);
  stored_entry(5, 3, 20000);
  // The draft entry comes last, after two payable ones, so a command that wrote as it went would
  // leave rows for entries 1 and 2.
  EXPECT_EQ(error_of(pay_all({1, 2, 4})), kFinalizedOnly);
  EXPECT_EQ(error_of(pay_all({1, 5})), "Bulk payments must belong to the same payroll period");
  // The batch error names the missing id, which the single payment's error does not.
  EXPECT_EQ(error_of(pay_all({1, 999})), "Payroll entry 999 not found");
  EXPECT_EQ(error_of(pay_all({})), "No entries selected for payment");
  EXPECT_EQ(error_of(pay_all({1}, "Cash")), "Invalid payment method: \"Cash\"");
  EXPECT_EQ(error_of(pay_all({1}, "cash", "2025-02-30")), "Invalid paid_at date: \"2025-02-30\"");
  // One check after all six refusals is enough, since a row left by one of them would still be
  // here.
  EXPECT_EQ(payments(), "");
}

TEST_F(PayrollPayments, ABatchOfFullyPaidEntriesAnswersTheUnchangedDetail) {
  stored_entry(1, 1, 50000);
  stored_payment(1, 50000);
  // The detail is taken before the call so that the whole object can be compared. A batch with
  // nothing left to pay succeeds and writes no row of zero.
  const json before = period_detail(1);
  json reply = pay_all({1});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"], before);
  EXPECT_EQ(payments(), "1:50000:cash:2025-03-31");
}

TEST_F(PayrollPayments, AMissingInputFieldIsAnArgumentErrorNamingIt) {
  stored_entry(1, 1, 50000);
  // The call is written out because pay_all sends notes every time, and an empty text is accepted
  // where a missing key is not.
  json reply = program.call("payroll_record_bulk_payments",
                            json{{"input", {{"entry_ids", {1}}, {"method", "cash"}, {"reference", ""}, {"paid_at", "2025-04-02"}}}});
  EXPECT_NE(error_of(reply).find("notes"), std::string::npos) << reply.dump();
  EXPECT_EQ(payments(), "");
}

TEST_F(PayrollPayments, TheListIsNewestFirstAndHigherIdFirstOnTheSameDate) {
  stored_entry(1, 1, 100000);
  stored_entry(2, 1, 100000);
  stored_entry(5, 3, 100000);
  stored_payment(1, 100, "2025-03-30");
  stored_payment(2, 200, "2025-03-31");
  stored_payment(1, 300, "2025-03-31");
  // This is payment 4, on an entry of period 3, and must stay out of the list for period 1.
  stored_payment(5, 400, "2025-05-31");
  json reply = program.call("payroll_list_payments", json{{"periodId", 1}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  std::vector<std::int64_t> ids;
  for (const json& payment : reply["ok"]) ids.push_back(payment["id"]);
  // Payments 3 and 2 share 2025-03-31, so the higher id leads, and payment 1 is a day older.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(keys_of(reply["ok"][0]), (std::vector<std::string>{"id", "entry_id", "amount_cents", "method", "reference",
                                                               "paid_at", "notes", "created_at"}));
  // An unknown period gives an empty list here, whereas payroll_get_period answers with an error.
  EXPECT_EQ(program.call("payroll_list_payments", json{{"periodId", 999}}), json({{"ok", json::array()}}));
}

TEST_F(PayrollPayments, AnyPaymentCanBeDeletedOnce) {
  stored_entry(1, 1, 100000);
  stored_payment(1, 100000);
  // Period 1 is finalized, so finalizing does not block a deletion.
  EXPECT_EQ(program.call("payroll_delete_payment", json{{"paymentId", 1}}), json({{"ok", nullptr}}));
  EXPECT_EQ(error_of(program.call("payroll_delete_payment", json{{"paymentId", 1}})), "Payment record not found");
  EXPECT_EQ(payments(), "");
  // The status follows the payments that remain, so the entry goes back from paid to unpaid.
  EXPECT_EQ(period_detail(1)["entries"][0]["payment_status"], "unpaid");
}

}  // namespace
}  // namespace mt::testing
