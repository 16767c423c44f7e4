/*
 * Changes loans that already exist: pausing, resuming, deferring, cancelling and writing off.
 * Pausing, resuming and writing off put the allowed states into the WHERE clause of the update and
 * read the number of changed rows as the verdict. Deferring and cancelling look at the repayments
 * first and write afterwards, so the lock held by the caller is what keeps the two steps
 * consistent. Except for a cancel, the answer is the loan with its balances as they stand after
 * the change.
 */
#include "payroll/loan_lifecycle.hpp"

#include <algorithm>
#include <string>

#include "core/text_encoding.hpp"
#include "payroll/loan_reads.hpp"
#include "payroll/loan_schedule.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

// The state is tested and changed in one statement. Pausing a paused loan matches no row because
// of the last condition, and a closed or written-off loan is never brought back.
constexpr std::string_view kUpdateStatus =
    "UPDATE employee_loans SET status = ?1 WHERE id = ?2 AND status IN ('active','paused') AND status != ?1";
const std::string kSelectInstallment =
    std::string("SELECT ") + kLoanInstallmentColumns + " FROM loan_installments WHERE id = ?1";
constexpr std::string_view kMoveDueDate = "UPDATE loan_installments SET due_date = ?1 WHERE id = ?2";
// Repayments are recorded in two places, on the instalments and as rows of loan_recoveries, so
// cancel_loan has to ask for both sums. COALESCE turns the sum over no rows into 0.
constexpr std::string_view kSumRecovered =
    "SELECT COALESCE(SUM(recovered_cents), 0) FROM loan_installments WHERE loan_id = ?1";
constexpr std::string_view kSumRecoveryRows =
    "SELECT COALESCE(SUM(amount_cents), 0) FROM loan_recoveries WHERE loan_id = ?1";
constexpr std::string_view kDeleteLoan = "DELETE FROM employee_loans WHERE id = ?1";
constexpr std::string_view kWriteOff =
    "UPDATE employee_loans SET status = 'written_off', written_off_note = ?1 "
    "WHERE id = ?2 AND status IN ('active','paused')";

constexpr std::string_view kRepaymentsStarted = "Cannot cancel a loan after repayments started — write it off instead";
constexpr std::string_view kCannotSetStatus = "Cannot set loan status to '";
constexpr std::string_view kAlreadyInThatState = "Loan not found or already in that state";
constexpr std::string_view kDeferNeedsActive = "Only active loans can defer an installment";
constexpr std::string_view kAlreadyRepaid = "This installment is already fully repaid";
constexpr std::string_view kScheduleEmpty = "Schedule is empty";
constexpr std::string_view kWriteOffNeedsNote = "A written-off loan requires a note explaining why";
constexpr std::string_view kAlreadyClosed = "Loan not found or already closed/written off";
constexpr std::string_view kInstallmentNumber = "Installment #";
constexpr std::string_view kNotFoundSuffix = " not found";
constexpr std::string_view kQueryInstallment = "Query installment: ";
constexpr std::string_view kQueryInstallments = "Query installments: ";
constexpr std::string_view kQueryRecoveries = "Query recoveries: ";
constexpr std::string_view kUpdateLoanStatus = "Update loan status: ";
constexpr std::string_view kDeferInstallment = "Defer installment: ";
constexpr std::string_view kDeleteLoanFailed = "Delete loan: ";
constexpr std::string_view kWriteOffFailed = "Write off loan: ";

// The one integer a sum query answers; failures behind `prefix`.
Result<std::int64_t> query_sum(db::Connection& connection, std::string_view sql, std::int64_t loan_id,
                               std::string_view prefix) {
  // Expects a query that answers one row whatever the id, as a SUM inside COALESCE does. That is
  // why the step is checked for failure but not for a missing row.
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::string(prefix) + statement.error());
  if (auto bound = statement->bind(1, loan_id); !bound) return fail(std::string(prefix) + bound.error());
  auto row = statement->step();
  if (!row) return fail(std::string(prefix) + row.error());
  return statement->int64(0);
}

Result<LoanInstallment> load_installment(db::Connection& connection, std::int64_t installment_id) {
  auto statement = connection.prepare(kSelectInstallment);
  if (!statement) return fail(std::string(kQueryInstallment) + statement.error());
  if (auto bound = statement->bind(1, installment_id); !bound)
    return fail(std::string(kQueryInstallment) + bound.error());
  auto row = statement->step();
  if (!row) return fail(std::string(kQueryInstallment) + row.error());
  // The step succeeded but found no row: the id is unknown, which is told apart from a failed
  // query.
  if (!*row)
    return fail(std::string(kInstallmentNumber) + std::to_string(installment_id) + std::string(kNotFoundSuffix));
  auto installment = read_loan_installment_row(*statement);
  if (!installment) return fail(std::string(kQueryInstallment) + installment.error());
  return std::move(*installment);
}

}  // namespace

// An unknown id, a closed loan and a loan already in the target state all change 0 rows and share
// one message.
Result<LoanDetail> change_loan_status(db::Connection& connection, std::int64_t loan_id, std::string_view target) {
  // Refuses 'closed' and 'written_off' too; writing off has its own routine because it requires a
  // note.
  if (target != "active" && target != "paused") {
    return fail(std::string(kCannotSetStatus) + std::string(target) + "' directly");
  }
  auto changed = connection.run(kUpdateStatus, target, loan_id);
  if (!changed) return fail(std::string(kUpdateLoanStatus) + changed.error());
  if (*changed == 0) return fail(std::string(kAlreadyInThatState));
  return load_loan_with_detail(connection, loan_id);
}

Result<LoanDetail> set_loan_status(db::Connection& connection, std::int64_t loan_id, std::string_view target) {
  // Held until the function returns, so the loan is also read back under the lock.
  auto lock = lock_payroll_writes();
  return change_loan_status(connection, loan_id, target);
}

Result<LoanDetail> defer_loan_installment(db::Connection& connection, std::int64_t installment_id) {
  auto installment = load_installment(connection, installment_id);
  if (!installment) return fail(installment.error());
  auto loan = load_loan(connection, installment->loan_id);
  if (!loan) return fail(loan.error());
  // A paused loan is refused as well; it has to be resumed first.
  if (loan->status != "active") return fail(std::string(kDeferNeedsActive));
  auto schedule = load_loan_installments(connection, loan->id);
  if (!schedule) return fail(schedule.error());
  // A part-paid instalment may still move: 5000 with 2000 recovered leaves 3000 open. With 5000
  // recovered nothing is open and it is refused.
  if (open_amount(*installment) < 1) return fail(std::string(kAlreadyRepaid));

  // The last instalment by seq need not be the latest, since an earlier deferral leaves a low seq
  // with a late date. Comparing the texts is enough because ISO dates sort in calendar order.
  const auto latest = std::max_element(
      schedule->begin(), schedule->end(),
      [](const LoanInstallment& a, const LoanInstallment& b) { return a.due_date < b.due_date; });
  const auto latest_date = latest == schedule->end() ? std::nullopt : parse_iso_date(latest->due_date);
  if (!latest_date) return fail(std::string(kScheduleEmpty));
  // Counted from the latest date, not the instalment's own. With dues on 1 March, 1 April and 1
  // May, deferring the first gives 1 June, and deferring the second after that gives 1 July.
  // Deferring the latest one moves it a month past itself.
  const std::string due = format_iso_date(add_months_clamped(*latest_date, 1));

  auto moved = connection.run(kMoveDueDate, due, installment_id);
  if (!moved) return fail(std::string(kDeferInstallment) + moved.error());
  // The loan row read above is still current, as only an instalment changed; the instalments are
  // read again.
  return load_loan_detail(connection, *loan);
}

// An unknown id passes both sums as 0 and is only noticed when the delete removes no row.
Status cancel_loan(db::Connection& connection, std::int64_t loan_id) {
  auto recovered = query_sum(connection, kSumRecovered, loan_id, kQueryInstallments);
  if (!recovered) return fail(recovered.error());
  if (*recovered > 0) return fail(std::string(kRepaymentsStarted));
  auto repaid = query_sum(connection, kSumRecoveryRows, loan_id, kQueryRecoveries);
  if (!repaid) return fail(repaid.error());
  if (*repaid > 0) return fail(std::string(kRepaymentsStarted));
  // Names only the loan row; no statement here touches loan_installments, so their removal rests
  // on the database's own rules.
  auto deleted = connection.run(kDeleteLoan, loan_id);
  if (!deleted) return fail(std::string(kDeleteLoanFailed) + deleted.error());
  if (*deleted == 0) return fail(loan_not_found_text(loan_id));
  return {};
}

Result<LoanDetail> write_off_loan(db::Connection& connection, std::int64_t loan_id, std::string_view note) {
  // A note of blanks trims to nothing and is refused before the database is touched; otherwise the
  // trimmed text is what gets stored.
  const std::string trimmed(trim_unicode_white_space(note));
  if (trimmed.empty()) return fail(std::string(kWriteOffNeedsNote));
  auto changed = connection.run(kWriteOff, trimmed, loan_id);
  if (!changed) return fail(std::string(kWriteOffFailed) + changed.error());
  // Covers an unknown id as well as a loan already closed or written off; an earlier note is
  // therefore never overwritten.
  if (*changed == 0) return fail(std::string(kAlreadyClosed));
  return load_loan_with_detail(connection, loan_id);
}

}  // namespace mt::payroll
