// The data pay is computed from: pay items and their assignments, the
// effective-dated salary history, standalone deductions and the one row of
// payroll settings, with their row readers (columns by name) and JSON
// writers (fields in the order declared here, every key present).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)

namespace mt::payroll {

struct PayItem {
  std::int64_t id = 0;
  std::string name;
  std::string kind;       // "earning" or "deduction"
  std::string calc_mode;  // "fixed", "per_hour" or "percentage"
  std::int64_t amount_cents = 0;
  std::int64_t rate_bp = 0;
  std::int64_t active = 1;  // 1 or 0, written as a number
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const PayItem&, const PayItem&) = default;
};

// An assignment with the assigned item's name joined in as `item_name`.
struct PayItemAssignment {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::int64_t pay_item_id = 0;
  std::optional<std::int64_t> amount_cents;  // override of the item's, 0 included
  std::optional<std::int64_t> rate_bp;
  std::string effective_from;
  std::optional<std::string> effective_to;  // none: open-ended
  std::string item_name;
  friend bool operator==(const PayItemAssignment&, const PayItemAssignment&) = default;
};

struct SalaryHistoryEntry {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string pay_mode;  // "hourly" or "salary"
  std::int64_t hourly_rate_cents = 0;
  std::int64_t monthly_salary_cents = 0;
  std::string effective_from;
  std::string reason;
  std::string created_at;
  friend bool operator==(const SalaryHistoryEntry&, const SalaryHistoryEntry&) = default;
};

struct EmployeeDeduction {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::int64_t amount_cents = 0;           // still to be deducted
  std::int64_t original_amount_cents = 0;  // at creation
  std::string reason_code;                 // "penalty", "damage", "advance" or "other"
  std::string note;
  std::optional<std::string> incident_date;
  std::string status;  // "pending", "applied" or "cancelled"
  std::optional<std::int64_t> applied_period_id;
  std::string created_at;
  friend bool operator==(const EmployeeDeduction&, const EmployeeDeduction&) = default;
};

// Row 1 of payroll_settings, the ten columns the program reads and writes.
// The defaults are the settings in force when the row is missing.
struct PayrollSettings {
  std::string currency = "EGP";
  std::int64_t ot_multiplier_bp = 15000;
  std::int64_t unpaid_leave_deduct = 1;
  std::int64_t rounding = 1;
  std::int64_t late_deduction_enabled = 1;
  std::int64_t late_deduction_apply_hourly = 0;
  std::int64_t late_deduction_interval_minutes = 1;
  std::string late_deduction_mode = "wage";
  std::int64_t late_deduction_fixed_cents = 0;
  std::int64_t late_deduction_rate_bp = 10000;
  friend bool operator==(const PayrollSettings&, const PayrollSettings&) = default;
};

// The `input` of payroll_save_item; no id creates an item.
struct PayItemInput {
  std::optional<std::int64_t> id;
  std::string name;
  std::string kind;
  std::string calc_mode;
  std::int64_t amount_cents = 0;
  std::int64_t rate_bp = 0;
  std::int64_t active = 1;
};

// The `input` of payroll_save_assignment.
struct PayItemAssignmentInput {
  std::int64_t user_id = 0;
  std::int64_t pay_item_id = 0;
  std::optional<std::int64_t> amount_cents;
  std::optional<std::int64_t> rate_bp;
  std::string effective_from;
  std::optional<std::string> effective_to;
};

// The `input` of salary_history_add.
struct SalaryHistoryInput {
  std::int64_t user_id = 0;
  std::string pay_mode;
  std::int64_t hourly_rate_cents = 0;
  std::int64_t monthly_salary_cents = 0;
  std::string effective_from;
  std::string reason;
};

// The `input` of deduction_create; `user_id` is the employee's uid.
struct DeductionInput {
  std::int64_t user_id = 0;
  std::int64_t amount_cents = 0;
  std::string reason_code;
  std::string note;  // absent reads as empty
  std::optional<std::string> incident_date;
};

// Row readers; failures are the column reader's causes (core/row_reader.hpp).
Result<PayItem> read_pay_item_row(const db::Statement& row);
Result<PayItemAssignment> read_pay_item_assignment_row(const db::Statement& row);
Result<SalaryHistoryEntry> read_salary_history_row(const db::Statement& row);
Result<EmployeeDeduction> read_employee_deduction_row(const db::Statement& row);
Result<PayrollSettings> read_payroll_settings_row(const db::Statement& row);

// JSON readers of the argument records and of PayrollSettings: keys in any
// order, undeclared keys skipped, null only for an "or null" field, integers
// only as JSON integers within int64 (an `active` of true is refused).
// Causes are the record reader's; the command puts them behind
// "invalid args `input` for command `…`: ". Values are checked by the
// receiving command, not here.
Result<PayItemInput> read_pay_item_input(const json& value);
Result<PayItemAssignmentInput> read_pay_item_assignment_input(const json& value);
Result<SalaryHistoryInput> read_salary_history_input(const json& value);
Result<DeductionInput> read_deduction_input(const json& value);
// `late_deduction_fixed_cents` may be absent and then reads 0.
Result<PayrollSettings> read_payroll_settings_json(const json& value);

// JSON writers. The EmployeeDeduction writer is also the form of the pending
// deductions in statement snapshots.
void to_json(json& out, const PayItem& item);
void to_json(json& out, const PayItemAssignment& assignment);
void to_json(json& out, const SalaryHistoryEntry& entry);
void to_json(json& out, const EmployeeDeduction& deduction);
void to_json(json& out, const PayrollSettings& settings);

}  // namespace mt::payroll
