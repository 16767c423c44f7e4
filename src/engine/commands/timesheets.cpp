/*
 * Answers two read-only queries, one for timesheet rows in a date range and one for the latest
 * recalculation audit entries. Each command reads its arguments, opens a connection of its own and
 * passes it to a list function, which steps through the rows and returns them for conversion to
 * JSON. An error in the middle of the rows fails the whole call, so a partial list is never
 * returned. Timesheet rows are converted by the overload declared with the recalculation command.
 */
#include "engine/commands/timesheets.hpp"


#include "engine/commands/json_values.hpp"
#include "engine/commands/recalculation_commands.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQueryTimesheets = "Query timesheets: ";
constexpr const char* kQueryAuditLogs = "Query audit logs: ";

}  // namespace

void to_json(json& out, const RecalculateAuditLog& row) {
  out = json::object();
  out["id"] = row.id;
  out["from_date"] = row.from_date;
  out["to_date"] = row.to_date;
  out["user_id"] = optional_json(row.user_id);
  out["affected_count"] = row.affected_count;
  // This and the new values go out as the stored text, without being parsed. If they hold JSON,
  // the receiver gets it as a string and has to parse it.
  out["previous_values"] = row.previous_values;
  out["new_values"] = row.new_values;
  out["trigger_source"] = row.trigger_source;
  out["created_at"] = row.created_at;
}

Result<std::vector<Timesheet>> list_timesheets(db::Connection& connection, std::string_view from,
                                               std::string_view to, const std::optional<std::string>& user) {
  // The first fourteen columns, id to is_overnight, are read by the shared
  // timesheet_from_leading_columns, so their order must stay as that function expects. New columns
  // belong at the end.
  auto statement = connection.prepare(
      "SELECT id, user_id, shift_id, work_date, punch_in_id, punch_out_id, payable_start, payable_end, "
      "regular_minutes, overtime_minutes, late_minutes, early_departure_minutes, status, is_overnight, "
      "break_minutes, raw_duration_minutes, calculated_at, created_at, updated_at FROM timesheets "
      "WHERE work_date >= ?1 AND work_date <= ?2 AND (?3 IS NULL OR user_id = ?3) ORDER BY user_id, work_date");
  if (!statement) return fail(kQueryTimesheets + statement.error());
  // An absent user is bound as null, which makes the test on ?3 true for each row and selects all
  // users.
  if (auto bound = statement->bind_all(from, to, user); !bound) return fail(kQueryTimesheets + bound.error());
  std::vector<Timesheet> rows;
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQueryTimesheets + step.error());
    if (!*step) break;
    Timesheet row = timesheet_from_leading_columns(*statement);
    // The shared function covers positions 0 to 13, so the rest are read from 14 on.
    row.break_minutes = statement->int64(14);
    row.raw_duration_minutes = statement->int64(15);
    row.calculated_at = statement->text(16);
    row.created_at = statement->text(17);
    row.updated_at = statement->text(18);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<RecalculateAuditLog>> list_recalculate_audit_logs(db::Connection& connection,
                                                                      std::int64_t limit) {
  // The highest id stands for the newest entry. The limit goes to SQLite as given, so zero yields
  // an empty list.
  auto statement = connection.prepare(
      "SELECT id, from_date, to_date, user_id, affected_count, previous_values, new_values, trigger_source, "
      "created_at FROM recalculate_audit_log ORDER BY id DESC LIMIT ?1");
  if (!statement) return fail(kQueryAuditLogs + statement.error());
  if (auto bound = statement->bind(1, limit); !bound) return fail(kQueryAuditLogs + bound.error());
  std::vector<RecalculateAuditLog> rows;
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQueryAuditLogs + step.error());
    if (!*step) break;
    // The fields are filled by position, so the SELECT list and the struct must keep the same
    // order. Several neighbours are texts, and swapping two of them would still compile.
    rows.push_back({statement->int64(0), statement->text(1), statement->text(2), statement->optional_text(3),
                    statement->int64(4), statement->text(5), statement->text(6), statement->text(7),
                    statement->text(8)});
  }
  return rows;
}

void register_timesheet_commands(CommandTable& table) {
  table.add("get_timesheets", [](CommandContext& call) -> CommandResult {
    auto from = call.required<std::string>("fromDate");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("toDate");
    if (!to) return fail(to.error());
    auto user = call.optional<std::string>("userId");
    if (!user) return fail(user.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto rows = list_timesheets(*connection, *from, *to, *user);
    if (!rows) return fail(rows.error());
    return json(*rows);
  });
  table.add("get_recalculate_audit_logs", [](CommandContext& call) -> CommandResult {
    auto limit = call.optional<std::int64_t>("limit");
    if (!limit) return fail(limit.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    // Only an absent limit takes the default of 20; a given one, even zero, is passed on
    // unchanged.
    auto rows = list_recalculate_audit_logs(*connection, limit->value_or(kDefaultAuditLogLimit));
    if (!rows) return fail(rows.error());
    return json(*rows);
  });
}

}  // namespace mt::engine
