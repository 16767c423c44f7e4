// What a run tells the owner about an employee's hire date: a stored text
// that does not read as a date, or days of the run before the hire date that
// are not paid. Days before the hire date that a pay record covers are paid
// (a record the owner dated earlier keeps its days), so the sentence says
// from when pay runs and names as unpaid only the days before that.
#pragma once

#include <optional>
#include <vector>

#include "core/dates.hpp"
#include "payroll/payroll_inputs.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// `records`: the employee's pay records as the run prices its days, sorted by
// effective_from. None when the hire date leaves no day of the run unpaid.
std::optional<PayrollIssue> hire_date_issue(const PayrollUserRow& employee, const std::vector<PayRecord>& records,
                                            const Date& run_start);

}  // namespace mt::payroll
