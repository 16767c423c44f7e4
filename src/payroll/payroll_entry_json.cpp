/*
 * Turns payroll entries and employee deductions into JSON and back. Writing is left to the
 * records' own to_json overloads, while reading goes through a RecordReader. One helper for each
 * nested record pairs its keys with the members they fill. The helpers return nothing: a field
 * that fails is remembered by the reader and comes out as the error of the whole read, so callers
 * must not use a record before that result.
 */
#include "payroll/payroll_entry_json.hpp"

#include <nlohmann/json.hpp>

#include "dispatch/record_reader.hpp"

namespace mt::payroll {
namespace {

// The keys must stay equal to those the writer emits and stored snapshots hold; renaming a
// required one here would make existing snapshots unreadable.
void read_line(RecordReader& fields, PayrollLine& line) {
  fields.integer("id", line.id);
  fields.integer("entry_id", line.entry_id);
  fields.optional_integer("item_id", line.item_id);
  fields.text("description", line.description);
  fields.text("kind", line.kind);
  fields.integer("amount_cents", line.amount_cents);
  fields.text("basis", line.basis);
}

void read_payment(RecordReader& fields, Payment& payment) {
  fields.integer("id", payment.id);
  fields.integer("entry_id", payment.entry_id);
  fields.integer("amount_cents", payment.amount_cents);
  fields.text("method", payment.method);
  fields.text("reference", payment.reference);
  fields.text("paid_at", payment.paid_at);
  fields.text("notes", payment.notes);
  fields.text("created_at", payment.created_at);
}

// Minutes, units and amounts are taken as they stand; nothing here checks that amount_cents agrees
// with uncapped_amount_cents or with the units.
void read_late_deduction(RecordReader& fields, LateDeductionDetail& late) {
  fields.optional_integer("session_id", late.session_id);
  fields.text("status", late.status);
  fields.optional_text("waiver_reason", late.waiver_reason);
  fields.optional_integer("pre_waiver_amount_cents", late.pre_waiver_amount_cents);
  fields.text("work_date", late.work_date);
  fields.integer("observed_minutes", late.observed_minutes);
  fields.integer("chargeable_minutes", late.chargeable_minutes);
  fields.integer("billed_minutes", late.billed_minutes);
  fields.integer("units", late.units);
  fields.integer("uncapped_amount_cents", late.uncapped_amount_cents);
  fields.integer("amount_cents", late.amount_cents);
  fields.text("basis", late.basis);
}

void read_deduction(RecordReader& fields, EmployeeDeduction& deduction) {
  fields.integer("id", deduction.id);
  fields.integer("user_id", deduction.user_id);
  fields.integer("amount_cents", deduction.amount_cents);
  // The member is a plain integer with no empty state, so a 0 after reading can mean that the key
  // was absent, not that the deduction began at zero.
  fields.integer_if_present("original_amount_cents", deduction.original_amount_cents);
  fields.text("reason_code", deduction.reason_code);
  fields.text("note", deduction.note);
  fields.optional_text("incident_date", deduction.incident_date);
  fields.text("status", deduction.status);
  fields.optional_integer("applied_period_id", deduction.applied_period_id);
  fields.text("created_at", deduction.created_at);
}

}  // namespace

json write_payroll_entry_json(const PayrollEntry& entry) { return json(entry); }

json write_employee_deduction_json(const EmployeeDeduction& deduction) { return json(deduction); }

// Totals are read, not recomputed: net_cents, paid_cents and payment_status keep their stored
// values even if the lines or payments listed beside them add up differently.
Result<PayrollEntry> read_payroll_entry_json(const json& value) {
  PayrollEntry entry;
  auto fields = RecordReader::located(value, "struct PayrollEntry");
  fields.integer("id", entry.id);
  fields.integer("period_id", entry.period_id);
  fields.integer("user_id", entry.user_id);
  fields.text("user_name", entry.user_name);
  fields.integer("days_present", entry.days_present);
  fields.integer("paid_leave_days", entry.paid_leave_days);
  fields.integer("unpaid_leave_days", entry.unpaid_leave_days);
  fields.integer("minutes_regular", entry.minutes_regular);
  fields.integer("minutes_overtime", entry.minutes_overtime);
  fields.integer("gross_cents", entry.gross_cents);
  fields.integer("deductions_cents", entry.deductions_cents);
  fields.integer("net_cents", entry.net_cents);
  // Each list element appends an empty record and fills it in place, which keeps the JSON order.
  // The reference from emplace_back serves for that one call only, as the next append may move the
  // vector's storage.
  fields.record_list("lines", "struct PayrollLine",
                     [&](RecordReader& item) { read_line(item, entry.lines.emplace_back()); });
  fields.integer("paid_cents", entry.paid_cents);
  fields.text("payment_status", entry.payment_status);
  fields.record_list("payments", "struct Payment",
                     [&](RecordReader& item) { read_payment(item, entry.payments.emplace_back()); });
  fields.record_list("late_deductions", "struct LateDeductionDetail",
                     [&](RecordReader& item) { read_late_deduction(item, entry.late_deductions.emplace_back()); });
  // The entry may be only partly filled at this point; it is handed over for the reader to return
  // it or the error instead.
  return fields.result(std::move(entry));
}

Result<std::vector<EmployeeDeduction>> read_employee_deduction_json(const json& value) {
  std::vector<EmployeeDeduction> deductions;
  // The value itself is the list, with no enclosing object. On an error the deductions read so far
  // are dropped.
  auto read = read_record_list(value, "struct EmployeeDeduction",
                               [&](RecordReader& item) { read_deduction(item, deductions.emplace_back()); });
  if (!read) return fail(read.error());
  return deductions;
}

}  // namespace mt::payroll
