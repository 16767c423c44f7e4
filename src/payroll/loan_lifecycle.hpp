// A loan after it is given: paused and resumed, an instalment pushed to the
// end of the schedule, cancelled while nothing is repaid, or written off.
// Each change is one statement, so none needs a transaction; every routine
// but set_loan_status expects the caller to hold the payroll write lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "payroll/loan_records.hpp"

namespace mt::payroll {

// Moves an active or paused loan to `target` ("active" or "paused"; any
// other fails with "Cannot set loan status to '<target>' directly"); "Loan
// not found or already in that state" when nothing changed. The caller
// holds the lock.
Result<LoanDetail> change_loan_status(db::Connection& connection, std::int64_t loan_id, std::string_view target);

// change_loan_status under the payroll write lock, which it takes itself:
// never call it while holding the lock.
Result<LoanDetail> set_loan_status(db::Connection& connection, std::int64_t loan_id, std::string_view target);

// Moves an open instalment of an active loan one month past the latest due
// date of the loan; seq, amount and recovery stay.
Result<LoanDetail> defer_loan_installment(db::Connection& connection, std::int64_t installment_id);

// Deletes a loan nothing has been repaid on, with its instalments.
Status cancel_loan(db::Connection& connection, std::int64_t loan_id);

// Abandons what is left of an active or paused loan; the note (trimmed)
// says why and is required. Instalments and recoveries stay as they are.
Result<LoanDetail> write_off_loan(db::Connection& connection, std::int64_t loan_id, std::string_view note);

}  // namespace mt::payroll
