// The last step of one employee's pay: checks that the deductions so far fit
// in gross pay, then recovers the employee's pending standalone deductions
// and due loan instalments from what is left (loans within the loan cap),
// and fixes deductions and net pay. A recovery never makes net pay negative:
// what does not fit stays pending or due, and an issue says by how much.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payroll/payroll_inputs.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

struct NetPayInputs {
  std::int64_t uid = 0;
  std::string name;
  std::int64_t gross = 0;
  std::int64_t base_pay = 0;  // for percentage standalone deductions
  std::int64_t unpaid_leave_deduction = 0;
  std::int64_t item_deductions = 0;
  std::int64_t adjustment_deductions = 0;  // lateness included
  // In the order of the run's adjustment list.
  std::vector<const RunAdjustment*> standalone_deductions;
  std::vector<const RunAdjustment*> loan_installments;
  double max_loan_net_pct = 50;  // 0 to 100
};

struct NetPay {
  std::vector<PayrollLine> lines;
  std::vector<PayrollIssue> issues;
  // One per standalone deduction, then one per instalment, 0 taken included.
  std::vector<LedgerApplication> ledger_applications;
  std::int64_t deductions_cents = 0;
  std::int64_t net_cents = 0;  // negative only when the deductions so far exceed gross
};

NetPay settle_net_pay(const NetPayInputs& inputs);

// `percent` of `available`, rounded down, at least 0; past the int64 range,
// its largest value.
std::int64_t loan_cap_cents(std::int64_t available, double percent);

}  // namespace mt::payroll
