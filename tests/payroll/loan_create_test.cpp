// Giving loans through the running program, and the default start under an
// injected clock on a real database file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "payroll/loan_create.hpp"
#include "payroll/loan_schedule.hpp"
#include "payroll/payroll_frame.hpp"
#include "support/migrated_db.hpp"
#include "loan_program.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;
using Rows = std::vector<std::string>;

// Sends loan_create requests through the running program and checks both the JSON reply and the
// rows left in the database. Requests grow from a small base object for user 5, one field at a
// time; the fixture's create_ok yields the new loan's detail, and schedule reads its instalments
// back by SQL. The last test goes round the program and calls create_loan on its own database file
// with a clock it supplies, so the current date is under its control.
json loan(std::int64_t principal) { return json{{"user_id", 5}, {"principal_cents", principal}}; }

// Works on its own copy, so calls can be nested and the base request stays as it was. A nullptr
// value stores an explicit JSON null, which is not the same request as leaving the key out.
json with(json input, const std::string& key, const json& value) {
  input[key] = value;
  return input;
}

// Both counts cover the whole table rather than one loan, so a zero speaks for every request a
// test has made.
class LoanCreate : public LoanProgram {
 protected:
  std::int64_t loans() { return count("SELECT COUNT(*) FROM employee_loans"); }
  std::int64_t installments() { return count("SELECT COUNT(*) FROM loan_installments"); }
};

TEST_F(LoanCreate, TheWorkedExampleIsStoredAndAnsweredExactly) {
  // Interest is 2500 bp of 100002 = 25000.5, rounded up to 25001, which gives the total of 125003.
  // Split by four that is 31250 with 3 left over, and the last instalment takes the rest: 31253.
  const json detail = create_ok(json{{"user_id", 5},
                                     {"principal_cents", 100002},
                                     {"interest_bp", 2500},
                                     {"installments_count", 4},
                                     {"repayment_start", "2025-01-31"},
                                     {"note", "  new laptop \n"}});
  const std::int64_t id = detail.value("id", std::int64_t{-1});
  // Due days are counted from the start, not from the instalment before: after February's 28th,
  // March is back on the 31st.
  EXPECT_EQ(schedule(id), (Rows{"1:2025-01-31:31250:0", "2:2025-02-28:31250:0", "3:2025-03-31:31250:0",
                                "4:2025-04-30:31253:0"}));
  EXPECT_EQ(detail["total_repayable_cents"], 125003);
  EXPECT_EQ(detail["outstanding_cents"], 125003);
  EXPECT_EQ(detail["status"], "active");
  EXPECT_EQ(detail["note"], "new laptop");
  EXPECT_EQ(detail["written_off_note"], "");
  EXPECT_EQ(detail["installments"].size(), 4u);
  EXPECT_EQ(detail["installments"][3]["recovered_period_id"], nullptr);
  // Just the length of disbursed_at is compared, as its value changes from run to run. A NULL in
  // one of these columns would turn the whole string into NULL.
  EXPECT_EQ(text("SELECT note || '|' || repayment_start || '|' || installments_count || '|' || status || '|' || "
                 "length(disbursed_at) FROM employee_loans WHERE id = " + std::to_string(id)),
            "new laptop|2025-01-31|4|active|19");
  EXPECT_EQ(count("SELECT COUNT(*) FROM loan_installments WHERE recovered_period_id IS NOT NULL"), 0);
}

TEST_F(LoanCreate, InterestRoundsHalfUpOnTheTotal) {
  struct Case {
    std::int64_t principal, bp, total;
  };
  // On 1000, 5 bp is 0.5 and rounds up to 1, 4 bp is 0.4 and rounds down to 0, and 10000 bp
  // doubles the principal.
  for (const Case& c : std::vector<Case>{{1000, 5, 1001}, {1000, 4, 1000}, {1000, 10000, 2000}}) {
    const json detail = create_ok(with(loan(c.principal), "interest_bp", c.bp));
    EXPECT_EQ(detail["total_repayable_cents"], c.total) << c.bp;
  }
}

TEST_F(LoanCreate, SchedulesSplitTheTotalAndClampDueDays) {
  // On a refusal create_ok hands back an empty object, so the id becomes -1 and the schedule comes
  // out empty, which fails the comparison.
  const auto build = [&](std::int64_t principal, std::int64_t n, const std::string& start) {
    return schedule(create_ok(json{{"user_id", 5}, {"principal_cents", principal}, {"installments_count", n},
                                   {"repayment_start", start}})
                        .value("id", std::int64_t{-1}));
  };
  EXPECT_EQ(build(1000, 3, "2025-06-01"), (Rows{"1:2025-06-01:333:0", "2:2025-07-01:333:0", "3:2025-08-01:334:0"}));
  // 2024 is a leap year, so the 31st is clamped to February 29; the same start in 2023 gives
  // February 28.
  EXPECT_EQ(build(300, 3, "2024-01-31"), (Rows{"1:2024-01-31:100:0", "2:2024-02-29:100:0", "3:2024-03-31:100:0"}));
  EXPECT_EQ(build(200, 2, "2023-01-31"), (Rows{"1:2023-01-31:100:0", "2:2023-02-28:100:0"}));

  // No count: six from the start given.
  EXPECT_EQ(schedule(create_ok(with(loan(600), "repayment_start", "2025-03-15")).value("id", std::int64_t{-1})),
            (Rows{"1:2025-03-15:100:0", "2:2025-04-15:100:0", "3:2025-05-15:100:0", "4:2025-06-15:100:0",
                  "5:2025-07-15:100:0", "6:2025-08-15:100:0"}));
}

TEST_F(LoanCreate, NeitherCountNorStartGivesAnOpenBalance) {
  // A missing field, an explicit null and an empty start all mean "not given". A start made of
  // blanks is different: RefusalsWriteNothing expects it to be refused as an invalid date.
  for (const json& input :
       {loan(5000), with(with(loan(5000), "installments_count", nullptr), "repayment_start", nullptr),
        with(loan(5000), "repayment_start", "")}) {
    const json detail = create_ok(with(input, "interest_bp", 1000));
    EXPECT_EQ(detail["installments_count"], 0) << input.dump();
    EXPECT_EQ(detail["repayment_start"], "");
    EXPECT_EQ(detail["installments"], json::array());
    EXPECT_EQ(detail["total_repayable_cents"], 5500);
    EXPECT_EQ(detail["outstanding_cents"], 5500);
  }
  EXPECT_EQ(installments(), 0);
}

TEST_F(LoanCreate, ACountWithoutStartBeginsOnTheFirstOfNextMonth) {
  // The date is read on both sides of the request because the month may turn while it runs; either
  // reading may then give the right start.
  const Date before = zone_today();
  const json detail = create_ok(with(loan(1200), "installments_count", 12));
  const Date after = zone_today();
  const std::string start = detail["repayment_start"].get<std::string>();
  EXPECT_TRUE(start == next_month_start(before) || start == next_month_start(after)) << start;
  EXPECT_EQ(detail["installments"].size(), 12u);
  EXPECT_EQ(detail["installments"][0]["due_date"], start);
}

TEST_F(LoanCreate, ABlankSurroundedStartIsStoredAsSentAndReadTrimmed) {
  // Unlike the note, which is trimmed before it is stored, the start keeps its blanks in the loan
  // row; the due dates are worked out from the trimmed date.
  const json detail = create_ok(with(with(loan(200), "installments_count", 2), "repayment_start", " 2025-05-01 "));
  EXPECT_EQ(detail["repayment_start"], " 2025-05-01 ");
  EXPECT_EQ(schedule(detail.value("id", std::int64_t{-1})), (Rows{"1:2025-05-01:100:0", "2:2025-06-01:100:0"}));
}

// The values one step outside these limits are among the cases of RefusalsWriteNothing.
TEST_F(LoanCreate, LimitsAreInclusive) {
  EXPECT_EQ(create_ok(with(loan(12000), "installments_count", 120))["installments"].size(), 120u);
  EXPECT_EQ(create_ok(loan(1000000000000))["total_repayable_cents"], 1000000000000);
  EXPECT_EQ(create_ok(with(loan(100), "interest_bp", 0))["total_repayable_cents"], 100);
  EXPECT_EQ(create_ok(with(loan(100), "interest_bp", 10000))["total_repayable_cents"], 200);
}

TEST_F(LoanCreate, RefusalsWriteNothing) {
  struct Case {
    json input;
    std::string error;
  };
  // The first case breaks two rules and expects the employee message, so that check must come
  // before the amount. A count of 0 is refused, not taken as "no count". The last case passes the
  // input checks and fails at the insert, because user 99 does not exist.
  const std::vector<Case> cases = {
      {json{{"user_id", 0}, {"principal_cents", 0}}, "Loan requires a valid employee"},
      {loan(0), "Loan amount must be greater than zero"},
      {loan(1000000000001), "Loan amount exceeds the maximum supported (1000000000000)"},
      {with(loan(100), "interest_bp", -1), "Interest must be between 0 and 10000 basis points (got -1)"},
      {with(loan(100), "interest_bp", 10001), "Interest must be between 0 and 10000 basis points (got 10001)"},
      {with(loan(100), "installments_count", 0), "Loan requires between 1 and 120 installments (got 0)"},
      {with(loan(100), "installments_count", 121), "Loan requires between 1 and 120 installments (got 121)"},
      {with(loan(100), "repayment_start", "2025-02-30"),
       "Invalid date '2025-02-30' (expected YYYY-MM-DD): not a calendar date"},
      {with(loan(100), "repayment_start", "   "), "Invalid date '   ' (expected YYYY-MM-DD): not a calendar date"},
      {json{{"user_id", 99}, {"principal_cents", 100}, {"installments_count", 2}},
       "Insert loan: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(create(c.input), error(c.error)) << c.input.dump();
  EXPECT_EQ(loans(), 0);
  EXPECT_EQ(installments(), 0);

  const json missing = create(json{{"user_id", 5}});
  EXPECT_EQ(missing, error("invalid args `input` for command `loan_create`: missing field `principal_cents`"));
}

TEST_F(LoanCreate, AFailingInstalmentLeavesNoTraceOfTheLoan) {
  // With no count there are six instalments, so the third is reached after the loan row is in.
  // RAISE(ABORT) undoes just the failing statement; the tables end up empty only if the whole
  // transaction is rolled back.
  sql("CREATE TRIGGER refuse_third BEFORE INSERT ON loan_installments WHEN NEW.seq = 3 "
      "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  EXPECT_EQ(create(with(loan(600), "repayment_start", "2025-01-01")), error("Insert loan installment: disk trouble"));
  EXPECT_EQ(loans(), 0);
  EXPECT_EQ(installments(), 0);
}

TEST(LoanCreateClock, ACountWithoutStartOnAnyDayOfDecemberStartsInJanuary) {
  // Declared before the connection so that it outlives it: locals are destroyed in reverse order.
  TempDir temp;
  const std::string path = temp / "loans.db";
  create_migrated_database(path);
  auto connection = db::Connection::open(path);
  ASSERT_TRUE(connection.ok()) << connection.error();
  ASSERT_TRUE(connection->exec("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona')").ok());

  LoanInput input;
  input.user_id = 5;
  input.principal_cents = 120000;
  input.installments_count = 12;
  for (int day = 1; day <= 31; ++day) {
    // The last second of the day, in the month where "next month" must also carry into the next
    // year.
    const engine::LocalClock december = [day] { return DateTime{Date{2025, 12, day}, 23, 59, 59}; };
    // The direct call does not pass through the command, so the test takes the write lock itself
    // and lets it go at the end of each pass.
    auto lock = lock_payroll_writes();
    auto detail = create_loan(*connection, input, december);
    ASSERT_TRUE(detail.ok()) << detail.error();
    EXPECT_EQ(detail->loan.repayment_start, "2026-01-01") << day;
    ASSERT_EQ(detail->installments.size(), 12u);
    EXPECT_EQ(detail->installments.front().due_date, "2026-01-01");
    EXPECT_EQ(detail->installments.back().due_date, "2026-12-01");
  }
}

}  // namespace
}  // namespace mt::payroll
