/*
 * Stores, lists and updates leave requests and registers the commands that do so. A request enters
 * in one of two ways: filed, which checks its dates and starts it as pending, or as a quick day,
 * which is stored as approved at once. Creating a request and changing a single status both end by
 * reading the row back by id, so the caller receives what the table holds. Status words for
 * updates pass through `LeaveStatus` before they reach SQL, which limits them to three values.
 * Each handler reads its arguments, opens its own connection and stops at the first failure.
 */
#include "records/leave.hpp"

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "dispatch/record_reader.hpp"

namespace mt::records {
namespace {

// Every read of a LeaveRequest uses this list, in the record's field order.
constexpr std::string_view kLeaveColumns =
    "id, user_id, user_name, leave_type, start_date, end_date, status, reason, created_at, updated_at, "
    "pay_treatment, attendance_treatment, origin, created_by";

constexpr std::string_view kQueryLeaves = "Query leaves: ";
constexpr std::string_view kQueryUser = "Query user: ";
constexpr std::string_view kCreateLeave = "Create leave: ";
constexpr std::string_view kFetchCreatedLeave = "Fetch created leave: ";
constexpr std::string_view kUpdateLeave = "Update leave: ";
constexpr std::string_view kFetchUpdatedLeave = "Fetch updated leave: ";
constexpr std::string_view kBulkUpdateLeave = "Bulk update leave: ";

std::string with_prefix(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

// Columns are read by position, so this must stay in step with `kLeaveColumns`: a column inserted
// in the middle of the list shifts every index after it.
LeaveRequest leave_from_row(const db::Statement& row) {
  LeaveRequest leave;
  leave.id = row.int64(0);
  leave.user_id = row.int64(1);
  leave.user_name = row.text(2);
  leave.leave_type = row.text(3);
  leave.start_date = row.text(4);
  leave.end_date = row.text(5);
  leave.status = row.text(6);
  leave.reason = row.text(7);
  leave.created_at = row.text(8);
  leave.updated_at = row.text(9);
  leave.pay_treatment = row.text(10);
  leave.attendance_treatment = row.text(11);
  leave.origin = row.text(12);
  leave.created_by = row.text(13);
  return leave;
}

// A filed request with no pay treatment of its own is unpaid when its kind
// says it is, paid otherwise.
std::string default_pay_treatment(std::string_view leave_type) {
  // The match is exact, and a kind not named here counts as paid.
  return leave_type == "unpaid" || leave_type == "other" ? "unpaid" : "paid";
}

}  // namespace

// Matching is case-sensitive: "Approved" is refused. The update commands call this before opening
// the database, so an unknown word never gets as far as a statement.
Result<LeaveStatus> leave_status_from_text(std::string_view text) {
  if (text == "pending") return LeaveStatus::Pending;
  if (text == "approved") return LeaveStatus::Approved;
  if (text == "rejected") return LeaveStatus::Rejected;
  return fail(std::string(kInvalidLeaveStatus));
}

std::string_view leave_status_text(LeaveStatus status) {
  switch (status) {
    case LeaveStatus::Pending: return "pending";
    case LeaveStatus::Approved: return "approved";
    case LeaveStatus::Rejected: return "rejected";
  }
  // Reached only when the value is none of the enumerators, for instance after a cast from an
  // integer.
  return "pending";
}

void to_json(json& out, const LeaveRequest& request) {
  out = json::object();
  out["id"] = request.id;
  out["user_id"] = request.user_id;
  out["user_name"] = request.user_name;
  out["leave_type"] = request.leave_type;
  out["start_date"] = request.start_date;
  out["end_date"] = request.end_date;
  out["status"] = request.status;
  out["reason"] = request.reason;
  out["created_at"] = request.created_at;
  out["updated_at"] = request.updated_at;
  out["pay_treatment"] = request.pay_treatment;
  out["attendance_treatment"] = request.attendance_treatment;
  out["origin"] = request.origin;
  out["created_by"] = request.created_by;
}

Result<LeaveRequestInput> leave_request_input_from_json(const json& value) {
  LeaveRequestInput input;
  auto fields = RecordReader::plain(value, "struct LeaveRequestInput");
  fields.integer("user_id", input.user_id);
  fields.text("leave_type", input.leave_type);
  fields.text("start_date", input.start_date);
  fields.text("end_date", input.end_date);
  fields.text("reason", input.reason);
  fields.optional_text("pay_treatment", input.pay_treatment);
  fields.optional_text("attendance_treatment", input.attendance_treatment);
  fields.optional_text("origin", input.origin);
  // The reads above are not checked one by one; this call yields either the filled input or the
  // failure.
  return fields.result(std::move(input));
}

// The start is examined first, so when both dates are unreadable the start is the one reported. A
// single day, with equal start and end, is valid.
Status check_leave_dates(std::string_view start_date, std::string_view end_date) {
  const auto start = parse_iso_date(start_date);
  if (!start) return fail(std::string(kInvalidStartDate));
  const auto end = parse_iso_date(end_date);
  if (!end) return fail(std::string(kInvalidEndDate));
  if (*end < *start) return fail(std::string(kEndBeforeStart));
  return {};
}

// Three outcomes: a failure, an empty optional when no row has this id, or the request. Failures
// carry the bare database text, so the caller can add the prefix of its own step.
Result<std::optional<LeaveRequest>> find_leave_request(db::Connection& connection, std::int64_t id) {
  auto statement = connection.prepare("SELECT " + std::string(kLeaveColumns) + " FROM leave_requests WHERE id = ?1");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, id); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<LeaveRequest>();
  return std::optional<LeaveRequest>(leave_from_row(*statement));
}

Result<LeaveRequest> read_back_leave_request(db::Connection& connection, std::int64_t id,
                                             std::string_view failure_prefix) {
  auto found = find_leave_request(connection, id);
  if (!found) return fail(with_prefix(failure_prefix, found.error()));
  // For `find_leave_request` a missing row is a normal answer, but here the row has just been
  // written, so its absence becomes a failure.
  if (!*found) return fail(with_prefix(failure_prefix, std::string(kNoRowReturned)));
  // The first dereference opens the result, the second the optional inside it; the request is then
  // moved out instead of copied.
  return std::move(**found);
}

Result<std::vector<LeaveRequest>> list_leave_requests(db::Connection& connection,
                                                      const std::optional<std::string>& status) {
  // A missing status is bound as NULL, which makes the first condition true for every row, so one
  // statement serves both the full and the filtered list. The id settles the order of requests
  // with the same creation stamp. The filter word is not validated here: an unknown one simply
  // matches no row.
  auto statement = connection.prepare("SELECT " + std::string(kLeaveColumns) +
                                      " FROM leave_requests WHERE ?1 IS NULL OR status = ?1"
                                      " ORDER BY created_at DESC, id DESC");
  if (!statement) return fail(with_prefix(kQueryLeaves, statement.error()));
  if (auto bound = statement->bind(1, status); !bound) return fail(with_prefix(kQueryLeaves, bound.error()));
  std::vector<LeaveRequest> leaves;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(with_prefix(kQueryLeaves, row.error()));
    if (!*row) break;
    leaves.push_back(leave_from_row(*statement));
  }
  return leaves;
}

Result<LeaveRequest> create_leave_request(db::Connection& connection, const LeaveRequestInput& input) {
  if (auto dates = check_leave_dates(input.start_date, input.end_date); !dates) return fail(dates.error());

  // The name is a copy kept with the request; a request for an unknown or
  // removed employee is still filed.
  std::string user_name;
  {
    // The query does not look at `deleted_at`, so a removed employee whose row still exists gives
    // a name, while an unknown uid leaves it empty. The enclosing block ends the statement's life
    // before the insert runs.
    auto statement = connection.prepare("SELECT name FROM users WHERE uid = ?1");
    if (!statement) return fail(with_prefix(kQueryUser, statement.error()));
    if (auto bound = statement->bind(1, input.user_id); !bound) return fail(with_prefix(kQueryUser, bound.error()));
    auto row = statement->step();
    if (!row) return fail(with_prefix(kQueryUser, row.error()));
    if (*row) user_name = statement->text(0);
  }

  // A value present in the input wins, even an empty text; the defaults apply only when the field
  // is absent. A request of type "other" without a pay treatment is stored as "unpaid", but one
  // that says "paid" stays paid.
  const std::string pay_treatment = input.pay_treatment.value_or(default_pay_treatment(input.leave_type));
  const std::string attendance_treatment = input.attendance_treatment.value_or("excused");
  const std::string origin = input.origin.value_or("request");
  // Derived from the origin alone: "request", also the default, gives "requester", and any other
  // text gives "admin".
  const std::string created_by = origin == "request" ? "requester" : "admin";

  // The status is fixed in the statement, so a filed request starts as pending whatever the input
  // says.
  auto inserted = connection.run(
      "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status, reason,"
      " pay_treatment, attendance_treatment, origin, created_by)"
      " VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10)",
      input.user_id, user_name, input.leave_type, input.start_date, input.end_date, input.reason, pay_treatment,
      attendance_treatment, origin, created_by);
  if (!inserted) return fail(with_prefix(kCreateLeave, inserted.error()));
  // The row id is this connection's own, so concurrent filers each get theirs.
  return read_back_leave_request(connection, connection.last_insert_rowid(), kFetchCreatedLeave);
}

Result<LeaveRequest> update_leave_status(db::Connection& connection, std::int64_t id, LeaveStatus status) {
  // The present status is not part of the condition, so any status can follow any other, including
  // a return to pending. SQLite's 'now' is UTC.
  auto changed = connection.run("UPDATE leave_requests SET status = ?1, updated_at = datetime('now') WHERE id = ?2",
                                leave_status_text(status), id);
  if (!changed) return fail(with_prefix(kUpdateLeave, changed.error()));
  // SQLite counts the rows the condition matched, even when the new value equals the old one. Zero
  // therefore means that the id does not exist, not that the status was already set.
  if (*changed == 0) return fail(std::string(kLeaveRequestNotFound));
  return read_back_leave_request(connection, id, kFetchUpdatedLeave);
}

Result<std::int64_t> bulk_update_leave_status(db::Connection& connection, const std::vector<std::int64_t>& ids,
                                              LeaveStatus status) {
  // One parameter carries every id as a JSON array, whatever their number.
  const std::string id_list = json(ids).dump();
  // A single statement, so either all matching rows change or none do. Ids without a row are
  // passed over and repeats count once: for [4, 4, 9] with no request 9 the result is 1. An empty
  // list changes nothing.
  auto changed = connection.run(
      "UPDATE leave_requests SET status = ?1, updated_at = datetime('now')"
      " WHERE id IN (SELECT value FROM json_each(?2))",
      leave_status_text(status), id_list);
  if (!changed) return fail(with_prefix(kBulkUpdateLeave, changed.error()));
  return *changed;
}

// The date is not checked here, so the caller must have done it, as the quick_add_leave command
// does. Failures carry the database text without a prefix.
Status add_quick_leave(db::Connection& connection, const QuickLeave& leave) {
  // "excused" is stored as "other", but pay is decided from the word received. An excused quick
  // day is thus "other" and paid, whereas a filed "other" request defaults to unpaid.
  const std::string leave_type = leave.leave_type == "excused" ? "other" : leave.leave_type;
  // Unlike a filed request, only "unpaid" makes a quick day unpaid.
  const std::string pay_treatment = leave.leave_type == "unpaid" ? "unpaid" : "paid";
  // ?4 is used for both start and end, so a quick entry covers exactly one day. The name is stored
  // as passed in, without a look-up in `users`.
  auto inserted = connection.run(
      "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status, reason,"
      " pay_treatment, attendance_treatment, origin, created_by)"
      " VALUES (?1, ?2, ?3, ?4, ?4, 'approved', ?5, ?6, 'excused', 'legacy_quick_add', 'admin')",
      leave.user_id, leave.user_name, leave_type, leave.date, leave.reason, pay_treatment);
  if (!inserted) return fail(inserted.error());
  return {};
}

void register_leave_commands(CommandTable& table) {
  table.add("get_leave_requests", [](CommandContext& call) -> CommandResult {
    auto status = call.optional<std::string>("status");
    if (!status) return fail(status.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    // The inner optional is passed on as it is, so leaving out the status lists every request.
    auto leaves = list_leave_requests(*connection, *status);
    if (!leaves) return fail(leaves.error());
    return json(*leaves);
  });

  table.add("create_leave_request", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", leave_request_input_from_json);
    if (!input) return fail(input.error());
    // The connection comes first, so an unusable database is reported
    // before anything about the dates.
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto created = create_leave_request(*connection, *input);
    if (!created) return fail(created.error());
    return json(*created);
  });

  table.add("update_leave_status", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto status_text = call.required<std::string>("status");
    if (!status_text) return fail(status_text.error());
    // Parsed before the connection is opened, so a wrong word is reported even when the database
    // is unavailable.
    auto status = leave_status_from_text(*status_text);
    if (!status) return fail(status.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto updated = update_leave_status(*connection, *id, *status);
    if (!updated) return fail(updated.error());
    return json(*updated);
  });

  table.add("bulk_update_leave_status", [](CommandContext& call) -> CommandResult {
    auto ids = call.record("ids", read_integer_list);
    if (!ids) return fail(ids.error());
    auto status_text = call.required<std::string>("status");
    if (!status_text) return fail(status_text.error());
    auto status = leave_status_from_text(*status_text);
    if (!status) return fail(status.error());
    // Comes after the status check, so a call with both a bad status and no ids reports the
    // status. Without this line an empty selection would succeed with a count of 0.
    if (ids->empty()) return fail(std::string(kNoLeaveRequestsSelected));
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto changed = bulk_update_leave_status(*connection, *ids, *status);
    if (!changed) return fail(changed.error());
    return json(*changed);
  });

  table.add("quick_add_leave", [](CommandContext& call) -> CommandResult {
    QuickLeave leave;
    auto user_id = call.required<std::int64_t>("userId");
    if (!user_id) return fail(user_id.error());
    leave.user_id = *user_id;
    // Pairs each argument with the field it fills. They are read in this order after userId, so
    // the first one that is missing or unreadable is the one reported.
    for (auto [key, target] : {std::pair{"userName", &leave.user_name}, std::pair{"date", &leave.date},
                               std::pair{"leaveType", &leave.leave_type}, std::pair{"reason", &leave.reason}}) {
      auto text = call.required<std::string>(key);
      if (!text) return fail(text.error());
      *target = std::move(*text);
    }
    // A day the engine and payroll cannot read would be stored, skipped by
    // both and still reported as done: refuse it before anything is opened.
    if (!parse_iso_date(leave.date)) return fail(AppErrorDto::database_error(std::string(kInvalidQuickLeaveDate)));
    auto connection = open_database_connection(call.app());
    // This command wraps its database failures in `AppErrorDto::database_error`, the date refusal
    // above included, while the other leave commands pass the text on directly. Argument failures
    // are not wrapped.
    if (!connection) return fail(AppErrorDto::database_error(connection.error()));
    if (auto added = add_quick_leave(*connection, leave); !added) {
      return fail(AppErrorDto::database_error(added.error()));
    }
    // Success carries no data: the new row is not read back, and the caller gets a JSON null.
    return json(nullptr);
  });
}

}  // namespace mt::records
