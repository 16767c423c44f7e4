#include "payroll/period_writes.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "payroll/computation.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/periods.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kInsertEntry = "Insert entry: ";
constexpr std::string_view kInsertLine = "Insert line: ";
constexpr std::string_view kInsertLatenessRow = "Insert lateness deduction: ";
constexpr std::string_view kInsertPeriodFailed = "Insert period: ";
constexpr std::string_view kInsertAdjustmentFailed = "Insert adjustment: ";
constexpr std::string_view kPersistLoanRecovery = "Persist consumed loan recovery: ";
constexpr std::string_view kApplyLoanRecovery = "Apply loan recovery: ";
constexpr std::string_view kPersistDeduction = "Persist consumed deduction: ";
constexpr std::string_view kReduceDeduction = "Reduce partially consumed deduction: ";
constexpr std::string_view kMarkDeductionApplied = "Mark deduction applied: ";
constexpr std::string_view kCloseSettledLoans = "Close settled loans: ";
constexpr std::string_view kBeginTransaction = "Begin transaction: ";
constexpr std::string_view kCommit = "Commit: ";

constexpr std::string_view kInsertEntrySql =
    "INSERT INTO payroll_entries (period_id, user_id, user_name, days_present, paid_leave_days, unpaid_leave_days, "
    "minutes_regular, minutes_overtime, gross_cents, deductions_cents, net_cents) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kInsertLineSql =
    "INSERT INTO payroll_lines (entry_id, item_id, description, kind, amount_cents, basis) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertLatenessRowSql =
    "INSERT INTO payroll_late_deductions (period_id, entry_id, user_id, session_id, status, waiver_reason, work_date, "
    "observed_minutes, chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, basis) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
constexpr std::string_view kInsertPeriodSql =
    "INSERT INTO payroll_periods (name, start_date, end_date, status, currency, attendance_records, generated_at, "
    "notes, user_ids) VALUES (?1, ?2, ?3, 'draft', ?4, ?5, datetime('now'), ?6, ?7) "
    "ON CONFLICT(start_date, end_date) DO NOTHING";
constexpr std::string_view kInsertAdjustmentSql =
    "INSERT INTO payroll_adjustments (period_id, user_id, label, kind, calc_mode, amount_cents, rate_bp, "
    "deduction_id, loan_installment_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kApplyLoanRecoverySql =
    "UPDATE loan_installments SET recovered_cents = recovered_cents + ?1, recovered_period_id = ?2 WHERE id = ?3";
constexpr std::string_view kReduceDeductionSql =
    "UPDATE employee_deductions SET amount_cents = amount_cents - ?1 WHERE id = ?2 AND status = 'pending'";
constexpr std::string_view kMarkDeductionAppliedSql =
    "UPDATE employee_deductions SET status = 'applied', applied_period_id = ?1 WHERE id = ?2 AND status = 'pending'";
constexpr std::string_view kCloseSettledLoansSql =
    "UPDATE employee_loans SET status = 'closed' WHERE status = 'active' AND id IN ("
    " SELECT loan_id FROM loan_installments GROUP BY loan_id HAVING SUM(recovered_cents) >= SUM(amount_cents))";

std::string range_text(const GenerateRequest& request) { return request.start + " – " + request.end; }

std::string cannot_generate(const GenerateRequest& request) { return "Cannot generate payroll for " + range_text(request); }

Status insert_link_row(db::Connection& connection, std::int64_t period_id, const LedgerApplication& taken,
                       std::optional<std::int64_t> deduction_id, std::optional<std::int64_t> installment_id) {
  auto inserted = connection.run(kInsertAdjustmentSql, period_id, taken.user_id, taken.label, "deduction", "fixed",
                                 taken.amount_cents, std::int64_t{0}, deduction_id, installment_id);
  if (!inserted) return fail(inserted.error());
  return {};
}

// One amount the run took, booked against its ledger.
Status book_ledger_application(db::Connection& connection, std::int64_t period_id, const LedgerApplication& taken,
                               const std::vector<EmployeeDeduction>& pending) {
  if (taken.loan_installment_id > 0) {
    if (auto linked = insert_link_row(connection, period_id, taken, std::nullopt, taken.loan_installment_id); !linked) {
      return fail(with_prefix(kPersistLoanRecovery, linked.error()));
    }
    // The lock keeps other writers of instalments out, so the row count is
    // not checked.
    auto applied = connection.run(kApplyLoanRecoverySql, taken.amount_cents, period_id, taken.loan_installment_id);
    if (!applied) return fail(with_prefix(kApplyLoanRecovery, applied.error()));
    return {};
  }
  if (auto linked = insert_link_row(connection, period_id, taken, taken.deduction_id, std::nullopt); !linked) {
    return fail(with_prefix(kPersistDeduction, linked.error()));
  }
  auto loaded = std::find_if(pending.begin(), pending.end(),
                             [&](const EmployeeDeduction& deduction) { return deduction.id == taken.deduction_id; });
  if (loaded == pending.end()) {
    return fail("Consumed deduction " + std::to_string(taken.deduction_id) + " missing from pending set");
  }
  const bool partly = taken.amount_cents < loaded->amount_cents;
  auto changed = partly ? connection.run(kReduceDeductionSql, taken.amount_cents, taken.deduction_id)
                        : connection.run(kMarkDeductionAppliedSql, period_id, taken.deduction_id);
  if (!changed) return fail(with_prefix(partly ? kReduceDeduction : kMarkDeductionApplied, changed.error()));
  if (*changed != 1) {
    return fail("Deduction " + std::to_string(taken.deduction_id) + " changed while payroll was generating; retry");
  }
  return {};
}

}  // namespace

Status insert_payroll_entries(db::Connection& connection, std::int64_t period_id,
                              const std::vector<PayrollEntry>& entries) {
  for (const PayrollEntry& entry : entries) {
    auto inserted = connection.run(kInsertEntrySql, period_id, entry.user_id, entry.user_name, entry.days_present,
                                   entry.paid_leave_days, entry.unpaid_leave_days, entry.minutes_regular,
                                   entry.minutes_overtime, entry.gross_cents, entry.deductions_cents, entry.net_cents);
    if (!inserted) return fail(with_prefix(kInsertEntry, inserted.error()));
    const std::int64_t entry_id = connection.last_insert_rowid();
    for (const PayrollLine& line : entry.lines) {
      auto written = connection.run(kInsertLineSql, entry_id, line.item_id, line.description, line.kind,
                                    line.amount_cents, line.basis);
      if (!written) return fail(with_prefix(kInsertLine, written.error()));
    }
    for (const LateDeductionDetail& row : entry.late_deductions) {
      auto written = connection.run(kInsertLatenessRowSql, period_id, entry_id, entry.user_id, row.session_id,
                                    row.status, row.waiver_reason, row.work_date, row.observed_minutes,
                                    row.chargeable_minutes, row.billed_minutes, row.units, row.uncapped_amount_cents,
                                    row.amount_cents, row.basis);
      if (!written) return fail(with_prefix(kInsertLatenessRow, written.error()));
    }
  }
  return {};
}

Result<PayrollPeriodDetail> generate_payroll_period(db::Connection& connection, const GenerateRequest& request,
                                                    const std::function<void()>& before_write) {
  if (auto dates = check_payroll_range(request.start, request.end); !dates) return fail(dates.error());
  PayrollRunRequest run_request;
  run_request.start = request.start;
  run_request.end = request.end;
  run_request.period_name = request.name.value_or("");
  run_request.adjustments = request.adjustments;
  run_request.user_selection = request.user_ids;
  run_request.include_ledgers = true;
  auto inputs = load_payroll_inputs(connection, run_request);
  if (!inputs) return fail(inputs.error());
  const PayrollComputation run = compute_payroll_entries(*inputs);

  std::string blocking;
  for (const PayrollIssue& issue : run.issues) {
    if (is_blocking_issue(issue.code)) blocking += "\n" + issue.message;
  }
  if (!blocking.empty()) return fail(cannot_generate(request) + ":" + blocking);
  if (run.entries.empty()) return fail(cannot_generate(request) + ": no eligible employees with configured rates found");

  std::optional<std::string> selection;
  if (request.user_ids) selection = json(*request.user_ids).dump();

  if (before_write) before_write();

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginTransaction, tx.error()));
  auto inserted = connection.run(kInsertPeriodSql, request.name.value_or(""), request.start, request.end, run.currency,
                                 run.attendance_records, request.notes.value_or(""), selection);
  if (!inserted) return fail(with_prefix(kInsertPeriodFailed, inserted.error()));
  if (*inserted == 0) return fail("A payroll period for " + range_text(request) + " already exists");
  const std::int64_t period_id = connection.last_insert_rowid();

  if (auto written = insert_payroll_entries(connection, period_id, run.entries); !written) return fail(written.error());
  for (const PayrollAdjustment& adjustment : request.adjustments) {
    auto written = connection.run(kInsertAdjustmentSql, period_id, adjustment.user_id, adjustment.label,
                                  adjustment.kind, adjustment.calc_mode, adjustment.amount_cents, adjustment.rate_bp,
                                  db::null, db::null);
    if (!written) return fail(with_prefix(kInsertAdjustmentFailed, written.error()));
  }
  for (const LedgerApplication& taken : run.ledger_applications) {
    if (taken.amount_cents <= 0) continue;
    if (auto booked = book_ledger_application(connection, period_id, taken, inputs->pending_deductions); !booked) {
      return fail(booked.error());
    }
  }
  if (auto closed = connection.run(kCloseSettledLoansSql); !closed) {
    return fail(with_prefix(kCloseSettledLoans, closed.error()));
  }
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommit, committed.error()));
  return load_payroll_period_detail(connection, period_id);
}

void register_period_write_commands(CommandTable& table) {
  table.add("payroll_generate", [](CommandContext& call) -> CommandResult {
    GenerateRequest request;
    auto start = call.required<std::string>("startDate");
    if (!start) return fail(start.error());
    auto end = call.required<std::string>("endDate");
    if (!end) return fail(end.error());
    auto name = call.optional<std::string>("name");
    if (!name) return fail(name.error());
    auto notes = call.optional<std::string>("notes");
    if (!notes) return fail(notes.error());
    auto adjustments = call.record("adjustments", read_payroll_adjustments_json);
    if (!adjustments) return fail(adjustments.error());
    auto selection = call.optional<std::vector<std::int64_t>>("userIds");
    if (!selection) return fail(selection.error());
    request.start = std::move(*start);
    request.end = std::move(*end);
    request.name = std::move(*name);
    request.notes = std::move(*notes);
    request.adjustments = std::move(*adjustments);
    request.user_ids = std::move(*selection);

    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    auto detail = generate_payroll_period(opened->connection, request);
    if (!detail) return fail(detail.error());
    return json(*detail);
  });
}

}  // namespace mt::payroll
