// Employee loans as the loan commands read and answer them: the stored loan,
// its instalments, the loan with its schedule and balances, and the input of
// a new loan. The JSON writers emit every key, in the order declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)

namespace mt::payroll {

// One row of employee_loans.
struct Loan {
  std::int64_t id = 0;
  std::int64_t user_id = 0;  // the employee's uid
  std::int64_t principal_cents = 0;
  std::int64_t interest_bp = 0;
  std::int64_t installments_count = 0;  // 0: an open balance without schedule
  std::string repayment_start;          // '' for an open balance
  std::string note;
  std::string status;  // "active", "paused", "closed" or "written_off"
  std::string written_off_note;
  std::string disbursed_at;
  std::string created_at;
  friend bool operator==(const Loan&, const Loan&) = default;
};

// One row of loan_installments.
struct LoanInstallment {
  std::int64_t id = 0;
  std::int64_t loan_id = 0;
  std::int64_t seq = 0;  // 1-based, as created; never renumbered
  std::string due_date;  // "YYYY-MM-DD", compared as text
  std::int64_t amount_cents = 0;
  std::int64_t recovered_cents = 0;
  std::optional<std::int64_t> recovered_period_id;
  friend bool operator==(const LoanInstallment&, const LoanInstallment&) = default;
};

// What every loan command answers: the loan, its instalments by seq, and the
// balances computed from them. JSON: one flat object of fourteen keys.
struct LoanDetail {
  Loan loan;
  std::vector<LoanInstallment> installments;
  std::int64_t total_repayable_cents = 0;
  std::int64_t outstanding_cents = 0;
  friend bool operator==(const LoanDetail&, const LoanDetail&) = default;
};

// The `input` of loan_create. A count and a start both left out ask for an
// open balance.
struct LoanInput {
  std::int64_t user_id = 0;
  std::int64_t principal_cents = 0;
  std::int64_t interest_bp = 0;
  std::optional<std::int64_t> installments_count;
  std::optional<std::string> repayment_start;
  std::string note;
};

// The column lists every loan and instalment query selects, in this order.
inline constexpr const char* kLoanColumns =
    "id, user_id, principal_cents, interest_bp, installments_count, repayment_start, note, status, "
    "written_off_note, disbursed_at, created_at";
inline constexpr const char* kLoanInstallmentColumns =
    "id, loan_id, seq, due_date, amount_cents, recovered_cents, recovered_period_id";

// Row readers by column name; failures are the column reader's causes.
Result<Loan> read_loan_row(const db::Statement& row);
Result<LoanInstallment> read_loan_installment_row(const db::Statement& row);

// user_id and principal_cents required; interest_bp and note may be left
// out (0 and '') but not null; installments_count and repayment_start may
// be null or left out. Plain record-reader causes.
Result<LoanInput> read_loan_input(const json& value);

void to_json(json& out, const Loan& loan);
void to_json(json& out, const LoanInstallment& installment);
void to_json(json& out, const LoanDetail& detail);

}  // namespace mt::payroll
