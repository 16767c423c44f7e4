/*
 * Gathers one employee's pay statement from a ready payroll entry, the caller's lists and database
 * reads, and converts it to and from JSON. build_statement copies the period and employee details,
 * narrows loans, recoveries and deductions to that employee, and adds attendance figures computed
 * over the period. The reading half takes back the shape the writing half emits and stops at the
 * first failure. Failures travel as Result values whose text gains a prefix on the way up, naming
 * the query or key concerned. Two of the attendance queries call saturating_sum, so it has to be
 * registered on the connection before they are prepared.
 */
#include "statements/statement_snapshot.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/request_json.hpp"
#include "core/row_reader.hpp"
#include "core/saturating.hpp"
#include "core/text_encoding.hpp"
#include "dispatch/json_text.hpp"
#include "dispatch/record_reader.hpp"
#include "payroll/pay_arithmetic.hpp"
#include "payroll/payroll_entry_json.hpp"
#include "payroll/record_json.hpp"

namespace mt::statements {

// Defined here, where nlohmann/json.hpp is included in full, so code that copies, moves or
// destroys a Statement calls these definitions instead of generating the member-wise work itself.
Statement::Statement() = default;
Statement::Statement(const Statement&) = default;
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(const Statement&) = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

namespace {

// "%Y-%m-%d %H:%M".
std::string minute_text(const DateTime& time) {
  // A time such as " 09:05" takes six characters plus the terminator, seven of the eight bytes.
  // The leading blank separates it from the date it is appended to.
  char clock[8];
  std::snprintf(clock, sizeof clock, " %02d:%02d", time.hour, time.minute);
  return format_iso_date(time.date) + clock;
}

// `cause` of the value under `key`, behind the key: "entry: missing field `id`".
std::string under(std::string_view key, const std::string& cause) { return std::string(key) + ": " + cause; }

Result<std::vector<LoanRecoveryRow>> read_recoveries(db::Connection& connection) {
  // The id settles ties between recoveries with the same created_at, so the order is repeatable.
  // build_loan_recoveries keeps this order within each loan.
  auto query = connection.prepare(
      "SELECT loan_id, source, amount_cents, note, created_at, period_id FROM loan_recoveries "
      "ORDER BY created_at, id");
  if (!query) return fail(query.error());
  std::vector<LoanRecoveryRow> rows;
  while (true) {
    auto row = query->step();
    if (!row) return fail(row.error());
    // The end of the rows is the only successful way out of the loop; an empty table gives an
    // empty vector.
    if (!*row) return rows;
    LoanRecoveryRow recovery;
    db::RowReader columns(*query);
    columns.integer("loan_id", recovery.loan_id);
    columns.text("source", recovery.source);
    columns.integer("amount_cents", recovery.amount_cents);
    columns.text("note", recovery.note);
    columns.text("created_at", recovery.created_at);
    columns.nullable("period_id", recovery.period_id);
    // The column reads above are not checked one by one; a failure among them comes out here,
    // before the row is used, and fails the whole list rather than dropping the row.
    auto read = columns.result(std::move(recovery));
    if (!read) return fail(read.error());
    rows.push_back(std::move(*read));
  }
}

// Step 1: the count and sums of the day evaluations.
struct EvaluationTotals {
  std::int64_t days = 0;
  // Empty when the sum comes back NULL, which keeps "nothing expected is known" apart from an
  // expectation of 0 minutes. Lateness has no such case: the query turns its NULL into 0.
  std::optional<std::int64_t> expected_minutes;
  std::int64_t late_minutes = 0;
};

Result<EvaluationTotals> evaluation_totals(db::Connection& connection, std::string_view code,
                                           std::string_view start, std::string_view end) {
  auto query = connection.prepare(
      "SELECT COUNT(*), saturating_sum(expected_minutes), COALESCE(saturating_sum(late_minutes), 0) "
      "FROM attendance_day_evaluations WHERE user_id = ?1 AND work_date BETWEEN ?2 AND ?3");
  if (!query) return fail(query.error());
  if (auto bound = query->bind_all(code, start, end); !bound) return fail(bound.error());
  // An aggregate without GROUP BY yields one row even when no evaluation matches, so only a failed
  // step needs testing here, not a missing row.
  auto row = query->step();
  if (!row) return fail(row.error());
  return EvaluationTotals{query->int64(0), query->optional_int64(1), query->int64(2)};
}

// Step 2: on each day without an evaluation, the latest of its sessions.
Result<std::int64_t> session_lateness(db::Connection& connection, std::string_view code, std::string_view start,
                                      std::string_view end) {
  // Sessions are first reduced to one figure per day, then summed: sessions 10 and 25 minutes late
  // on one day and 5 on another give 25 + 5 = 30. NOT EXISTS leaves out the evaluated days, whose
  // lateness evaluation_totals already counts; without it they would be counted twice.
  auto query = connection.prepare(
      "SELECT COALESCE(saturating_sum(day_late), 0) FROM ("
      " SELECT MAX(s.late_minutes) AS day_late FROM attendance_sessions s"
      " WHERE s.user_id = ?1 AND s.work_date BETWEEN ?2 AND ?3"
      " AND NOT EXISTS (SELECT 1 FROM attendance_day_evaluations e"
      "  WHERE e.user_id = s.user_id AND e.work_date = s.work_date)"
      " GROUP BY s.work_date)");
  if (!query) return fail(query.error());
  if (auto bound = query->bind_all(code, start, end); !bound) return fail(bound.error());
  auto row = query->step();
  if (!row) return fail(row.error());
  return query->int64(0);
}

// Step 4 (a) and (b): days marked absent by a session or an evaluation.
Status add_marked_absences(db::Connection& connection, std::string_view code, std::string_view start,
                           std::string_view end, std::set<std::string>& days) {
  auto query = connection.prepare(
      "SELECT work_date FROM attendance_sessions"
      " WHERE user_id = ?1 AND work_date BETWEEN ?2 AND ?3 AND status = 'ABSENT'"
      " UNION "
      "SELECT work_date FROM attendance_day_evaluations"
      " WHERE user_id = ?1 AND work_date BETWEEN ?2 AND ?3 AND status = 'ABSENT'");
  if (!query) return fail(query.error());
  if (auto bound = query->bind_all(code, start, end); !bound) return fail(bound.error());
  while (true) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    // Days are keyed by their text, so a marked day merges with a leave day only if work_date is
    // spelled the way format_iso_date writes it.
    days.insert(query->text(0));
  }
}

// Step 4 (c): every day of an absence an administrator recorded, clamped to
// the period; a leave whose clamped bounds are not dates is skipped.
Status add_recorded_leave(db::Connection& connection, std::int64_t uid, std::string_view start,
                          std::string_view end, std::set<std::string>& days) {
  // The two date conditions select leaves that overlap the period at all, including those that
  // begin before it or end after it. Here user_id is matched with the numeric uid, while the
  // attendance tables are matched with the employee code.
  auto query = connection.prepare(
      "SELECT start_date, end_date FROM leave_requests"
      " WHERE user_id = ?1 AND status = 'approved' AND origin = 'admin_record'"
      " AND start_date <= ?3 AND end_date >= ?2");
  if (!query) return fail(query.error());
  if (auto bound = query->bind_all(uid, start, end); !bound) return fail(bound.error());
  while (true) {
    auto row = query->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    const std::string leave_start = query->text(0);
    const std::string leave_end = query->text(1);
    // Comparing the texts picks the right bound because ISO dates sort as strings in calendar
    // order. For a March period, a leave from 27 February to 2 March is cut to 1 and 2 March.
    const auto first = parse_iso_date(std::max<std::string_view>(leave_start, start));
    const auto last = parse_iso_date(std::min<std::string_view>(leave_end, end));
    if (!first || !last) continue;
    // Both ends count, so a one-day leave adds one day. Overlapping leaves add nothing twice,
    // since the set keeps each day once.
    for (Date date = *first; date <= *last; date = date.plus_days(1)) days.insert(format_iso_date(date));
  }
}

json attendance_json(const AttendanceContext& attendance) {
  json out = json::object();
  out["expected_minutes"] = payroll::optional_json(attendance.expected_minutes);
  out["evaluated_days"] = attendance.evaluated_days;
  out["late_minutes"] = attendance.late_minutes;
  out["absent_days"] = attendance.absent_days;
  return out;
}

json statement_value(const Statement& statement) {
  json out = json::object();
  out["entry"] = payroll::write_payroll_entry_json(statement.entry);
  out["start"] = statement.start;
  out["end"] = statement.end;
  out["period_name"] = statement.period_name;
  out["status"] = statement.status;
  out["currency"] = statement.currency;
  out["employee_id"] = statement.employee_id;
  out["department"] = statement.department;
  out["locale"] = statement.locale;
  out["as_of"] = statement.as_of;
  // Both lists start as empty arrays so that their keys are written even when there is nothing to
  // list; read_statement_value rejects a document without pending_deductions.
  out["loans"] = json::array();
  for (const auto& loan : statement.loans) out["loans"].push_back(loan);
  out["pending_deductions"] = json::array();
  for (const auto& deduction : statement.pending_deductions) {
    out["pending_deductions"].push_back(payroll::write_employee_deduction_json(deduction));
  }
  // The key is left out when there is no attendance, and the reader takes a missing key as an
  // empty value.
  if (statement.attendance) out["attendance"] = attendance_json(*statement.attendance);
  return out;
}

Result<Statement> read_statement_value(const json& value) {
  Statement statement;
  auto fields = RecordReader::located(value, "struct Statement");
  // Tested ahead of the lookups, so a problem with the value itself is reported before a missing
  // entry.
  if (!fields.ok()) return fail(*fields.failure());

  auto entry_value = value.find("entry");
  if (entry_value == value.end()) return fail("missing field `entry`");
  auto entry = payroll::read_payroll_entry_json(*entry_value);
  if (!entry) return fail(under("entry", entry.error()));
  statement.entry = std::move(*entry);

  fields.text("start", statement.start);
  fields.text("end", statement.end);
  fields.text("period_name", statement.period_name);
  fields.text("status", statement.status);
  fields.text("currency", statement.currency);
  fields.text("employee_id", statement.employee_id);
  fields.text("department", statement.department);
  fields.text("locale", statement.locale);
  fields.text("as_of", statement.as_of);
  // Loans are kept as stored: only their being objects is checked here.
  fields.record_list("loans", "a map", [](RecordReader&) {});
  // Covers all the text fields and the loans list at once. It has to stay ahead of value.at, which
  // throws on a missing key instead of returning a failure.
  if (!fields.ok()) return fail(*fields.failure());
  for (const auto& loan : value.at("loans")) statement.loans.push_back(loan);

  auto deductions = value.find("pending_deductions");
  if (deductions == value.end()) return fail("missing field `pending_deductions`");
  // Despite its singular name, this call takes the whole array and returns the list, whereas the
  // writer converts the deductions one at a time.
  auto pending = payroll::read_employee_deduction_json(*deductions);
  if (!pending) return fail(under("pending_deductions", pending.error()));
  statement.pending_deductions = std::move(*pending);

  if (auto attendance = value.find("attendance"); attendance != value.end()) {
    auto block = read_attendance_context_json(*attendance);
    if (!block) return fail(under("attendance", block.error()));
    // The block is itself an optional, so an explicit null leaves attendance empty just as a
    // missing key does.
    statement.attendance = *block;
  }
  return statement;
}

}  // namespace

Result<std::vector<LoanRecoveryRow>> list_loan_recoveries(db::Connection& connection) {
  auto rows = read_recoveries(connection);
  if (!rows) return fail("Query loan recoveries: " + rows.error());
  return rows;
}

json build_loan_recoveries(std::span<const LoanRecoveryRow> recoveries, std::int64_t loan_id) {
  // A loan without recoveries gets an empty array, not a missing key.
  json list = json::array();
  for (const auto& recovery : recoveries) {
    if (recovery.loan_id != loan_id) continue;
    // Keys in ascending byte order, as at every level of a loan object.
    json object = json::object();
    object["amount_cents"] = recovery.amount_cents;
    object["created_at"] = recovery.created_at;
    object["note"] = recovery.note;
    object["period_id"] = payroll::optional_json(recovery.period_id);
    object["source"] = recovery.source;
    list.push_back(std::move(object));
  }
  return list;
}

std::vector<json> build_statement_loans(std::span<const payroll::LoanDetail> loans,
                                        std::span<const LoanRecoveryRow> recoveries, std::int64_t uid) {
  std::vector<json> objects;
  for (const auto& loan : loans) {
    if (loan.loan.user_id != uid) continue;
    // Parentheses matter here: with braces, nlohmann can read the argument as a one-element list
    // and wrap the loan in an array.
    json object = json(loan);
    object["recoveries"] = build_loan_recoveries(recoveries, loan.loan.id);
    // Sorting comes last so that the recoveries key just added is put in order along with the
    // loan's own keys.
    objects.push_back(with_sorted_keys(object));
  }
  return objects;
}

Result<AttendanceContext> build_attendance_context(db::Connection& connection, std::string_view code,
                                                   std::int64_t uid, std::string_view start, std::string_view end) {
  // Preparing a query that names an unknown SQL function fails, so this must precede
  // evaluation_totals and session_lateness.
  if (auto registered = payroll::register_saturating_sum(connection); !registered) {
    return fail("Register saturating_sum: " + registered.error());
  }
  auto evaluations = evaluation_totals(connection, code, start, end);
  if (!evaluations) return fail("Query day evaluations: " + evaluations.error());
  auto sessions = session_lateness(connection, code, start, end);
  if (!sessions) return fail("Query session lateness: " + sessions.error());
  // One set is filled by both absence steps, so a day found by each counts once: days 4 and 5
  // marked absent plus a leave from 5 to 7 make four days, not five.
  std::set<std::string> absent;
  if (auto marked = add_marked_absences(connection, code, start, end, absent); !marked) {
    return fail("Query absences: " + marked.error());
  }
  if (auto leave = add_recorded_leave(connection, uid, start, end, absent); !leave) {
    return fail("Query recorded leave: " + leave.error());
  }
  AttendanceContext context;
  context.evaluated_days = evaluations->days;
  context.expected_minutes = evaluations->expected_minutes;
  // The two figures cover separate days, evaluated and not evaluated, so adding them counts no day
  // twice: 40 and 25 minutes give 65. The addition saturates, as the sums in SQL do, rather than
  // overflowing.
  context.late_minutes = saturating_add(evaluations->late_minutes, *sessions);
  context.absent_days = static_cast<std::int64_t>(absent.size());
  return context;
}

Result<Statement> build_statement(db::Connection& connection, payroll::PayrollEntry entry,
                                  const StatementPeriod& period, const StatementEmployee& employee,
                                  std::string_view locale, const StatementLists& lists,
                                  const engine::LocalClock& clock) {
  Statement statement;
  // A name made only of white space is replaced by the employee code. Any other name is kept as it
  // is, surrounding blanks included. This has to happen before entry is moved into the statement.
  if (trim_unicode_white_space(entry.user_name).empty()) entry.user_name = employee.code;
  statement.entry = std::move(entry);
  statement.start = period.start;
  statement.end = period.end;
  statement.period_name = period.name;
  statement.status = period.status;
  statement.currency = period.currency;
  statement.employee_id = employee.code;
  statement.department = employee.department;
  statement.locale = std::string(locale);
  statement.as_of = minute_text(clock());
  // Loans and deductions are picked by uid from lists that may hold other employees' rows; the
  // caller need not filter them first.
  statement.loans = build_statement_loans(lists.loans, lists.recoveries, employee.uid);
  for (const auto& deduction : lists.pending_deductions) {
    if (deduction.user_id == employee.uid) statement.pending_deductions.push_back(deduction);
  }
  auto attendance = build_attendance_context(connection, employee.code, employee.uid, period.start, period.end);
  // A failed attendance query gives up the whole statement instead of returning one without
  // attendance figures.
  if (!attendance) return fail(attendance.error());
  statement.attendance = *attendance;
  return statement;
}

std::string write_statement_json(const Statement& statement) { return compact_json_text(statement_value(statement)); }

Result<Statement> read_statement_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  // A parse error passes through without a prefix, since no key has been reached yet.
  if (!parsed) return fail(parsed.error());
  return read_statement_value(*parsed);
}

// The two layers keep the outcomes apart: a failed Result means a malformed block, while a
// successful one holding an empty optional means the value was null.
Result<std::optional<AttendanceContext>> read_attendance_context_json(const json& value) {
  if (value.is_null()) return std::optional<AttendanceContext>();
  AttendanceContext attendance;
  auto fields = RecordReader::located(value, "struct AttendanceContext");
  fields.optional_integer("expected_minutes", attendance.expected_minutes);
  fields.integer("evaluated_days", attendance.evaluated_days);
  fields.integer("late_minutes", attendance.late_minutes);
  fields.integer("absent_days", attendance.absent_days);
  // The reads above are checked together here, so attendance must not be used before this line.
  if (!fields.ok()) return fail(*fields.failure());
  return std::optional<AttendanceContext>(attendance);
}

}  // namespace mt::statements
