// An employee's effective-dated pay records, oldest effective date first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/pay_setup_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kQuerySalaryHistory = "Query salary history: ";

// Every record of the employee with this uid, by effective_from; none for a
// uid without records. Failures "Query salary history: " + cause.
Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& connection, std::int64_t uid);

// salary_history_get.
void register_salary_history_commands(CommandTable& table);

}  // namespace mt::payroll
