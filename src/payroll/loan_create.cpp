/*
 * Checks a loan request, settles its count and start, and writes the loan with its instalments in
 * one transaction. The input is checked in full before the transaction begins, so a refused
 * request writes nothing. The schedule is then worked out from the total repayable, and the answer
 * is read back from the database. An open balance takes the same path without a schedule: its
 * count is stored as 0 and its start as an empty text.
 */
#include "payroll/loan_create.hpp"

#include "core/text_encoding.hpp"
#include "payroll/loan_reads.hpp"
#include "payroll/loan_schedule.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kInsertLoan =
    "INSERT INTO employee_loans (user_id, principal_cents, interest_bp, installments_count, repayment_start, note) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertInstallment =
    "INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents) VALUES (?1, ?2, ?3, ?4)";

constexpr std::string_view kNeedsEmployee = "Loan requires a valid employee";
constexpr std::string_view kNeedsAmount = "Loan amount must be greater than zero";
constexpr std::string_view kAboveMaximum = "Loan amount exceeds the maximum supported (";
constexpr std::string_view kInterestRange = "Interest must be between 0 and 10000 basis points (got ";
constexpr std::string_view kCountRange = "Loan requires between 1 and 120 installments (got ";
constexpr std::string_view kBeginTransaction = "Begin transaction: ";
constexpr std::string_view kInsertLoanFailed = "Insert loan: ";
constexpr std::string_view kInsertInstallmentFailed = "Insert loan installment: ";
constexpr std::string_view kCommit = "Commit: ";

// An empty text counts as left out: '' gives false, while ' ' gives true and is later parsed as a
// date.
bool given_start(const LoanInput& input) { return input.repayment_start && !input.repayment_start->empty(); }

// An open balance is asked for by leaving out both the count and the start;
// a start of blanks is a start (and fails as a date).
bool is_open_balance(const LoanInput& input) { return !input.installments_count && !given_start(input); }

// The first broken rule decides the message. The limits themselves are allowed: interest may be 0
// or 10000, which is 100 percent.
Status check_loan_input(const LoanInput& input) {
  if (input.user_id < 1) return fail(std::string(kNeedsEmployee));
  if (input.principal_cents < 1) return fail(std::string(kNeedsAmount));
  if (input.principal_cents > kMaxLoanPrincipalCents) {
    return fail(std::string(kAboveMaximum) + std::to_string(kMaxLoanPrincipalCents) + ")");
  }
  if (input.interest_bp < 0 || input.interest_bp > 10000) {
    return fail(std::string(kInterestRange) + std::to_string(input.interest_bp) + ")");
  }
  // An explicit count of 0 is not an open balance, because the optional holds a value, so it fails
  // here. A start without a count is tested with the default of 6.
  if (!is_open_balance(input)) {
    const std::int64_t count = input.installments_count.value_or(kDefaultInstallmentsCount);
    if (count < 1 || count > 120) {
      return fail(std::string(kCountRange) + std::to_string(count) + ")");
    }
  }
  // Parsed only to refuse a bad date before anything is written; insert_schedule parses the text
  // again for its own use.
  if (given_start(input)) {
    if (auto start = parse_loan_date(*input.repayment_start); !start) return fail(start.error());
  }
  return {};
}

Status insert_schedule(db::Connection& connection, std::int64_t loan_id, const LoanInput& input,
                       std::int64_t count, const std::string& start_text) {
  // Amounts and dates are complete before the first insert. Both are asked for with the same
  // count, so one index serves both lists.
  auto total = loan_total_repayable(input.principal_cents, input.interest_bp);
  if (!total) return fail(total.error());
  auto amounts = loan_installment_amounts(*total, count);
  if (!amounts) return fail(amounts.error());
  auto start = parse_loan_date(start_text);
  if (!start) return fail(start.error());
  auto dates = loan_due_dates(*start, count);
  if (!dates) return fail(dates.error());
  // Prepared once and run for each instalment; the reset at the top of the loop is needed because
  // a statement that has run cannot take new bindings until it is reset.
  auto statement = connection.prepare(kInsertInstallment);
  if (!statement) return fail(std::string(kInsertInstallmentFailed) + statement.error());
  for (std::size_t i = 0; i < amounts->size(); ++i) {
    // The sequence starts at 1: index 0 is stored as instalment 1.
    const auto seq = static_cast<std::int64_t>(i + 1);
    Status done = statement->reset();
    if (done) done = statement->bind_all(loan_id, seq, (*dates)[i], (*amounts)[i]);
    if (done) done = statement->run();
    if (!done) return fail(std::string(kInsertInstallmentFailed) + done.error());
  }
  return {};
}

}  // namespace

Result<LoanDetail> create_loan(db::Connection& connection, const LoanInput& input, const engine::LocalClock& clock) {
  if (auto checked = check_loan_input(input); !checked) return fail(checked.error());

  const bool open_balance = is_open_balance(input);
  // A start alone gives 6 instalments, a count of 12 alone gives 12, and neither gives 0.
  const std::int64_t count = open_balance ? 0 : input.installments_count.value_or(kDefaultInstallmentsCount);
  std::string start;
  // The clock is read only when a schedule is wanted and no start was sent: on 2024-01-31 the
  // schedule begins at 2024-02-01.
  if (!open_balance) start = given_start(input) ? *input.repayment_start : next_month_start(clock().date);
  const std::string note(trim_unicode_white_space(input.note));

  // The loan and its instalments stand or fall together: the commit is reached only after every
  // insert has succeeded.
  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(std::string(kBeginTransaction) + tx.error());
  auto inserted = connection.run(kInsertLoan, input.user_id, input.principal_cents, input.interest_bp, count,
                                 start, note);
  if (!inserted) return fail(std::string(kInsertLoanFailed) + inserted.error());
  // Must be read before the schedule is written, since each instalment inserted changes the last
  // row id.
  const std::int64_t loan_id = connection.last_insert_rowid();
  if (!open_balance) {
    if (auto written = insert_schedule(connection, loan_id, input, count, start); !written) {
      return fail(written.error());
    }
  }
  if (auto committed = tx->commit(); !committed) return fail(std::string(kCommit) + committed.error());
  // Picks up what the database filled in, such as the id and status. A failure of this read comes
  // after the commit and does not undo the loan.
  return load_loan_with_detail(connection, loan_id);
}

}  // namespace mt::payroll
