/*
 * Lists the derived sessions awaiting an administrator's decision and carries out one decision on
 * one of them. A decision reads the session's employee and day, checks that the day is open,
 * gathers the columns to change and writes them with a single update that matches only a session
 * still pending. Assigning a shift also stores the assignment in the same transaction, then
 * rebuilds the day after the commit and approves what the rebuild produced. The commands at the
 * end read their arguments first, then open a connection and call these functions.
 */
#include "engine/commands/session_review.hpp"

#include <climits>
#include <variant>

#include "core/dates.hpp"
#include "core/finalized_period_guard.hpp"
#include "engine/attendance_engine.hpp"
#include "engine/commands/json_values.hpp"

namespace mt::engine {
namespace {

// Texts ending in a colon and a space are prefixes: the lower-level error, or the unknown action
// word, is appended to them. The others are complete messages returned as they stand.
constexpr const char* kModifyRefused =
    "Direct derived-session time edits are disabled; edit the raw attendance punches instead";
constexpr const char* kUnknownAction = "Unknown action: ";
constexpr const char* kBegin = "Begin attendance review: ";
constexpr const char* kFetchSession = "Fetch attendance review session: ";
constexpr const char* kSessionGone = "Attendance review session no longer exists";
constexpr const char* kShiftRequired = "A shift is required when assigning a session";
constexpr const char* kResolveEmployee = "Resolve employee for assigned shift: ";
constexpr const char* kEmployeeGone = "Employee for attendance session no longer exists";
constexpr const char* kFetchShift = "Fetch assigned shift: ";
constexpr const char* kShiftGone = "Selected shift no longer exists";
constexpr const char* kPersistAssignment = "Persist assigned shift: ";
constexpr const char* kUpdateSession = "Update session: ";
constexpr const char* kSessionChanged = "Attendance review session changed or no longer exists";
constexpr const char* kCommit = "Commit attendance review: ";
constexpr const char* kRecalculate = "Recalculate assigned attendance session: ";
constexpr const char* kFinalizeAssigned = "Finalize assigned attendance review: ";
constexpr const char* kQueryPending = "Query pending reviews: ";

// Used where an assignment needs a reviewer and the call names none: as the creator of the shift
// assignment and in the final approval of the rebuilt day. The guarded update does not use it and
// leaves the reviewer column alone instead.
constexpr const char* kDefaultReviewer = "admin";
constexpr const char* kDefaultAssignmentNote = "Assigned from attendance review";

// One SET clause of the guarded update, with its bound value.
struct Assignment {
  // Spliced into the SQL text as it is, since a column name cannot be a bound parameter. It must
  // therefore be a literal from this code and never come from a request; only the value is bound.
  std::string column;
  std::variant<std::string, std::int64_t> value;
};

// What identifies the day to rebuild. It is kept by value because the rebuild may replace the
// session row, after which the session's id is no longer a dependable way to find it.
struct SessionKey {
  std::string user_id;
  std::string work_date;
};

// Has three outcomes: a failure when the database cannot be read, an empty optional when no
// session has the id, and otherwise the key. The caller must test both layers before using it.
Result<std::optional<SessionKey>> fetch_session(db::Connection& connection, std::int64_t session_id) {
  auto statement = connection.prepare("SELECT user_id, work_date FROM attendance_sessions WHERE id = ?1");
  if (!statement) return fail(kFetchSession + statement.error());
  if (auto bound = statement->bind(1, session_id); !bound) return fail(kFetchSession + bound.error());
  auto row = statement->step();
  if (!row) return fail(kFetchSession + row.error());
  if (!*row) return std::optional<SessionKey>();
  return std::optional<SessionKey>(SessionKey{statement->text(0), statement->text(1)});
}

// Writes the confirmed assignment of the session's employee and day; the
// chosen shift as a SET clause to add.
Status assign_shift(db::Connection& connection, const SessionKey& session, const ReviewAction& action) {
  // Checked before any write. The later uses of the shift id, here and in review_session,
  // dereference it without asking again and rely on this test.
  if (!action.shift_id) return fail(kShiftRequired);
  // A session carries the employee number, while the assignment is stored under the uid of the
  // employee's row. Deleted rows are passed over, and if several live rows share the number the
  // lowest uid is taken, so the choice is the same on each call.
  auto employee = connection.prepare(
      "SELECT uid FROM users WHERE user_id = ?1 AND deleted_at IS NULL ORDER BY uid LIMIT 1");
  if (!employee) return fail(kResolveEmployee + employee.error());
  if (auto bound = employee->bind(1, session.user_id); !bound) return fail(kResolveEmployee + bound.error());
  auto found = employee->step();
  if (!found) return fail(kResolveEmployee + found.error());
  if (!*found) return fail(kEmployeeGone);
  const std::int64_t uid = employee->int64(0);

  auto shift = connection.prepare("SELECT name, color, start_time, end_time FROM shift_defs WHERE id = ?1");
  if (!shift) return fail(kFetchShift + shift.error());
  if (auto bound = shift->bind(1, *action.shift_id); !bound) return fail(kFetchShift + bound.error());
  // The statement stays on this row until the insert below has read the name, colour and times
  // from it. Stepping or resetting it earlier would lose them.
  auto shift_row = shift->step();
  if (!shift_row) return fail(kFetchShift + shift_row.error());
  if (!*shift_row) return fail(kShiftGone);

  // An employee has one assignment per date: a second one overwrites the first, including its note
  // and creator. The conflict clause needs a unique index over user_id and date, without which
  // SQLite refuses the statement. The shift's name, colour and times are copied in beside its id.
  auto stored = connection.run(
      "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note, "
      "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'confirmed', ?8, ?9) "
      "ON CONFLICT (user_id, date) DO UPDATE SET shift_id = excluded.shift_id, name = excluded.name, "
      "color = excluded.color, start_time = excluded.start_time, end_time = excluded.end_time, "
      "status = excluded.status, note = excluded.note, created_by = excluded.created_by, "
      "updated_at = datetime('now')",
      uid, session.work_date, *action.shift_id, shift->text(0), shift->text(1), shift->text(2), shift->text(3),
      action.notes.value_or(kDefaultAssignmentNote), action.reviewed_by.value_or(kDefaultReviewer));
  if (!stored) return fail(kPersistAssignment + stored.error());
  return {};
}

// The compare-and-set: only a pending session outside every finalized period.
Status update_pending_session(db::Connection& connection, std::int64_t session_id,
                              const std::vector<Assignment>& assignments) {
  // Each placeholder is numbered by its place in the list, and the session id takes the next
  // number. An approval with neither reviewer nor notes has three assignments, so review_status is
  // ?1, needs_admin_review ?2, reviewed_at ?3 and the id ?4. The list must not be empty, or the
  // SET clause would be invalid SQL.
  std::string sql = "UPDATE attendance_sessions SET ";
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += assignments[i].column + " = ?" + std::to_string(i + 1);
  }
  const std::string id_parameter = "?" + std::to_string(assignments.size() + 1);
  // The state is tested in the statement that writes, so a session that has been decided meanwhile
  // matches no row and keeps its first decision.
  sql += " WHERE id = " + id_parameter + " AND review_status = 'PENDING' AND needs_admin_review = 1 AND NOT " +
         in_finalized_period_sql("attendance_sessions.work_date");
  auto statement = connection.prepare(sql);
  if (!statement) return fail(kUpdateSession + statement.error());
  int position = 0;
  for (const auto& assignment : assignments) {
    ++position;
    // The variant's held type picks the text or the integer binding. The walk follows the same
    // order as the SET clause, which keeps each value with its column.
    Status bound = std::holds_alternative<std::string>(assignment.value)
                       ? statement->bind(position, std::get<std::string>(assignment.value))
                       : statement->bind(position, std::get<std::int64_t>(assignment.value));
    if (!bound) return fail(kUpdateSession + bound.error());
  }
  // After the loop the position equals the number of assignments, so the next one is the id's
  // placeholder built above.
  if (auto bound = statement->bind(position + 1, session_id); !bound) return fail(kUpdateSession + bound.error());
  if (auto done = statement->run(); !done) return fail(kUpdateSession + done.error());
  // An update that matches no row still runs without error, so the count of changed rows is what
  // tells a refusal from a success. It must be read before another statement runs on this
  // connection.
  if (connection.changes() != 1) return fail(kSessionChanged);
  return {};
}

// Checks only the shape of the argument: an object with a text action and optional fields of the
// right type. Whether the action word is known is decided in review_session, and keys not read
// here are ignored.
Result<ReviewAction> read_review_action(const CommandContext& call) {
  auto value = call.required<json>("action");
  if (!value) return fail(value.error());
  if (!value->is_object()) return fail(call.invalid_args("action", "expected an object"));
  ReviewAction action;
  // A missing key and a null both leave the field unset, which later means the column is not
  // touched. An empty text counts as given and is kept.
  const auto text_field = [&](const char* key, std::optional<std::string>& out) -> Status {
    auto found = value->find(key);
    if (found == value->end() || found->is_null()) return {};
    if (!found->is_string()) return fail(call.invalid_args("action", std::string("`") + key + "` must be a text"));
    out = found->get<std::string>();
    return {};
  };
  std::optional<std::string> action_text;
  if (auto read = text_field("action", action_text); !read) return fail(read.error());
  if (!action_text) return fail(call.invalid_args("action", "missing field `action`"));
  action.action = *action_text;
  if (auto read = text_field("notes", action.notes); !read) return fail(read.error());
  if (auto read = text_field("reviewed_by", action.reviewed_by); !read) return fail(read.error());
  if (auto found = value->find("shift_id"); found != value->end() && !found->is_null()) {
    // The JSON library holds large positive integers as unsigned. 9223372036854775808 is one above
    // the signed maximum and would turn negative when converted, so it is refused here; a number
    // such as 1.0 is a float and is refused too.
    if (!found->is_number_integer() || (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX)) {
      return fail(call.invalid_args("action", "`shift_id` must be an integer"));
    }
    action.shift_id = found->get<std::int64_t>();
  }
  return action;
}

}  // namespace

void to_json(json& out, const PendingReviewSession& row) {
  out = json::object();
  out["id"] = row.id;
  out["user_id"] = row.user_id;
  out["user_name"] = row.user_name;
  out["work_date"] = row.work_date;
  out["check_in"] = optional_json(row.check_in);
  out["check_out"] = optional_json(row.check_out);
  out["punch_in_id"] = optional_json(row.punch_in_id);
  out["punch_out_id"] = optional_json(row.punch_out_id);
  out["duration_minutes"] = optional_json(row.duration_minutes);
  out["status"] = row.status;
  out["is_overnight"] = row.is_overnight;
  out["review_status"] = row.review_status;
  out["admin_notes"] = optional_json(row.admin_notes);
  out["reviewed_by"] = optional_json(row.reviewed_by);
  out["reviewed_at"] = optional_json(row.reviewed_at);
}

void to_json(json& out, const ReviewResult& result) {
  out = json::object();
  out["session_id"] = result.session_id;
  out["new_status"] = result.new_status;
  out["review_status"] = result.review_status;
}

Result<std::vector<PendingReviewSession>> list_pending_review_sessions(db::Connection& connection,
                                                                       std::string_view from, std::string_view to,
                                                                       const std::optional<std::string>& user) {
  // An employee number can belong to several rows of `users` (a re-added
  // employee keeps the old, deleted row): the name comes from one of them,
  // the live one first, so that each session is listed once. A day inside a
  // finalized payroll period is paid and closed: no decision can be taken on
  // it (update_pending_session refuses), so it is not awaiting review.
  auto statement = connection.prepare(
      "SELECT s.id, s.user_id, COALESCE((SELECT u.name FROM users u WHERE u.user_id = s.user_id "
      "ORDER BY u.deleted_at IS NOT NULL, u.uid LIMIT 1), ''), s.work_date, s.check_in, s.check_out, "
      "s.punch_in_id, s.punch_out_id, s.duration_minutes, s.status, s.is_overnight, s.review_status, "
      "s.admin_notes, s.reviewed_by, s.reviewed_at FROM attendance_sessions s "
      "WHERE s.needs_admin_review = 1 AND s.review_status = 'PENDING' AND s.work_date >= ?1 AND s.work_date <= ?2 "
      "AND (?3 IS NULL OR s.user_id = ?3) AND NOT " + in_finalized_period_sql("s.work_date") +
      " ORDER BY s.user_id, s.work_date");
  if (!statement) return fail(kQueryPending + statement.error());
  // An absent employee is bound as null, which makes the test on ?3 true for each row and lists
  // everyone. The dates are compared as text, which matches calendar order only while they share
  // the stored year-first form.
  if (auto bound = statement->bind_all(from, to, user); !bound) return fail(kQueryPending + bound.error());
  std::vector<PendingReviewSession> rows;
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQueryPending + step.error());
    if (!*step) break;
    PendingReviewSession row;
    // The positions follow the order of the SELECT list, counted from 0. A column added in the
    // middle shifts those after it, and they must be renumbered here.
    row.id = statement->int64(0);
    row.user_id = statement->text(1);
    row.user_name = statement->text(2);
    row.work_date = statement->text(3);
    row.check_in = statement->optional_text(4);
    row.check_out = statement->optional_text(5);
    row.punch_in_id = statement->optional_int64(6);
    row.punch_out_id = statement->optional_int64(7);
    row.duration_minutes = statement->optional_int64(8);
    row.status = statement->text(9);
    row.is_overnight = statement->int64(10) != 0;
    row.review_status = statement->text(11);
    row.admin_notes = statement->optional_text(12);
    row.reviewed_by = statement->optional_text(13);
    row.reviewed_at = statement->optional_text(14);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The action word is settled before the database is touched, so a refused or unknown action opens
// no transaction. The checks run from the most specific message to the general one: session gone,
// day finalized, then changed since it was read.
Result<ReviewResult> review_session(db::Connection& connection, std::int64_t session_id, const ReviewAction& action) {
  const bool assigning = action.action == "assign_shift";
  std::string decided;
  if (action.action == "approve" || assigning) {
    decided = "APPROVED";
  } else if (action.action == "reject") {
    decided = "REJECTED";
  } else if (action.action == "modify") {
    return fail(kModifyRefused);
  } else {
    return fail(kUnknownAction + action.action);
  }

  // The shift assignment and the session's update are committed together, so an assignment is not
  // committed when the guarded update refuses the session.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(kBegin + transaction.error());
  auto session = fetch_session(connection, session_id);
  if (!session) return fail(session.error());
  if (!*session) return fail(kSessionGone);
  // The guarded update below refuses such a day too, but could only say that
  // the session changed; the owner is told which period holds it.
  if (auto open = ensure_not_in_finalized_period(connection, (*session)->work_date); !open) return fail(open.error());

  std::vector<Assignment> assignments;
  // An assigned session is first written as NONE and is marked approved only after the rebuild,
  // although the result already reports the approval. The other decisions write their final state
  // here.
  assignments.push_back({"review_status", assigning ? std::string("NONE") : decided});
  assignments.push_back({"needs_admin_review", std::int64_t{0}});
  // Without a reviewer, and likewise without notes below, the column is left out of the update and
  // keeps its earlier value instead of being cleared.
  if (action.reviewed_by) assignments.push_back({"reviewed_by", *action.reviewed_by});
  assignments.push_back({"reviewed_at", utc_now_text()});
  if (action.notes) assignments.push_back({"admin_notes", *action.notes});
  if (assigning) {
    // Must come before the next line, because its check of the shift id is what makes the
    // dereference valid.
    if (auto assigned = assign_shift(connection, **session, action); !assigned) return fail(assigned.error());
    assignments.push_back({"shift_id", *action.shift_id});
    assignments.push_back({"is_unscheduled", std::int64_t{0}});
  }
  // A rejected session counts for no time: its duration and overtime become zero, while its
  // check-in and check-out are not touched.
  if (action.action == "reject") {
    assignments.push_back({"duration_minutes", std::int64_t{0}});
    assignments.push_back({"overtime_minutes", std::int64_t{0}});
  }
  if (auto updated = update_pending_session(connection, session_id, assignments); !updated) {
    return fail(updated.error());
  }
  if (auto committed = transaction->commit(); !committed) return fail(kCommit + committed.error());

  if (assigning) {
    // The session now stands as an ordinary scheduled session of the chosen
    // shift, so the rebuild may replace it; what it rebuilds is approved.
    const SessionKey& key = **session;
    // The same date is passed as both ends, which confines the rebuild to this employee's one day.
    // It runs after the commit and so works from the stored assignment.
    if (auto rebuilt = reconcile_attendance_range(connection, key.work_date, key.work_date, key.user_id);
        !rebuilt) {
      return fail(kRecalculate + rebuilt.error());
    }
    // Finds the rebuilt sessions by employee, day and shift rather than by id, since their rows
    // may be new. Unscheduled sessions of the day, and those of another shift, keep their own
    // review state.
    auto approved = connection.run(
        "UPDATE attendance_sessions SET review_status = 'APPROVED', needs_admin_review = 0, reviewed_by = ?1, "
        "reviewed_at = ?2, admin_notes = ?3 WHERE user_id = ?4 AND work_date = ?5 AND shift_id = ?6 "
        "AND is_unscheduled = 0",
        action.reviewed_by.value_or(kDefaultReviewer), utc_now_text(), action.notes, key.user_id, key.work_date,
        *action.shift_id);
    if (!approved) return fail(kFinalizeAssigned + approved.error());
  }
  // The second field repeats the request's word, so assigning a shift answers "assign_shift"
  // together with "APPROVED".
  return ReviewResult{session_id, action.action, decided};
}

void register_session_review_commands(CommandTable& table) {
  table.add("get_pending_review_sessions", [](CommandContext& call) -> CommandResult {
    auto from = call.required<std::string>("startDate");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("endDate");
    if (!to) return fail(to.error());
    auto user = call.optional<std::string>("employeeId");
    if (!user) return fail(user.error());
    auto connection = open_database_connection(call.app(), kReviewConnectionFailed);
    if (!connection) return fail(connection.error());
    auto rows = list_pending_review_sessions(*connection, *from, *to, *user);
    if (!rows) return fail(rows.error());
    return json(*rows);
  });
  table.add("review_attendance_session", [](CommandContext& call) -> CommandResult {
    auto session_id = call.required<std::int64_t>("sessionId");
    if (!session_id) return fail(session_id.error());
    // Takes the whole call because it fetches the action argument itself and words its errors
    // through the call. It runs before the connection is opened, so a malformed action costs no
    // database work.
    auto action = read_review_action(call);
    if (!action) return fail(action.error());
    auto connection = open_database_connection(call.app(), kReviewConnectionFailed);
    if (!connection) return fail(connection.error());
    auto result = review_session(*connection, *session_id, *action);
    if (!result) return fail(result.error());
    return json(*result);
  });
}

}  // namespace mt::engine
