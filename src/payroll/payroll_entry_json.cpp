#include "payroll/payroll_entry_json.hpp"

#include <nlohmann/json.hpp>

namespace mt::payroll {

json write_payroll_entry_json(const PayrollEntry& entry) { return json(entry); }

json write_employee_deduction_json(const EmployeeDeduction& deduction) { return json(deduction); }

}  // namespace mt::payroll
