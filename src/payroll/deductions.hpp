// Standalone deductions: one-off amounts recorded for an employee that wait,
// pending, for the next payroll run to take them, unless cancelled first.
// None of these takes the payroll write lock: a run changes only rows still
// pending when it writes, and so does a cancellation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/pay_setup_records.hpp"

namespace mt::payroll {

// Every deduction, or those of one status ("pending", "applied",
// "cancelled"; another text fails with "Unknown deduction status '<status>'"
// before any query), newest id first. None or '' lists every row.
// "List deductions: " + cause. Statement preparation reads the pending ones
// through this.
Result<std::vector<EmployeeDeduction>> list_employee_deductions(db::Connection& connection,
                                                                const std::optional<std::string>& status);

// Checks the input, stores it pending with the note trimmed and the
// incident date as received, and reads the row back.
Result<EmployeeDeduction> create_deduction(db::Connection& connection, const DeductionInput& input);

// Cancels a pending deduction; "Deduction not found or already
// applied/cancelled" when none is pending under that id.
Status cancel_deduction(db::Connection& connection, std::int64_t deduction_id);

// deduction_create, deduction_list, deduction_cancel.
void register_deduction_commands(CommandTable& table);

}  // namespace mt::payroll
