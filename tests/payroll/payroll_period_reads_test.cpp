// Saved periods read back through the running program: the list with its
// sums (saturating past int64), the detail's order and payment states,
// finalization, and the waiver list; periods, entries and payments written
// by SQL.
#include <gtest/gtest.h>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// Periods, entries and payments are written by SQL with ids the test chooses, then read back
// through the program's commands and compared field by field. Rows go in parent first, period
// before entry before payment, because each names its parent by id. Ids, dates and insertion order
// are made to disagree, so a reply sorted by the wrong column fails. The finalization test instead
// builds its period with three_employees and generate, and uses dump() to show that a refused call
// changed no row.
class PayrollPeriodReads : public PayrollPeriods {
 protected:
  // The one date serves as both start and end. user_ids is spliced in as raw SQL, so a caller
  // passes NULL or a text with its own single quotes, such as "'[4,2]'".
  void period(std::int64_t id, const std::string& start, const std::string& user_ids = "NULL") {
    sql("INSERT INTO payroll_periods (id, start_date, end_date, generated_at, user_ids) VALUES (" + std::to_string(id) +
        ", '" + start + "', '" + start + "', '2025-01-01 00:00:00', " + user_ids + ")");
  }
  // net is spliced in as an unquoted number and is used for gross as well, so both sums can be
  // driven to the int64 limit together.
  void entry(std::int64_t id, std::int64_t period_id, const std::string& name, const std::string& net) {
    sql("INSERT INTO payroll_entries (id, period_id, user_id, user_name, gross_cents, net_cents) VALUES (" +
        std::to_string(id) + ", " + std::to_string(period_id) + ", " + std::to_string(id) + ", '" + name + "', " + net +
        ", " + net + ")");
  }
  // The id is given explicitly so that a test can set id order against date order.
  void payment(std::int64_t id, std::int64_t entry_id, std::int64_t amount, const std::string& paid_at) {
    sql("INSERT INTO payments (id, entry_id, amount_cents, method, paid_at) VALUES (" + std::to_string(id) + ", " +
        std::to_string(entry_id) + ", " + std::to_string(amount) + ", 'cash', '" + paid_at + "')");
  }
  json ok_of(const json& reply) {
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }
};

TEST_F(PayrollPeriodReads, TheListIsNewestFirstWithItsSumsAndSelections) {
  period(1, "2025-01-01", "'[4,2]'");
  // This selection is not valid JSON. The list must still answer and show it as null, like a
  // period that has none.
  period(2, "2025-03-01", "'oops'");
  period(3, "2025-02-01");
  entry(10, 2, "A", "7000");
  entry(11, 2, "B", "8000");
  payment(1, 10, 3000, "2025-03-05");
  payment(2, 11, 2000, "2025-03-06");
  // Two saturated entries: a plain SUM would fail the whole list.
  entry(12, 1, "C", "9223372036854775807");
  entry(13, 1, "D", "9223372036854775807");

  json list = ok_of(program.call("payroll_list_periods", json::object()));
  ASSERT_EQ(list.size(), 3u);
  // The start dates are March, February and January for ids 2, 3 and 1, so neither ascending nor
  // descending id order would pass.
  EXPECT_EQ(list[0]["id"], 2);
  EXPECT_EQ(list[1]["id"], 3);
  EXPECT_EQ(list[2]["id"], 1);
  EXPECT_TRUE(list[0]["user_ids"].is_null());
  EXPECT_EQ(list[0]["employees"], 2);
  // The nets are 7000 + 8000 = 15000 and the payments 3000 + 2000 = 5000.
  EXPECT_EQ(list[0]["net_cents"], 15000);
  EXPECT_EQ(list[0]["paid_cents"], 5000);
  EXPECT_EQ(list[1]["employees"], 0);
  // Period 3 has no entries, and its sums must come out as 0, not null.
  for (const char* sum : {"gross_cents", "deductions_cents", "net_cents", "paid_cents"}) EXPECT_EQ(list[1][sum], 0);
  EXPECT_EQ(list[2]["user_ids"], json::array({4, 2}));
  // Twice the int64 maximum is held at the maximum instead of overflowing, and the detail below
  // must agree with the list.
  EXPECT_EQ(list[2]["net_cents"], INT64_MAX);
  EXPECT_EQ(list[2]["gross_cents"], INT64_MAX);
  EXPECT_EQ(ok_of(program.call("payroll_get_period", json{{"periodId", 1}}))["period"]["net_cents"], INT64_MAX);
}

TEST_F(PayrollPeriodReads, TheDetailOrdersLinesPaymentsAndLatenessRowsAndGivesEachEntryItsPaymentState) {
  period(1, "2025-03-01");
  struct Case {
    std::string name;
    std::string net;
    std::vector<std::int64_t> payments;
    std::int64_t paid;
    std::string status;
  };
  // An entry is paid once its payments reach its net, so a net of 0 or -5 is paid with no payment,
  // and 12000 against 10000 is paid too. Below the net it is partial if something was paid and
  // unpaid if nothing was.
  const std::vector<Case> cases = {
      {"E1", "0", {}, 0, "paid"},          {"E2", "10000", {4000}, 4000, "partial"},
      {"E3", "10000", {4000, 6000}, 10000, "paid"}, {"E4", "10000", {12000}, 12000, "paid"},
      {"E5", "-5", {}, 0, "paid"},         {"E6", "10000", {}, 0, "unpaid"},
  };
  // The cases use payment ids 1 to 4, which leaves 20 to 22 free for the ordering rows below.
  std::int64_t payment_id = 1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    entry(static_cast<std::int64_t>(i + 1), 1, cases[i].name, cases[i].net);
    for (std::int64_t amount : cases[i].payments) payment(payment_id++, static_cast<std::int64_t>(i + 1), amount, "2025-04-01");
  }
  // Lines inserted out of id order; lateness rows out of date order.
  sql("INSERT INTO payroll_lines (id, entry_id, description, amount_cents) VALUES (5, 1, 'second', 2), (3, 1, 'first', 1)");
  // Sessions 51 and 53 share a date, with 52 dated earlier but inserted between them, so the
  // expected order is 52, 51, 53.
  sql("INSERT INTO payroll_late_deductions (id, period_id, entry_id, user_id, work_date, observed_minutes, "
      "chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, session_id) VALUES "
      "(1, 1, 1, 1, '2025-03-05', 1, 1, 1, 1, 1, 1, 51), (2, 1, 1, 1, '2025-03-02', 1, 1, 1, 1, 1, 1, 52), "
      "(3, 1, 1, 1, '2025-03-05', 1, 1, 1, 1, 1, 1, 53)");
  // Payments 20 and 22 share the older date and 21 is the newest, so the order is 21, then 22
  // before 20 by higher id.
  payment(20, 1, 100, "2025-03-01");
  payment(21, 1, 100, "2025-03-09");
  payment(22, 1, 100, "2025-03-01");

  json detail = ok_of(program.call("payroll_get_period", json{{"periodId", 1}}));
  ASSERT_EQ(detail["entries"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json& e = detail["entries"][i];
    EXPECT_EQ(e["user_name"], cases[i].name);
    // The table gives E1 a paid sum of 0, but the three extra payments of 100 raise it to 300,
    // which is checked after the loop.
    if (i == 0) continue;  // carries the ordering rows below
    EXPECT_EQ(e["paid_cents"], cases[i].paid);
    EXPECT_EQ(e["payment_status"], cases[i].status);
  }
  const json& first = detail["entries"][0];
  EXPECT_EQ(first["lines"][0]["description"], "first");
  EXPECT_EQ(first["lines"][1]["description"], "second");
  std::vector<std::int64_t> payment_ids;
  for (const json& p : first["payments"]) payment_ids.push_back(p["id"]);
  EXPECT_EQ(payment_ids, (std::vector<std::int64_t>{21, 22, 20}));
  EXPECT_EQ(first["paid_cents"], 300);
  EXPECT_EQ(first["payment_status"], "paid");  // net 0
  std::vector<std::int64_t> sessions;
  for (const json& row : first["late_deductions"]) sessions.push_back(row["session_id"]);
  EXPECT_EQ(sessions, (std::vector<std::int64_t>{52, 51, 53}));
  EXPECT_FALSE(first["late_deductions"][0].contains("entry_id"));
  // The period's sum covers the payments of all its entries and counts E4's overpayment in full,
  // which makes 26300.
  EXPECT_EQ(detail["period"]["paid_cents"], 4000 + 10000 + 12000 + 300);

  EXPECT_EQ(error_of(program.call("payroll_get_period", json{{"periodId", 999}})), "Payroll period not found");
}

TEST_F(PayrollPeriodReads, FinalizingIsForGoodAndASecondFinalizeChangesNothing) {
  three_employees();
  const std::int64_t id = generate("2025-03-01", "2025-03-31")["period"]["id"];
  json period = ok_of(program.call("payroll_finalize", json{{"periodId", id}}));
  EXPECT_EQ(period["status"], "finalized");
  EXPECT_TRUE(period["finalized_at"].is_string());
  EXPECT_FALSE(period.contains("entries"));
  // Employee C is deleted, so the generated period holds two of the three employees.
  EXPECT_EQ(period["employees"], 2);
  const std::string finalized_at = text("SELECT finalized_at FROM payroll_periods WHERE id = " + std::to_string(id));
  // The reply must carry the stored time, not one taken separately for the answer.
  EXPECT_EQ(period["finalized_at"], finalized_at);

  const std::string before = dump();
  // Both elements need the same type for the braced list to compile, hence the explicit int64 for
  // 999. A finalized period and an unknown one get the same message.
  for (std::int64_t target : {id, std::int64_t{999}}) {
    EXPECT_EQ(error_of(program.call("payroll_finalize", json{{"periodId", target}})),
              "Payroll period not found or already finalized");
  }
  EXPECT_EQ(dump(), before);
  // The lock was let go on the refusals: the next writing command runs.
  EXPECT_TRUE(generate_reply("2025-04-01", "2025-04-30").contains("ok"));
}

TEST_F(PayrollPeriodReads, TheWaiverListIsBySession) {
  period(1, "2025-03-01");
  // The sessions are inserted as 30, 10, 20 so that insertion order cannot pass for session order.
  // A restored row is listed along with the waived ones.
  sql("INSERT INTO payroll_late_overrides (period_id, session_id, user_id, status, reason) VALUES "
      "(1, 30, 2, 'waived', 'bus'), (1, 10, 1, 'restored', ''), (1, 20, 1, 'waived', 'doctor')");
  json list = ok_of(program.call("lateness_override_list", json{{"periodId", 1}}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], json::parse(R"({"period_id":1,"session_id":10,"user_id":1,"status":"restored","reason":""})"));
  EXPECT_EQ(list[1]["session_id"], 20);
  EXPECT_EQ(list[2]["reason"], "bus");
  EXPECT_EQ(ok_of(program.call("lateness_override_list", json{{"periodId", 999}})), json::array());
}

}  // namespace
}  // namespace mt::testing
