// Reading loans back from a real database file: one loan, its balances, the
// list, and the JSON form every loan command answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "payroll/loan_reads.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

// Calls the loan reading functions directly on a migrated database file, without the running
// program. Tests fill the tables by raw SQL, mainly through three_loans, then compare the loaded
// detail, the list or the JSON form with figures worked out by hand. One test renames tables away
// to see which step an error names. The last test needs no database: it checks the helpers that
// find open instalments on values held in memory.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class LoanReads : public testing::MigratedDatabaseTest {
 protected:
  // The users go in first because loans refer to them. Loans are left to three_loans, so a test
  // can also start without one.
  LoanReads() : MigratedDatabaseTest("loans.db") {
    sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona'), (6, '106', 'Omar')");
  }

  // Loan 1: three scheduled instalments, one over-recovered by hand-edited
  // SQL. Loan 2: an open balance with recoveries. Loan 3: written off.
  void three_loans() {
    sql("INSERT INTO employee_loans (id, user_id, principal_cents, interest_bp, installments_count, "
        "repayment_start, note, status) VALUES "
        "(1, 5, 30000, 0, 3, '2025-01-31', 'car', 'active'), "
        "(2, 6, 100000, 500, 0, '', '', 'paused'), "
        "(3, 5, 1000, 0, 1, '2025-02-01', '', 'written_off')");
    // Loan 1's second instalment is inserted before its first, so reading them back in seq order
    // takes sorting and not luck.
    sql("INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents, recovered_cents, "
        "recovered_period_id) VALUES "
        "(1, 2, '2025-02-28', 10000, 12000, 4), (1, 1, '2025-01-31', 10000, 4000, NULL), "
        "(1, 3, '2025-03-31', 10000, 0, NULL), (3, 1, '2025-02-01', 1000, 0, NULL)");
    // The 999 for loan 1 is a decoy: that loan has a schedule, so its balance must not move.
    sql("INSERT INTO loan_recoveries (loan_id, source, amount_cents, note) VALUES "
        "(2, 'manual', 20000, ''), (2, 'manual', 10000, 'cash'), (1, 'manual', 999, '')");
  }
};

TEST_F(LoanReads, DetailOfAScheduledLoanSumsOpenAmountsInSeqOrder) {
  three_loans();
  auto detail = load_loan_with_detail(*connection, 1);
  ASSERT_TRUE(detail.ok()) << detail.error();
  ASSERT_EQ(detail->installments.size(), 3u);
  EXPECT_EQ(detail->installments[0].seq, 1);
  EXPECT_EQ(detail->installments[2].seq, 3);
  EXPECT_EQ(detail->total_repayable_cents, 30000);
  // 6000 + 0 (over-recovered counts nothing) + 10000; recovery rows do not count.
  EXPECT_EQ(detail->outstanding_cents, 16000);
  EXPECT_EQ(detail->loan.note, "car");
}

TEST_F(LoanReads, DetailOfAnOpenBalanceIsTotalLessRecoveriesUnclamped) {
  three_loans();
  auto detail = load_loan_with_detail(*connection, 2);
  ASSERT_TRUE(detail.ok()) << detail.error();
  EXPECT_TRUE(detail->installments.empty());
  // 500 bp of 100000 is 5000, so the total is 105000; less the recoveries of 20000 and 10000,
  // 75000 is left.
  EXPECT_EQ(detail->total_repayable_cents, 105000);
  EXPECT_EQ(detail->outstanding_cents, 75000);

  // Recoveries now come to 110000 against 105000. The balance goes below zero here, whereas an
  // over-recovered instalment counts as 0.
  sql("INSERT INTO loan_recoveries (loan_id, source, amount_cents) VALUES (2, 'manual', 80000)");
  EXPECT_EQ(load_loan_with_detail(*connection, 2)->outstanding_cents, -5000);
}

TEST_F(LoanReads, AMissingLoanAndABrokenTableNameTheirStep) {
  // Asked while the table is still empty: a missing row gets its own message, unlike a failed
  // query, which carries the step's name and the database error.
  EXPECT_EQ(load_loan(*connection, 42).error(), "Loan #42 not found");
  three_loans();
  // The tables go one after another and stay gone, so the order matters: loan 1 must be read in
  // full before loan_installments is renamed.
  sql("ALTER TABLE loan_recoveries RENAME TO loan_recoveries_gone");
  EXPECT_EQ(load_loan_with_detail(*connection, 2).error(), "Sum recoveries: no such table: loan_recoveries");
  EXPECT_TRUE(load_loan_with_detail(*connection, 1).ok());  // a schedule needs no recovery sum
  sql("ALTER TABLE loan_installments RENAME TO loan_installments_gone");
  EXPECT_EQ(load_loan_installments(*connection, 1).error(),
            "Query loan installments: no such table: loan_installments");
  sql("ALTER TABLE employee_loans RENAME TO employee_loans_gone");
  EXPECT_EQ(load_loan(*connection, 1).error(), "Query loan: no such table: employee_loans");
  EXPECT_EQ(list_employee_loans(*connection, std::nullopt).error(), "List loans: no such table: employee_loans");
}

TEST_F(LoanReads, ListingIsNewestFirstAndFiltersByExactStatus) {
  three_loans();
  // A failed listing is reported here and then comes back as an empty list, so the caller's
  // comparison still runs.
  auto ids = [&](const std::optional<std::string>& status) {
    std::vector<std::int64_t> listed;
    auto loans = list_employee_loans(*connection, status);
    EXPECT_TRUE(loans.ok()) << loans.error();
    if (loans) {
      for (const auto& detail : *loans) listed.push_back(detail.loan.id);
    }
    return listed;
  };
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(ids("active"), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids("paused"), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids("written_off"), (std::vector<std::int64_t>{3}));
  // "closed" is a known status that no loan has here, so the list is empty and there is no error.
  EXPECT_EQ(ids("closed"), (std::vector<std::int64_t>{}));
  for (const std::string status : {"Active", "", "open"}) {
    EXPECT_EQ(list_employee_loans(*connection, status).error(), "Unknown loan status '" + status + "'");
  }
}

TEST_F(LoanReads, TheJsonFormIsOneFlatObjectOfFourteenKeys) {
  three_loans();
  const json detail = json(load_loan_with_detail(*connection, 1).value());
  // Comparing the list of keys pins their order as well as their names. The loan's own fields lie
  // beside the instalments and the two sums, though the C++ detail keeps them in a nested loan
  // member.
  EXPECT_EQ(keys_of(detail),
            (std::vector<std::string>{"id", "user_id", "principal_cents", "interest_bp", "installments_count",
                                      "repayment_start", "note", "status", "written_off_note", "disbursed_at",
                                      "created_at", "installments", "total_repayable_cents", "outstanding_cents"}));
  EXPECT_EQ(keys_of(detail["installments"][0]),
            (std::vector<std::string>{"id", "loan_id", "seq", "due_date", "amount_cents", "recovered_cents",
                                      "recovered_period_id"}));
  // Entries are in seq order: the first has no period and gives null, the second was stored with
  // period 4.
  EXPECT_EQ(detail["installments"][0]["recovered_period_id"], nullptr);
  EXPECT_EQ(detail["installments"][1]["recovered_period_id"], 4);
  EXPECT_EQ(detail["repayment_start"], "2025-01-31");
  EXPECT_EQ(detail["outstanding_cents"], 16000);
  // The insert named no disbursed_at, so the database filled it in.
  EXPECT_EQ(detail["disbursed_at"].get<std::string>().size(), 19u);

  const json open = json(load_loan_with_detail(*connection, 2).value());
  EXPECT_EQ(open["installments"], json::array());
  EXPECT_EQ(open["installments_count"], 0);
}

TEST(LoanInstallments, TheOpenWalkSkipsWhatIsRecovered) {
  std::vector<LoanInstallment> installments(4);
  // Against amounts of 100 this leaves 0, 70, 0 and 100 open; the 150 must give 0 and not -50.
  const std::int64_t recovered[] = {100, 30, 150, 0};
  for (std::size_t i = 0; i < installments.size(); ++i) {
    installments[i].amount_cents = 100;
    installments[i].recovered_cents = recovered[i];
  }
  EXPECT_EQ(open_amount(installments[1]), 70);
  EXPECT_EQ(open_amount(installments[2]), 0);
  // The second argument is the index to search from: from 2, the over-recovered entry is passed
  // over and 3 is found. When nothing is open the result equals the size, 4 here and 0 for an
  // empty span, so compare it with the size before using it as an index.
  EXPECT_EQ(next_open_installment(installments), 1u);
  EXPECT_EQ(next_open_installment(installments, 2), 3u);
  EXPECT_EQ(next_open_installment(installments, 4), 4u);
  EXPECT_EQ(next_open_installment(std::span<const LoanInstallment>()), 0u);
}

}  // namespace
}  // namespace mt::payroll
