/*
 * Moves payroll records between database rows, JSON arguments and JSON results. A row or argument
 * reader starts from a default record, offers its fields by name to a column or field reader, and
 * ends with result(), which yields either the filled record or the failure met on the way. Writers
 * run the other way and nest: a period detail writes its entries, and an entry writes its lines,
 * payments and lateness rows through the overloads for those types. Nothing is shared between
 * calls, so a field's name in the query, in the reader and in the writer is the contract to keep
 * in step.
 */
#include "payroll/payroll_records.hpp"

#include <nlohmann/json.hpp>

#include "core/request_json.hpp"
#include "core/row_reader.hpp"
#include "dispatch/record_reader.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {

// Turns the stored selection text into user ids, falling back to none at every step that does not
// succeed. For example "[3,7]" gives 3 and 7, while {"a":1} or an array holding a string gives
// none. Callers get no error, so a text that cannot be read looks the same to them as a NULL
// column.
std::optional<std::vector<std::int64_t>> parse_user_selection(const std::optional<std::string>& stored) {
  // The column is open to the interface's own SQL, so it is read like any
  // outside text: within the parse's bounds.
  if (!stored) return std::nullopt;
  auto parsed = parse_request_json(*stored);
  if (!parsed) return std::nullopt;
  auto uids = read_integer_list(*parsed);
  if (!uids) return std::nullopt;
  // The list is moved into the returned optional, which saves a copy of the ids.
  return std::move(*uids);
}

// ---- row readers -----------------------------------------------------------

Result<PayrollPeriod> read_payroll_period_row(const db::Statement& row) {
  PayrollPeriod period;
  // The column holds JSON text while the record holds ids, so the text is kept here until it can
  // be parsed.
  std::optional<std::string> selection;
  db::RowReader columns(row);
  columns.integer("id", period.id);
  columns.text("name", period.name);
  columns.text("start_date", period.start_date);
  columns.text("end_date", period.end_date);
  columns.text("status", period.status);
  columns.text("currency", period.currency);
  columns.integer("attendance_records", period.attendance_records);
  columns.text("generated_at", period.generated_at);
  columns.nullable("finalized_at", period.finalized_at);
  columns.text("notes", period.notes);
  columns.nullable("user_ids", selection);
  columns.integer("employees", period.employees);
  columns.integer("gross_cents", period.gross_cents);
  columns.integer("deductions_cents", period.deductions_cents);
  columns.integer("net_cents", period.net_cents);
  columns.integer("paid_cents", period.paid_cents);
  // Parsed before result() moves the period out. If reading the column failed, the selection is
  // still none and parses to none, so the failure is left for result() to report.
  period.user_ids = parse_user_selection(selection);
  // The column calls above are not checked one by one; this is the single place where a failure
  // among them reaches the caller. It has to stay last because it gives the record away.
  return columns.result(std::move(period));
}

// Fills just the fields that are columns of an entry. The lines, payments and lateness rows stay
// empty, paid_cents stays 0 and payment_status keeps its default "unpaid" until a caller attaches
// the real values, so an entry fresh from here says nothing about what was paid.
Result<PayrollEntry> read_payroll_entry_row(const db::Statement& row) {
  PayrollEntry entry;
  db::RowReader columns(row);
  columns.integer("id", entry.id);
  columns.integer("period_id", entry.period_id);
  columns.integer("user_id", entry.user_id);
  columns.text("user_name", entry.user_name);
  columns.integer("days_present", entry.days_present);
  columns.integer("paid_leave_days", entry.paid_leave_days);
  columns.integer("unpaid_leave_days", entry.unpaid_leave_days);
  columns.integer("minutes_regular", entry.minutes_regular);
  columns.integer("minutes_overtime", entry.minutes_overtime);
  columns.integer("gross_cents", entry.gross_cents);
  columns.integer("deductions_cents", entry.deductions_cents);
  columns.integer("net_cents", entry.net_cents);
  return columns.result(std::move(entry));
}

Result<PayrollLine> read_payroll_line_row(const db::Statement& row) {
  PayrollLine line;
  db::RowReader columns(row);
  columns.integer("id", line.id);
  columns.integer("entry_id", line.entry_id);
  // A pay line need not come from a pay item, so this id may be NULL; the description, kind and
  // amount are stored on the line itself.
  columns.nullable("item_id", line.item_id);
  columns.text("description", line.description);
  columns.text("kind", line.kind);
  columns.integer("amount_cents", line.amount_cents);
  columns.text("basis", line.basis);
  return columns.result(std::move(line));
}

Result<Payment> read_payment_row(const db::Statement& row) {
  Payment payment;
  db::RowReader columns(row);
  columns.integer("id", payment.id);
  columns.integer("entry_id", payment.entry_id);
  columns.integer("amount_cents", payment.amount_cents);
  columns.text("method", payment.method);
  columns.text("reference", payment.reference);
  columns.text("paid_at", payment.paid_at);
  columns.text("notes", payment.notes);
  columns.text("created_at", payment.created_at);
  return columns.result(std::move(payment));
}

// The query has to select entry_id beside the lateness figures, because that is how a caller finds
// the entry a row belongs to once the rows of many entries come back together.
Result<LateDeductionDetail> read_late_deduction_row(const db::Statement& row) {
  LateDeductionDetail late;
  db::RowReader columns(row);
  columns.integer("entry_id", late.entry_id);
  columns.nullable("session_id", late.session_id);
  columns.text("status", late.status);
  columns.nullable("waiver_reason", late.waiver_reason);
  // The insert in period_writes.cpp does not set this value, so a query must still supply a column
  // of this name, and a freshly generated row has to be readable with NULL here.
  columns.nullable("pre_waiver_amount_cents", late.pre_waiver_amount_cents);
  columns.text("work_date", late.work_date);
  columns.integer("observed_minutes", late.observed_minutes);
  columns.integer("chargeable_minutes", late.chargeable_minutes);
  columns.integer("billed_minutes", late.billed_minutes);
  columns.integer("units", late.units);
  columns.integer("uncapped_amount_cents", late.uncapped_amount_cents);
  columns.integer("amount_cents", late.amount_cents);
  columns.text("basis", late.basis);
  return columns.result(std::move(late));
}

// The ledger link columns are not read, so a row that books a deduction or a loan instalment comes
// back looking like an ordinary fixed deduction with rate 0. Recalculation depends on this to keep
// charging what generation took.
Result<PayrollAdjustment> read_payroll_adjustment_row(const db::Statement& row) {
  PayrollAdjustment adjustment;
  db::RowReader columns(row);
  columns.integer("id", adjustment.id);
  columns.integer("period_id", adjustment.period_id);
  columns.integer("user_id", adjustment.user_id);
  columns.text("label", adjustment.label);
  columns.text("kind", adjustment.kind);
  columns.text("calc_mode", adjustment.calc_mode);
  columns.integer("amount_cents", adjustment.amount_cents);
  columns.integer("rate_bp", adjustment.rate_bp);
  return columns.result(std::move(adjustment));
}

Result<LatenessOverride> read_lateness_override_row(const db::Statement& row) {
  LatenessOverride decision;
  db::RowReader columns(row);
  columns.integer("period_id", decision.period_id);
  columns.integer("session_id", decision.session_id);
  columns.integer("user_id", decision.user_id);
  columns.text("status", decision.status);
  columns.text("reason", decision.reason);
  return columns.result(std::move(decision));
}

// ---- JSON readers ----------------------------------------------------------

namespace {

// The one field list behind both the single and the list reader, so that an adjustment is accepted
// or refused alike in either place. A new field has to be added here, in the row reader and in the
// writer.
void read_adjustment_fields(RecordReader& fields, PayrollAdjustment& adjustment) {
  fields.integer("id", adjustment.id);
  fields.integer("period_id", adjustment.period_id);
  fields.integer("user_id", adjustment.user_id);
  fields.text("label", adjustment.label);
  fields.text("kind", adjustment.kind);
  fields.text("calc_mode", adjustment.calc_mode);
  fields.integer("amount_cents", adjustment.amount_cents);
  fields.integer("rate_bp", adjustment.rate_bp);
}

constexpr std::string_view kAdjustmentRecord = "struct PayrollAdjustment";

}  // namespace

Result<PayrollAdjustment> read_payroll_adjustment_json(const json& value) {
  PayrollAdjustment adjustment;
  auto fields = RecordReader::plain(value, kAdjustmentRecord);
  read_adjustment_fields(fields, adjustment);
  return fields.result(std::move(adjustment));
}

// Reads a whole list or nothing: the callback appends records as it goes, but when an element
// fails the cause is returned and the records gathered so far are dropped.
Result<std::vector<PayrollAdjustment>> read_payroll_adjustments_json(const json& value) {
  std::vector<PayrollAdjustment> adjustments;
  auto read = read_record_list(value, kAdjustmentRecord, [&](RecordReader& fields) {
    // The reference from emplace_back is used only during this call. Growing the vector for a
    // later element may move the records, so the reference must not be kept.
    read_adjustment_fields(fields, adjustments.emplace_back());
  });
  if (!read) return fail(read.error());
  return adjustments;
}

// Checks the shape of the argument, not its meaning: the sign of the amount and the wording of the
// method are not looked at in this function.
Result<PaymentInput> read_payment_input(const json& value) {
  PaymentInput input;
  auto fields = RecordReader::plain(value, "struct PaymentInput");
  fields.integer("entry_id", input.entry_id);
  fields.integer("amount_cents", input.amount_cents);
  fields.text("method", input.method);
  fields.text("reference", input.reference);
  fields.text("paid_at", input.paid_at);
  fields.text("notes", input.notes);
  return fields.result(std::move(input));
}

// One method, reference, date and note apply to all the listed entries. There is no amount field,
// so the input does not itself say what each entry is paid.
Result<BulkPaymentInput> read_bulk_payment_input(const json& value) {
  BulkPaymentInput input;
  auto fields = RecordReader::plain(value, "struct BulkPaymentInput");
  fields.integer_list("entry_ids", input.entry_ids);
  fields.text("method", input.method);
  fields.text("reference", input.reference);
  fields.text("paid_at", input.paid_at);
  fields.text("notes", input.notes);
  return fields.result(std::move(input));
}

Result<LatenessOverrideInput> read_lateness_override_input(const json& value) {
  LatenessOverrideInput input;
  auto fields = RecordReader::plain(value, "struct LatenessOverrideInput");
  fields.integer("period_id", input.period_id);
  fields.integer("session_id", input.session_id);
  fields.integer("user_id", input.user_id);
  fields.text("status", input.status);
  fields.text("reason", input.reason);
  return fields.result(std::move(input));
}

// ---- writers ---------------------------------------------------------------

void to_json(json& out, const PayrollPeriod& period) {
  // Starting from a fresh object drops whatever the caller's value held and makes the result an
  // object in any case. The same holds for the writers below. nlohmann finds these overloads by
  // argument type, so they must stay in the namespace of the records.
  out = json::object();
  out["id"] = period.id;
  out["name"] = period.name;
  out["start_date"] = period.start_date;
  out["end_date"] = period.end_date;
  out["status"] = period.status;
  out["currency"] = period.currency;
  out["attendance_records"] = period.attendance_records;
  out["generated_at"] = period.generated_at;
  out["finalized_at"] = optional_json(period.finalized_at);
  out["notes"] = period.notes;
  // Null and [] mean different things here: null stands for no selection, [] for a selection that
  // names nobody.
  out["user_ids"] = optional_json(period.user_ids);
  out["employees"] = period.employees;
  out["gross_cents"] = period.gross_cents;
  out["deductions_cents"] = period.deductions_cents;
  out["net_cents"] = period.net_cents;
  out["paid_cents"] = period.paid_cents;
}

void to_json(json& out, const PayrollLine& line) {
  out = json::object();
  out["id"] = line.id;
  out["entry_id"] = line.entry_id;
  out["item_id"] = optional_json(line.item_id);
  out["description"] = line.description;
  out["kind"] = line.kind;
  out["amount_cents"] = line.amount_cents;
  out["basis"] = line.basis;
}

void to_json(json& out, const Payment& payment) {
  out = json::object();
  out["id"] = payment.id;
  out["entry_id"] = payment.entry_id;
  out["amount_cents"] = payment.amount_cents;
  out["method"] = payment.method;
  out["reference"] = payment.reference;
  out["paid_at"] = payment.paid_at;
  out["notes"] = payment.notes;
  out["created_at"] = payment.created_at;
}

void to_json(json& out, const LateDeductionDetail& row) {
  out = json::object();
  // The row is written inside its entry's late_deductions, so its place already tells which entry
  // it belongs to.
  out["session_id"] = optional_json(row.session_id);
  out["status"] = row.status;
  out["waiver_reason"] = optional_json(row.waiver_reason);
  out["pre_waiver_amount_cents"] = optional_json(row.pre_waiver_amount_cents);
  out["work_date"] = row.work_date;
  out["observed_minutes"] = row.observed_minutes;
  out["chargeable_minutes"] = row.chargeable_minutes;
  out["billed_minutes"] = row.billed_minutes;
  out["units"] = row.units;
  out["uncapped_amount_cents"] = row.uncapped_amount_cents;
  out["amount_cents"] = row.amount_cents;
  out["basis"] = row.basis;
}

// The nested lists go through the line, payment and lateness writers above. The reader for this
// form lives apart, in payroll_entry_json.hpp, so a renamed, added or moved key has to be matched
// there.
void to_json(json& out, const PayrollEntry& entry) {
  out = json::object();
  out["id"] = entry.id;
  out["period_id"] = entry.period_id;
  out["user_id"] = entry.user_id;
  out["user_name"] = entry.user_name;
  out["days_present"] = entry.days_present;
  out["paid_leave_days"] = entry.paid_leave_days;
  out["unpaid_leave_days"] = entry.unpaid_leave_days;
  out["minutes_regular"] = entry.minutes_regular;
  out["minutes_overtime"] = entry.minutes_overtime;
  out["gross_cents"] = entry.gross_cents;
  out["deductions_cents"] = entry.deductions_cents;
  out["net_cents"] = entry.net_cents;
  out["lines"] = list_json(entry.lines);
  out["paid_cents"] = entry.paid_cents;
  out["payment_status"] = entry.payment_status;
  out["payments"] = list_json(entry.payments);
  out["late_deductions"] = list_json(entry.late_deductions);
}

// Writes the same keys that read_adjustment_fields requires, so an adjustment sent out can be
// passed back in unchanged.
void to_json(json& out, const PayrollAdjustment& adjustment) {
  out = json::object();
  out["id"] = adjustment.id;
  out["period_id"] = adjustment.period_id;
  out["user_id"] = adjustment.user_id;
  out["label"] = adjustment.label;
  out["kind"] = adjustment.kind;
  out["calc_mode"] = adjustment.calc_mode;
  out["amount_cents"] = adjustment.amount_cents;
  out["rate_bp"] = adjustment.rate_bp;
}

void to_json(json& out, const PayrollPeriodDetail& detail) {
  out = json::object();
  out["period"] = json(detail.period);
  out["entries"] = list_json(detail.entries);
  out["adjustments"] = list_json(detail.adjustments);
  // An empty list that is set is still written, as []. A client can thus tell "checked, no
  // warnings" from a detail that was merely loaded, where the key is absent.
  if (detail.issues) out["issues"] = list_json(*detail.issues);
}

void to_json(json& out, const LatenessOverride& decision) {
  out = json::object();
  out["period_id"] = decision.period_id;
  out["session_id"] = decision.session_id;
  out["user_id"] = decision.user_id;
  out["status"] = decision.status;
  out["reason"] = decision.reason;
}

void to_json(json& out, const PayrollIssue& issue) {
  out = json::object();
  out["code"] = issue.code;
  out["user_id"] = optional_json(issue.user_id);
  out["message"] = issue.message;
}

void to_json(json& out, const PayrollTotals& totals) {
  out = json::object();
  out["employees"] = totals.employees;
  out["gross_cents"] = totals.gross_cents;
  out["deductions_cents"] = totals.deductions_cents;
  out["net_cents"] = totals.net_cents;
}

// Takes the fields one by one, so a field added to the struct stays out of the result until it is
// added here too.
void to_json(json& out, const PayrollComputation& computation) {
  out = json::object();
  out["period_start"] = computation.period_start;
  out["period_end"] = computation.period_end;
  out["period_name"] = computation.period_name;
  out["currency"] = computation.currency;
  out["attendance_records"] = computation.attendance_records;
  out["entries"] = list_json(computation.entries);
  out["issues"] = list_json(computation.issues);
  // The sums sit in an object of their own, unlike those of a stored period, which are fields of
  // the period itself.
  out["totals"] = json(computation.totals);
}

}  // namespace mt::payroll
