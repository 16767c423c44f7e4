/*
 * Changes the plan of a single date directly in shift_assignments. swap_shifts reads both
 * employees' days through the shift calendar, copies them into two Carried values and writes them
 * crosswise inside one transaction, while override_shift looks a name up in the catalogue and
 * writes one row. Both writes are upserts on (user_id, date), so a user's existing row for that
 * date is replaced in place rather than joined by a second one. The command handlers at the end
 * check their arguments, open a connection for the call and turn a failed Status into a database
 * error.
 */
#include "schedule/shift_swaps.hpp"

#include <nlohmann/json.hpp>

#include "dispatch/dispatch.hpp"
#include "schedule/shift_records.hpp"

namespace mt::schedule {
namespace {

// A swap moves the giving side's colour and times with its shift: a side
// with nothing planned must turn a receiving row with times of its own into
// a day off, not into a nameless shift at those times.
constexpr std::string_view kUpsertSwapped =
    "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note, "
    "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'confirmed', 'Swapped Shift', 'admin') "
    "ON CONFLICT(user_id, date) DO UPDATE SET shift_id = excluded.shift_id, name = excluded.name, "
    "color = excluded.color, start_time = excluded.start_time, end_time = excluded.end_time, "
    "status = excluded.status, note = excluded.note, created_by = excluded.created_by, "
    "updated_at = datetime('now')";
// Colour and times are not among the columns here: on a conflict the row keeps the ones it already
// had, and a fresh row takes the table's defaults.
constexpr std::string_view kUpsertOverride =
    "INSERT INTO shift_assignments (user_id, date, shift_id, name, status, note, created_by) "
    "VALUES (?1, ?2, ?3, ?4, 'confirmed', 'Manual Override', 'admin') "
    "ON CONFLICT(user_id, date) DO UPDATE SET shift_id = excluded.shift_id, name = excluded.name, "
    "status = excluded.status, note = excluded.note, created_by = excluded.created_by, "
    "updated_at = datetime('now')";

// What one side of a swap hands to the other.
struct Carried {
  // Empty when the day has no catalogue shift behind it or nothing was planned.
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
};

// Null stands for a day with nothing planned and gives no shift id and four empty strings.
// Otherwise the fields are copied out of the calendar day.
Carried carried_from(const ShiftCalendarDay* day) {
  if (day == nullptr) return {};
  return Carried{day->shift_id, day->name, day->color, day->start_time, day->end_time};
}

// The arguments follow the order of ?1 to ?7 in kUpsertSwapped, so a column added there has to be
// matched here.
Status write_swapped(db::Connection& connection, std::int64_t user_id, std::string_view date, const Carried& given) {
  auto written = connection.run(kUpsertSwapped, user_id, date, given.shift_id, given.name, given.color,
                                given.start_time, given.end_time);
  if (!written) return fail(written.error());
  return {};
}

// Has three outcomes that callers must keep apart: an error when the query fails, an empty
// optional when the name is not in the catalogue, and the id otherwise. With duplicate names LIMIT
// 1 takes whichever row SQLite yields first, as no order is given.
Result<std::optional<std::int64_t>> catalogue_id_named(db::Connection& connection, std::string_view name) {
  auto statement = connection.prepare("SELECT id FROM shift_defs WHERE name = ?1 LIMIT 1");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, name); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // The step worked but gave no row, so this is a success without an id.
  if (!*row) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(statement->int64(0));
}

CommandResult database_error(const std::string& message) { return fail(AppErrorDto::database_error(message)); }

}  // namespace

Status swap_shifts(db::Connection& connection, std::int64_t user_a, std::int64_t user_b, std::string_view date) {
  // The date is both ends of the range, so the calendar covers that one day for the two users.
  auto days = build_shift_calendar(connection, date, date, std::vector<std::int64_t>{user_a, user_b});
  if (!days) return fail(days.error());
  // The calendar only reads the number positions; a date it accepts may
  // still be no real day, and such a row would never show.
  if (auto checked = check_plan_date(date); !checked) return checked;
  // These point into the days vector, which must stay unchanged until the copies below are made.
  const ShiftCalendarDay* side_a = nullptr;
  const ShiftCalendarDay* side_b = nullptr;
  for (const auto& day : *days) {
    if (side_a == nullptr && day.user_id == user_a) side_a = &day;
    // With the same user on both sides, side_b stays null. For user 7 twice, the first write below
    // empties the row and the second puts back what the day showed, so the shift is kept.
    if (side_b == nullptr && day.user_id == user_b && day.user_id != user_a) side_b = &day;
  }
  const Carried from_a = carried_from(side_a);
  const Carried from_b = carried_from(side_b);

  // A return before commit() leaves the transaction uncommitted, so a failure of the second write
  // also undoes the first.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  // If A has an early shift and B nothing, A's row gets the empty name and times and B's row gets
  // the early shift.
  if (auto written = write_swapped(connection, user_a, date, from_b); !written) return written;
  if (auto written = write_swapped(connection, user_b, date, from_a); !written) return written;
  return transaction->commit();
}

Status override_shift(db::Connection& connection, std::int64_t user_id, std::string_view date,
                      std::string_view new_shift) {
  // Checked first, so a date that is refused causes neither a look-up nor a write.
  if (auto checked = check_plan_date(date); !checked) return checked;
  // A failed look-up must not pass for "no such shift": the row would lose
  // its link to a shift that may well exist.
  auto shift_id = catalogue_id_named(connection, new_shift);
  if (!shift_id) return fail(shift_id.error());
  // *shift_id is itself an optional: for an unknown name it is empty, and the name is still stored
  // as given.
  auto written = connection.run(kUpsertOverride, user_id, date, *shift_id, new_shift);
  if (!written) return fail(written.error());
  return {};
}

void register_shift_swap_commands(CommandTable& table) {
  // Argument errors go back as they are, before a database is opened; failures from there on are
  // wrapped as database errors.
  table.add("swap_shifts", [](CommandContext& call) -> CommandResult {
    auto user_a = call.required<std::int64_t>("userIdA");
    if (!user_a) return fail(user_a.error());
    auto user_b = call.required<std::int64_t>("userIdB");
    if (!user_b) return fail(user_b.error());
    auto date = call.required<std::string>("date");
    if (!date) return fail(date.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return database_error(connection.error());
    if (auto swapped = swap_shifts(*connection, *user_a, *user_b, *date); !swapped) {
      return database_error(swapped.error());
    }
    // Success carries no data, so the answer is JSON null.
    return json(nullptr);
  });
  table.add("override_shift", [](CommandContext& call) -> CommandResult {
    auto user_id = call.required<std::int64_t>("userId");
    if (!user_id) return fail(user_id.error());
    auto date = call.required<std::string>("date");
    if (!date) return fail(date.error());
    auto new_shift = call.required<std::string>("newShift");
    if (!new_shift) return fail(new_shift.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return database_error(connection.error());
    if (auto done = override_shift(*connection, *user_id, *date, *new_shift); !done) {
      return database_error(done.error());
    }
    return json(nullptr);
  });
}

}  // namespace mt::schedule
