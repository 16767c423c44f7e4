// The payroll settings row as the program reads it: payroll_get_settings
// answers it, and the payroll computation loads it first. A missing row reads
// as the defaults and is not created.
#pragma once

#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/pay_setup_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kQueryPayrollSettings = "Query payroll settings: ";

// Row 1 of payroll_settings, or PayrollSettings{} when it is missing;
// failures "Query payroll settings: " + cause.
Result<PayrollSettings> load_payroll_settings(db::Connection& connection);

// payroll_get_settings.
void register_settings_commands(CommandTable& table);

}  // namespace mt::payroll
