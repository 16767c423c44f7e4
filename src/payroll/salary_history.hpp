// An employee's effective-dated pay records: read oldest effective date
// first, and added one at a time (salary_history_add), each copying its pay
// onto the employee's own row.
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
inline constexpr std::string_view kInvalidPayMode = "Invalid pay mode";
inline constexpr std::string_view kInvalidEffectiveDate = "Invalid effective date: ";  // + the text in quotes
inline constexpr std::string_view kNegativeRates = "Rates cannot be negative";
inline constexpr std::string_view kCheckUser = "Check user: ";
inline constexpr std::string_view kUserNotFound = "User not found";
inline constexpr std::string_view kSaveSalaryHistory = "Save salary history: ";
inline constexpr std::string_view kUpdateUserPay = "Update user pay: ";
inline constexpr std::string_view kFetchSavedSalaryHistory = "Fetch saved salary history: ";

// Every record of the employee with this uid, by effective_from; none for a
// uid without records. Failures "Query salary history: " + cause.
Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& connection, std::int64_t uid);

// Checks the mode, the date, the rates and the employee, in that order, then
// stores the record (an existing one of the same employee and date keeps its
// id and created_at), sets the employee's pay columns to its pay whatever its
// date, and reads it back. The three writes are separate statements: a later
// failure leaves the record stored, and the same call again repeats harmlessly.
Result<SalaryHistoryEntry> add_salary_history(db::Connection& connection, const SalaryHistoryInput& input);

// salary_history_get, salary_history_add.
void register_salary_history_commands(CommandTable& table);

}  // namespace mt::payroll
