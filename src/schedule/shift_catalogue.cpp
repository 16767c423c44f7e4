/*
 * Lists, saves and archives the rows of shift_defs. A save goes through a fixed order: the command
 * checks the input, then save_shift_def writes the row and reads it back, so the answer shows what
 * the database holds and not what was sent. save_shift_def does not check the input itself, so a
 * new caller has to run check_shift_def_input first. Failures of the statements here carry a
 * prefix that names the step.
 */
#include "schedule/shift_catalogue.hpp"

#include <nlohmann/json.hpp>

#include "core/text_encoding.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::schedule {
namespace {

constexpr std::string_view kQueryShiftDefs = "Query shift defs: ";
constexpr std::string_view kUpdateShiftDef = "Update shift def: ";
constexpr std::string_view kInsertShiftDef = "Insert shift def: ";
constexpr std::string_view kFetchSavedShiftDef = "Fetch saved shift def: ";
constexpr std::string_view kArchiveShiftDef = "Archive shift def: ";
constexpr std::string_view kNoSuchShift = "no shift def with id ";

// A change of what a day's calculation reads of the shift (its times, break,
// grace or rounding; not its name, colour or place) is dated, so that the
// days calculated before it no longer count as settled. The SET expressions
// all read the row as it was.
constexpr std::string_view kUpdateSql =
    "UPDATE shift_defs SET name = ?2, start_time = ?3, end_time = ?4, color = ?5, target = ?6, sort_order = ?7, "
    "is_overnight = ?8, grace_period_in_mins = ?9, grace_period_out_mins = ?10, rounding_rule = ?11, "
    "break_deduction_mins = ?12, min_shift_hours = ?13, updated_at = datetime('now'), "
    "timing_changed_at = CASE WHEN (start_time, end_time, is_overnight, grace_period_in_mins, grace_period_out_mins, "
    "rounding_rule, break_deduction_mins) IS NOT (?3, ?4, ?8, ?9, ?10, ?11, ?12) "
    "THEN strftime('%Y-%m-%d %H:%M:%f', 'now') ELSE timing_changed_at END WHERE id = ?1";
// The same twelve values as in the update, one position lower because there is no id: the name is
// ?1 here and ?2 there. timing_changed_at is not listed, so a new row gets that column's default.
constexpr std::string_view kInsertSql =
    "INSERT INTO shift_defs (name, start_time, end_time, color, target, sort_order, is_overnight, "
    "grace_period_in_mins, grace_period_out_mins, rounding_rule, break_deduction_mins, min_shift_hours) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

Result<std::optional<ShiftDef>> fetch_shift_def(db::Connection& connection, std::int64_t id) {
  auto statement = connection.prepare(std::string(kShiftDefRead) + " WHERE id = ?1");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, id); !bound) return fail(bound.error());
  auto rows = read_all(*statement, &read_shift_def_row);
  if (!rows) return fail(rows.error());
  // A missing row is not a failure at this level: the empty optional lets save_shift_def tell it
  // from a database error and word its own refusal.
  if (rows->empty()) return std::optional<ShiftDef>();
  return std::optional<ShiftDef>(std::move(rows->front()));
}

// The twelve values in the order of both statements.
Status bind_values(db::Statement& statement, int first, const ShiftDefInput& input) {
  int at = first;
  Status status;
  // Once a bind has failed the later ones are skipped, so the first error is the one returned. The
  // position moves on with each value, so the calls below must stay in the order of the columns in
  // both statements.
  auto bind = [&](const auto& value) {
    if (status) status = statement.bind(at++, value);
  };
  bind(input.name);
  bind(input.start_time);
  bind(input.end_time);
  bind(input.color);
  bind(input.target);
  bind(input.sort_order);
  bind(input.is_overnight);
  bind(input.grace_period_in_mins);
  bind(input.grace_period_out_mins);
  bind(input.rounding_rule);
  bind(input.break_deduction_mins);
  bind(input.min_shift_hours);
  return status;
}

Result<std::int64_t> write_shift_def(db::Connection& connection, const std::optional<std::int64_t>& id,
                                     const ShiftDefInput& input) {
  const std::string_view prefix = id ? kUpdateShiftDef : kInsertShiftDef;
  auto statement = connection.prepare(id ? kUpdateSql : kInsertSql);
  if (!statement) return fail(with_prefix(prefix, statement.error()));
  Status bound = id ? statement->bind(1, *id) : Status();
  // The update keeps ?1 for the id, so its values run from ?2 to ?13. The insert has no id and
  // runs from ?1 to ?12.
  if (bound) bound = bind_values(*statement, id ? 2 : 1, input);
  if (!bound) return fail(with_prefix(prefix, bound.error()));
  if (auto done = statement->run(); !done) return fail(with_prefix(prefix, done.error()));
  // The new id belongs to this connection's latest insert, so it must be read before another
  // insert runs on it. For an update the given id is returned even if no row matched, which
  // save_shift_def finds out when it reads the row back.
  return id ? *id : connection.last_insert_rowid();
}

}  // namespace

Result<std::vector<ShiftDef>> list_shift_defs(db::Connection& connection) {
  // The id breaks ties between shifts with the same sort_order, so the list keeps one order from
  // call to call. No condition on archived is added here.
  auto statement = connection.prepare(std::string(kShiftDefRead) + " ORDER BY sort_order, id");
  if (!statement) return fail(with_prefix(kQueryShiftDefs, statement.error()));
  auto rows = read_all(*statement, &read_shift_def_row);
  if (!rows) return fail(with_prefix(kQueryShiftDefs, rows.error()));
  return rows;
}

Status check_shift_def_input(const ShiftDefInput& input) {
  // Trimming serves the test alone: a name of nothing but white space is refused, while one with
  // spaces around it is stored as sent.
  if (trim_unicode_white_space(input.name).empty()) return fail(std::string(kShiftNameRequired));
  // A catalogue time nobody can read would make every recalculation that
  // expects the shift fail, so it never reaches the table.
  if (auto start = check_plan_time(input.start_time, false); !start) return start;
  return check_plan_time(input.end_time, false);
}

Result<ShiftDef> save_shift_def(db::Connection& connection, const std::optional<std::int64_t>& id,
                                const ShiftDefInput& input) {
  auto saved_id = write_shift_def(connection, id, input);
  if (!saved_id) return fail(saved_id.error());
  auto saved = fetch_shift_def(connection, *saved_id);
  if (!saved) return fail(with_prefix(kFetchSavedShiftDef, saved.error()));
  // An update of an id that names no shift changed nothing: fail rather
  // than answer as if it had been saved.
  if (!*saved) return fail(with_prefix(kFetchSavedShiftDef, std::string(kNoSuchShift) + std::to_string(*saved_id)));
  // The first dereference opens the result and the second the optional. Both have been tested
  // above.
  return std::move(**saved);
}

Status set_shift_def_archived(db::Connection& connection, std::int64_t id, bool archived) {
  // The row is kept and just flagged. timing_changed_at is left as it was, so archiving a shift or
  // bringing it back does not unsettle days already calculated.
  auto changed = connection.run("UPDATE shift_defs SET archived = ?2, updated_at = datetime('now') WHERE id = ?1", id,
                                archived);
  if (!changed) return fail(with_prefix(kArchiveShiftDef, changed.error()));
  return {};
}

void register_shift_catalogue_commands(CommandTable& table) {
  table.add("get_shift_defs", [](CommandContext& call) -> CommandResult {
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto shifts = list_shift_defs(*connection);
    if (!shifts) return fail(shifts.error());
    json list = json::array();
    for (const auto& shift : *shifts) list.push_back(shift);
    return list;
  });
  table.add("save_shift_def", [](CommandContext& call) -> CommandResult {
    // Without an id the save inserts a new shift, and with one it updates that shift.
    auto id = call.optional<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto input = call.record("input", read_shift_def_input);
    if (!input) return fail(input.error());
    // Checked before the database is opened, so refused input costs no connection and leaves the
    // table untouched.
    if (auto checked = check_shift_def_input(*input); !checked) return fail(checked.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto saved = save_shift_def(*connection, *id, *input);
    if (!saved) return fail(saved.error());
    return json(*saved);
  });
  table.add("set_shift_def_archived", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto archived = call.required<bool>("archived");
    if (!archived) return fail(archived.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    if (auto done = set_shift_def_archived(*connection, *id, *archived); !done) return fail(done.error());
    // There is no row to show, so success is answered with null.
    return json(nullptr);
  });
}

}  // namespace mt::schedule
