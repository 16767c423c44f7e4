/*
 * Carries the pay setup records between database rows, JSON and their structs. Row readers fill a
 * struct by column name, JSON readers fill the input structs from a command's value, and the
 * writers turn stored records back into JSON. Both kinds of reader work alike: the field calls are
 * not checked one by one, and the closing result() hands over either the record or the failure.
 * Names and types are all that is dealt with here; whether a kind, mode, date or amount makes
 * sense is left to the callers.
 */
#include "payroll/pay_setup_records.hpp"

#include <nlohmann/json.hpp>

#include "core/row_reader.hpp"
#include "dispatch/record_reader.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {

// ---- row readers -----------------------------------------------------------

Result<PayItem> read_pay_item_row(const db::Statement& row) {
  // The column calls give nothing back to check, so the item must not be used before result() has
  // decided between it and a failure. Amount and rate are both read whatever calc_mode says.
  PayItem item;
  db::RowReader columns(row);
  columns.integer("id", item.id);
  columns.text("name", item.name);
  columns.text("kind", item.kind);
  columns.text("calc_mode", item.calc_mode);
  columns.integer("amount_cents", item.amount_cents);
  columns.integer("rate_bp", item.rate_bp);
  columns.integer("active", item.active);
  columns.text("created_at", item.created_at);
  columns.text("updated_at", item.updated_at);
  return columns.result(std::move(item));
}

Result<PayItemAssignment> read_pay_item_assignment_row(const db::Statement& row) {
  PayItemAssignment assignment;
  db::RowReader columns(row);
  columns.integer("id", assignment.id);
  columns.integer("user_id", assignment.user_id);
  columns.integer("pay_item_id", assignment.pay_item_id);
  // Amount and rate are nullable here, unlike in the pay item itself, so an assignment without its
  // own value stays distinct from one that sets 0.
  columns.nullable("amount_cents", assignment.amount_cents);
  columns.nullable("rate_bp", assignment.rate_bp);
  columns.text("effective_from", assignment.effective_from);
  columns.nullable("effective_to", assignment.effective_to);
  // The query has to supply a column under exactly this name beside the assignment's own columns.
  columns.text("item_name", assignment.item_name);
  return columns.result(std::move(assignment));
}

Result<SalaryHistoryEntry> read_salary_history_row(const db::Statement& row) {
  // Both the hourly rate and the monthly salary are read whatever pay_mode says; choosing between
  // them is left to the user of the entry.
  SalaryHistoryEntry entry;
  db::RowReader columns(row);
  columns.integer("id", entry.id);
  columns.integer("user_id", entry.user_id);
  columns.text("pay_mode", entry.pay_mode);
  columns.integer("hourly_rate_cents", entry.hourly_rate_cents);
  columns.integer("monthly_salary_cents", entry.monthly_salary_cents);
  columns.text("effective_from", entry.effective_from);
  columns.text("reason", entry.reason);
  columns.text("created_at", entry.created_at);
  return columns.result(std::move(entry));
}

Result<EmployeeDeduction> read_employee_deduction_row(const db::Statement& row) {
  EmployeeDeduction deduction;
  db::RowReader columns(row);
  columns.integer("id", deduction.id);
  columns.integer("user_id", deduction.user_id);
  // The two amounts are read independently, and nothing here compares them, so a difference
  // between them reaches the caller as stored.
  columns.integer("amount_cents", deduction.amount_cents);
  columns.integer("original_amount_cents", deduction.original_amount_cents);
  columns.text("reason_code", deduction.reason_code);
  columns.text("note", deduction.note);
  columns.nullable("incident_date", deduction.incident_date);
  columns.text("status", deduction.status);
  // Stays empty when the column is NULL, so a deduction without a period is not mistaken for one
  // with period 0.
  columns.nullable("applied_period_id", deduction.applied_period_id);
  columns.text("created_at", deduction.created_at);
  return columns.result(std::move(deduction));
}

Result<PayrollSettings> read_payroll_settings_row(const db::Statement& row) {
  // The on and off settings are read as integers like the amounts, and no range is checked, so a
  // stored value passes through unchanged.
  PayrollSettings settings;
  db::RowReader columns(row);
  columns.text("currency", settings.currency);
  columns.integer("ot_multiplier_bp", settings.ot_multiplier_bp);
  columns.integer("unpaid_leave_deduct", settings.unpaid_leave_deduct);
  columns.integer("rounding", settings.rounding);
  columns.integer("late_deduction_enabled", settings.late_deduction_enabled);
  columns.integer("late_deduction_apply_hourly", settings.late_deduction_apply_hourly);
  columns.integer("late_deduction_interval_minutes", settings.late_deduction_interval_minutes);
  columns.text("late_deduction_mode", settings.late_deduction_mode);
  columns.integer("late_deduction_fixed_cents", settings.late_deduction_fixed_cents);
  columns.integer("late_deduction_rate_bp", settings.late_deduction_rate_bp);
  return columns.result(std::move(settings));
}

// ---- JSON readers ----------------------------------------------------------

Result<PayItemInput> read_pay_item_input(const json& value) {
  // The id is the only optional field, so an input can come without one; amount and rate are both
  // asked for whichever calc_mode is given.
  PayItemInput input;
  auto fields = RecordReader::plain(value, "struct PayItemInput");
  fields.optional_integer("id", input.id);
  fields.text("name", input.name);
  fields.text("kind", input.kind);
  fields.text("calc_mode", input.calc_mode);
  fields.integer("amount_cents", input.amount_cents);
  fields.integer("rate_bp", input.rate_bp);
  fields.integer("active", input.active);
  return fields.result(std::move(input));
}

Result<PayItemAssignmentInput> read_pay_item_assignment_input(const json& value) {
  PayItemAssignmentInput input;
  auto fields = RecordReader::plain(value, "struct PayItemAssignmentInput");
  fields.integer("user_id", input.user_id);
  fields.integer("pay_item_id", input.pay_item_id);
  // Amount, rate and end date may be missing and then stay empty optionals, mirroring the nullable
  // columns of read_pay_item_assignment_row. An explicit 0 is kept as 0.
  fields.optional_integer("amount_cents", input.amount_cents);
  fields.optional_integer("rate_bp", input.rate_bp);
  fields.text("effective_from", input.effective_from);
  fields.optional_text("effective_to", input.effective_to);
  return fields.result(std::move(input));
}

Result<SalaryHistoryInput> read_salary_history_input(const json& value) {
  // Takes the fields of a SalaryHistoryEntry except id and created_at, which the input has no
  // place for. Both pay amounts are required even though pay_mode names one way of paying.
  SalaryHistoryInput input;
  auto fields = RecordReader::plain(value, "struct SalaryHistoryInput");
  fields.integer("user_id", input.user_id);
  fields.text("pay_mode", input.pay_mode);
  fields.integer("hourly_rate_cents", input.hourly_rate_cents);
  fields.integer("monthly_salary_cents", input.monthly_salary_cents);
  fields.text("effective_from", input.effective_from);
  fields.text("reason", input.reason);
  return fields.result(std::move(input));
}

Result<DeductionInput> read_deduction_input(const json& value) {
  DeductionInput input;
  auto fields = RecordReader::plain(value, "struct DeductionInput");
  fields.integer("user_id", input.user_id);
  fields.integer("amount_cents", input.amount_cents);
  fields.text("reason_code", input.reason_code);
  // A missing note leaves the field at its initial value, whereas a missing incident_date is kept
  // as an empty optional. The input carries neither a status nor an original amount.
  fields.text_if_present("note", input.note);
  fields.optional_text("incident_date", input.incident_date);
  return fields.result(std::move(input));
}

Result<PayrollSettings> read_payroll_settings_json(const json& value) {
  PayrollSettings settings;
  // Must come before the fields are read: integer_if_present leaves the field alone when the key
  // is missing, so this 0 is what such an input ends up with, in place of the struct's own initial
  // value. Without the key the result is 0; with 250 it is 250.
  settings.late_deduction_fixed_cents = 0;
  auto fields = RecordReader::plain(value, "struct PayrollSettings");
  fields.text("currency", settings.currency);
  fields.integer("ot_multiplier_bp", settings.ot_multiplier_bp);
  fields.integer("unpaid_leave_deduct", settings.unpaid_leave_deduct);
  fields.integer("rounding", settings.rounding);
  fields.integer("late_deduction_enabled", settings.late_deduction_enabled);
  fields.integer("late_deduction_apply_hourly", settings.late_deduction_apply_hourly);
  fields.integer("late_deduction_interval_minutes", settings.late_deduction_interval_minutes);
  fields.text("late_deduction_mode", settings.late_deduction_mode);
  // The one setting that may be left out; the others are read as required, so an input has to
  // bring the whole set and cannot change a single value on its own.
  fields.integer_if_present("late_deduction_fixed_cents", settings.late_deduction_fixed_cents);
  fields.integer("late_deduction_rate_bp", settings.late_deduction_rate_bp);
  return fields.result(std::move(settings));
}

// ---- writers ---------------------------------------------------------------

void to_json(json& out, const PayItem& item) {
  // Starting from a fresh object drops whatever `out` held before, so no old keys survive and the
  // assignments by key do not meet a value of another type.
  out = json::object();
  out["id"] = item.id;
  out["name"] = item.name;
  out["kind"] = item.kind;
  out["calc_mode"] = item.calc_mode;
  out["amount_cents"] = item.amount_cents;
  out["rate_bp"] = item.rate_bp;
  out["active"] = item.active;
  out["created_at"] = item.created_at;
  out["updated_at"] = item.updated_at;
}

void to_json(json& out, const PayItemAssignment& assignment) {
  out = json::object();
  out["id"] = assignment.id;
  out["user_id"] = assignment.user_id;
  out["pay_item_id"] = assignment.pay_item_id;
  // Written through optional_json whether or not there is a value, so the key is present either
  // way and a reader of the JSON need not tell a missing key from an empty one.
  out["amount_cents"] = optional_json(assignment.amount_cents);
  out["rate_bp"] = optional_json(assignment.rate_bp);
  out["effective_from"] = assignment.effective_from;
  out["effective_to"] = optional_json(assignment.effective_to);
  out["item_name"] = assignment.item_name;
}

void to_json(json& out, const SalaryHistoryEntry& entry) {
  // Keys carry the same names as the columns in read_salary_history_row, so renaming one side
  // alone would make the stored and the answered record differ.
  out = json::object();
  out["id"] = entry.id;
  out["user_id"] = entry.user_id;
  out["pay_mode"] = entry.pay_mode;
  out["hourly_rate_cents"] = entry.hourly_rate_cents;
  out["monthly_salary_cents"] = entry.monthly_salary_cents;
  out["effective_from"] = entry.effective_from;
  out["reason"] = entry.reason;
  out["created_at"] = entry.created_at;
}

void to_json(json& out, const EmployeeDeduction& deduction) {
  out = json::object();
  out["id"] = deduction.id;
  out["user_id"] = deduction.user_id;
  out["amount_cents"] = deduction.amount_cents;
  out["original_amount_cents"] = deduction.original_amount_cents;
  out["reason_code"] = deduction.reason_code;
  out["note"] = deduction.note;
  // The incident date and the period id are the two fields that can be empty; both keep their key
  // in that case. The other values are copied as they are, with amounts left in cents.
  out["incident_date"] = optional_json(deduction.incident_date);
  out["status"] = deduction.status;
  out["applied_period_id"] = optional_json(deduction.applied_period_id);
  out["created_at"] = deduction.created_at;
}

void to_json(json& out, const PayrollSettings& settings) {
  // Writes the same ten keys that read_payroll_settings_json takes, so settings answered here can
  // be sent back as input. A new setting therefore has to be added to the row reader, the JSON
  // reader and this writer together.
  out = json::object();
  out["currency"] = settings.currency;
  out["ot_multiplier_bp"] = settings.ot_multiplier_bp;
  out["unpaid_leave_deduct"] = settings.unpaid_leave_deduct;
  out["rounding"] = settings.rounding;
  out["late_deduction_enabled"] = settings.late_deduction_enabled;
  out["late_deduction_apply_hourly"] = settings.late_deduction_apply_hourly;
  out["late_deduction_interval_minutes"] = settings.late_deduction_interval_minutes;
  out["late_deduction_mode"] = settings.late_deduction_mode;
  out["late_deduction_fixed_cents"] = settings.late_deduction_fixed_cents;
  out["late_deduction_rate_bp"] = settings.late_deduction_rate_bp;
}

}  // namespace mt::payroll
