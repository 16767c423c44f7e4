/*
 * Books money handed in against one loan. The loan is loaded and checked, its balance is read, and
 * the amount is split in memory into shares, one for each instalment it reaches. Only then does a
 * transaction write the shares, one recovery row for the whole amount and, when the balance is
 * used up, the closed status. A failure on the way returns before the commit, and the answer is
 * read back from the database after it.
 */
#include "payroll/loan_repayment.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text_encoding.hpp"
#include "payroll/loan_reads.hpp"
#include "payroll/pay_arithmetic.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

// The share only lands while it still fits the instalment: a change since
// the plan was made leaves the row alone and fails the repayment.
constexpr std::string_view kApplyShare =
    "UPDATE loan_installments SET recovered_cents = recovered_cents + ?1 "
    "WHERE id = ?2 AND recovered_cents + ?1 <= amount_cents";
constexpr std::string_view kInsertRecovery =
    "INSERT INTO loan_recoveries (loan_id, source, amount_cents, note) VALUES (?1, 'manual', ?2, ?3)";
constexpr std::string_view kCloseLoan = "UPDATE employee_loans SET status = 'closed' WHERE id = ?1";

constexpr std::string_view kSettled = "This loan is already settled or written off";
constexpr std::string_view kNeedsAmount = "Repayment must be greater than zero";
constexpr std::string_view kExceedsOutstanding = "Repayment exceeds the outstanding balance (";
constexpr std::string_view kBalanceChanged = "Loan balance changed while recording repayment; retry";
constexpr std::string_view kBeginTransaction = "Begin transaction: ";
constexpr std::string_view kApplyRepayment = "Apply repayment: ";
constexpr std::string_view kInsertRecord = "Insert repayment record: ";
constexpr std::string_view kCloseLoanFailed = "Close loan: ";
constexpr std::string_view kCommit = "Commit: ";

struct Share {
  std::int64_t installment_id = 0;
  std::int64_t cents = 0;
};

// Open instalments by due date (text), then seq, each given what it lacks
// while money is left.
std::vector<Share> plan_shares(std::vector<LoanInstallment> installments, std::int64_t amount_cents) {
  // The sort decides who is paid first, because the search for the next open instalment walks the
  // vector in its present order. Text order equals calendar order for "YYYY-MM-DD", and seq
  // settles equal dates.
  std::stable_sort(installments.begin(), installments.end(), [](const LoanInstallment& a, const LoanInstallment& b) {
    return a.due_date != b.due_date ? a.due_date < b.due_date : a.seq < b.seq;
  });
  std::vector<Share> shares;
  std::int64_t left = amount_cents;
  // With 3000, 3000 and 4000 open and 5000 handed in, the shares are 3000 and 2000, and the third
  // instalment gets none because nothing is left. Without open instalments the plan is empty.
  for (std::size_t i = next_open_installment(installments); i < installments.size() && left > 0;
       i = next_open_installment(installments, i + 1)) {
    const std::int64_t share = std::min(open_amount(installments[i]), left);
    shares.push_back({installments[i].id, share});
    left -= share;
  }
  return shares;
}

}  // namespace

Result<LoanDetail> repay_loan_manually(db::Connection& connection, std::int64_t loan_id, std::int64_t amount_cents,
                                       std::string_view note) {
  auto loan = load_loan(connection, loan_id);
  if (!loan) return fail(loan.error());
  // A paused loan still takes repayments; any other status is refused before the amount is looked
  // at.
  if (loan->status != "active" && loan->status != "paused") return fail(std::string(kSettled));
  if (amount_cents <= 0) return fail(std::string(kNeedsAmount));
  auto before = load_loan_detail(connection, *loan);
  if (!before) return fail(before.error());
  const std::int64_t outstanding = before->outstanding_cents;
  if (amount_cents > outstanding) {
    return fail(std::string(kExceedsOutstanding) + money_text(outstanding) + ")");
  }
  // The instalments are moved out of `before`, so only the copied `outstanding` may be used from
  // here on.
  const std::vector<Share> shares = plan_shares(std::move(before->installments), amount_cents);

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(std::string(kBeginTransaction) + tx.error());
  for (const Share& share : shares) {
    auto changed = connection.run(kApplyShare, share.cents, share.installment_id);
    if (!changed) return fail(std::string(kApplyRepayment) + changed.error());
    // Any count but 1 means that the guard in kApplyShare refused the row or that the row is gone,
    // so the plan no longer matches the table.
    if (*changed != 1) return fail(std::string(kBalanceChanged));
  }
  const std::string trimmed(trim_unicode_white_space(note));
  if (auto inserted = connection.run(kInsertRecovery, loan_id, amount_cents, trimmed); !inserted) {
    return fail(std::string(kInsertRecord) + inserted.error());
  }
  // An outstanding 5000 repaid with 5000 closes the loan; 4999 leaves the status as it was, so a
  // paused loan stays paused.
  if (amount_cents == outstanding) {
    if (auto closed = connection.run(kCloseLoan, loan_id); !closed)
      return fail(std::string(kCloseLoanFailed) + closed.error());
  }
  if (auto committed = tx->commit(); !committed) return fail(std::string(kCommit) + committed.error());
  return load_loan_with_detail(connection, loan_id);
}

}  // namespace mt::payroll
