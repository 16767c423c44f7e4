/*
 * Generates, recalculates and deletes draft payroll periods, and registers the commands that do
 * so. Generation and recalculation load their inputs and compute first, and only then open a
 * transaction, so what may have changed meanwhile is checked again by guarded updates or fresh
 * queries. Amounts taken from deductions and loan instalments are recorded as link rows in
 * payroll_adjustments; recalculation keeps those rows, and deletion uses them to work out what to
 * give back. Steps within a transaction therefore have a fixed order, and a failing step returns
 * before the commit.
 */
#include "payroll/period_writes.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/db_queries.hpp"
#include "core/row_reader.hpp"
#include "core/saturating.hpp"
#include "payroll/computation.hpp"
#include "payroll/pay_arithmetic.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/periods.hpp"

namespace mt::payroll {
namespace {

// The texts ending in ": " are put before the database's own cause by with_prefix, so a failure
// names the step it came from. The others are whole messages or parts of them.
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
constexpr std::string_view kNoEligibleEmployees = ": no eligible employees with configured rates found";
constexpr std::string_view kQueryPeriodFailed = "Query period: ";
constexpr std::string_view kOnlyDraftsRecalculated = "Only draft periods can be recalculated (period is finalized)";
// Kept apart from the text above so that the caller can tell a period that was final from the
// start from one that stopped being a draft while the run was computed.
constexpr std::string_view kFinalizedConcurrently =
    "Only draft periods can be recalculated (period was finalized concurrently)";
// Followed by ":" and the blocking issues, or by the no-eligible text, which
// brings its own colon (generation shares it).
constexpr std::string_view kCannotRecalculate = "Cannot recalculate payroll";
constexpr std::string_view kCheckPayments = "Check existing payments: ";
constexpr std::string_view kHasPayments = "Cannot recalculate a period with recorded payments; reverse the payments first";
constexpr std::string_view kRecheckStatus = "Recheck period status: ";
constexpr std::string_view kDeleteLatenessRows = "Delete lateness deductions: ";
constexpr std::string_view kDeleteLines = "Delete lines: ";
constexpr std::string_view kDeleteEntries = "Delete entries: ";
constexpr std::string_view kUpdatePeriod = "Update period: ";

constexpr std::string_view kSelectStoredRunSql =
    "SELECT start_date, end_date, status, user_ids FROM payroll_periods WHERE id = ?1";
// Payments point at entries, not at periods, so they have to be found through the period's
// entries.
constexpr std::string_view kCountPaymentsSql =
    "SELECT COUNT(*) FROM payments WHERE entry_id IN (SELECT id FROM payroll_entries WHERE period_id = ?1)";
constexpr std::string_view kSelectStatusSql = "SELECT status FROM payroll_periods WHERE id = ?1";
constexpr std::string_view kDeleteLatenessRowsSql = "DELETE FROM payroll_late_deductions WHERE period_id = ?1";
// Finds the lines through their entries, so it must run while the entries still exist; after them
// it would match nothing.
constexpr std::string_view kDeleteLinesSql =
    "DELETE FROM payroll_lines WHERE entry_id IN (SELECT id FROM payroll_entries WHERE period_id = ?1)";
constexpr std::string_view kDeleteEntriesSql = "DELETE FROM payroll_entries WHERE period_id = ?1";
// Name, currency, notes and selection keep what generation stored; a recalculation renews just the
// record count and the time.
constexpr std::string_view kUpdatePeriodSql =
    "UPDATE payroll_periods SET attendance_records = ?1, generated_at = datetime('now') WHERE id = ?2";
constexpr std::string_view kResetDeductions = "Reset deductions: ";
constexpr std::string_view kRestoreLoanRecoveries = "Restore loan recoveries: ";
constexpr std::string_view kReopenUnsettledLoans = "Reopen unsettled loans: ";
constexpr std::string_view kDeleteAdjustments = "Delete adjustments: ";
constexpr std::string_view kDeletePeriodFailed = "Delete period: ";
constexpr std::string_view kOnlyDraftsDeleted =
    "Payroll period not found or already finalized (only drafts can be deleted)";

// A deduction this period took from, with what other periods took of it.
constexpr std::string_view kSelectDeductionGiveBackSql =
    "SELECT d.id, d.status, CASE WHEN d.original_amount_cents = 0 THEN d.amount_cents "
    "ELSE d.original_amount_cents END AS base, "
    "(SELECT COALESCE(saturating_sum(o.amount_cents), 0) FROM payroll_adjustments o "
    " WHERE o.deduction_id = d.id AND o.period_id <> ?1) AS elsewhere, "
    "(SELECT o.period_id FROM payroll_adjustments o WHERE o.deduction_id = d.id AND o.period_id <> ?1 "
    " ORDER BY o.id DESC LIMIT 1) AS latest_elsewhere "
    "FROM employee_deductions d WHERE d.id IN "
    "(SELECT deduction_id FROM payroll_adjustments WHERE period_id = ?1 AND deduction_id IS NOT NULL) ORDER BY d.id";
// Sets finished values worked out in reset_deductions instead of adding to what is there.
constexpr std::string_view kResetDeductionSql =
    "UPDATE employee_deductions SET amount_cents = ?1, status = ?2, applied_period_id = ?3 WHERE id = ?4";
// Amounts repaid by hand are never in the link rows, so they stay recovered.
constexpr std::string_view kRestoreLoanRecoveriesSql =
    "UPDATE loan_installments SET "
    "recovered_cents = MAX(0, recovered_cents - (SELECT COALESCE(saturating_sum(a.amount_cents), 0) "
    " FROM payroll_adjustments a WHERE a.period_id = ?1 AND a.loan_installment_id = loan_installments.id)), "
    "recovered_period_id = (SELECT a.period_id FROM payroll_adjustments a "
    " WHERE a.loan_installment_id = loan_installments.id AND a.period_id <> ?1 ORDER BY a.id DESC LIMIT 1) "
    "WHERE id IN (SELECT loan_installment_id FROM payroll_adjustments WHERE period_id = ?1 "
    " AND loan_installment_id IS NOT NULL)";
// Looks at every closed loan, not just those the deleted period touched. A loan with instalments
// of 10000 and 10000, of which 10000 and 4000 are recovered, has 6000 open and becomes active
// again.
constexpr std::string_view kReopenUnsettledLoansSql =
    "UPDATE employee_loans SET status = 'active' WHERE status = 'closed' AND id IN ("
    " SELECT loan_id FROM loan_installments GROUP BY loan_id HAVING SUM(amount_cents - recovered_cents) > 0)";
constexpr std::string_view kDeleteAdjustmentsSql = "DELETE FROM payroll_adjustments WHERE period_id = ?1";
// The status test is part of the statement, so a missing period and a finalized one both show up
// as zero deleted rows.
constexpr std::string_view kDeleteDraftPeriodSql = "DELETE FROM payroll_periods WHERE id = ?1 AND status = 'draft'";

constexpr std::string_view kInsertEntrySql =
    "INSERT INTO payroll_entries (period_id, user_id, user_name, days_present, paid_leave_days, unpaid_leave_days, "
    "minutes_regular, minutes_overtime, gross_cents, deductions_cents, net_cents) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kInsertLineSql =
    "INSERT INTO payroll_lines (entry_id, item_id, description, kind, amount_cents, basis) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The period and user are stored on the row as well as the entry, which lets the rows of a period
// be deleted without going through its entries.
constexpr std::string_view kInsertLatenessRowSql =
    "INSERT INTO payroll_late_deductions (period_id, entry_id, user_id, session_id, status, waiver_reason, work_date, "
    "observed_minutes, chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, basis) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// A second period with the same two dates is skipped without an error, and the caller sees it as a
// row count of 0. SQLite accepts this conflict target only with a unique index on exactly these
// two columns.
constexpr std::string_view kInsertPeriodSql =
    "INSERT INTO payroll_periods (name, start_date, end_date, status, currency, attendance_records, generated_at, "
    "notes, user_ids) VALUES (?1, ?2, ?3, 'draft', ?4, ?5, datetime('now'), ?6, ?7) "
    "ON CONFLICT(start_date, end_date) DO NOTHING";
// Serves two kinds of row: the adjustments of the request, with both links NULL, and the ledger
// link rows, with one link set.
constexpr std::string_view kInsertAdjustmentSql =
    "INSERT INTO payroll_adjustments (period_id, user_id, label, kind, calc_mode, amount_cents, rate_bp, "
    "deduction_id, loan_installment_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// Adds to what earlier periods recovered, while recovered_period_id names just the latest one; the
// full history is in the link rows.
constexpr std::string_view kApplyLoanRecoverySql =
    "UPDATE loan_installments SET recovered_cents = recovered_cents + ?1, recovered_period_id = ?2 WHERE id = ?3";
// The status test makes the update match no row once the deduction has stopped being pending,
// which the caller reads from the row count.
constexpr std::string_view kReduceDeductionSql =
    "UPDATE employee_deductions SET amount_cents = amount_cents - ?1 WHERE id = ?2 AND status = 'pending'";
// Leaves amount_cents alone, so an applied deduction keeps the last remainder taken. One of 50000
// reduced by 20000 and then settled stays at 30000.
constexpr std::string_view kMarkDeductionAppliedSql =
    "UPDATE employee_deductions SET status = 'applied', applied_period_id = ?1 WHERE id = ?2 AND status = 'pending'";
// Compares the sums of a whole loan, so it must run after the run's recoveries are booked. A loan
// without instalments forms no group and stays active.
constexpr std::string_view kCloseSettledLoansSql =
    "UPDATE employee_loans SET status = 'closed' WHERE status = 'active' AND id IN ("
    " SELECT loan_id FROM loan_installments GROUP BY loan_id HAVING SUM(recovered_cents) >= SUM(amount_cents))";

std::string range_text(const GenerateRequest& request) { return request.start + " – " + request.end; }

std::string cannot_generate(const GenerateRequest& request) { return "Cannot generate payroll for " + range_text(request); }

// Records an amount taken from a ledger as a fixed deduction with rate 0, so that it reads back as
// an ordinary adjustment. Callers pass one of the two ids and none for the other. The cause is
// returned bare, since each caller adds the prefix for its own ledger.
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
  // A loan instalment id above 0 decides the kind; anything else is handled as a standalone
  // deduction.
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
  // The link row comes before the checks on the deduction. If one of them fails, the caller must
  // return without committing, or the row would record an amount that was never booked.
  if (auto linked = insert_link_row(connection, period_id, taken, taken.deduction_id, std::nullopt); !linked) {
    return fail(with_prefix(kPersistDeduction, linked.error()));
  }
  // Looks up the deduction as it was loaded for the computation, since the amount taken was worked
  // out from that state.
  auto loaded = std::find_if(pending.begin(), pending.end(),
                             [&](const EmployeeDeduction& deduction) { return deduction.id == taken.deduction_id; });
  if (loaded == pending.end()) {
    return fail("Consumed deduction " + std::to_string(taken.deduction_id) + " missing from pending set");
  }
  // With 50000 pending, taking 20000 is partial: 30000 stays pending for a later run. Taking the
  // full 50000 marks the deduction as applied by this period.
  const bool partly = taken.amount_cents < loaded->amount_cents;
  auto changed = partly ? connection.run(kReduceDeductionSql, taken.amount_cents, taken.deduction_id)
                        : connection.run(kMarkDeductionAppliedSql, period_id, taken.deduction_id);
  if (!changed) return fail(with_prefix(partly ? kReduceDeduction : kMarkDeductionApplied, changed.error()));
  // Both updates match only a pending deduction. A count of 0 means it was settled, cancelled or
  // removed after the inputs were loaded, so the computed pay no longer fits the ledger and the
  // run has to be repeated.
  if (*changed != 1) {
    return fail("Deduction " + std::to_string(taken.deduction_id) + " changed while payroll was generating; retry");
  }
  return {};
}

// A statement prepared once, run again with new values.
template <class... Args>
Status run_again(db::Statement& statement, const Args&... args) {
  // The reset must come first, because SQLite refuses new values on a statement that has run and
  // was not reset. A reset keeps the old values, so the arguments have to cover every parameter or
  // one from the previous row would carry over.
  if (auto reset = statement.reset(); !reset) return reset;
  if (auto bound = statement.bind_all(args...); !bound) return bound;
  return statement.run();
}

// The stored run of a period: its dates as stored, status and selection.
struct StoredRun {
  std::string start_date;
  std::string end_date;
  std::string status;
  // Kept as raw text and turned into ids when the run request is built.
  std::optional<std::string> user_ids;
};

Result<StoredRun> read_stored_run_row(const db::Statement& row) {
  StoredRun run;
  db::RowReader columns(row);
  columns.text("start_date", run.start_date);
  columns.text("end_date", run.end_date);
  columns.text("status", run.status);
  columns.nullable("user_ids", run.user_ids);
  return columns.result(std::move(run));
}

// The saved period with the run's warnings that its attendance is not current.
Result<PayrollPeriodDetail> detail_with_warnings(db::Connection& connection, std::int64_t period_id,
                                                 const std::vector<PayrollIssue>& issues) {
  // Both callers come here after their commit, so the detail shows what the database now holds and
  // not the figures in memory.
  auto detail = load_payroll_period_detail(connection, period_id);
  if (!detail) return detail;
  // Set even when no warning follows, so that the key is written to JSON as [] instead of being
  // left out.
  detail->issues.emplace();
  std::copy_if(issues.begin(), issues.end(), std::back_inserter(*detail->issues),
               [](const PayrollIssue& issue) { return issue.code == kIssueAttendanceNotCurrent; });
  return detail;
}

// The messages of the blocking issues, each after a line break.
std::string blocking_messages(const std::vector<PayrollIssue>& issues) {
  std::string messages;
  for (const PayrollIssue& issue : issues) {
    // The line break goes in front of each message, so even a blocking issue with an empty message
    // leaves the text non-empty. Callers rely on that: an empty result is their sign that nothing
    // blocks.
    if (is_blocking_issue(issue.code)) messages += "\n" + issue.message;
  }
  return messages;
}

// The period's entries with their lines and lateness rows, inside the
// caller's transaction.
Status delete_period_entries(db::Connection& connection, std::int64_t period_id) {
  // Lateness rows and lines go before the entries they refer to. For the lines the order is
  // essential, as their statement looks the entries up.
  if (auto done = connection.run(kDeleteLatenessRowsSql, period_id); !done) {
    return fail(with_prefix(kDeleteLatenessRows, done.error()));
  }
  if (auto done = connection.run(kDeleteLinesSql, period_id); !done) return fail(with_prefix(kDeleteLines, done.error()));
  if (auto done = connection.run(kDeleteEntriesSql, period_id); !done) {
    return fail(with_prefix(kDeleteEntries, done.error()));
  }
  return {};
}

// What is needed to undo a period's hold on one deduction. The base is the original amount, or the
// current amount where the original is stored as 0. The elsewhere sum covers link rows of other
// periods, and latest_elsewhere is the period of the newest such row, none if there is none.
struct DeductionGiveBack {
  std::int64_t id = 0;
  std::string status;
  std::int64_t base = 0;
  std::int64_t elsewhere = 0;
  std::optional<std::int64_t> latest_elsewhere;
};

Result<DeductionGiveBack> read_give_back_row(const db::Statement& row) {
  DeductionGiveBack give_back;
  db::RowReader columns(row);
  columns.integer("id", give_back.id);
  columns.text("status", give_back.status);
  columns.integer("base", give_back.base);
  columns.integer("elsewhere", give_back.elsewhere);
  columns.nullable("latest_elsewhere", give_back.latest_elsewhere);
  return columns.result(std::move(give_back));
}

// Each deduction the period took from returns to what it would be had the
// period never run. A cancelled one stays cancelled: the administrator's
// cancellation outlives the period, and only its remainder is restored.
Status reset_deductions(db::Connection& connection, std::int64_t period_id) {
  // Finds the deductions through the period's link rows, so those must not be deleted yet. The
  // query also calls saturating_sum, which has to be registered on this connection beforehand. All
  // rows are fetched before the first update.
  auto rows = db::fetch_all_rows(connection, kSelectDeductionGiveBackSql, read_give_back_row, period_id);
  if (!rows) return fail(with_prefix(kResetDeductions, rows.error()));
  for (const DeductionGiveBack& row : *rows) {
    // With a base of 50000 and 20000 taken elsewhere, the deduction becomes pending again with
    // 30000 and no period. With 50000 taken elsewhere it stays applied with 0 left and is credited
    // to the latest of those other periods.
    const bool taken_elsewhere = row.elsewhere >= row.base;
    // Other periods may add up to more than the base; the remainder then stops at 0 instead of
    // going negative.
    const std::int64_t amount = std::max<std::int64_t>(0, saturating_sub(row.base, row.elsewhere));
    std::string status = taken_elsewhere ? "applied" : "pending";
    std::optional<std::int64_t> applied_period = taken_elsewhere ? row.latest_elsewhere : std::nullopt;
    if (row.status == "cancelled") {
      status = "cancelled";
      // The period link is cleared as well, even where other periods took part of the amount.
      applied_period = std::nullopt;
    }
    auto updated = connection.run(kResetDeductionSql, amount, status, applied_period, row.id);
    if (!updated) return fail(with_prefix(kResetDeductions, updated.error()));
  }
  return {};
}

}  // namespace

// Writes the entries of a run with their lines and lateness rows, for generation and recalculation
// alike. It opens no transaction of its own, so the caller has to hold one or a failure midway
// would leave part of the run stored. Ids carried by the records in memory are ignored, and
// payments are not written.
Status insert_payroll_entries(db::Connection& connection, std::int64_t period_id,
                              const std::vector<PayrollEntry>& entries) {
  // Each statement is prepared once for all the rows of the run.
  auto insert_entry = connection.prepare(kInsertEntrySql);
  if (!insert_entry) return fail(with_prefix(kInsertEntry, insert_entry.error()));
  auto insert_line = connection.prepare(kInsertLineSql);
  if (!insert_line) return fail(with_prefix(kInsertLine, insert_line.error()));
  auto insert_lateness = connection.prepare(kInsertLatenessRowSql);
  if (!insert_lateness) return fail(with_prefix(kInsertLatenessRow, insert_lateness.error()));
  for (const PayrollEntry& entry : entries) {
    auto inserted = run_again(*insert_entry, period_id, entry.user_id, entry.user_name, entry.days_present,
                              entry.paid_leave_days, entry.unpaid_leave_days, entry.minutes_regular,
                              entry.minutes_overtime, entry.gross_cents, entry.deductions_cents, entry.net_cents);
    if (!inserted) return fail(with_prefix(kInsertEntry, inserted.error()));
    // Must be read before the lines are inserted, because each of those inserts changes the
    // connection's last row id.
    const std::int64_t entry_id = connection.last_insert_rowid();
    for (const PayrollLine& line : entry.lines) {
      auto written = run_again(*insert_line, entry_id, line.item_id, line.description, line.kind, line.amount_cents,
                               line.basis);
      if (!written) return fail(with_prefix(kInsertLine, written.error()));
    }
    for (const LateDeductionDetail& row : entry.late_deductions) {
      // Period, entry and user come from the surrounding entry; the row's own entry_id is not
      // used.
      auto written = run_again(*insert_lateness, period_id, entry_id, entry.user_id, row.session_id, row.status,
                               row.waiver_reason, row.work_date, row.observed_minutes, row.chargeable_minutes,
                               row.billed_minutes, row.units, row.uncapped_amount_cents, row.amount_cents, row.basis);
      if (!written) return fail(with_prefix(kInsertLatenessRow, written.error()));
    }
  }
  return {};
}

// Computes a new run and stores it as a draft together with its adjustments and ledger bookings.
// All refusals that follow from the inputs come before the transaction; inside it remain the
// duplicate check and the checks that pending deductions have not changed. The entries, the link
// rows and the ledger updates must commit together, since each is the counterpart of the others.
Result<PayrollPeriodDetail> generate_payroll_period(db::Connection& connection, const GenerateRequest& request,
                                                    const std::function<void()>& before_write) {
  if (auto dates = check_payroll_range(request.start, request.end); !dates) return fail(dates.error());
  PayrollRunRequest run_request;
  run_request.start = request.start;
  run_request.end = request.end;
  run_request.period_name = request.name.value_or("");
  run_request.adjustments = request.adjustments;
  run_request.user_selection = request.user_ids;
  // Lets the run take pending deductions and due loan instalments. Recalculation turns this off,
  // or it would charge them a second time.
  run_request.include_ledgers = true;
  auto inputs = load_payroll_inputs(connection, run_request);
  if (!inputs) return fail(inputs.error());
  const PayrollComputation run = compute_payroll_entries(*inputs);

  // Checked before the empty run, so that the specific reasons are reported in preference to the
  // general text about eligible employees.
  if (std::string blocking = blocking_messages(run.issues); !blocking.empty()) {
    return fail(cannot_generate(request) + ":" + blocking);
  }
  if (run.entries.empty()) return fail(cannot_generate(request) + std::string(kNoEligibleEmployees));

  std::optional<std::string> selection;
  // Stored as JSON text such as [3,7], the form parse_user_selection reads back. Without a
  // selection the column is NULL; an empty list is stored as [] and stays distinct from it.
  if (request.user_ids) selection = json(*request.user_ids).dump();

  // An optional hook that runs between the computation and the transaction, the very gap in which
  // another writer could change the data this run was computed from.
  if (before_write) before_write();

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginTransaction, tx.error()));
  auto inserted = connection.run(kInsertPeriodSql, request.name.value_or(""), request.start, request.end, run.currency,
                                 run.attendance_records, request.notes.value_or(""), selection);
  if (!inserted) return fail(with_prefix(kInsertPeriodFailed, inserted.error()));
  // This check has to precede last_insert_rowid: a skipped insert leaves that id at whatever the
  // connection inserted before, and the entries would be attached to a wrong id.
  if (*inserted == 0) return fail("A payroll period for " + range_text(request) + " already exists");
  const std::int64_t period_id = connection.last_insert_rowid();

  if (auto written = insert_payroll_entries(connection, period_id, run.entries); !written) return fail(written.error());
  for (const PayrollAdjustment& adjustment : request.adjustments) {
    // Saved as entered, with both links NULL, so that a recalculation can load them again and a
    // deletion does not take them for ledger amounts.
    auto written = connection.run(kInsertAdjustmentSql, period_id, adjustment.user_id, adjustment.label,
                                  adjustment.kind, adjustment.calc_mode, adjustment.amount_cents, adjustment.rate_bp,
                                  db::null, db::null);
    if (!written) return fail(with_prefix(kInsertAdjustmentFailed, written.error()));
  }
  for (const LedgerApplication& taken : run.ledger_applications) {
    // The run may report a ledger item from which it recovered nothing. Skipping it leaves the
    // ledger untouched and writes no link row for it.
    if (taken.amount_cents <= 0) continue;
    if (auto booked = book_ledger_application(connection, period_id, taken, inputs->pending_deductions); !booked) {
      return fail(booked.error());
    }
  }
  if (auto closed = connection.run(kCloseSettledLoansSql); !closed) {
    return fail(with_prefix(kCloseSettledLoans, closed.error()));
  }
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommit, committed.error()));
  return detail_with_warnings(connection, period_id, run.issues);
}

// Recomputes a draft from its stored dates, selection and adjustments, then replaces its entries.
// The period and its adjustment rows keep their ids, and the ledgers are not touched, so repeated
// calls do not take a deduction twice.
Result<PayrollPeriodDetail> recalculate_payroll_period(db::Connection& connection, std::int64_t period_id) {
  auto stored = db::fetch_all_rows(connection, kSelectStoredRunSql, read_stored_run_row, period_id);
  if (!stored) return fail(with_prefix(kQueryPeriodFailed, stored.error()));
  if (stored->empty()) return fail(std::string(kPeriodNotFound));
  const StoredRun run_row = std::move(stored->front());
  // An early refusal that saves the computation; the check that counts is repeated inside the
  // transaction.
  if (run_row.status != "draft") return fail(std::string(kOnlyDraftsRecalculated));
  auto adjustments = load_period_adjustments(connection, period_id);
  if (!adjustments) return fail(adjustments.error());

  // The ledger links come back as plain fixed deductions: what generation
  // took stays taken and nothing new is taken.
  PayrollRunRequest run_request;
  run_request.start = run_row.start_date;
  run_request.end = run_row.end_date;
  run_request.adjustments = std::move(*adjustments);
  run_request.user_selection = parse_user_selection(run_row.user_ids);
  run_request.override_period_id = period_id;
  run_request.include_ledgers = false;
  auto inputs = load_payroll_inputs(connection, run_request);
  if (!inputs) return fail(inputs.error());
  const PayrollComputation run = compute_payroll_entries(*inputs);
  if (std::string blocking = blocking_messages(run.issues); !blocking.empty()) {
    return fail(std::string(kCannotRecalculate) + ":" + blocking);
  }
  // The second text starts with its own colon, so the two join to "Cannot recalculate payroll: no
  // eligible employees" and so on.
  if (run.entries.empty()) return fail(with_prefix(kCannotRecalculate, kNoEligibleEmployees));

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginTransaction, tx.error()));
  // Recalculation deletes the entries and inserts them under new ids, so recorded payments would
  // be left pointing at entries that are gone. Counting inside the transaction also catches a
  // payment made during the computation.
  auto payments = db::count_rows(connection, kCountPaymentsSql, period_id);
  if (!payments) return fail(with_prefix(kCheckPayments, payments.error()));
  if (*payments > 0) return fail(std::string(kHasPayments));
  auto status = db::fetch_all_rows(
      connection, kSelectStatusSql, [](const db::Statement& row) -> Result<std::string> { return row.text(0); },
      period_id);
  if (!status) return fail(with_prefix(kRecheckStatus, status.error()));
  // The first status was read before the computation, so the period may have been finalized or
  // deleted since. Both cases end with the same message.
  if (status->empty() || status->front() != "draft") return fail(std::string(kFinalizedConcurrently));
  // Only entries, lines and lateness rows are replaced. The adjustment rows, ledger links
  // included, must survive, as a later recalculation or deletion reads them.
  if (auto deleted = delete_period_entries(connection, period_id); !deleted) return fail(deleted.error());
  if (auto written = insert_payroll_entries(connection, period_id, run.entries); !written) return fail(written.error());
  if (auto updated = connection.run(kUpdatePeriodSql, run.attendance_records, period_id); !updated) {
    return fail(with_prefix(kUpdatePeriod, updated.error()));
  }
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommit, committed.error()));
  return detail_with_warnings(connection, period_id, run.issues);
}

// Gives back what the period took and then removes it, children before parents. There is no status
// check at the start: a finalized or missing period is noticed at the last delete, and the
// function then returns without committing the steps before it.
Status delete_payroll_period(db::Connection& connection, std::int64_t period_id) {
  // Both the deduction query and the loan update call this SQL function, so it must exist before
  // either is prepared.
  if (auto registered = register_saturating_sum(connection); !registered) {
    return fail(with_prefix(kResetDeductions, registered.error()));
  }
  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginTransaction, tx.error()));
  // Deductions and loans are restored first because both read the period's link rows, which are
  // deleted further down.
  if (auto reset = reset_deductions(connection, period_id); !reset) return fail(reset.error());
  if (auto restored = connection.run(kRestoreLoanRecoveriesSql, period_id); !restored) {
    return fail(with_prefix(kRestoreLoanRecoveries, restored.error()));
  }
  // Has to follow the restored recoveries; before them a settled loan would still look fully
  // repaid and stay closed.
  if (auto reopened = connection.run(kReopenUnsettledLoansSql); !reopened) {
    return fail(with_prefix(kReopenUnsettledLoans, reopened.error()));
  }
  // From here on it is no longer known what the period took, so whatever reads the links belongs
  // above this step.
  if (auto deleted = connection.run(kDeleteAdjustmentsSql, period_id); !deleted) {
    return fail(with_prefix(kDeleteAdjustments, deleted.error()));
  }
  if (auto deleted = delete_period_entries(connection, period_id); !deleted) return fail(deleted.error());
  auto deleted = connection.run(kDeleteDraftPeriodSql, period_id);
  if (!deleted) return fail(with_prefix(kDeletePeriodFailed, deleted.error()));
  // Nothing matched, so the period is missing or no longer a draft. Returning here keeps the
  // give-back above from being committed.
  if (*deleted == 0) return fail(std::string(kOnlyDraftsDeleted));
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommit, committed.error()));
  return {};
}

// Each command reads its arguments before it opens the database, so a malformed call fails without
// taking the payroll lock. The work itself is in the functions above; the commands only pass
// values in and turn the outcome into JSON or a failure.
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
    // Uses the list reader from payroll_records.cpp, so one bad adjustment refuses the whole call.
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

    // The connection belongs to this value, so it has to stay in scope until the work is done.
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    auto detail = generate_payroll_period(opened->connection, request);
    if (!detail) return fail(detail.error());
    return json(*detail);
  });

  // Takes just the period id; dates, selection and adjustments come from what is stored, so a
  // caller cannot change them this way.
  table.add("payroll_recalculate", [](CommandContext& call) -> CommandResult {
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    auto detail = recalculate_payroll_period(opened->connection, *period_id);
    if (!detail) return fail(detail.error());
    return json(*detail);
  });

  table.add("payroll_delete_period", [](CommandContext& call) -> CommandResult {
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    if (auto deleted = delete_payroll_period(opened->connection, *period_id); !deleted) return fail(deleted.error());
    // Nothing is left to describe after a deletion, so success is a JSON null.
    return json(nullptr);
  });
}

}  // namespace mt::payroll
