/*
 * Turns one employee's gross pay and deductions into the final deductions and net pay. A running
 * `available` amount starts at what the earlier deductions left and shrinks with each recovery:
 * standalone deductions draw on it first, then loan instalments, which also share one cap. Each
 * adjustment leaves a ledger entry, and whatever cannot be taken in full also leaves an issue. The
 * order of the two loops matters, because the cap is computed from what the first one leaves.
 */
#include "payroll/net_pay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "payroll/computation.hpp"
#include "payroll/pay_arithmetic.hpp"

namespace mt::payroll {
namespace {

// For the issue text only: 33.4 shows as "33", while the cap is computed from the unrounded
// percentage.
std::string whole_percent_text(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", percent);
  return text;
}

// A missing deduction or instalment id is written as 0, so 0 here means that the adjustment has no
// such id.
LedgerApplication ledger_application(const RunAdjustment& adjustment, std::int64_t taken) {
  return LedgerApplication{adjustment.label, adjustment.deduction_id.value_or(0),
                           adjustment.loan_installment_id.value_or(0), adjustment.user_id, taken};
}

PayrollLine recovery_line(const RunAdjustment& adjustment, std::int64_t taken) {
  return new_payroll_line(std::nullopt, adjustment.label, adjustment.kind, taken, "fixed");
}

}  // namespace

std::int64_t loan_cap_cents(std::int64_t available, double percent) {
  // 99999 cents at 50 percent is 49999.5, floored to 49999 so that the cap stays within the
  // percentage.
  const double cap = std::floor(static_cast<double>(available) * percent / 100.0);
  if (!(cap > 0)) return 0;  // NaN too
  // 2^63 is the first double past the int64 range.
  if (cap >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(cap);
}

NetPay settle_net_pay(const NetPayInputs& inputs) {
  NetPay result;
  std::int64_t adjustment_deductions = inputs.adjustment_deductions;
  const std::int64_t so_far =
      saturating_add(saturating_add(inputs.unpaid_leave_deduction, inputs.item_deductions), adjustment_deductions);
  // Gross 100000 against deductions of 120000 reports 200.00. `available` is then 0, so both loops
  // take nothing, yet they still write their ledger entries, and net pay ends at -20000.
  if (inputs.gross < so_far) {
    result.issues.push_back(PayrollIssue{std::string(kIssueNegativeNet), inputs.uid,
                                         "Deductions for " + inputs.name + " exceed their gross pay by " +
                                             money_text(saturating_sub(so_far, inputs.gross)) +
                                             " \u2014 reduce the deduction or pay it in parts"});
  }
  std::int64_t available = std::max<std::int64_t>(0, saturating_sub(inputs.gross, so_far));

  for (const RunAdjustment* adjustment : inputs.standalone_deductions) {
    // A rate of 500 bp on a base pay of 300000 asks for 15000. A negative amount counts as 0, so a
    // recovery cannot add to the pay.
    const std::int64_t amount = std::max<std::int64_t>(
        0, adjustment->calc_mode == "percentage"
               ? div_round_half_up(saturating_mul(inputs.base_pay, adjustment->rate_bp), 10000)
               : adjustment->amount_cents);
    // An amount of 8000 with 5000 available takes 5000, reports 30.00 as pending and leaves
    // nothing for the adjustments after it.
    const std::int64_t taken = std::min(amount, available);
    if (taken > 0) result.lines.push_back(recovery_line(*adjustment, taken));
    if (available < amount) {
      result.issues.push_back(PayrollIssue{std::string(kIssueDeductionClamped), inputs.uid,
                                           "Standalone deduction for " + inputs.name +
                                               " exceeds their available pay by " + money_text(amount - taken) +
                                               " \u2014 the remainder stays pending for a later payroll"});
    }
    adjustment_deductions = saturating_add(adjustment_deductions, taken);
    available -= taken;
    result.ledger_applications.push_back(ledger_application(*adjustment, taken));
  }

  // Once per employee, from what the standalone deductions left.
  std::int64_t loan_cap = loan_cap_cents(available, inputs.max_loan_net_pct);
  for (const RunAdjustment* adjustment : inputs.loan_installments) {
    const std::int64_t due = std::max<std::int64_t>(0, adjustment->amount_cents);
    // The cap is used up across all instalments, not granted to each. With 60000 available at 50
    // percent it is 30000, so two instalments of 20000 take 20000 and 10000, and the second
    // reports 100.00 as still due.
    const std::int64_t taken = std::min({due, available, loan_cap});
    if (taken > 0) result.lines.push_back(recovery_line(*adjustment, taken));
    if (due > taken) {
      result.issues.push_back(PayrollIssue{
          std::string(kIssueDeductionClamped), inputs.uid,
          "Loan repayment for " + inputs.name +
              " exceeds their available pay or the maximum-loan-deduction policy (" +
              whole_percent_text(inputs.max_loan_net_pct) + "% of net) by " + money_text(due - taken) +
              " \u2014 the remainder stays due for a later payroll"});
    }
    loan_cap -= taken;
    available -= taken;
    adjustment_deductions = saturating_add(adjustment_deductions, taken);
    result.ledger_applications.push_back(ledger_application(*adjustment, taken));
  }

  // `adjustment_deductions` is the local copy, by now grown by every amount taken, so the
  // recoveries are counted here once and `inputs` stays unchanged.
  result.deductions_cents =
      saturating_add(saturating_add(inputs.unpaid_leave_deduction, inputs.item_deductions), adjustment_deductions);
  result.net_cents = saturating_sub(inputs.gross, result.deductions_cents);
  return result;
}

}  // namespace mt::payroll
