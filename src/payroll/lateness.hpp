// The lateness step of one employee's pay: each late arrival of the run is
// charged by the payroll settings (a fixed amount, a share of the scheduled
// day's pay, or the wage of the started blocks of lateness), waived where
// the period's waivers say so, and cut to the pay still available.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payroll/payroll_inputs.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

class MonthlyShares;

struct LatenessEmployee {
  std::int64_t uid = 0;
  std::string user_number;  // the incidents' user_id
  std::string name;
  const std::vector<PayRecord>& pay_records;  // sorted by effective_from
  // How the run shares a salary among its days, which prices a salaried day.
  const MonthlyShares& shares;
  // Gross less the unpaid-leave, item and adjustment deductions so far.
  std::int64_t net_so_far = 0;
};

struct LatenessCharges {
  std::vector<LateDeductionDetail> rows;  // the entry's late_deductions, in order
  std::optional<PayrollLine> line;        // "late_arrival", when anything is deducted
  std::vector<PayrollIssue> issues;
  std::int64_t total_cents = 0;
};

// Nothing unless late_deduction_enabled is 1.
LatenessCharges compute_lateness(const LatenessEmployee& employee, const std::vector<LatenessIncident>& incidents,
                                 const std::vector<LatenessOverride>& overrides, const PayrollSettings& settings);

}  // namespace mt::payroll
