// The JSON form of a PayrollEntry (with its lines, payments and lateness
// rows) and of EmployeeDeduction, as command results carry them and as
// statement snapshots store them for years. The writer fixes every key and
// its order; the text is the compact dump (dispatch/json_text.hpp). The
// readers take what any build wrote: keys in any order, undeclared keys
// skipped, and refuse what is missing or of the wrong kind, naming the place
// ("lines[0].amount_cents: invalid type: …"). A key given twice is refused
// by the strict parse (core/request_json.hpp) before they run.
#pragma once

#include <vector>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)
#include "payroll/pay_setup_records.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// Every key always written: null for an empty optional, [] for an empty list.
json write_payroll_entry_json(const PayrollEntry& entry);
json write_employee_deduction_json(const EmployeeDeduction& deduction);

// All seventeen keys required. A line's item_id and a lateness row's
// session_id, waiver_reason and pre_waiver_amount_cents may be null or
// absent; a lateness row's entry_id is not read and stays 0. Texts are not
// checked against their vocabularies.
Result<PayrollEntry> read_payroll_entry_json(const json& value);

// A list of deductions. incident_date and applied_period_id may be null or
// absent; original_amount_cents may be absent (then 0), never null.
Result<std::vector<EmployeeDeduction>> read_employee_deduction_json(const json& value);

}  // namespace mt::payroll
