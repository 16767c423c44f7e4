// Lateness charges, standalone deductions and loan recoveries in
// payroll_preview, through the running program on rows written by SQL.
// Employee A is salaried 310000 (a day of March 2025 is 10000) unless a case
// says otherwise.
#include <gtest/gtest.h>

#include "payroll_preview_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Checks what is taken from an employee's gross pay by writing rows, running a preview and reading
// the JSON that comes back. The fixture's helpers insert the rows, run() returns the computation,
// entry_of() finds an employee in it and line_of() finds a pay line by its label. The deductions
// draw on one amount of net pay, so their order matters: assigned pay items come before lateness,
// standalone deductions and loan instalments, and standalone deductions come before loans. What no
// longer fits is cut or left out and reported among the computation's issues, which is why amounts
// and issues are checked together.
const std::string kDay = "2025-03-03";

// Employee 1 is added in the constructor, before the test body runs. Tests that want rounder sums
// lower the salary to 100000 with an UPDATE.
class NetPayPreview : public PayrollPreview {
 protected:
  NetPayPreview() { employee(1, "Employee A", "salary", 0, 310000); }

  json march() { return run("2025-03-01", "2025-03-31"); }
  // The entry is returned as a copy because entry_of points into the computation, which is gone
  // once this method returns. An employee without an entry gives an empty object.
  json employee_a() {
    const json computation = march();
    const json* entry = entry_of(computation, 1);
    return entry == nullptr ? json::object() : *entry;
  }

  // A session late by `late` minutes with no day evaluation.
  void late_session(std::int64_t uid, const std::string& date, std::int64_t late, std::int64_t unscheduled = 0) {
    sql("INSERT INTO attendance_sessions (user_id, work_date, duration_minutes, late_minutes, is_unscheduled) VALUES "
        "('" + std::to_string(uid) + "', '" + date + "', 480, " + std::to_string(late) + ", " +
        std::to_string(unscheduled) + ")");
  }

  // A fixed deduction item of `amount` for `uid` over the whole run.
  void item_deduction(std::int64_t uid, std::int64_t amount) {
    // The item's id is derived from the uid, so items of different employees do not collide. The
    // assignment starts in January and so already applies when the run begins.
    item(90 + uid, "Uniform " + std::to_string(uid), "deduction", "fixed", amount, 0);
    assign(uid, 90 + uid, "2025-01-01");
  }

  // The current and the original amount are written alike, which makes the deduction one of which
  // nothing has been taken yet.
  void pending(std::int64_t uid, std::int64_t amount, const std::string& reason, const std::string& note = "") {
    sql("INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code, note) VALUES (" +
        std::to_string(uid) + ", " + std::to_string(amount) + ", " + std::to_string(amount) + ", '" + reason + "', '" +
        note + "')");
  }

  // Loan `id` of `uid` with instalments of 30000 due on `dates`.
  void loan(std::int64_t id, std::int64_t uid, const std::vector<std::string>& dates, const std::string& status = "active",
            std::int64_t count = -1) {
    // A negative count stands for as many instalments as there are dates. Zero is passed on as it
    // is, since a loan with no fixed number of instalments is a case of its own. The count is also
    // the second figure in a label such as loan:1/2|car.
    const std::int64_t installments = count < 0 ? static_cast<std::int64_t>(dates.size()) : count;
    sql("INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start, note, status) "
        "VALUES (" + std::to_string(id) + ", " + std::to_string(uid) + ", 60000, " + std::to_string(installments) +
        ", '2025-03-01', 'car', '" + status + "')");
    for (std::size_t i = 0; i < dates.size(); ++i) {
      sql("INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents) VALUES (" + std::to_string(id) + ", " +
          std::to_string(i + 1) + ", '" + dates[i] + "', 30000)");
    }
  }

  // An empty string leaves the table without a row, so that the default cap of 50% applies.
  void loan_cap(const std::string& percent) {
    sql("DELETE FROM app_settings");
    if (!percent.empty()) sql("INSERT INTO app_settings (id, max_loan_net_pct) VALUES (1, " + percent + ")");
  }
};

// The whole object is compared, so a changed wording or an additional key in an issue fails the
// test.
json issue(const std::string& code, std::int64_t uid, const std::string& message) {
  return json{{"code", code}, {"user_id", uid}, {"message", message}};
}

const std::string kLatenessClamped = "Automatic lateness deduction for Employee A was limited by available net pay";

TEST_F(NetPayPreview, WageModeChargesTheStartedBlocksAtTheDaysWage) {
  settings("late_deduction_mode = 'wage', late_deduction_interval_minutes = 15");
  // The second argument is the session id that comes back in the row. 16 minutes late start two
  // blocks of 15, so 30 minutes are billed: 10000 x 30 / 480 = 625.
  evaluated_day(1, 2, kDay, 16, 480);
  const json entry = employee_a();
  ASSERT_EQ(entry["late_deductions"].size(), 1u) << entry.dump();
  const json& row = entry["late_deductions"][0];
  EXPECT_EQ(row["session_id"], 2);
  EXPECT_EQ(row["status"], "applied");
  EXPECT_EQ(row["work_date"], kDay);
  EXPECT_EQ(row["observed_minutes"], 16);
  EXPECT_EQ(row["chargeable_minutes"], 16);
  EXPECT_EQ(row["billed_minutes"], 30);
  EXPECT_EQ(row["units"], 2);
  EXPECT_EQ(row["uncapped_amount_cents"], 625);
  EXPECT_EQ(row["amount_cents"], 625);
  EXPECT_EQ(row["basis"], "2 started 15-minute block(s) \u00d7 wage value");
  EXPECT_TRUE(row["waiver_reason"].is_null());
  // late_deductions has a row for each charged incident, while the entry has a single late_arrival
  // line that sums them.
  const json* line = line_of(entry, "late_arrival");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ((*line)["kind"], "deduction");
  EXPECT_EQ((*line)["amount_cents"], 625);
  EXPECT_EQ((*line)["basis"], "1 incident(s)");
  EXPECT_EQ(entry["gross_cents"], 310000);
  EXPECT_EQ(entry["deductions_cents"], 625);
  EXPECT_EQ(entry["net_cents"], 309375);
}

// A day evaluated with 0 expected minutes: the salaried day still counts as
// 480 minutes (1 minute would charge 300000), the hourly one as 1 minute.
TEST_F(NetPayPreview, ADayExpectingNoMinutesCostsASalariedEmployeeNoMoreThanAnyOtherDay) {
  settings("late_deduction_mode = 'wage', late_deduction_interval_minutes = 15");
  // The last argument, the expected minutes, is 0 here. The result has to equal that of a
  // 480-minute day.
  evaluated_day(1, 2, kDay, 16, 0);
  const json entry = employee_a();
  ASSERT_EQ(entry["late_deductions"].size(), 1u);
  EXPECT_EQ(entry["late_deductions"][0]["amount_cents"], 625);
  EXPECT_EQ(entry["net_cents"], 309375);

  employee(2, "Hourly B", "hourly", 6000, 0);
  evaluated_day(2, 12, kDay, 16, 0);
  // At 6000 an hour one minute is worth 100, which is the whole day's pay here. 1000 basis points
  // of it are 10 for each started block.
  settings("late_deduction_mode = 'percentage', late_deduction_rate_bp = 1000, late_deduction_apply_hourly = 1");
  // The entry is copied within the same statement, while the temporary computation that it points
  // into still exists.
  const json hourly = *entry_of(march(), 2);
  ASSERT_EQ(hourly["late_deductions"].size(), 1u);
  EXPECT_EQ(hourly["late_deductions"][0]["amount_cents"], 20);  // 2 blocks of 10% of one minute's 100
}

TEST_F(NetPayPreview, EachModeWithItsBasis) {
  struct Case {
    std::string settings;
    std::int64_t late;
    std::int64_t units, billed, amount;  // amount 0: no row and no line
    std::string basis;
  };
  // The charge is rounded once for the incident, not for each block: 16 x 10000 / 480 = 333.33
  // gives 333, where 16 blocks rounded to 21 would give 336. An interval of 0 is raised to 1
  // minute and one of 500 is cut to 240, whose single block costs half a day, 5000. Only an
  // enabled value of 1 switches the charge on, so 2 charges nothing.
  const std::vector<Case> cases = {
      {"late_deduction_mode = 'fixed', late_deduction_fixed_cents = 500", 31, 3, 45, 1500,
       "3 started 15-minute block(s) \u00d7 fixed amount"},
      {"late_deduction_mode = 'fixed', late_deduction_fixed_cents = 0", 16, 0, 0, 0, ""},
      {"late_deduction_mode = 'percentage', late_deduction_rate_bp = 1000", 16, 2, 30, 2000,
       "2 started 15-minute block(s) \u00d7 1000 bp of scheduled-day pay"},
      {"late_deduction_mode = 'wage', late_deduction_interval_minutes = 0", 16, 16, 16, 333,
       "16 started 1-minute block(s) \u00d7 wage value"},
      {"late_deduction_mode = 'wage', late_deduction_interval_minutes = 500", 16, 1, 240, 5000,
       "1 started 240-minute block(s) \u00d7 wage value"},
      {"late_deduction_mode = 'wage', late_deduction_enabled = 2", 16, 0, 0, 0, ""},
  };
  evaluated_day(1, 2, kDay, 16, 480);
  for (const auto& c : cases) {
    // Settings last from one round to the next, so the switch and the interval are put back first.
    // A case may name either again, and SQLite then takes the rightmost assignment of a column.
    settings("late_deduction_enabled = 1, late_deduction_interval_minutes = 15, " + c.settings);
    // The one evaluated day is reused in all rounds, with only its lateness changed.
    sql("UPDATE attendance_day_evaluations SET late_minutes = " + std::to_string(c.late));
    const json entry = employee_a();
    if (c.amount == 0) {
      EXPECT_TRUE(entry["late_deductions"].empty()) << c.settings;
      EXPECT_EQ(line_of(entry, "late_arrival"), nullptr) << c.settings;
      EXPECT_EQ(entry["net_cents"], 310000) << c.settings;
      continue;
    }
    ASSERT_EQ(entry["late_deductions"].size(), 1u) << c.settings;
    const json& row = entry["late_deductions"][0];
    EXPECT_EQ(row["units"], c.units) << c.settings;
    EXPECT_EQ(row["billed_minutes"], c.billed) << c.settings;
    EXPECT_EQ(row["amount_cents"], c.amount) << c.settings;
    EXPECT_EQ(row["basis"], c.basis) << c.settings;
    EXPECT_EQ(entry["net_cents"], 310000 - c.amount) << c.settings;
  }
}

TEST_F(NetPayPreview, IncidentsThatAreNotCharged) {
  settings("late_deduction_mode = 'wage', late_deduction_interval_minutes = 15");
  // An hourly employee's lateness, until hourly employees are charged too.
  employee(2, "Hourly B", "hourly", 6000, 0);
  late_session(2, kDay, 16);
  EXPECT_TRUE((*entry_of(march(), 2))["late_deductions"].empty());
  // Only this switch changes. The wage mode and the 15-minute interval set above stay in force.
  settings("late_deduction_apply_hourly = 1");
  const json hourly = *entry_of(march(), 2);
  ASSERT_EQ(hourly["late_deductions"].size(), 1u);
  EXPECT_EQ(hourly["late_deductions"][0]["amount_cents"], 3000);  // 30 of the day's 480 minutes at 48000

  // An unscheduled session's lateness without an evaluation.
  late_session(1, kDay, 16, 1);
  // The last argument of late_session marked the session as unscheduled. Apart from the employee,
  // that is what sets it apart from the session charged above.
  EXPECT_TRUE(employee_a()["late_deductions"].empty());

  // A day whose pay record has no salary: passed over; a later one charged.
  history(1, "salary", 0, 0, "2025-03-01");
  history(1, "salary", 0, 310000, "2025-03-10");
  late_session(1, "2025-03-04", 16);
  late_session(1, "2025-03-12", 16);
  const json entry = employee_a();
  ASSERT_EQ(entry["late_deductions"].size(), 1u) << entry.dump();
  EXPECT_EQ(entry["late_deductions"][0]["work_date"], "2025-03-12");
}

TEST_F(NetPayPreview, LatenessIsCutToTheNetPayStillAvailable) {
  settings("late_deduction_mode = 'fixed', late_deduction_fixed_cents = 500, late_deduction_interval_minutes = 15");
  evaluated_day(1, 2, "2025-03-03", 31, 480);
  evaluated_day(1, 6, "2025-03-04", 31, 480);
  // The item leaves 310000 - 308000 = 2000 for lateness. Each incident is 3 blocks of 500, so the
  // first takes its full 1500 and the second only the remaining 500.
  item_deduction(1, 308000);
  json computation = march();
  json entry = *entry_of(computation, 1);
  ASSERT_EQ(entry["late_deductions"].size(), 2u);
  EXPECT_EQ(entry["late_deductions"][0]["amount_cents"], 1500);
  EXPECT_EQ(entry["late_deductions"][1]["amount_cents"], 500);
  // The row keeps the full charge beside the cut one, so the reduction stays visible.
  EXPECT_EQ(entry["late_deductions"][1]["uncapped_amount_cents"], 1500);
  ASSERT_NE(line_of(entry, "late_arrival"), nullptr);
  EXPECT_EQ((*line_of(entry, "late_arrival"))["amount_cents"], 2000);
  EXPECT_EQ((*line_of(entry, "late_arrival"))["basis"], "2 incident(s)");
  EXPECT_EQ(entry["net_cents"], 0);
  EXPECT_EQ(computation["issues"], json::array({issue("deduction_clamped", 1, kLatenessClamped)}));

  // Now the item uses up the whole salary. An incident cut to nothing has no row, but each one
  // still reports its own issue, so there are two of the same text.
  sql("UPDATE pay_items SET amount_cents = 310000");
  computation = march();
  entry = *entry_of(computation, 1);
  EXPECT_TRUE(entry["late_deductions"].empty());
  EXPECT_EQ(line_of(entry, "late_arrival"), nullptr);
  EXPECT_EQ(computation["issues"], json::array({issue("deduction_clamped", 1, kLatenessClamped),
                                                issue("deduction_clamped", 1, kLatenessClamped)}));
}

TEST_F(NetPayPreview, DeductionsBeyondGrossAreReportedAndLeaveTheLedgersWhole) {
  sql("UPDATE users SET monthly_salary_cents = 100000 WHERE uid = 1");
  item_deduction(1, 150000);
  // preview() gives the full reply, with the computation under "ok", whereas run() gives the
  // computation directly.
  const json reply = preview("2025-03-01", "2025-03-31");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ((*entry_of(reply["ok"], 1))["net_cents"], -50000);
  EXPECT_EQ(reply["ok"]["issues"],
            json::array({issue("negative_net", 1,
                               "Deductions for Employee A exceed their gross pay by 500.00 \u2014 reduce the deduction "
                               "or pay it in parts")}));

  // With the net already at -50000 nothing is available, and the negative amount is not added to
  // the shortfall: the deduction of 10000 is reported as 100.00 over, not 600.00.
  pending(1, 10000, "penalty");
  loan(1, 1, {"2025-03-05"});
  const json computation = march();
  const json entry = *entry_of(computation, 1);
  EXPECT_EQ(entry["net_cents"], -50000);
  EXPECT_EQ(line_of(entry, "deduction:penalty"), nullptr);
  EXPECT_EQ(line_of(entry, "loan:1/1|car"), nullptr);
  // The issues follow the order of the steps: the negative net, the standalone deduction, then the
  // loan.
  ASSERT_EQ(computation["issues"].size(), 3u);
  EXPECT_EQ(computation["issues"][1],
            issue("deduction_clamped", 1,
                  "Standalone deduction for Employee A exceeds their available pay by 100.00 \u2014 the remainder "
                  "stays pending for a later payroll"));
  EXPECT_EQ(computation["issues"][2]["code"], "deduction_clamped");
}

TEST_F(NetPayPreview, StandaloneDeductionsTakeWhatIsLeftInTheirOrder) {
  sql("UPDATE users SET monthly_salary_cents = 100000 WHERE uid = 1");
  item_deduction(1, 20000);
  // After the item 80000 is left. The penalty takes its full 50000 and the damage gets the
  // remaining 30000 of its 40000, which leaves 100.00 pending.
  pending(1, 50000, "penalty");
  pending(1, 40000, "damage", " broken till ");
  const json computation = march();
  const json entry = *entry_of(computation, 1);
  ASSERT_NE(line_of(entry, "deduction:penalty"), nullptr);
  EXPECT_EQ((*line_of(entry, "deduction:penalty"))["amount_cents"], 50000);
  ASSERT_NE(line_of(entry, "deduction:damage|broken till"), nullptr);
  EXPECT_EQ((*line_of(entry, "deduction:damage|broken till"))["amount_cents"], 30000);
  EXPECT_EQ((*line_of(entry, "deduction:damage|broken till"))["basis"], "fixed");
  EXPECT_EQ(entry["deductions_cents"], 100000);
  EXPECT_EQ(entry["net_cents"], 0);
  EXPECT_EQ(computation["issues"],
            json::array({issue("deduction_clamped", 1,
                               "Standalone deduction for Employee A exceeds their available pay by 100.00 \u2014 the "
                               "remainder stays pending for a later payroll")}));
}

TEST_F(NetPayPreview, LoanInstalmentsStayWithinTheLoanCap) {
  sql("UPDATE users SET monthly_salary_cents = 100000 WHERE uid = 1");
  loan_cap("");
  // The cap holds for the instalments together, not for each one. Half of 100000 is 50000, so the
  // first takes 30000, the second 20000, and 10000 stays due.
  loan(1, 1, {"2025-03-05", "2025-03-20"});
  json computation = march();
  json entry = *entry_of(computation, 1);
  ASSERT_NE(line_of(entry, "loan:1/2|car"), nullptr) << entry.dump();
  EXPECT_EQ((*line_of(entry, "loan:1/2|car"))["amount_cents"], 30000);
  ASSERT_NE(line_of(entry, "loan:2/2|car"), nullptr);
  EXPECT_EQ((*line_of(entry, "loan:2/2|car"))["amount_cents"], 20000);
  EXPECT_EQ(entry["net_cents"], 50000);
  EXPECT_EQ(computation["issues"],
            json::array({issue("deduction_clamped", 1,
                               "Loan repayment for Employee A exceeds their available pay or the "
                               "maximum-loan-deduction policy (50% of net) by 100.00 \u2014 the remainder stays due "
                               "for a later payroll")}));

  loan_cap("0");
  computation = march();
  entry = *entry_of(computation, 1);
  EXPECT_EQ(line_of(entry, "loan:1/2|car"), nullptr);
  EXPECT_EQ(entry["net_cents"], 100000);
  // One issue for each instalment, as both are held back in full.
  ASSERT_EQ(computation["issues"].size(), 2u);
  EXPECT_NE(computation["issues"][0]["message"].get<std::string>().find("(0% of net) by 300.00"), std::string::npos);

  // Standalone deductions come first: nothing is left for the loan.
  loan_cap("100");
  // With the cap at 100% only the pay itself sets the limit. The item leaves 10000 and the
  // standalone deduction takes all of it.
  item_deduction(1, 90000);
  pending(1, 10000, "other");
  computation = march();
  entry = *entry_of(computation, 1);
  EXPECT_EQ((*line_of(entry, "deduction:other"))["amount_cents"], 10000);
  EXPECT_EQ(line_of(entry, "loan:1/2|car"), nullptr);
  EXPECT_EQ(entry["net_cents"], 0);
}

TEST_F(NetPayPreview, InstalmentsNotDueToThisRunAreLeftAlone) {
  sql("UPDATE users SET monthly_salary_cents = 100000 WHERE uid = 1");
  // Each loan fails for a different reason: the first is paused, the second has no fixed number of
  // instalments and the third falls due the day after the run. None of them may add a line or an
  // issue, since an instalment that is not due has not been cut.
  loan(1, 1, {"2025-03-05"}, "paused");
  loan(2, 1, {"2025-03-05"}, "active", 0);  // open balance
  loan(3, 1, {"2025-04-01"});
  const json computation = march();
  const json entry = *entry_of(computation, 1);
  EXPECT_EQ(entry["net_cents"], 100000);
  EXPECT_EQ(entry["lines"].size(), 1u) << entry.dump();  // the salary
  EXPECT_TRUE(computation["issues"].empty());
}

}  // namespace
}  // namespace mt::payroll
