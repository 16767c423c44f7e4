/*
 * Carries out the list, save and delete commands for weekly shift templates and dated assignments
 * against SQLite. Each command handler reads its arguments, checks the input of a save, opens a
 * connection for that one call and passes it to a list, save or delete function. Saves write first
 * and then fetch the row through the same resolved read the lists use, so both answer the same
 * shape. The save functions do not check their input, so a caller must run the matching check
 * function before them.
 */
#include "schedule/shift_plans.hpp"

#include <nlohmann/json.hpp>

#include "dispatch/dispatch.hpp"

namespace mt::schedule {
namespace {

// Writing and reading back have separate prefixes, so a message tells whether the upsert had
// already succeeded. "Fetch saved template: no row found" means the write reported success but the
// key matched nothing afterwards.
constexpr std::string_view kSaveTemplate = "Save template: ";
constexpr std::string_view kFetchSavedTemplate = "Fetch saved template: ";
constexpr std::string_view kDeleteTemplate = "Delete template: ";
constexpr std::string_view kSaveAssignment = "Save assignment: ";
constexpr std::string_view kFetchSavedAssignment = "Fetch saved assignment: ";
constexpr std::string_view kDeleteAssignment = "Delete assignment: ";
constexpr std::string_view kSavedRowMissing = "no row found";

// ON CONFLICT needs a unique index or constraint on (user_id, day_of_week); SQLite rejects the
// statement without one. The numbers ?1 to ?9 follow the argument order in save_shift_template, so
// a new column has to be added in both places and in the SET list. On a fresh insert, id and both
// stamps are left to the table.
constexpr std::string_view kUpsertTemplate =
    "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, "
    "effective_from, effective_to) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(user_id, day_of_week) DO UPDATE SET shift_id = excluded.shift_id, name = excluded.name, "
    "color = excluded.color, start_time = excluded.start_time, end_time = excluded.end_time, "
    "effective_from = excluded.effective_from, effective_to = excluded.effective_to, updated_at = datetime('now')";
// Relies on a unique (user_id, date) in the same way. created_by appears in neither list, so a new
// row takes whatever the table supplies for it.
constexpr std::string_view kUpsertAssignment =
    "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(user_id, date) DO UPDATE SET shift_id = excluded.shift_id, name = excluded.name, "
    "color = excluded.color, start_time = excluded.start_time, end_time = excluded.end_time, "
    "status = excluded.status, note = excluded.note, updated_at = datetime('now')";

// Prepares `sql`, binds `args` and maps every row; failures get `prefix`.
template <class Record, class... Args>
Result<std::vector<Record>> query(db::Connection& connection, std::string_view prefix, const std::string& sql,
                                  Result<Record> (*reader)(const db::Statement&), const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(with_prefix(prefix, statement.error()));
  // Arguments are bound by position, so callers pass them in the order of the ?1, ?2 numbers in
  // their SQL.
  if (auto bound = statement->bind_all(args...); !bound) return fail(with_prefix(prefix, bound.error()));
  // One row that cannot be read fails the whole query; no partial list is returned.
  auto rows = read_all(*statement, reader);
  if (!rows) return fail(with_prefix(prefix, rows.error()));
  return rows;
}

// Exactly one row read back after a save.
template <class Record>
Result<Record> single(Result<std::vector<Record>> rows, std::string_view prefix) {
  // The error passes on unchanged because query has already put the prefix in front of it; adding
  // it here would double it.
  if (!rows) return fail(rows.error());
  // Only emptiness is tested. That there is no second row rests on the unique key the upsert
  // conflicts on.
  if (rows->empty()) return fail(with_prefix(prefix, std::string(kSavedRowMissing)));
  return std::move(rows->front());
}

// Only a failed statement is reported. Deleting an id that matches no row is no error in SQL, so
// repeating a delete succeeds.
Status delete_by_id(db::Connection& connection, std::string_view sql, std::string_view prefix, std::int64_t id) {
  auto deleted = connection.run(sql, id);
  if (!deleted) return fail(with_prefix(prefix, deleted.error()));
  return {};
}

// Starting from json::array() makes an empty list come out as [] and not null. Each push_back
// converts the record through its to_json overload.
template <class Record>
json json_list(const std::vector<Record>& records) {
  json list = json::array();
  for (const auto& record : records) list.push_back(record);
  return list;
}

}  // namespace

// The base read has no WHERE or ORDER BY of its own, which is what lets each branch append its
// own. Without an employee the rows of everyone come back, grouped by employee and then by
// weekday.
Result<std::vector<ShiftTemplate>> list_shift_templates(db::Connection& connection,
                                                        const std::optional<std::int64_t>& user_id) {
  const std::string read(kTemplateRead);
  if (user_id) {
    return query(connection, kQueryTemplates, read + " WHERE t.user_id = ?1 ORDER BY t.day_of_week",
                 &read_shift_template_row, *user_id);
  }
  return query(connection, kQueryTemplates, read + " ORDER BY t.user_id, t.day_of_week", &read_shift_template_row);
}

// Stops at the first failing field and returns its message. Times may be empty, since the resolved
// read then takes the catalogue's: "" passes as a start time, "24:00" does not.
Status check_shift_template_input(const ShiftTemplateInput& input) {
  if (auto from = check_plan_date(input.effective_from); !from) return from;
  // An absent end date means open-ended and needs no check; a present one has to be a full date,
  // so empty text is refused.
  if (input.effective_to) {
    if (auto to = check_plan_date(*input.effective_to); !to) return to;
  }
  if (auto start = check_plan_time(input.start_time, true); !start) return start;
  return check_plan_time(input.end_time, true);
}

// Empty texts are stored as they are and filled in only on reading. With name "" and a shift whose
// catalogue name is "Early", the column holds "" but the returned record says "Early", and a later
// rename in the catalogue shows up in this template too.
Result<ShiftTemplate> save_shift_template(db::Connection& connection, const ShiftTemplateInput& input) {
  auto saved = connection.run(kUpsertTemplate, input.user_id, input.day_of_week, input.shift_id, input.name,
                              input.color, input.start_time, input.end_time, input.effective_from,
                              input.effective_to);
  if (!saved) return fail(with_prefix(kSaveTemplate, saved.error()));
  // The row is found by its natural key, not by the last inserted rowid, because an upsert that
  // takes the update path does not set a new one.
  return single(query(connection, kFetchSavedTemplate,
                      std::string(kTemplateRead) + " WHERE t.user_id = ?1 AND t.day_of_week = ?2",
                      &read_shift_template_row, input.user_id, input.day_of_week),
                kFetchSavedTemplate);
}

Status delete_shift_template(db::Connection& connection, std::int64_t id) {
  return delete_by_id(connection, "DELETE FROM shift_templates WHERE id = ?1", kDeleteTemplate, id);
}

// Both bounds are inclusive. Dates are compared as text, which matches calendar order only because
// they are zero-padded, year first: "2024-09-30" sorts before "2024-10-01". A from date later than
// the to date gives an empty list.
Result<std::vector<ShiftAssignment>> list_shift_assignments(db::Connection& connection,
                                                            const std::optional<std::int64_t>& user_id,
                                                            std::string_view from_date, std::string_view to_date) {
  const std::string read(kAssignmentRead);
  // The parameter numbers differ between the branches: with an employee the dates are ?2 and ?3,
  // without one they are ?1 and ?2. SQL and argument list must change together.
  if (user_id) {
    return query(connection, kQueryAssignments,
                 read + " WHERE a.user_id = ?1 AND a.date >= ?2 AND a.date <= ?3 ORDER BY a.date",
                 &read_shift_assignment_row, *user_id, from_date, to_date);
  }
  return query(connection, kQueryAssignments, read + " WHERE a.date >= ?1 AND a.date <= ?2 ORDER BY a.user_id, a.date",
               &read_shift_assignment_row, from_date, to_date);
}

// The status needs no check here, since read_shift_assignment_input already accepts only the known
// words.
Status check_shift_assignment_input(const ShiftAssignmentInput& input) {
  if (auto date = check_plan_date(input.date); !date) return date;
  if (auto start = check_plan_time(input.start_time, true); !start) return start;
  return check_plan_time(input.end_time, true);
}

Result<ShiftAssignment> save_shift_assignment(db::Connection& connection, const ShiftAssignmentInput& input) {
  // The status is stored as its word, the form read_shift_assignment_row parses back.
  auto saved = connection.run(kUpsertAssignment, input.user_id, input.date, input.shift_id, input.name, input.color,
                              input.start_time, input.end_time, assignment_status_text(input.status), input.note);
  if (!saved) return fail(with_prefix(kSaveAssignment, saved.error()));
  return single(query(connection, kFetchSavedAssignment,
                      std::string(kAssignmentRead) + " WHERE a.user_id = ?1 AND a.date = ?2",
                      &read_shift_assignment_row, input.user_id, input.date),
                kFetchSavedAssignment);
}

Status delete_shift_assignment(db::Connection& connection, std::int64_t id) {
  return delete_by_id(connection, "DELETE FROM shift_assignments WHERE id = ?1", kDeleteAssignment, id);
}

// Handlers settle arguments and checks before opening the connection, so bad input fails without
// touching the database.
void register_shift_plan_commands(CommandTable& table) {
  table.add("get_shift_templates", [](CommandContext& call) -> CommandResult {
    // Two layers: the outer result fails when the argument cannot be read, the inner optional is
    // empty when no employee was given.
    auto user_id = call.optional<std::int64_t>("userId");
    if (!user_id) return fail(user_id.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    // The dereference removes only the outer result; an empty optional goes through and selects
    // all employees.
    auto templates = list_shift_templates(*connection, *user_id);
    if (!templates) return fail(templates.error());
    return json_list(*templates);
  });
  table.add("save_shift_template", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_shift_template_input);
    if (!input) return fail(input.error());
    if (auto checked = check_shift_template_input(*input); !checked) return fail(checked.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto saved = save_shift_template(*connection, *input);
    if (!saved) return fail(saved.error());
    return json(*saved);
  });
  table.add("delete_shift_template", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    if (auto deleted = delete_shift_template(*connection, *id); !deleted) return fail(deleted.error());
    // A delete has no record to return, so success is answered with JSON null.
    return json(nullptr);
  });
  table.add("get_shift_assignments", [](CommandContext& call) -> CommandResult {
    auto user_id = call.optional<std::int64_t>("userId");
    if (!user_id) return fail(user_id.error());
    // Unlike userId, both ends of the range must be given.
    auto from_date = call.required<std::string>("fromDate");
    if (!from_date) return fail(from_date.error());
    auto to_date = call.required<std::string>("toDate");
    if (!to_date) return fail(to_date.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto assignments = list_shift_assignments(*connection, *user_id, *from_date, *to_date);
    if (!assignments) return fail(assignments.error());
    return json_list(*assignments);
  });
  table.add("save_shift_assignment", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_shift_assignment_input);
    if (!input) return fail(input.error());
    if (auto checked = check_shift_assignment_input(*input); !checked) return fail(checked.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto saved = save_shift_assignment(*connection, *input);
    if (!saved) return fail(saved.error());
    return json(*saved);
  });
  table.add("delete_shift_assignment", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    if (auto deleted = delete_shift_assignment(*connection, *id); !deleted) return fail(deleted.error());
    return json(nullptr);
  });
}

}  // namespace mt::schedule
