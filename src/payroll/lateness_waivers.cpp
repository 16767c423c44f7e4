/*
 * Records the decision to waive or restore one employee's lateness deduction in a payroll period.
 * For a draft period it checks that the session belongs to the employee and the period's dates,
 * and stores only the decision. For a finalized one it also amends the saved row, line and entry
 * totals and adds an event. All of this shares one transaction, committed last, so a step that
 * fails returns before anything is committed. The command checks the input and takes the payroll
 * write lock before it calls save_lateness_override.
 */
#include "payroll/lateness_waivers.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/db_queries.hpp"
#include "core/text_encoding.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/periods.hpp"

namespace mt::payroll {
namespace {

// Complete messages, returned as they stand when a request is refused.
constexpr std::string_view kStatusAndReasonRequired = "A waiver status and reason are required";
constexpr std::string_view kNotInPeriod = "Lateness incident is not part of this employee's payroll period";
constexpr std::string_view kNothingToWaive = "Lateness deduction is already waived or has no amount to waive";
constexpr std::string_view kCannotRestore = "This finalized lateness waiver cannot be restored";
constexpr std::string_view kInvalidDeductions = "Invalid amended deduction total";
constexpr std::string_view kInvalidNet = "Invalid amended net pay";
constexpr std::string_view kInconsistentTotals = "Saved payroll totals are inconsistent";
constexpr std::string_view kReversePaymentsFirst =
    "Cannot restore a deduction that would exceed the employee's remaining pay; reverse payments first";
constexpr std::string_view kLineMissing = "Saved lateness line is missing";
constexpr std::string_view kInvalidLine = "Invalid amended lateness line";

// Prefixes put before the text of a failed database step.
constexpr std::string_view kBegin = "Begin lateness override: ";
constexpr std::string_view kCheckPeriod = "Check payroll period: ";
constexpr std::string_view kCheckIncident = "Check lateness incident: ";
constexpr std::string_view kFindSavedRow = "Find saved lateness deduction: ";
constexpr std::string_view kCheckPayments = "Check existing payments: ";
constexpr std::string_view kFindLine = "Find lateness line: ";
constexpr std::string_view kAmendRow = "Amend lateness incident: ";
constexpr std::string_view kAmendLine = "Amend lateness line: ";
constexpr std::string_view kAmendEntry = "Amend payroll entry: ";
constexpr std::string_view kRecordEvent = "Record lateness override event: ";
constexpr std::string_view kSaveDecision = "Save lateness override: ";
constexpr std::string_view kCommit = "Commit lateness override: ";

// The two statuses a request may carry. compute_lateness compares with the same "waived" text, so
// the stored spelling has to stay in step with it.
constexpr std::string_view kWaived = "waived";
constexpr std::string_view kRestored = "restored";

constexpr std::string_view kSelectPeriodSql = "SELECT status, start_date, end_date FROM payroll_periods WHERE id = ?1";
// A session's employee is the users row whose user_id text is the session's.
constexpr std::string_view kCountIncidentSql =
    "SELECT COUNT(*) FROM attendance_sessions s JOIN users u ON u.user_id = s.user_id "
    "WHERE s.id = ?1 AND u.uid = ?2 AND s.work_date >= ?3 AND s.work_date <= ?4";
// The entry has to belong to the same period as the row. The reader in amend_finalized_period
// takes the columns by position, so the two must change together.
constexpr std::string_view kSelectSavedRowSql =
    "SELECT d.id, d.entry_id, d.status, d.amount_cents, d.pre_waiver_amount_cents, e.gross_cents, "
    "e.deductions_cents, e.net_cents FROM payroll_late_deductions d JOIN payroll_entries e ON e.id = d.entry_id "
    "WHERE d.period_id = ?1 AND d.session_id = ?2 AND d.user_id = ?3 AND e.period_id = ?1 ORDER BY d.id LIMIT 1";
// COALESCE turns the null sum of an entry without payments into 0.
constexpr std::string_view kSelectPaidSql = "SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE entry_id = ?1";
// Finds the line by the description and kind that compute_lateness gives it. One line covers all
// the charged incidents of the entry.
constexpr std::string_view kSelectLineSql =
    "SELECT id, amount_cents FROM payroll_lines WHERE entry_id = ?1 AND description = 'late_arrival' "
    "AND kind = 'deduction' ORDER BY id LIMIT 1";
// An empty optional is bound for the reason and the earlier amount on a restore, which clears what
// the waiver had left there.
constexpr std::string_view kAmendRowSql =
    "UPDATE payroll_late_deductions SET status = ?1, waiver_reason = ?2, amount_cents = ?3, "
    "pre_waiver_amount_cents = ?4 WHERE id = ?5";
constexpr std::string_view kAmendLineSql = "UPDATE payroll_lines SET amount_cents = ?1 WHERE id = ?2";
constexpr std::string_view kAmendEntrySql =
    "UPDATE payroll_entries SET deductions_cents = ?1, net_cents = ?2 WHERE id = ?3";
// Each change to a finalized period adds a row here, while the decision table keeps only the
// latest decision for a session.
constexpr std::string_view kInsertEventSql =
    "INSERT INTO payroll_late_override_events (period_id, entry_id, session_id, user_id, status, "
    "amount_before_cents, amount_after_cents, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The first decision's created_at stays; later ones only move updated_at.
constexpr std::string_view kUpsertDecisionSql =
    "INSERT INTO payroll_late_overrides (period_id, session_id, user_id, status, reason, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, datetime('now')) ON CONFLICT(period_id, session_id) DO UPDATE SET "
    "user_id = excluded.user_id, status = excluded.status, reason = excluded.reason, updated_at = excluded.updated_at";

// Both dates belong to the period: the incident query compares them with >= and <=.
struct PeriodDates {
  std::string status;
  std::string start_date;
  std::string end_date;
};

// The stored lateness row with the totals of its entry.
struct SavedLatenessRow {
  std::int64_t id = 0;
  std::int64_t entry_id = 0;
  std::string status;
  // What the row deducts now, 0 once it is waived.
  std::int64_t amount_cents = 0;
  // The amount a restore goes back to, set when a finalized row is waived.
  std::optional<std::int64_t> pre_waiver_amount_cents;
  // The entry must satisfy gross = deductions + net; amend_finalized_period refuses to touch one
  // that does not.
  std::int64_t gross_cents = 0;
  std::int64_t deductions_cents = 0;
  std::int64_t net_cents = 0;
};

// The amount is the total over the entry's incidents, so it can be larger than that of the row
// being amended.
struct LatenessLine {
  std::int64_t id = 0;
  std::int64_t amount_cents = 0;
};

// What a waiver or a restore writes into the lateness row.
struct RowAmendment {
  std::int64_t amount_cents = 0;
  std::optional<std::int64_t> pre_waiver_amount_cents;
  std::optional<std::string> waiver_reason;
};

// a + b when it neither overflows nor goes below 0.
std::optional<std::int64_t> checked_non_negative_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum) || sum < 0) return std::nullopt;
  return sum;
}

// Waiving a row of 750 gives amount 0 with 750 kept aside, and restoring it gives 750 with nothing
// kept. A second waiver is refused, as it would overwrite the kept 750 with 0. Any status other
// than waived is taken as a restore, so the input must have passed check_lateness_override_input.
Result<RowAmendment> decide_amendment(const SavedLatenessRow& row, const std::string& status,
                                      const std::string& reason) {
  if (status == kWaived) {
    if (row.status == kWaived || row.amount_cents <= 0) return fail(std::string(kNothingToWaive));
    return RowAmendment{0, row.amount_cents, reason};
  }
  // A row the engine wrote waived in a draft kept no amount to go back to.
  if (row.status != kWaived || !row.pre_waiver_amount_cents || *row.pre_waiver_amount_cents <= 0) {
    return fail(std::string(kCannotRestore));
  }
  return RowAmendment{*row.pre_waiver_amount_cents, std::nullopt, std::nullopt};
}

// Steps of a finalized period, inside the caller's transaction: the stored
// row, line and entry amended by the same difference, and the event.
Status amend_finalized_period(db::Connection& connection, const LatenessOverrideInput& input,
                              const std::string& reason) {
  auto found = db::fetch_optional_row(
      connection, kSelectSavedRowSql,
      [](const db::Statement& row) -> Result<SavedLatenessRow> {
        return SavedLatenessRow{row.int64(0), row.int64(1), row.text(2), row.int64(3),
                                row.optional_int64(4), row.int64(5), row.int64(6), row.int64(7)};
      },
      input.period_id, input.session_id, input.user_id);
  if (!found) return fail(with_prefix(kFindSavedRow, found.error()));
  if (!*found) return fail(std::string(kNotInPeriod));
  // Refers into found, which has to outlive every use of row below.
  const SavedLatenessRow& row = **found;

  auto amendment = decide_amendment(row, input.status, reason);
  if (!amendment) return fail(amendment.error());
  // The change in the deduction, new less old: -750 for waiving 750, +750 for restoring it. The
  // same delta moves the deductions, the net pay and the line.
  std::int64_t delta = 0;
  if (__builtin_sub_overflow(amendment->amount_cents, row.amount_cents, &delta)) {
    return fail(std::string(kInvalidDeductions));
  }
  const auto deductions = checked_non_negative_sum(row.deductions_cents, delta);
  if (!deductions) return fail(std::string(kInvalidDeductions));
  std::int64_t net = 0;
  // Net pay moves against the deductions. Waiving 750 takes deductions from 2000 to 1250 and net
  // from 8000 to 8750, and the gross stays 10000.
  if (__builtin_sub_overflow(row.net_cents, delta, &net) || net < 0) return fail(std::string(kInvalidNet));
  std::int64_t total = 0;
  // The delta cancels out in this sum, so a mismatch means the saved totals already disagreed
  // before the amendment.
  if (__builtin_add_overflow(*deductions, net, &total) || total != row.gross_cents) {
    return fail(std::string(kInconsistentTotals));
  }

  auto paid = db::count_rows(connection, kSelectPaidSql, row.entry_id);
  if (!paid) return fail(with_prefix(kCheckPayments, paid.error()));
  // Payments already made may not exceed the new net pay. With net 8750 and 8500 paid, restoring
  // 750 would leave 8000 and is refused.
  if (*paid > net) return fail(std::string(kReversePaymentsFirst));

  auto line = db::fetch_optional_row(
      connection, kSelectLineSql,
      [](const db::Statement& found_line) -> Result<LatenessLine> {
        return LatenessLine{found_line.int64(0), found_line.int64(1)};
      },
      row.entry_id);
  if (!line) return fail(with_prefix(kFindLine, line.error()));
  if (!*line) return fail(std::string(kLineMissing));
  // The line is shifted by the delta, not replaced, because other incidents share it. Its amount
  // may reach 0, and the line then stays in place.
  const auto line_amount = checked_non_negative_sum((*line)->amount_cents, delta);
  if (!line_amount) return fail(std::string(kInvalidLine));

  // Every refusal that rests on the data comes before this first write; from here on only a
  // database error can stop the amendment.
  auto amended = connection.run(kAmendRowSql, input.status, amendment->waiver_reason, amendment->amount_cents,
                                amendment->pre_waiver_amount_cents, row.id);
  if (!amended) return fail(with_prefix(kAmendRow, amended.error()));
  auto line_amended = connection.run(kAmendLineSql, *line_amount, (*line)->id);
  if (!line_amended) return fail(with_prefix(kAmendLine, line_amended.error()));
  auto entry_amended = connection.run(kAmendEntrySql, *deductions, net, row.entry_id);
  if (!entry_amended) return fail(with_prefix(kAmendEntry, entry_amended.error()));
  // The event keeps the reason of a restore too, which the row itself does not hold.
  auto event = connection.run(kInsertEventSql, input.period_id, row.entry_id, input.session_id, input.user_id,
                              input.status, row.amount_cents, amendment->amount_cents, reason);
  if (!event) return fail(with_prefix(kRecordEvent, event.error()));
  return {};
}

// Amends no amounts, since for a draft only the decision is kept. It asks that the session is the
// employee's and falls within the period, not that it was late.
Status check_draft_incident(db::Connection& connection, const LatenessOverrideInput& input,
                            const PeriodDates& period) {
  auto sessions =
      db::count_rows(connection, kCountIncidentSql, input.session_id, input.user_id, period.start_date, period.end_date);
  if (!sessions) return fail(with_prefix(kCheckIncident, sessions.error()));
  if (*sessions == 0) return fail(std::string(kNotInPeriod));
  return {};
}

}  // namespace

Status check_lateness_override_input(const LatenessOverrideInput& input) {
  const bool known_status = input.status == kWaived || input.status == kRestored;
  // Emptiness is judged on the trimmed reason, so one of blanks alone is refused, while the length
  // is counted on the text as sent.
  if (!known_status || trim_unicode_white_space(input.reason).empty() ||
      character_count(input.reason) > kMaxWaiverReasonCharacters) {
    return fail(std::string(kStatusAndReasonRequired));
  }
  return {};
}

// Expects input that check_lateness_override_input accepted and a caller that holds the payroll
// write lock. The trimmed reason is what gets stored and returned.
Result<LatenessOverride> save_lateness_override(db::Connection& connection, const LatenessOverrideInput& input) {
  const std::string reason(trim_unicode_white_space(input.reason));
  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBegin, tx.error()));
  // The status is read in the same transaction as the writes, because it decides whether saved
  // amounts are amended.
  auto period = db::fetch_optional_row(
      connection, kSelectPeriodSql,
      [](const db::Statement& row) -> Result<PeriodDates> {
        return PeriodDates{row.text(0), row.text(1), row.text(2)};
      },
      input.period_id);
  if (!period) return fail(with_prefix(kCheckPeriod, period.error()));
  if (!*period) return fail(std::string(kPeriodNotFound));

  if ((*period)->status == "draft") {
    if (auto checked = check_draft_incident(connection, input, **period); !checked) return fail(checked.error());
  } else if ((*period)->status == "finalized") {
    if (auto amended = amend_finalized_period(connection, input, reason); !amended) return fail(amended.error());
  } else {
    // A period in any other status is answered like one that does not exist.
    return fail(std::string(kPeriodNotFound));
  }

  // A later decision for the same period and session replaces the earlier one. A restore is stored
  // as a decision of its own, and the existing row is not deleted.
  auto saved = connection.run(kUpsertDecisionSql, input.period_id, input.session_id, input.user_id, input.status, reason);
  if (!saved) return fail(with_prefix(kSaveDecision, saved.error()));
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommit, committed.error()));
  return LatenessOverride{input.period_id, input.session_id, input.user_id, input.status, reason};
}

void register_lateness_waiver_commands(CommandTable& table) {
  table.add("lateness_override_save", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_lateness_override_input);
    if (!input) return fail(input.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    // An invalid request never waits for the lock.
    if (auto checked = check_lateness_override_input(*input); !checked) return fail(checked.error());
    // Held until the handler returns, so it covers the whole transaction including the commit.
    const PayrollWriteLock lock = lock_payroll_writes();
    auto saved = save_lateness_override(*connection, *input);
    if (!saved) return fail(saved.error());
    return json(*saved);
  });
}

}  // namespace mt::payroll
