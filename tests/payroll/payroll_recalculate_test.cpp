// payroll_recalculate through the running program: a draft recomputed over
// its stored dates, selection and adjustments, with what generation took
// from the ledgers replayed and nothing more taken; the refusals that keep
// the old entries; and a finalization sent at the same time.
#include <gtest/gtest.h>

#include <algorithm>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

// Sends payroll_recalculate to the running program and checks both its answer and what it leaves
// in the database. The constructor generates a March draft before each test, so march holds the
// reply of that first generation and id the period it created. The tests then change stored rows,
// send the call and compare the outcome with what stood before: a successful recomputation, a
// stored selection, refusals, and a race with finalization.
class PayrollRecalculate : public PayrollPeriods {
 protected:
  PayrollRecalculate() {
    three_employees();
    march = generate("2025-03-01", "2025-03-31");
    id = march["period"]["id"];
  }

  json recalculate_reply(std::int64_t period_id) {
    return program.call("payroll_recalculate", json{{"periodId", period_id}});
  }

  // Flattens three ledger tables into one string, so one comparison shows whether a call changed
  // them. IFNULL matters: a NULL operand makes the whole SQL concatenation NULL and group_concat
  // skips it, so a row not tied to a period would vanish from the snapshot.
  std::string ledgers() {
    return text("SELECT group_concat(id || ':' || status || ':' || amount_cents || ':' || IFNULL(applied_period_id, '-'), ',') "
                "FROM employee_deductions") +
           "|" + text("SELECT group_concat(id || ':' || recovered_cents || ':' || IFNULL(recovered_period_id, '-'), ',') "
                      "FROM loan_installments") +
           "|" + text("SELECT group_concat(id || ':' || status, ',') FROM employee_loans");
  }

  json march;
  std::int64_t id = 0;
};

TEST_F(PayrollRecalculate, ARaiseIsPricedWhileTheLedgersStayAsGenerationLeftThem) {
  history(1, "salary", 0, 320000, "2025-03-16");
  // Switched after March was generated; the reply must still say EGP, the currency the period was
  // stored with.
  sql("INSERT INTO payroll_settings (id, currency) VALUES (1, 'USD') ON CONFLICT(id) DO UPDATE SET currency = 'USD'");
  const std::string ledgers_before = ledgers();
  std::vector<std::int64_t> old_ids;
  for (const json& entry : march["entries"]) old_ids.push_back(entry["id"]);

  json reply = recalculate_reply(id);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& detail = reply["ok"];
  const json* a = entry_of(detail, 1);
  ASSERT_NE(a, nullptr);
  // Fits a split by calendar day: 16 of 31 days at 320000 give 165161, leaving 150000 for the 15
  // days before the raise. Net is 315161 - 6000 = 309161.
  EXPECT_EQ((*a)["gross_cents"], 315161);
  EXPECT_EQ((*a)["deductions_cents"], 6000);
  EXPECT_EQ((*a)["net_cents"], 309161);
  ASSERT_NE(line_of(*a, "loan:1/1"), nullptr);
  EXPECT_EQ((*line_of(*a, "loan:1/1"))["amount_cents"], 6000);
  const json* b = entry_of(detail, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((*line_of(*b, "deduction:penalty"))["amount_cents"], 3000);
  EXPECT_EQ((*b)["net_cents"], 0);
  EXPECT_EQ(ledgers(), ledgers_before);
  EXPECT_EQ(detail["period"]["currency"], "EGP");
  EXPECT_EQ(detail["period"]["name"], "");
  EXPECT_TRUE(detail["period"]["user_ids"].is_null());
  EXPECT_EQ(detail["adjustments"], march["adjustments"]);
  // New ids, together with the total of 2 below, mean the old entries were replaced, not updated
  // in place or left beside the new ones.
  for (const json& entry : detail["entries"]) {
    EXPECT_EQ(std::count(old_ids.begin(), old_ids.end(), entry["id"].get<std::int64_t>()), 0);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries"), 2);
}

TEST_F(PayrollRecalculate, TheStoredSelectionIsKeptAndAnUnreadableOneCoversEveryone) {
  json april = generate("2025-04-01", "2025-04-30", json::array(), json::array({2}));
  const std::int64_t april_id = april["period"]["id"];
  // Added after April was generated: a recalculation that ignored the stored [2] would return more
  // than one entry.
  employee(4, "Employee D", "hourly", 1000, 0);
  json reply = recalculate_reply(april_id);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["entries"].size(), 1u);
  EXPECT_EQ(reply["ok"]["period"]["user_ids"], json::array({2}));

  sql("UPDATE payroll_periods SET user_ids = 'oops' WHERE id = " + std::to_string(april_id));
  reply = recalculate_reply(april_id);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["entries"].size(), 3u);
}

TEST_F(PayrollRecalculate, RefusalsKeepTheOldEntries) {
  struct Case {
    std::string setup;
    std::int64_t period;
    std::string error;
  };
  const std::string p = std::to_string(id);
  const std::int64_t april = generate("2025-04-01", "2025-04-30", json::array(), json::array({2}))["period"]["id"];
  // The payment case hangs on the lowest entry id, which is one of March's because the fixture
  // generated March before April.
  const std::vector<Case> cases = {
      {"INSERT INTO payroll_adjustments (period_id, user_id, label, kind, calc_mode, amount_cents) VALUES (" + p +
           ", 9, 'Bonus', 'earning', 'fixed', 500)",
       id, "Cannot recalculate payroll:\nAdjustment 'Bonus': user not included in this run"},
      {"INSERT INTO payments (entry_id, amount_cents, method, paid_at) SELECT MIN(id), 100, 'cash', '2025-04-01' "
       "FROM payroll_entries",
       id, "Cannot recalculate a period with recorded payments; reverse the payments first"},
      {"UPDATE payroll_periods SET status = 'finalized'", id,
       "Only draft periods can be recalculated (period is finalized)"},
      {"", 999, "Payroll period not found"},
      // A draft without ledger lines whose stored selection names only an
      // employee who is gone.
      {"UPDATE payroll_periods SET user_ids = '[999]' WHERE id = " + std::to_string(april), april,
       "Cannot recalculate payroll: no eligible employees with configured rates found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The cases share one database, so each first undoes the earlier ones. The reset of the
    // periods has no WHERE and clears April's selection too.
    sql("DELETE FROM payments");
    sql("DELETE FROM payroll_adjustments WHERE user_id = 9");
    sql("UPDATE payroll_periods SET status = 'draft', user_ids = NULL");
    if (!c.setup.empty()) sql(c.setup);
    // Taken after the setup, so the comparison shows only what the refused call wrote.
    const std::string before = dump();
    EXPECT_EQ(error_of(recalculate_reply(c.period)), c.error);
    EXPECT_EQ(dump(), before);
  }
}

TEST_F(PayrollRecalculate, FinalizeAndRecalculateSentAtOnceEndAsOneOrderWould) {
  for (int round = 0; round < 3; ++round) {
    sql("UPDATE payroll_periods SET status = 'draft', finalized_at = NULL");
    const std::string calls[] = {"payroll_finalize", "payroll_recalculate"};
    for (int i = 0; i < 2; ++i) {
      json request{{"cmd", calls[i]}, {"args", {{"periodId", id}}}, {"id", i}};
      // Both requests go out before a reply is read, so either may be handled first.
      program.send(request.dump());
    }
    json replies[2];
    for (int n = 0; n < 2; ++n) {
      json reply = program.next();
      ASSERT_TRUE(reply.contains("id")) << reply.dump();
      // Filed by the id sent with the request, 0 for finalize and 1 for recalculate, as replies
      // may arrive in either order.
      replies[reply["id"].get<int>()] = reply;
    }
    // Finalize must succeed in both orders, since a recalculated period is still a draft.
    ASSERT_TRUE(replies[0].contains("ok")) << replies[0].dump();
    if (replies[1].contains("err")) {
      // Finalized first: the recalculation refused and changed nothing.
      EXPECT_EQ(replies[1]["err"], "Only draft periods can be recalculated (period is finalized)");
    } else {
      // Recalculated first: its detail was still a draft.
      EXPECT_EQ(replies[1]["ok"]["period"]["status"], "draft");
    }
    EXPECT_EQ(text("SELECT status FROM payroll_periods WHERE id = " + std::to_string(id)), "finalized");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries WHERE period_id = " + std::to_string(id)), 2);
  }
}

}  // namespace
}  // namespace mt::testing
