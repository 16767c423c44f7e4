// Reading loans back: one loan, its instalments, its balances, and the list
// of every loan. The readers take no lock; the commands that change loans
// hold the payroll write lock around them. Statement preparation lists every
// loan through list_employee_loans.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "payroll/loan_records.hpp"

namespace mt::payroll {

// "Loan #<id> not found", the answer of every loan command given an
// unknown loan id.
std::string loan_not_found_text(std::int64_t loan_id);

// "Query loan: " + cause; no row: loan_not_found_text.
Result<Loan> load_loan(db::Connection& connection, std::int64_t loan_id);

// By seq; "Query loan installments: " + cause.
Result<std::vector<LoanInstallment>> load_loan_installments(db::Connection& connection, std::int64_t loan_id);

// The loan with its instalments and balances. With instalments the
// outstanding is the sum of their open amounts; without (an open balance)
// it is the total repayable less the manual recoveries, not clamped at 0.
// Failures: load_loan_installments', "Sum recoveries: " + cause, and
// loan_total_repayable's.
Result<LoanDetail> load_loan_detail(db::Connection& connection, const Loan& loan);

// load_loan, then load_loan_detail: how every loan command answers.
Result<LoanDetail> load_loan_with_detail(db::Connection& connection, std::int64_t loan_id);

// Every loan, or those of one status ("active", "paused", "closed",
// "written_off"; anything else, '' included, fails with "Unknown loan status
// '<status>'"), newest id first. "List loans: " + cause, or the first
// detail's failure.
Result<std::vector<LoanDetail>> list_employee_loans(db::Connection& connection,
                                                    const std::optional<std::string>& status);

// amount − recovered, 0 once recovered in full or beyond.
std::int64_t open_amount(const LoanInstallment& installment);

// The first instalment at or after `from` (an index into `installments`, in
// the order given) with an open amount; installments.size() when none.
std::size_t next_open_installment(std::span<const LoanInstallment> installments, std::size_t from = 0);

}  // namespace mt::payroll
