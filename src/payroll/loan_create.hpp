// Giving a loan: the input checked, the count and start settled, the loan
// and its whole schedule written in one transaction.
#pragma once

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/attendance_engine.hpp"  // LocalClock, local_now
#include "payroll/loan_records.hpp"

namespace mt::payroll {

inline constexpr std::int64_t kMaxLoanPrincipalCents = 1000000000000;  // 10^12 cents
inline constexpr std::int64_t kDefaultInstallmentsCount = 6;

// The caller holds the payroll write lock from before this call. A count
// and a start both left out (or the start exactly '') make an open balance;
// a start left out begins the schedule on the first day of the month after
// `clock`'s local date. The answer is the loan read back after the commit.
Result<LoanDetail> create_loan(db::Connection& connection, const LoanInput& input,
                               const engine::LocalClock& clock = engine::local_now);

}  // namespace mt::payroll
