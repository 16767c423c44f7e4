// The payroll settings row: payroll_get_settings answers it and the payroll
// computation loads it first (a missing row reads as the defaults and is not
// created); payroll_save_settings checks and writes its ten values.
#pragma once

#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/pay_setup_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kQueryPayrollSettings = "Query payroll settings: ";
inline constexpr std::string_view kSavePayrollSettings = "Save payroll settings: ";
inline constexpr std::string_view kInvalidCurrency = "Invalid currency code";
inline constexpr std::string_view kOvertimeOutOfRange = "Overtime multiplier out of range";
inline constexpr std::string_view kInvalidUnpaidLeaveFlag = "Invalid unpaid-leave deduction flag";
inline constexpr std::string_view kRoundingOutOfRange = "Rounding must be between 1 and 100 minor units";
inline constexpr std::string_view kInvalidLatenessFlag = "Invalid lateness deduction flag";
inline constexpr std::string_view kLatenessIntervalOutOfRange = "Lateness interval must be between 1 and 240 minutes";
inline constexpr std::string_view kInvalidLatenessMode = "Invalid lateness deduction mode";
inline constexpr std::string_view kInvalidLatenessAmount = "Invalid lateness deduction amount or rate";

// Row 1 of payroll_settings, or PayrollSettings{} when it is missing;
// failures "Query payroll settings: " + cause.
Result<PayrollSettings> load_payroll_settings(db::Connection& connection);

// The first value the save refuses, in field order, with its text; every
// field is checked whatever the switches and the mode say.
Status check_payroll_settings(const PayrollSettings& settings);

// One upsert of row 1's ten values; the columns no command uses stay as they
// are. Failures "Save payroll settings: " + cause.
Status save_payroll_settings(db::Connection& connection, const PayrollSettings& settings);

// payroll_get_settings, payroll_save_settings.
void register_settings_commands(CommandTable& table);

}  // namespace mt::payroll
