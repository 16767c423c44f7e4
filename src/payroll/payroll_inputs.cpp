/*
 * Loads one payroll run from the database into a PayrollInputs value. load_payroll_inputs opens a
 * savepoint, read_all fills the inputs query by query, the savepoint is released, and the
 * adjustment list is then built from rows already in memory. The employees are read early because
 * their uids decide which pay records, deductions and instalments are kept. Two keys run side by
 * side: attendance rows carry the terminal number as text, while pay, leave, item and ledger rows
 * carry the integer uid. The first failure ends the load, and the partly filled inputs are
 * dropped.
 */
#include "payroll/payroll_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/row_reader.hpp"
#include "core/saturating.hpp"
#include "core/text_encoding.hpp"
#include "engine/day_minutes.hpp"
#include "engine/engine.hpp"
#include "payroll/attendance_currency.hpp"
#include "payroll/settings.hpp"

namespace mt::payroll {
namespace {

// Used only when the request names a saved period. The columns must stay those that
// read_lateness_override_row expects.
constexpr std::string_view kSelectOverrides =
    "SELECT period_id, session_id, user_id, status, reason FROM payroll_late_overrides WHERE period_id = ?1 "
    "ORDER BY id";

// The inner select sits inside COALESCE so that one row comes back even when app_settings has no
// row 1 or holds NULL there; read_number rejects any other row count. The default of 8.0 hours
// becomes 480 minutes.
constexpr std::string_view kSelectThreshold =
    "SELECT COALESCE((SELECT overtime_threshold FROM app_settings WHERE id = 1), 8.0) AS overtime_threshold";

// Deleted employees are left out here, so they are also missing from the uid set built later, and
// their pay records, deductions and instalments fall away with them, even if a selection names
// them.
constexpr std::string_view kSelectUsers =
    "SELECT uid, user_id, name, department, pay_mode, hourly_rate_cents, monthly_salary_cents, hire_date FROM users "
    "WHERE deleted_at IS NULL ORDER BY name";

// Reads one day beyond each end, so a shift that crosses midnight at the edge of the run has both
// its punches. A run from 2024-03-01 to 2024-03-31 reads 2024-02-29 to 2024-04-01. A timestamp
// that SQLite's date() cannot read gives NULL and drops out. There is no ORDER BY, so nothing may
// rely on the order of the rows.
constexpr std::string_view kSelectPunches =
    "SELECT user_id, timestamp, punch FROM attendance WHERE deleted_at IS NULL "
    "AND date(replace(timestamp, 'T', ' ')) BETWEEN date(?1, '-1 day') AND date(?2, '+1 day')";

// The punch of each session that holds one but no duration: the moment whose
// hours are not counted, to the minute.
constexpr std::string_view kSelectUnpairedPunches =
    "SELECT DISTINCT user_id, substr(replace(COALESCE(check_in, check_out), 'T', ' '), 1, 16) AS timestamp "
    "FROM attendance_sessions WHERE work_date BETWEEN ?1 AND ?2 AND duration_minutes IS NULL "
    "AND (check_in IS NOT NULL OR check_out IS NOT NULL) ORDER BY user_id, timestamp";

// With a day evaluation, the day's lateness counts once, on its first
// session with a duration; without one, each scheduled late session counts.
constexpr std::string_view kSelectIncidents =
    "SELECT s.id AS session_id, s.user_id, s.shift_id, s.work_date, "
    "CASE WHEN e.id IS NOT NULL THEN COALESCE(e.late_minutes, 0) ELSE s.late_minutes END AS late_minutes, "
    "CASE WHEN e.id IS NOT NULL THEN COALESCE(e.expected_minutes, 480) "
    "ELSE COALESCE(s.scheduled_minutes, 480) END AS own_scheduled_minutes, "
    "(e.id IS NULL AND s.shift_id IS NOT NULL) AS scheduled_by_shift, "
    "d.start_time AS shift_start, d.end_time AS shift_end "
    "FROM attendance_sessions s "
    "LEFT JOIN shift_defs d ON d.id = s.shift_id "
    "LEFT JOIN attendance_day_evaluations e ON e.user_id = s.user_id AND e.work_date = s.work_date "
    "WHERE s.work_date BETWEEN ?1 AND ?2 AND s.duration_minutes IS NOT NULL AND ("
    "(e.id IS NOT NULL AND COALESCE(e.late_minutes, 0) > 0 AND s.id = ("
    "SELECT MIN(f.id) FROM attendance_sessions f WHERE f.user_id = s.user_id AND f.work_date = s.work_date "
    "AND f.duration_minutes IS NOT NULL)) "
    "OR (e.id IS NULL AND s.late_minutes > 0 AND COALESCE(s.is_unscheduled, 0) = 0)) "
    "ORDER BY s.user_id, s.work_date, s.id";

// Not bounded by the run's dates: the pay in force on the first day may have been set long before
// it. Records dated after the run come along too, so a user of the list has to compare
// effective_from itself.
constexpr std::string_view kSelectPayRecords =
    "SELECT user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from FROM salary_history "
    "ORDER BY user_id, effective_from";

// An overlap test with ?1 as the run's start and ?2 as its end. Leave from 28 March to 3 April is
// found by a March run and by an April run, and its dates are not cut to the run here.
constexpr std::string_view kSelectLeaves =
    "SELECT user_id, start_date, end_date, leave_type, pay_treatment FROM leave_requests "
    "WHERE status = 'approved' AND start_date <= ?2 AND end_date >= ?1 ORDER BY id";

// Ordered by assignment so that item lines come out the same on every run.
constexpr std::string_view kSelectAssignments =
    "SELECT a.user_id, a.pay_item_id, a.amount_cents, a.rate_bp, i.name AS item_name, i.kind AS item_kind, "
    "i.calc_mode AS item_calc_mode, i.amount_cents AS item_amount_cents, i.rate_bp AS item_rate_bp, "
    "a.effective_from, a.effective_to FROM pay_item_assignments a JOIN pay_items i ON i.id = a.pay_item_id "
    "WHERE i.active = 1 AND a.effective_from <= ?2 AND (a.effective_to IS NULL OR a.effective_to >= ?1) "
    "ORDER BY a.id";

// Takes pending rows whatever their incident_date; the status alone decides. A deduction left
// pending by one run is therefore read again by the next.
constexpr std::string_view kSelectPendingDeductions =
    "SELECT id, user_id, amount_cents, original_amount_cents, reason_code, note, incident_date, status, "
    "applied_period_id, created_at FROM employee_deductions WHERE status = 'pending' ORDER BY id";

// The single parameter is the run's end, with no lower bound, so instalments overdue from earlier
// periods are included. Partly recovered ones stay in until recovered_cents reaches amount_cents.
// Each employee's rows come oldest due date first, with seq and then the loan id settling ties.
constexpr std::string_view kSelectDueInstallments =
    "SELECT i.id AS installment_id, l.user_id, i.seq, l.installments_count, l.note, i.amount_cents, "
    "i.recovered_cents FROM loan_installments i JOIN employee_loans l ON l.id = i.loan_id "
    "WHERE l.status = 'active' AND l.installments_count > 0 AND i.due_date <= ?1 "
    "AND i.recovered_cents < i.amount_cents ORDER BY l.user_id, i.due_date, i.seq, l.id";

// Yields one row in the same way as the threshold query, with 50.0 when nothing is stored. The
// value is clamped after reading, not here.
constexpr std::string_view kSelectLoanCap =
    "SELECT COALESCE((SELECT max_loan_net_pct FROM app_settings WHERE id = 1), 50.0) AS max_loan_net_pct";

// A read-only transaction that also nests inside a caller's transaction.
class ReadSnapshot {
 public:
  // Outside a transaction a SAVEPOINT starts a deferred one; inside a transaction it nests, where
  // a BEGIN would fail. If it fails, no ReadSnapshot is made, so nothing tries to release it.
  static Result<ReadSnapshot> begin(db::Connection& connection) {
    if (auto begun = connection.exec("SAVEPOINT payroll_inputs"); !begun) {
      return fail(std::string(kReadPayrollInputs) + begun.error());
    }
    return ReadSnapshot(connection);
  }
  // The source is left with a null pointer, so passing the object through Result does not release
  // the savepoint when the temporary is destroyed.
  ReadSnapshot(ReadSnapshot&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  // Covers the paths that return before end(). After end() or a move the pointer is null, so the
  // savepoint is not released a second time.
  ~ReadSnapshot() {
    // A failed load is reported by its read; nothing was written, so the
    // outcome of letting the snapshot go adds nothing to that failure.
    if (connection_ != nullptr) (void)connection_->exec("RELEASE payroll_inputs");
  }

  // The pointer is cleared before the release runs, so a failed release is reported here and not
  // tried again by the destructor. Call it once at most, and not on a moved-from snapshot: it
  // would go through a null pointer.
  Status end() {
    auto released = std::exchange(connection_, nullptr)->exec("RELEASE payroll_inputs");
    if (!released) return fail(std::string(kReadPayrollInputs) + released.error());
    return {};
  }

 private:
  explicit ReadSnapshot(db::Connection& connection) : connection_(&connection) {}
  // Null once the savepoint has been released or handed to another snapshot.
  db::Connection* connection_;
};

std::string step_failure(std::string_view step, const std::string& cause) { return std::string(step) + cause; }

// Every row of `sql` with `args` bound in order, each read by `read_row`.
template <class Row, class ReadRow, class... Args>
Result<std::vector<Row>> read_rows(db::Connection& connection, std::string_view step, std::string_view sql,
                                   ReadRow read_row, const Args&... args) {
  // Preparing, binding, stepping and converting can each fail, and each failure gets the same step
  // text in front of its cause. Rows collected before a failure are discarded, so a caller sees
  // the whole result or none of it.
  auto statement = connection.prepare(sql);
  if (!statement) return fail(step_failure(step, statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return fail(step_failure(step, bound.error()));
  std::vector<Row> rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(step_failure(step, more.error()));
    // The end of the rows is the normal way out; a query that matches nothing returns an empty
    // vector, not a failure.
    if (!*more) return rows;
    auto row = read_row(*statement);
    if (!row) return fail(step_failure(step, row.error()));
    rows.push_back(std::move(*row));
  }
}

// The one number a COALESCE query yields.
Result<double> read_number(db::Connection& connection, std::string_view step, std::string_view sql,
                           std::string_view column) {
  auto rows = read_rows<double>(connection, step, sql,
                                [&](const db::Statement& row) { return db::real_column(row, column); });
  if (!rows) return fail(rows.error());
  // Guards the front() below, which must not be called on an empty vector.
  if (rows->size() != 1) return fail(step_failure(step, "expected one row, found " + std::to_string(rows->size())));
  return rows->front();
}

// Hours to minutes, halves away from zero, within 0 and the int64 maximum.
std::int64_t threshold_minutes(double hours) {
  // 8.0 hours give 480 minutes; 7.51 hours give 450.6, which rounds to 451.
  const double minutes = std::round(hours * 60);
  // Written as a negated comparison because every ordered comparison with NaN is false: a plain
  // "minutes <= 0" would let NaN reach the cast.
  if (!(minutes > 0)) return 0;  // negative, zero and NaN
  // The literal rounds to 2^63 as a double, one more than the int64 maximum. The test must be >=,
  // since casting 2^63 itself would be undefined behaviour.
  if (minutes >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(minutes);
}

// A stored 120 becomes 100 and a stored -5 becomes 0, which keeps the 0 to 100 range that
// PayrollInputs states for the loan cap.
double clamp_percent(double percent) {
  if (!(percent > 0)) return 0;  // negative, zero and NaN
  return percent > 100 ? 100 : percent;
}

// The row readers share this shape: columns are fetched by name, and whether the row is usable is
// settled once, by result() at the end. The names must match the columns or aliases of the query,
// so rename both together.
Result<PayrollUserRow> read_user_row(const db::Statement& row) {
  PayrollUserRow user;
  db::RowReader columns(row);
  columns.integer("uid", user.uid);
  columns.text("user_id", user.user_id);
  columns.text("name", user.name);
  columns.text("department", user.department);
  columns.text("pay_mode", user.pay_mode);
  columns.integer("hourly_rate_cents", user.hourly_rate_cents);
  columns.integer("monthly_salary_cents", user.monthly_salary_cents);
  columns.nullable("hire_date", user.hire_date);
  return columns.result(std::move(user));
}

Result<PunchRow> read_punch_row(const db::Statement& row) {
  PunchRow punch;
  db::RowReader columns(row);
  columns.text("user_id", punch.user_id);
  columns.text("timestamp", punch.timestamp);
  columns.integer("punch", punch.punch);
  return columns.result(std::move(punch));
}

// The timestamp is the query's alias for check_in, or check_out when there is no check_in, already
// cut to 16 characters.
Result<UnpairedPunch> read_unpaired_punch_row(const db::Statement& row) {
  UnpairedPunch punch;
  db::RowReader columns(row);
  columns.text("user_id", punch.user_id);
  columns.text("timestamp", punch.timestamp);
  return columns.result(std::move(punch));
}

// The days on which a session with minutes waits for review: those minutes
// are left out until the administrator approves the session.
std::vector<SessionDay> awaiting_review_days_of(const std::vector<engine::SessionForDay>& sessions) {
  // Only the last day added is compared, so the sessions of one employee's day must be adjacent.
  // Two waiting sessions on the same date then give one entry. A session without a duration is
  // passed over, as it has no minutes to hold back.
  std::vector<SessionDay> days;
  for (const engine::SessionForDay& session : sessions) {
    if (!session.awaiting_review || !session.duration_minutes) continue;
    if (!days.empty() && days.back().user_id == session.user_id && days.back().work_date == session.work_date) continue;
    days.push_back(SessionDay{session.user_id, session.work_date});
  }
  return days;
}

// Whole minutes from start to end of a shift, across midnight when the end
// is not after the start; none when either time does not read.
std::optional<std::int64_t> shift_minutes(const std::optional<std::string>& start,
                                          const std::optional<std::string>& end) {
  if (!start || !end) return std::nullopt;
  const auto from = engine::parse_time_of_day(*start);
  const auto to = engine::parse_time_of_day(*end);
  if (!from || !to) return std::nullopt;
  // From 22:00 to 06:00 is 21600 + 86400 - 79200 = 28800 seconds, or 480 minutes. Equal times
  // count as a full day of 1440 minutes, not as zero.
  const std::int64_t seconds = *to > *from ? *to - *from : *to + 24 * 3600 - *from;
  // Integer division drops any seconds left over.
  return seconds / 60;
}

Result<LatenessIncident> read_incident_row(const db::Statement& row) {
  LatenessIncident incident;
  std::int64_t own_scheduled = 0;
  std::int64_t by_shift = 0;
  std::optional<std::string> shift_start;
  std::optional<std::string> shift_end;
  db::RowReader columns(row);
  columns.integer("session_id", incident.session_id);
  columns.text("user_id", incident.user_id);
  columns.nullable("shift_id", incident.shift_id);
  columns.text("work_date", incident.work_date);
  columns.integer("late_minutes", incident.late_minutes);
  columns.integer("own_scheduled_minutes", own_scheduled);
  columns.integer("scheduled_by_shift", by_shift);
  // Both times are null when the LEFT JOIN finds no shift_defs row, which shift_minutes answers
  // with no length.
  columns.nullable("shift_start", shift_start);
  columns.nullable("shift_end", shift_end);
  // A shift whose row is gone or whose times do not read leaves the session
  // its own scheduled length, as a session without a shift has: one stray
  // session must not stop every run that covers it.
  incident.scheduled_minutes = own_scheduled;
  // The flag is 1 only for a session that has a shift and no day evaluation. With an evaluation,
  // its expected minutes stand even if the session names a shift. For a flagged session with 450
  // minutes of its own and a shift from 22:00 to 06:00, 480 replaces 450.
  if (by_shift == 1) {
    if (auto length = shift_minutes(shift_start, shift_end)) incident.scheduled_minutes = *length;
  }
  return columns.result(std::move(incident));
}

Result<PayRecord> read_pay_record_row(const db::Statement& row) {
  PayRecord record;
  db::RowReader columns(row);
  columns.integer("user_id", record.user_id);
  columns.text("pay_mode", record.pay_mode);
  columns.integer("hourly_rate_cents", record.hourly_rate_cents);
  columns.integer("monthly_salary_cents", record.monthly_salary_cents);
  columns.text("effective_from", record.effective_from);
  return columns.result(std::move(record));
}

Result<LeaveRow> read_leave_row(const db::Statement& row) {
  LeaveRow leave;
  db::RowReader columns(row);
  columns.integer("user_id", leave.user_id);
  columns.text("start_date", leave.start_date);
  columns.text("end_date", leave.end_date);
  columns.text("leave_type", leave.leave_type);
  columns.nullable("pay_treatment", leave.pay_treatment);
  return columns.result(std::move(leave));
}

// The assignment's own amount and rate stay nullable beside the item's values, so an unset value
// can be told from a zero. No choice between the two is made here.
Result<ItemAssignmentRow> read_assignment_row(const db::Statement& row) {
  ItemAssignmentRow assignment;
  db::RowReader columns(row);
  columns.integer("user_id", assignment.user_id);
  columns.integer("pay_item_id", assignment.pay_item_id);
  columns.nullable("amount_cents", assignment.amount_cents);
  columns.nullable("rate_bp", assignment.rate_bp);
  columns.text("item_name", assignment.item_name);
  columns.text("item_kind", assignment.item_kind);
  columns.text("item_calc_mode", assignment.item_calc_mode);
  columns.integer("item_amount_cents", assignment.item_amount_cents);
  columns.integer("item_rate_bp", assignment.item_rate_bp);
  columns.text("effective_from", assignment.effective_from);
  columns.nullable("effective_to", assignment.effective_to);
  return columns.result(std::move(assignment));
}

Result<DueInstallmentRow> read_installment_row(const db::Statement& row) {
  DueInstallmentRow installment;
  db::RowReader columns(row);
  columns.integer("installment_id", installment.installment_id);
  columns.integer("user_id", installment.user_id);
  columns.integer("seq", installment.seq);
  columns.integer("installments_count", installment.installments_count);
  columns.text("note", installment.note);
  columns.integer("amount_cents", installment.amount_cents);
  columns.integer("recovered_cents", installment.recovered_cents);
  return columns.result(std::move(installment));
}

// The label "loan:2/6" with the note " car " becomes "loan:2/6|car". A note of white space alone
// adds no bar, so a label never ends in an empty note.
std::string with_note(std::string label, std::string_view note) {
  const std::string_view trimmed = trim_unicode_white_space(note);
  if (!trimmed.empty()) {
    label += '|';
    label += trimmed;
  }
  return label;
}

// Keeps the rows whose uid is one of `uids`, in order.
template <class Row>
void keep_loaded(std::vector<Row>& rows, const std::unordered_set<std::int64_t>& uids) {
  std::erase_if(rows, [&](const Row& row) { return !uids.contains(row.user_id); });
}

// The fourteen reads, in their order; the adjustments are assembled after.
Status read_all(db::Connection& connection, const PayrollRunRequest& request, PayrollInputs& inputs,
                std::vector<DueInstallmentRow>& installments) {
  // The failure is passed on as it is, without a step text from this function.
  auto settings = load_payroll_settings(connection);
  if (!settings) return fail(settings.error());
  inputs.settings = std::move(*settings);

  // Without a saved period the query is skipped and the list of waivers stays empty.
  if (request.override_period_id) {
    auto overrides = read_rows<LatenessOverride>(connection, kQueryLatenessOverrides, kSelectOverrides,
                                                 read_lateness_override_row, *request.override_period_id);
    if (!overrides) return fail(overrides.error());
    inputs.lateness_overrides = std::move(*overrides);
  }

  auto hours = read_number(connection, kQueryAppSettings, kSelectThreshold, "overtime_threshold");
  if (!hours) return fail(hours.error());
  inputs.overtime_threshold_minutes = threshold_minutes(*hours);

  auto users = read_rows<PayrollUserRow>(connection, kQueryUsers, kSelectUsers, read_user_row);
  if (!users) return fail(users.error());
  inputs.users = std::move(*users);
  // A selection that is present but empty removes every employee, unlike an absent one, which
  // keeps them all. Uids that match no loaded employee are ignored.
  if (request.user_selection) {
    const std::unordered_set<std::int64_t> selected(request.user_selection->begin(), request.user_selection->end());
    std::erase_if(inputs.users, [&](const PayrollUserRow& user) { return !selected.contains(user.uid); });
  }
  // Must be filled after the selection is applied: keep_loaded uses it to drop rows of deleted and
  // unselected employees alike.
  std::unordered_set<std::int64_t> loaded;
  for (const auto& user : inputs.users) loaded.insert(user.uid);

  auto punches = read_rows<PunchRow>(connection, kQueryAttendance, kSelectPunches, read_punch_row, request.start,
                                     request.end);
  if (!punches) return fail(punches.error());
  inputs.punches = std::move(*punches);

  // The sessions are read once, for their minutes and for the question
  // whether each day is current, asked of every employee and kept for the
  // run's.
  std::vector<engine::SessionForDay> read_sessions;
  // The callback appends to read_sessions by reference while the currency check walks its rows, so
  // one query serves both purposes. `first` tells the reader at which column the session's part of
  // the row begins.
  const engine::SessionsAlsoRead also{
      engine::session_minutes_columns(), std::string(engine::kSessionMinutesJoins),
      [&](const db::Statement& row, int first) -> Status {
        auto session = engine::read_session_for_day(row, first);
        if (!session) return fail(step_failure(kQueryAttendanceSessions, session.error()));
        read_sessions.push_back(std::move(*session));
        return {};
      }};
  // This call also fills read_sessions, so it has to come before the minutes are worked out.
  auto not_current = payable_days_not_current(connection, request.start, request.end, also);
  if (!not_current) return fail(step_failure(kQueryDaysNotCurrent, not_current.error()));
  inputs.days_not_current = std::move(*not_current);
  // These days carry the terminal number, not the uid, so the set of uids cannot be used and a set
  // of numbers is built from the selected employees.
  if (request.user_selection) {
    std::unordered_set<std::string> numbers;
    for (const PayrollUserRow& user : inputs.users) numbers.insert(user.user_id);
    std::erase_if(inputs.days_not_current,
                  [&](const engine::DayNotCurrent& day) { return !numbers.contains(day.user_id); });
  }

  // read_sessions is moved from here and must not be used again. The minutes, the employees with
  // sessions and the days awaiting review below are all taken from this one list.
  const auto sessions = engine::only_sessions_that_count(std::move(read_sessions));
  inputs.daily_minutes = engine::daily_minutes_of(sessions);
  for (const engine::SessionForDay& session : sessions) {
    // Only the last number is compared, so each employee is listed once as long as the sessions
    // come grouped by employee.
    if (inputs.employees_with_sessions.empty() || inputs.employees_with_sessions.back() != session.user_id) {
      inputs.employees_with_sessions.push_back(session.user_id);
    }
  }
  inputs.awaiting_review_days = awaiting_review_days_of(sessions);

  auto unpaired = read_rows<UnpairedPunch>(connection, kQueryIncompleteSessions, kSelectUnpairedPunches,
                                           read_unpaired_punch_row, request.start, request.end);
  if (!unpaired) return fail(unpaired.error());
  inputs.unpaired_punches = std::move(*unpaired);

  auto incidents = read_rows<LatenessIncident>(connection, kQueryLatenessIncidents, kSelectIncidents,
                                               read_incident_row, request.start, request.end);
  if (!incidents) return fail(incidents.error());
  inputs.lateness_incidents = std::move(*incidents);

  auto records = read_rows<PayRecord>(connection, kQueryPayRecords, kSelectPayRecords, read_pay_record_row);
  if (!records) return fail(records.error());
  inputs.pay_records = std::move(*records);
  // The query has no employee filter, so the narrowing happens here.
  keep_loaded(inputs.pay_records, loaded);

  auto leaves = read_rows<LeaveRow>(connection, kQueryLeaveRequests, kSelectLeaves, read_leave_row, request.start,
                                    request.end);
  if (!leaves) return fail(leaves.error());
  // Leaves, like the item assignments after them, are not narrowed to the loaded employees.
  // Whoever uses either list must match on the uid.
  inputs.leaves = std::move(*leaves);

  auto assignments = read_rows<ItemAssignmentRow>(connection, kQueryItemAssignments, kSelectAssignments,
                                                  read_assignment_row, request.start, request.end);
  if (!assignments) return fail(assignments.error());
  inputs.item_assignments = std::move(*assignments);

  // When ledgers are not wanted, both lists stay empty and the loops in load_payroll_inputs add no
  // recovery lines.
  if (request.include_ledgers) {
    auto deductions = read_rows<EmployeeDeduction>(connection, kQueryEmployeeDeductions, kSelectPendingDeductions,
                                                   read_employee_deduction_row);
    if (!deductions) return fail(deductions.error());
    inputs.pending_deductions = std::move(*deductions);
    keep_loaded(inputs.pending_deductions, loaded);

    // Binds request.end as ?1, where the queries over a date range have the start.
    auto due = read_rows<DueInstallmentRow>(connection, kQueryDueInstallments, kSelectDueInstallments,
                                            read_installment_row, request.end);
    if (!due) return fail(due.error());
    installments = std::move(*due);
    keep_loaded(installments, loaded);
  }

  // Read even when the ledgers are left out, so the cap is set on every successful load.
  auto cap = read_number(connection, kQueryMaxLoanNetPct, kSelectLoanCap, "max_loan_net_pct");
  if (!cap) return fail(cap.error());
  inputs.max_loan_net_pct = clamp_percent(*cap);
  return {};
}

}  // namespace

// A reason code "damage" with the note "till" gives "deduction:damage|till".
std::string deduction_label(const EmployeeDeduction& deduction) {
  return with_note("deduction:" + deduction.reason_code, deduction.note);
}

std::string installment_label(const DueInstallmentRow& installment) {
  return with_note(
      "loan:" + std::to_string(installment.seq) + "/" + std::to_string(installment.installments_count),
      installment.note);
}

Result<PayrollInputs> load_payroll_inputs(db::Connection& connection, const PayrollRunRequest& request) {
  PayrollInputs inputs;
  inputs.period_start = request.start;
  inputs.period_end = request.end;
  inputs.period_name = request.period_name;
  inputs.user_selection = request.user_selection;

  std::vector<DueInstallmentRow> installments;
  {
    // The block sets how long the snapshot lives. An early return lets the destructor release the
    // savepoint, while the normal path calls end(), so that a failed release fails the load.
    auto snapshot = ReadSnapshot::begin(connection);
    if (!snapshot) return fail(snapshot.error());
    if (auto read = read_all(connection, request, inputs, installments); !read) return fail(read.error());
    if (auto ended = snapshot->end(); !ended) return fail(ended.error());
  }

  for (const auto& adjustment : request.adjustments) {
    // The fields are set by position, so their order must follow RunAdjustment. Both ledger ids
    // are empty, which marks a line that recovers nothing. A caller's adjustment is not checked
    // against the loaded employees.
    inputs.adjustments.push_back(RunAdjustment{std::nullopt, std::nullopt, adjustment.label, adjustment.kind,
                                               adjustment.calc_mode, adjustment.user_id, adjustment.amount_cents,
                                               adjustment.rate_bp});
  }
  for (const auto& deduction : inputs.pending_deductions) {
    // Takes the current amount_cents in full, not original_amount_cents. The id ties the line to
    // its ledger row, and the rate is zero because the amount is fixed.
    inputs.adjustments.push_back(RunAdjustment{deduction.id, std::nullopt, deduction_label(deduction), "deduction",
                                               "fixed", deduction.user_id, deduction.amount_cents, 0});
  }
  for (const auto& installment : installments) {
    // Only the open part is charged: 10000 cents with 2500 recovered gives 7500. The query returns
    // only rows with recovered_cents below amount_cents, so the result is above zero, and the
    // subtraction saturates instead of overflowing.
    inputs.adjustments.push_back(RunAdjustment{std::nullopt, installment.installment_id,
                                               installment_label(installment), "deduction", "fixed",
                                               installment.user_id,
                                               saturating_sub(installment.amount_cents, installment.recovered_cents),
                                               0});
  }
  return inputs;
}

}  // namespace mt::payroll
