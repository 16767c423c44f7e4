/*
 * Loads loans and works out what is still owed on them. A loan row is read first, then its
 * instalments, and the balance is derived from these on each read. Whether a loan has instalments
 * decides the way: with them their open amounts are added up, without them the recoveries are
 * subtracted from the total. The list runs the same detail step for each loan, so a listed loan
 * and a single one show the same figures.
 */
#include "payroll/loan_reads.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/row_reader.hpp"
#include "core/saturating.hpp"
#include "payroll/loan_schedule.hpp"

namespace mt::payroll {
namespace {

// The statuses a list may be filtered by; a new status has to be added here before it can be asked
// for.
constexpr std::array<std::string_view, 4> kLoanStatuses = {"active", "paused", "closed", "written_off"};

constexpr std::string_view kUnknownStatus = "Unknown loan status '";
constexpr std::string_view kQueryLoan = "Query loan: ";
constexpr std::string_view kQueryInstallments = "Query loan installments: ";
constexpr std::string_view kSumRecoveriesFailed = "Sum recoveries: ";
constexpr std::string_view kListLoansFailed = "List loans: ";
const std::string kSelectLoan = std::string("SELECT ") + kLoanColumns + " FROM employee_loans WHERE id = ?1";
// In order of seq, which after a deferral is no longer the order of due dates.
const std::string kSelectInstallments =
    std::string("SELECT ") + kLoanInstallmentColumns + " FROM loan_installments WHERE loan_id = ?1 ORDER BY seq";
const std::string kListLoans = std::string("SELECT ") + kLoanColumns + " FROM employee_loans ORDER BY id DESC";
const std::string kListLoansOfStatus =
    std::string("SELECT ") + kLoanColumns + " FROM employee_loans WHERE status = ?1 ORDER BY id DESC";
constexpr std::string_view kSumRecoveries =
    "SELECT COALESCE(SUM(amount_cents), 0) FROM loan_recoveries WHERE loan_id = ?1";

std::string with_prefix(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

// Every row of `statement` read by `read`; failures behind `prefix`.
template <class Row, class Read>
Result<std::vector<Row>> read_rows(db::Statement& statement, std::string_view prefix, Read read) {
  auto rows = db::read_all_rows<Row>(statement, read);
  if (!rows) return fail(with_prefix(prefix, rows.error()));
  return rows;
}

// The query answers one row even for a loan without recoveries, with the sum 0, so only a failed
// step needs handling.
Result<std::int64_t> sum_recoveries(db::Connection& connection, std::int64_t loan_id) {
  auto statement = connection.prepare(kSumRecoveries);
  if (!statement) return fail(with_prefix(kSumRecoveriesFailed, statement.error()));
  if (auto bound = statement->bind(1, loan_id); !bound) return fail(with_prefix(kSumRecoveriesFailed, bound.error()));
  auto row = statement->step();
  if (!row) return fail(with_prefix(kSumRecoveriesFailed, row.error()));
  return statement->int64(0);
}

}  // namespace

std::string loan_not_found_text(std::int64_t loan_id) { return "Loan #" + std::to_string(loan_id) + " not found"; }

Result<Loan> load_loan(db::Connection& connection, std::int64_t loan_id) {
  auto statement = connection.prepare(kSelectLoan);
  if (!statement) return fail(with_prefix(kQueryLoan, statement.error()));
  if (auto bound = statement->bind(1, loan_id); !bound) return fail(with_prefix(kQueryLoan, bound.error()));
  auto rows = read_rows<Loan>(*statement, kQueryLoan, read_loan_row);
  if (!rows) return fail(rows.error());
  // The query itself succeeds for an unknown id; the empty result is what becomes the not-found
  // failure.
  if (rows->empty()) return fail(loan_not_found_text(loan_id));
  return std::move(rows->front());
}

// No instalments is a success with an empty list, which load_loan_detail takes as the sign of an
// open balance.
Result<std::vector<LoanInstallment>> load_loan_installments(db::Connection& connection, std::int64_t loan_id) {
  auto statement = connection.prepare(kSelectInstallments);
  if (!statement) return fail(with_prefix(kQueryInstallments, statement.error()));
  if (auto bound = statement->bind(1, loan_id); !bound) return fail(with_prefix(kQueryInstallments, bound.error()));
  return read_rows<LoanInstallment>(*statement, kQueryInstallments, read_loan_installment_row);
}

Result<LoanDetail> load_loan_detail(db::Connection& connection, const Loan& loan) {
  auto installments = load_loan_installments(connection, loan.id);
  if (!installments) return fail(installments.error());
  std::int64_t recovered = 0;
  // Recoveries are summed only for an open balance. With a schedule, the recovered amounts on the
  // instalments already tell what was repaid.
  if (installments->empty()) {
    auto sum = sum_recoveries(connection, loan.id);
    if (!sum) return fail(sum.error());
    recovered = *sum;
  }
  // Worked out from principal and interest, and reported for both kinds of loan, even where the
  // outstanding amount does not use it.
  auto total = loan_total_repayable(loan.principal_cents, loan.interest_bp);
  if (!total) return fail(total.error());
  std::int64_t outstanding = 0;
  if (installments->empty()) {
    // Can go below zero: a total of 10000 with 12000 recovered gives -2000.
    outstanding = saturating_sub(*total, recovered);
  } else {
    // Each instalment counts for at least 0, so too much recovered on one does not lower another:
    // 5000 with 6000 recovered and 5000 with 1000 recovered give 0 + 4000 = 4000.
    for (const auto& installment : *installments) outstanding = saturating_add(outstanding, open_amount(installment));
  }
  // The instalments are moved out last, after the balance has been taken from them.
  return LoanDetail{loan, std::move(*installments), *total, outstanding};
}

Result<LoanDetail> load_loan_with_detail(db::Connection& connection, std::int64_t loan_id) {
  auto loan = load_loan(connection, loan_id);
  if (!loan) return fail(loan.error());
  return load_loan_detail(connection, *loan);
}

Result<std::vector<LoanDetail>> list_employee_loans(db::Connection& connection,
                                                    const std::optional<std::string>& status) {
  // Only a missing status means every loan; an empty text is a status like any other and is
  // refused before the query.
  if (status && std::find(kLoanStatuses.begin(), kLoanStatuses.end(), *status) == kLoanStatuses.end()) {
    return fail(std::string(kUnknownStatus) + *status + "'");
  }
  auto statement = connection.prepare(status ? kListLoansOfStatus : kListLoans);
  if (!statement) return fail(with_prefix(kListLoansFailed, statement.error()));
  // The query for all loans has no parameter, so there is nothing to bind without a status.
  if (status) {
    if (auto bound = statement->bind(1, *status); !bound) return fail(with_prefix(kListLoansFailed, bound.error()));
  }
  // The whole list is read before the first detail query starts.
  auto loans = read_rows<Loan>(*statement, kListLoansFailed, read_loan_row);
  if (!loans) return fail(loans.error());
  std::vector<LoanDetail> details;
  details.reserve(loans->size());
  for (const auto& loan : *loans) {
    auto detail = load_loan_detail(connection, loan);
    // One loan that cannot be read fails the whole list; no partial list is answered.
    if (!detail) return fail(detail.error());
    details.push_back(std::move(*detail));
  }
  return details;
}

// 5000 less 2000 recovered is 3000; 5000 less 6000 would be -1000 and becomes 0.
std::int64_t open_amount(const LoanInstallment& installment) {
  return std::max<std::int64_t>(saturating_sub(installment.amount_cents, installment.recovered_cents), 0);
}

// With open amounts 0, 0 and 3000 the answer from 0 is index 2. A `from` at or past the end comes
// back unchanged.
std::size_t next_open_installment(std::span<const LoanInstallment> installments, std::size_t from) {
  while (from < installments.size() && open_amount(installments[from]) <= 0) ++from;
  return from;
}

}  // namespace mt::payroll
