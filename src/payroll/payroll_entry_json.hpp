// The JSON form of a PayrollEntry (with its lines, payments and lateness
// rows) and of EmployeeDeduction, as command results carry them and as
// statement snapshots store them for years. The writer fixes every key and
// its order; the text is the compact dump (dispatch/json_text.hpp).
#pragma once

#include "dispatch/app_error.hpp"  // json (forward declared)
#include "payroll/pay_setup_records.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// Every key always written: null for an empty optional, [] for an empty list.
json write_payroll_entry_json(const PayrollEntry& entry);
json write_employee_deduction_json(const EmployeeDeduction& deduction);

}  // namespace mt::payroll
