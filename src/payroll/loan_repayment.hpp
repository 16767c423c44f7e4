// Money an employee hands in against a loan: spread over the open
// instalments, earliest due first, recorded as one manual recovery, and the
// loan closed when nothing is left.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "payroll/loan_records.hpp"

namespace mt::payroll {

// The caller holds the payroll write lock. Every check runs before the
// transaction; the instalment updates, the recovery row and the closure
// commit together or not at all.
Result<LoanDetail> repay_loan_manually(db::Connection& connection, std::int64_t loan_id, std::int64_t amount_cents,
                                       std::string_view note);

}  // namespace mt::payroll
