/*
 * Reads stored payroll periods back from SQLite and turns a draft into a finalized one. The period
 * row and its sums come from one shared SELECT that calls a custom SQL aggregate, so the loaders
 * register that aggregate on their connection before running it. The detail loader runs one query
 * per table, groups the child rows by entry id in memory and hands each entry its share, then
 * derives the paid amount and payment status from the payments. The commands at the end wrap these
 * loaders and pass the first error back; finalizing also takes the payroll write lock and a
 * transaction.
 */
#include "payroll/periods.hpp"

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/db_queries.hpp"
#include "core/saturating.hpp"
#include "payroll/attendance_currency.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/pay_arithmetic.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

// These texts go in front of the underlying cause, so an error says which query or step failed.
// The not-found texts are returned bare.
constexpr std::string_view kQueryPeriod = "Query period: ";
constexpr std::string_view kQueryPeriods = "Query periods: ";
constexpr std::string_view kQueryEntries = "Query entries: ";
constexpr std::string_view kQueryLines = "Query lines: ";
constexpr std::string_view kQueryPayments = "Query payments: ";
constexpr std::string_view kQueryLatenessRows = "Query lateness deductions: ";
constexpr std::string_view kQueryAdjustments = "Query adjustments: ";
constexpr std::string_view kQueryOverrides = "Query lateness overrides: ";
constexpr std::string_view kFinalizePeriod = "Finalize period: ";
constexpr std::string_view kNotFoundOrFinalized = "Payroll period not found or already finalized";

// The order by name carries through to the detail, because the entries vector is filled from this
// query and never sorted again.
constexpr std::string_view kSelectEntries =
    "SELECT id, period_id, user_id, user_name, days_present, paid_leave_days, unpaid_leave_days, minutes_regular, "
    "minutes_overtime, gross_cents, deductions_cents, net_cents FROM payroll_entries WHERE period_id = ?1 "
    "ORDER BY user_name";
// Lines are reached through their entry, hence the subquery on the period. The id order survives
// the grouping, so each entry shows its lines by ascending id.
constexpr std::string_view kSelectLines =
    "SELECT id, entry_id, item_id, description, kind, amount_cents, basis FROM payroll_lines "
    "WHERE entry_id IN (SELECT id FROM payroll_entries WHERE period_id = ?1) ORDER BY id";
constexpr std::string_view kSelectPayments =
    "SELECT id, entry_id, amount_cents, method, reference, paid_at, notes, created_at FROM payments "
    "WHERE entry_id IN (SELECT id FROM payroll_entries WHERE period_id = ?1) ORDER BY paid_at DESC, id DESC";
// Selected by the row's own period_id rather than through the entries, unlike lines and payments.
constexpr std::string_view kSelectLatenessRows =
    "SELECT entry_id, session_id, status, waiver_reason, pre_waiver_amount_cents, work_date, observed_minutes, "
    "chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, basis "
    "FROM payroll_late_deductions WHERE period_id = ?1 ORDER BY work_date, id";
constexpr std::string_view kSelectAdjustments =
    "SELECT id, period_id, user_id, label, kind, calc_mode, amount_cents, rate_bp FROM payroll_adjustments "
    "WHERE period_id = ?1 ORDER BY id";
constexpr std::string_view kSelectOverrides =
    "SELECT period_id, session_id, user_id, status, reason FROM payroll_late_overrides WHERE period_id = ?1 "
    "ORDER BY session_id";
// The status condition is part of the UPDATE, so a period that is already finalized keeps its
// first finalized_at and the statement reports zero changed rows. SQLite's datetime('now') is in
// UTC.
constexpr std::string_view kFinalize =
    "UPDATE payroll_periods SET status = 'finalized', finalized_at = datetime('now') "
    "WHERE id = ?1 AND status = 'draft'";

// Rows of one query grouped by their entry id, query order kept.
template <class Row>
std::map<std::int64_t, std::vector<Row>> by_entry(std::vector<Row> rows) {
  std::map<std::int64_t, std::vector<Row>> groups;
  // The index creates an empty group the first time an entry id appears. Appending in query order
  // keeps each group sorted as its SELECT sorted it.
  for (Row& row : rows) groups[row.entry_id].push_back(std::move(row));
  return groups;
}

// Moves the group out and leaves its key behind with a moved-from vector, so ask only once per
// entry id. An id without rows gives an empty vector, not an error.
template <class Row>
std::vector<Row> take_group(std::map<std::int64_t, std::vector<Row>>& groups, std::int64_t entry_id) {
  auto found = groups.find(entry_id);
  return found == groups.end() ? std::vector<Row>{} : std::move(found->second);
}

}  // namespace

std::string period_select_with_sums() {
  // Each figure has its own subquery because joining entries and payments in the outer query would
  // repeat rows: an entry of 1000 gross with two payments would count as 2000. COALESCE turns the
  // sum of a period without entries or payments into 0. The text ends without a space, so whatever
  // is appended must start with one.
  return "SELECT p.id, p.name, p.start_date, p.end_date, p.status, p.currency, p.attendance_records, "
         "p.generated_at, p.finalized_at, p.notes, p.user_ids, "
         "(SELECT COUNT(*) FROM payroll_entries e WHERE e.period_id = p.id) AS employees, "
         "(SELECT COALESCE(saturating_sum(e.gross_cents), 0) FROM payroll_entries e WHERE e.period_id = p.id) "
         "AS gross_cents, "
         "(SELECT COALESCE(saturating_sum(e.deductions_cents), 0) FROM payroll_entries e WHERE e.period_id = p.id) "
         "AS deductions_cents, "
         "(SELECT COALESCE(saturating_sum(e.net_cents), 0) FROM payroll_entries e WHERE e.period_id = p.id) "
         "AS net_cents, "
         "(SELECT COALESCE(saturating_sum(pm.amount_cents), 0) FROM payments pm "
         "JOIN payroll_entries e ON e.id = pm.entry_id WHERE e.period_id = p.id) AS paid_cents "
         "FROM payroll_periods p";
}

std::string payment_status(std::int64_t net_cents, std::int64_t paid_cents) {
  // The order of the tests decides the edge cases: net 0 with nothing paid is "paid", not
  // "unpaid", and so is a negative net. With net 1000, paid 0 or -50 gives "unpaid", 400 gives
  // "partial", and 1000 or 1200 gives "paid".
  if (net_cents <= 0) return "paid";
  if (paid_cents <= 0) return "unpaid";
  return paid_cents >= net_cents ? "paid" : "partial";
}

Result<PayrollPeriod> load_payroll_period(db::Connection& connection, std::int64_t period_id) {
  // Must come before the SELECT: SQLite resolves function names when it prepares a statement, so
  // an unregistered aggregate would make the query fail.
  if (auto registered = register_saturating_sum(connection); !registered) {
    return fail(with_prefix(kQueryPeriod, registered.error()));
  }
  auto rows = db::fetch_all_rows(connection, period_select_with_sums() + " WHERE p.id = ?1", read_payroll_period_row,
                                 period_id);
  if (!rows) return fail(with_prefix(kQueryPeriod, rows.error()));
  // An unknown id is not a query failure; it gets its own text, and the check also guards the
  // front() below.
  if (rows->empty()) return fail(std::string(kPeriodNotFound));
  return std::move(rows->front());
}

Result<std::vector<PayrollPeriod>> list_payroll_periods(db::Connection& connection) {
  if (auto registered = register_saturating_sum(connection); !registered) {
    return fail(with_prefix(kQueryPeriods, registered.error()));
  }
  // Dates in YYYY-MM-DD form sort as text in calendar order, so the latest start comes first;
  // periods with the same start have no fixed order. An empty table gives an empty list.
  auto rows = db::fetch_all_rows(connection, period_select_with_sums() + " ORDER BY p.start_date DESC",
                                 read_payroll_period_row);
  if (!rows) return fail(with_prefix(kQueryPeriods, rows.error()));
  return std::move(*rows);
}

Result<std::vector<PayrollAdjustment>> load_period_adjustments(db::Connection& connection, std::int64_t period_id) {
  auto adjustments = db::fetch_all_rows(connection, kSelectAdjustments, read_payroll_adjustment_row, period_id);
  if (!adjustments) return fail(with_prefix(kQueryAdjustments, adjustments.error()));
  return std::move(*adjustments);
}

Result<std::vector<Payment>> load_period_payments(db::Connection& connection, std::int64_t period_id) {
  auto payments = db::fetch_all_rows(connection, kSelectPayments, read_payment_row, period_id);
  if (!payments) return fail(with_prefix(kQueryPayments, payments.error()));
  return std::move(*payments);
}

Result<PayrollPeriodDetail> load_payroll_period_detail(db::Connection& connection, std::int64_t period_id) {
  // Loaded first so that an unknown id ends here with the not-found text; the later queries would
  // merely return no rows for it.
  auto period = load_payroll_period(connection, period_id);
  if (!period) return fail(period.error());
  auto entries = db::fetch_all_rows(connection, kSelectEntries, read_payroll_entry_row, period_id);
  if (!entries) return fail(with_prefix(kQueryEntries, entries.error()));
  auto lines = db::fetch_all_rows(connection, kSelectLines, read_payroll_line_row, period_id);
  if (!lines) return fail(with_prefix(kQueryLines, lines.error()));
  auto payments = load_period_payments(connection, period_id);
  // Passed on unchanged, since the payments loader has already added its prefix.
  if (!payments) return fail(payments.error());
  auto lateness = db::fetch_all_rows(connection, kSelectLatenessRows, read_late_deduction_row, period_id);
  if (!lateness) return fail(with_prefix(kQueryLatenessRows, lateness.error()));

  // Grouping once lets the loop below look rows up by entry id instead of querying again for each
  // entry. A row whose entry id matches no loaded entry stays in its map and is dropped.
  auto line_groups = by_entry(std::move(*lines));
  auto payment_groups = by_entry(std::move(*payments));
  auto lateness_groups = by_entry(std::move(*lateness));
  for (PayrollEntry& entry : *entries) {
    entry.lines = take_group(line_groups, entry.id);
    entry.payments = take_group(payment_groups, entry.id);
    entry.late_deductions = take_group(lateness_groups, entry.id);
    // The entries query does not select a paid amount, so it is built here from the payments just
    // attached. The status needs the finished sum: payments of 300 and 200 against a net of 1000
    // give 500 and "partial".
    entry.paid_cents = 0;
    for (const Payment& payment : entry.payments) entry.paid_cents = saturating_add(entry.paid_cents, payment.amount_cents);
    entry.payment_status = payment_status(entry.net_cents, entry.paid_cents);
  }

  // Adjustments belong to the period as a whole, so they sit beside the entries and are not
  // grouped.
  auto adjustments = load_period_adjustments(connection, period_id);
  if (!adjustments) return fail(adjustments.error());
  return PayrollPeriodDetail{std::move(*period), std::move(*entries), std::move(*adjustments)};
}

void register_period_commands(CommandTable& table) {
  table.add("payroll_list_periods", [](CommandContext& call) -> CommandResult {
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto periods = list_payroll_periods(*connection);
    if (!periods) return fail(periods.error());
    return json(*periods);
  });

  table.add("payroll_get_period", [](CommandContext& call) -> CommandResult {
    // The argument is checked before the database is opened, so a missing or malformed id costs no
    // connection.
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto detail = load_payroll_period_detail(*connection, *period_id);
    if (!detail) return fail(detail.error());
    return json(*detail);
  });

  table.add("payroll_finalize", [](CommandContext& call) -> CommandResult {
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    // Unlike the read commands, this one opens the database under the payroll write lock, because
    // it changes the period.
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    // The check and the change in one transaction: no run or punch slips in
    // between them.
    auto tx = begin_payroll_transaction(opened->connection);
    if (!tx) return fail(with_prefix(kFinalizePeriod, tx.error()));
    // A refusal here returns before the UPDATE, and its text goes to the caller without the
    // finalize prefix.
    if (auto current = check_draft_current(opened->connection, *period_id); !current) return fail(current.error());
    auto changed = opened->connection.run(kFinalize, *period_id);
    if (!changed) return fail(with_prefix(kFinalizePeriod, changed.error()));
    // Zero rows means that the id is unknown or the status is no longer draft; the UPDATE cannot
    // tell which, so one text covers both.
    if (*changed == 0) return fail(std::string(kNotFoundOrFinalized));
    if (auto committed = tx->commit(); !committed) return fail(with_prefix(kFinalizePeriod, committed.error()));
    // Read back after the commit so that the answer carries the stored finalized_at and the sums.
    // A failure from here on no longer undoes the finalization.
    auto period = load_payroll_period(opened->connection, *period_id);
    if (!period) return fail(period.error());
    return json(*period);
  });

  table.add("lateness_override_list", [](CommandContext& call) -> CommandResult {
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    // Only the overrides table is queried, so an unknown period gives an empty list rather than
    // the not-found text.
    auto overrides = db::fetch_all_rows(*connection, kSelectOverrides, read_lateness_override_row, *period_id);
    if (!overrides) return fail(with_prefix(kQueryOverrides, overrides.error()));
    return json(*overrides);
  });
}

}  // namespace mt::payroll
