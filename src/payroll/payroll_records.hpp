// The records of a payroll run: periods with their sums, entries with their
// pay lines, payments and lateness rows, run adjustments, waiver decisions,
// and the result of a computation. Each record read from the database has a
// row reader that finds its columns by name (the queries belong to the
// commands); each has a JSON writer that writes every field, in the order
// declared below, null for an empty optional and [] for an empty list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)

namespace mt::payroll {

// A period with the five sums its query computes (employees .. paid_cents).
struct PayrollPeriod {
  std::int64_t id = 0;
  std::string name;
  std::string start_date;
  std::string end_date;
  std::string status;  // "draft" or "finalized"
  std::string currency;
  std::int64_t attendance_records = 0;
  std::string generated_at;
  std::optional<std::string> finalized_at;
  std::string notes;
  // The stored selection; none for every employee, and for a stored text
  // that is not a JSON array of integers.
  std::optional<std::vector<std::int64_t>> user_ids;
  std::int64_t employees = 0;
  std::int64_t gross_cents = 0;
  std::int64_t deductions_cents = 0;
  std::int64_t net_cents = 0;
  std::int64_t paid_cents = 0;
  friend bool operator==(const PayrollPeriod&, const PayrollPeriod&) = default;
};

struct PayrollLine {
  std::int64_t id = 0;
  std::int64_t entry_id = 0;
  std::optional<std::int64_t> item_id;
  std::string description;
  std::string kind;  // "earning" or "deduction"
  std::int64_t amount_cents = 0;
  std::string basis;
  friend bool operator==(const PayrollLine&, const PayrollLine&) = default;
};

struct Payment {
  std::int64_t id = 0;
  std::int64_t entry_id = 0;
  std::int64_t amount_cents = 0;
  std::string method;  // "cash", "bank_transfer" or "cheque"
  std::string reference;
  std::string paid_at;
  std::string notes;
  std::string created_at;
  friend bool operator==(const Payment&, const Payment&) = default;
};

// One lateness row. `entry_id` only attaches the row to its entry: it is
// never written to JSON and reads back from JSON as 0.
struct LateDeductionDetail {
  std::int64_t entry_id = 0;
  std::optional<std::int64_t> session_id;
  std::string status;  // "applied", "waived" or "restored"
  std::optional<std::string> waiver_reason;
  std::optional<std::int64_t> pre_waiver_amount_cents;
  std::string work_date;
  std::int64_t observed_minutes = 0;
  std::int64_t chargeable_minutes = 0;
  std::int64_t billed_minutes = 0;
  std::int64_t units = 0;
  std::int64_t uncapped_amount_cents = 0;
  std::int64_t amount_cents = 0;
  std::string basis;
  friend bool operator==(const LateDeductionDetail&, const LateDeductionDetail&) = default;
};

// The result of one employee. The first twelve fields are a payroll_entries
// row; the rest are attached when a period is loaded. A computed entry that
// is not saved carries id 0, period_id 0, nothing paid and "unpaid".
struct PayrollEntry {
  std::int64_t id = 0;
  std::int64_t period_id = 0;
  std::int64_t user_id = 0;
  std::string user_name;
  std::int64_t days_present = 0;
  std::int64_t paid_leave_days = 0;
  std::int64_t unpaid_leave_days = 0;
  std::int64_t minutes_regular = 0;
  std::int64_t minutes_overtime = 0;
  std::int64_t gross_cents = 0;
  std::int64_t deductions_cents = 0;
  std::int64_t net_cents = 0;
  std::vector<PayrollLine> lines;
  std::int64_t paid_cents = 0;
  std::string payment_status = "unpaid";  // "paid", "partial" or "unpaid"
  std::vector<Payment> payments;
  std::vector<LateDeductionDetail> late_deductions;
  friend bool operator==(const PayrollEntry&, const PayrollEntry&) = default;
};

// One run adjustment; id and period_id are 0 before the run is saved. The
// table's link columns (deduction_id, loan_installment_id) are not part of it.
struct PayrollAdjustment {
  std::int64_t id = 0;
  std::int64_t period_id = 0;
  std::int64_t user_id = 0;
  std::string label;
  std::string kind;       // "earning" or "deduction"
  std::string calc_mode;  // "fixed" or "percentage"
  std::int64_t amount_cents = 0;
  std::int64_t rate_bp = 0;
  friend bool operator==(const PayrollAdjustment&, const PayrollAdjustment&) = default;
};

struct PayrollIssue {
  std::string code;  // one of the issue codes (payroll/computation.hpp)
  std::optional<std::int64_t> user_id;  // none for a problem of the whole run
  std::string message;
  friend bool operator==(const PayrollIssue&, const PayrollIssue&) = default;
};

struct PayrollPeriodDetail {
  PayrollPeriod period;
  std::vector<PayrollEntry> entries;
  std::vector<PayrollAdjustment> adjustments;
  // Set by the commands that save the draft's figures: the warnings that its
  // attendance is not current. Written only when set.
  std::optional<std::vector<PayrollIssue>> issues;
};

struct LatenessOverride {
  std::int64_t period_id = 0;
  std::int64_t session_id = 0;
  std::int64_t user_id = 0;
  std::string status;  // "waived" or "restored"
  std::string reason;
  friend bool operator==(const LatenessOverride&, const LatenessOverride&) = default;
};

struct PayrollTotals {
  std::int64_t employees = 0;
  std::int64_t gross_cents = 0;
  std::int64_t deductions_cents = 0;
  std::int64_t net_cents = 0;
  friend bool operator==(const PayrollTotals&, const PayrollTotals&) = default;
};

// How much of one standalone deduction or due loan instalment a run
// recovers (possibly 0); the generating command books it against its ledger.
// Ids are 0 where the adjustment has none.
struct LedgerApplication {
  std::string label;
  std::int64_t deduction_id = 0;
  std::int64_t loan_installment_id = 0;
  std::int64_t user_id = 0;  // uid
  std::int64_t amount_cents = 0;
  friend bool operator==(const LedgerApplication&, const LedgerApplication&) = default;
};

// The result of a run. The ledger applications stay in memory: the JSON
// form leaves them out.
struct PayrollComputation {
  std::string period_start;
  std::string period_end;
  std::string period_name;  // empty in a preview
  std::string currency;
  std::int64_t attendance_records = 0;
  std::vector<PayrollEntry> entries;
  std::vector<PayrollIssue> issues;
  PayrollTotals totals;
  std::vector<LedgerApplication> ledger_applications;
};

// The `input` of payroll_record_payment.
struct PaymentInput {
  std::int64_t entry_id = 0;
  std::int64_t amount_cents = 0;
  std::string method;
  std::string reference;
  std::string paid_at;
  std::string notes;
};

// The `input` of payroll_record_bulk_payments.
struct BulkPaymentInput {
  std::vector<std::int64_t> entry_ids;
  std::string method;
  std::string reference;
  std::string paid_at;
  std::string notes;
};

// The `input` of lateness_override_save.
struct LatenessOverrideInput {
  std::int64_t period_id = 0;
  std::int64_t session_id = 0;
  std::int64_t user_id = 0;
  std::string status;
  std::string reason;
};

// Row readers. Each takes a row whose SELECT names the record's columns;
// failures are the column reader's causes (core/row_reader.hpp).
Result<PayrollPeriod> read_payroll_period_row(const db::Statement& row);
Result<PayrollEntry> read_payroll_entry_row(const db::Statement& row);  // the twelve columns
Result<PayrollLine> read_payroll_line_row(const db::Statement& row);
Result<Payment> read_payment_row(const db::Statement& row);
Result<LateDeductionDetail> read_late_deduction_row(const db::Statement& row);  // entry_id and the twelve
Result<PayrollAdjustment> read_payroll_adjustment_row(const db::Statement& row);
Result<LatenessOverride> read_lateness_override_row(const db::Statement& row);

// The selection as stored in payroll_periods.user_ids: a JSON array of
// integers, else none.
std::optional<std::vector<std::int64_t>> parse_user_selection(const std::optional<std::string>& stored);

// JSON readers of the argument records and of PayrollAdjustment (every
// field required). Keys in any order, undeclared keys skipped, null only for
// an "or null" field, integers only as JSON integers within int64. Causes are
// the record reader's (dispatch/record_reader.hpp); the command puts them
// behind "invalid args `input` for command `…`: ".
Result<PayrollAdjustment> read_payroll_adjustment_json(const json& value);
Result<std::vector<PayrollAdjustment>> read_payroll_adjustments_json(const json& value);  // a list
Result<PaymentInput> read_payment_input(const json& value);
Result<BulkPaymentInput> read_bulk_payment_input(const json& value);
Result<LatenessOverrideInput> read_lateness_override_input(const json& value);

// JSON writers, fields in declaration order. The entry's form, byte for byte,
// and its reader are payroll_entry_json.hpp.
void to_json(json& out, const PayrollPeriod& period);
void to_json(json& out, const PayrollLine& line);
void to_json(json& out, const Payment& payment);
void to_json(json& out, const LateDeductionDetail& row);
void to_json(json& out, const PayrollEntry& entry);
void to_json(json& out, const PayrollAdjustment& adjustment);
void to_json(json& out, const PayrollPeriodDetail& detail);
void to_json(json& out, const LatenessOverride& decision);
void to_json(json& out, const PayrollIssue& issue);
void to_json(json& out, const PayrollTotals& totals);
void to_json(json& out, const PayrollComputation& computation);

}  // namespace mt::payroll
