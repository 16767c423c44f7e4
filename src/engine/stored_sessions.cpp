#include "engine/stored_sessions.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

#include "core/finalized_period_guard.hpp"
#include "engine/ordered_stretches.hpp"
#include "engine/permutation.hpp"
#include "engine/row_batch.hpp"
#include "engine/typed_row.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQueryStored = "Query stored sessions: ";
constexpr const char* kDeleteStale = "Delete stale sessions: ";

bool automatic_approval(const StoredSession& s) {
  return s.review_status == "APPROVED" && !s.reviewed_at && !s.reviewed_by;
}

// Waiting as a run built it; one back in review after a decision keeps its
// punches as a decision does.
bool pending_as_built(const StoredSession& s) { return s.review_status == "PENDING" && !s.reviewed_at; }

}  // namespace

std::string employee_days_in_range_sql(std::string_view table, std::string_view columns, bool one_user) {
  // The (user_id, work_date) index serves the range: with a user directly,
  // without one employee by employee, each found by a step through the index,
  // so that a month of a long table is read without the rest of it, in the
  // index's order.
  const std::string from(table);
  return std::string(one_user ? ""
                              : "WITH RECURSIVE employee(user_id) AS (SELECT min(user_id) FROM " + from +
                                    " UNION ALL SELECT (SELECT min(user_id) FROM " + from +
                                    " WHERE user_id > employee.user_id) FROM employee WHERE employee.user_id IS NOT "
                                    "NULL) ") +
         "SELECT " + std::string(columns) + " FROM " +
         (one_user ? from + " s WHERE s.user_id = ?3 AND "
                   : "employee CROSS JOIN " + from + " s ON s.user_id = employee.user_id WHERE ") +
         "s.work_date >= ?1 AND s.work_date <= ?2";
}

std::string sessions_in_range_sql(std::string_view columns, bool one_user) {
  return employee_days_in_range_sql("attendance_sessions", columns, one_user);
}

Status bind_range(db::Statement& statement, std::string_view from, std::string_view to,
                  const std::optional<std::string>& user) {
  return user ? statement.bind_all(from, to, *user) : statement.bind_all(from, to);
}

Result<StoredSessions> load_stored_sessions(db::Connection& connection, std::string_view from,
                                            std::string_view to, const std::optional<std::string>& user,
                                            StoredSessionKind kind, std::size_t expected_rows) {
  auto periods = finalized_periods_overlapping(connection, from, to);
  if (!periods) return fail(kQueryStored + periods.error());
  auto select = connection.prepare(
      sessions_in_range_sql("s.id, s.user_id, s.work_date, s.shift_id, s.check_in, s.check_out, s.duration_minutes, "
                            "s.status, s.is_overnight, s.punch_in_id, s.punch_out_id, s.is_unscheduled, "
                            "s.needs_admin_review, s.review_status, s.reviewed_by, s.reviewed_at, s.admin_notes, "
                            "s.late_minutes, s.early_departure_minutes, s.overtime_minutes, s.scheduled_minutes",
                            user.has_value()) +
      (kind == StoredSessionKind::Unscheduled ? " AND s.is_unscheduled = 1" : ""));
  if (!select) return fail(kQueryStored + select.error());
  if (auto bound = bind_range(*select, from, to, user); !bound) return fail(kQueryStored + bound.error());
  StoredSessions result;
  std::vector<StoredSession>& sessions = result.rows;
  TextArena& texts = result.texts;
  sessions.reserve(expected_rows);
  sqlite3_stmt* stmt = select->handle();
  while (true) {
    auto row = select->step();
    if (!row) return fail(kQueryStored + row.error());
    if (!*row) break;
    TypedRow r(*select);
    // Built in place: a range holds many rows.
    StoredSession& s = sessions.emplace_back();
    s.id = r.integer(0);
    s.user_id = r.text(1, texts);
    s.work_date = r.text(2, texts);
    s.shift_id = r.optional_integer(3);
    s.check_in = r.optional_text(4, texts);
    s.check_out = r.optional_text(5, texts);
    s.duration_minutes = r.optional_integer(6);
    s.status = r.text(7, texts);
    s.is_overnight = r.integer(8);
    s.punch_in_id = r.optional_integer(9);
    s.punch_out_id = r.optional_integer(10);
    s.is_unscheduled = r.integer(11);
    s.needs_admin_review = r.integer(12);
    s.review_status = r.text(13, texts);
    s.reviewed_by = r.has_text(14);
    s.reviewed_at = r.has_text(15);
    s.admin_notes = r.has_text(16);
    // The late and early minutes are read twice over: as the run's own
    // columns (0 expected) and as what the evaluation keeps (a null allowed).
    TypedRow evaluated(*select);
    s.evaluated_late = evaluated.optional_integer(17);
    s.evaluated_early = evaluated.optional_integer(18);
    s.evaluated_scheduled = evaluated.optional_integer(20);
    s.evaluated_minutes_whole = evaluated.comparable();
    const auto minutes_as_read = [&](int column, const std::optional<std::int64_t>& value) {
      // Anything but a whole number marks the row as not comparable.
      return value && sqlite3_column_type(stmt, column) == SQLITE_INTEGER ? *value : r.integer(column);
    };
    s.late_minutes = minutes_as_read(17, s.evaluated_late);
    s.early_departure_minutes = minutes_as_read(18, s.evaluated_early);
    s.overtime_minutes = r.integer(19);
    s.comparable = r.comparable();
    for (const auto& period : *periods) {
      if (period.covers(s.work_date)) s.in_finalized_period = true;
    }
  }
  // Sorted here rather than by SQLite, which gives each employee's rows by
  // date, and a date's in no set order.
  auto key_less = [](const StoredSession& a, const StoredSession& b) {
    if (const int c = a.user_id.compare(b.user_id); c != 0) return c < 0;
    if (const int c = a.work_date.compare(b.work_date); c != 0) return c < 0;
    return std::tie(a.shift_id, a.id) < std::tie(b.shift_id, b.id);
  };
  if (std::is_sorted(sessions.begin(), sessions.end(), key_less)) return result;
  std::vector<std::size_t> order(sessions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto index_less = [&](std::size_t x, std::size_t y) { return key_less(sessions[x], sessions[y]); };
  // Runs that wrote scheduled rows and then floating ones leave a few ordered
  // stretches; the key is unique, so any order found is the same.
  sort_by_ordered_stretches(order, index_less);
  apply_order(sessions, order);
  return result;
}

bool is_rebuildable(const StoredSession& session) {
  return session.review_status == "NONE" || pending_as_built(session) || automatic_approval(session);
}

bool is_settled(const StoredSession& session) {
  return session.review_status == "APPROVED" || session.review_status == "MODIFIED" ||
         session.review_status == "REJECTED";
}

bool is_floating_rebuildable(const StoredSession& session) {
  return pending_as_built(session) || automatic_approval(session);
}

Status delete_sessions(db::Connection& connection, const std::vector<std::int64_t>& ids) {
  const RowBatchSql sql{"DELETE FROM attendance_sessions WHERE id IN (VALUES", "(?)", ")", 1};
  if (auto done = write_row_batches(connection, sql, ids.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      return statement.bind(position, ids[i]);
                                    });
      !done)
    return fail(kDeleteStale + done.error());
  return {};
}

}  // namespace mt::engine
