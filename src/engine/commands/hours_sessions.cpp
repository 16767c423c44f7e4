/*
 * Reads the shift catalogue, the employees, their planned days and their stored sessions, and
 * joins them into one row per session for the hours view. The loaders run in that order, as each
 * takes the results of those before it. Days are matched across them through one shared `DayKeys`,
 * whose numbers mean nothing in another instance. While `load_session_rows` builds the rows it
 * also feeds each session to `SettledDays`, which then reads the punches and tells which rows are
 * out of date and which days have punches but no session.
 */
#include "engine/commands/hours_sessions.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <nlohmann/json.hpp>

#include "engine/clock_texts.hpp"
#include "engine/commands/hours_settled.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/typed_row.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQuerySessions = "Query attendance_sessions for hours summary: ";
constexpr const char* kQueryPunchTimes = "Query attendance for hours summary: ";
// The columns the sessions' read has before those a caller adds.
constexpr int kOwnColumns = 19;

std::optional<std::string> to_optional_string(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// A session's punch id as the punches' rowid would match it: only a stored
// integer equals one.
std::optional<std::int64_t> stored_punch_id(const db::Statement& row, int column) {
  // The type is asked first because `sqlite3_column_int64` converts: a stored text "12" would come
  // back as 12 and seem to name a punch.
  if (sqlite3_column_type(row.handle(), column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(row.handle(), column);
}


}  // namespace

// Reports no error: a query that cannot be prepared gives an empty catalogue, and a failing step
// ends the reading with the shifts read so far.
std::map<std::int64_t, CatalogueShift> load_catalogue(db::Connection& connection) {
  std::map<std::int64_t, CatalogueShift> catalogue;
  auto statement = connection.prepare(
      "SELECT id, name, start_time, end_time, tolerance_minutes, timing_changed_at FROM shift_defs "
      "ORDER BY sort_order, id");
  if (!statement) return catalogue;
  for (auto row = statement->step(); row && *row; row = statement->step()) {
    catalogue[statement->int64(0)] = {statement->text(1), statement->text(2), statement->text(3), statement->int64(4),
                                      statement->optional_text(5).value_or("")};
  }
  return catalogue;
}

// `uids` and both maps are filled together, so `load_scheduled_days` can look up each listed uid
// with `at`. A failing query gives an empty or shorter list, not an error.
ActiveEmployees load_active_employees(db::Connection& connection) {
  ActiveEmployees employees;
  auto statement = connection.prepare("SELECT uid, user_id, name FROM users WHERE deleted_at IS NULL ORDER BY uid");
  if (!statement) return employees;
  for (auto row = statement->step(); row && *row; row = statement->step()) {
    const std::int64_t uid = statement->int64(0);
    employees.user_id_of[uid] = statement->text(1);
    employees.name_of[uid] = statement->text(2);
    employees.uids.push_back(uid);
  }
  return employees;
}

// Asks the calendar for one day more on each side and splits the answer: days in the range go to
// `by_day`, the others to `beside`. Only days in the range put an employee into `employees`.
ScheduledDays load_scheduled_days(std::string_view from, std::string_view to,
                                  const std::optional<std::vector<std::string>>& user_ids,
                                  const ActiveEmployees& employees,
                                  const std::map<std::int64_t, CatalogueShift>& catalogue,
                                  const ShiftCalendarSource& calendar, DayKeys& keys) {
  ScheduledDays scheduled;
  // Without a selection every active employee enters the calendar (or, when
  // there is none, the calendar resolves everybody); with one, exactly the
  // active employees selected, which may be nobody: then there is nothing to
  // ask the calendar for.
  std::optional<std::vector<std::int64_t>> uids(std::in_place);
  for (const std::int64_t uid : employees.uids) {
    if (!user_ids || std::find(user_ids->begin(), user_ids->end(), employees.user_id_of.at(uid)) != user_ids->end()) {
      uids->push_back(uid);
    }
  }
  if (uids->empty()) {
    if (user_ids) return scheduled;
    uids.reset();
  }
  // The days beside the range as well; dates that do not read are asked as they are.
  auto days = calendar(date_moved(from, -1).value_or(std::string(from)), date_moved(to, 1).value_or(std::string(to)),
                       uids);
  // A calendar that fails gives an empty plan and no error; the sessions are then read as if
  // nothing were scheduled.
  if (!days) return scheduled;
  std::vector<bool> has_day;
  for (auto& day : *days) {
    // Days of a uid that is not among the active employees are dropped, since there is no employee
    // number to file them under.
    auto employee = employees.user_id_of.find(day.uid);
    if (employee == employees.user_id_of.end()) continue;
    ScheduledDayInfo info;
    info.shift_id = day.shift_id;
    std::string fallback_name;
    if (day.shift_id) {
      // A shift id the catalogue does not hold leaves the scheduled hours and the fallback name
      // unset, yet the day keeps its shift id and the source "template".
      if (auto shift = catalogue.find(*day.shift_id); shift != catalogue.end()) {
        info.scheduled_hours = shift_length_minutes(shift->second.start_time, shift->second.end_time) / 60.0;
        fallback_name = shift->second.name;
      }
      info.source = "template";
    } else {
      if (!day.start_time.empty() && !day.end_time.empty()) {
        info.scheduled_hours = shift_length_minutes(day.start_time, day.end_time) / 60.0;
      }
      info.source = "default";
    }
    // The day's own name goes before the catalogue's. The texts are moved out only here, after the
    // hours above were worked out from them.
    info.name = day.name.empty() ? std::move(fallback_name) : std::move(day.name);
    info.start_time = std::move(day.start_time);
    info.end_time = std::move(day.end_time);
    const DayKey key = keys.key(employee->second, day.date);
    // Dates are compared as text, which for "YYYY-MM-DD" is also their order in time.
    if (day.date < from || to < day.date) {
      scheduled.beside.insert_or_assign(key, std::move(info));
      continue;
    }
    scheduled.by_day.insert_or_assign(key, std::move(info));
    // The upper half of the key is the employee's number: number 3 with date number 5 is 3 << 32 |
    // 5, and shifting back gives 3. Marking by number here lets the loop below insert each
    // employee's text once instead of once per day.
    const std::uint32_t user = key >> 32;
    if (user >= has_day.size()) has_day.resize(user + 1);
    has_day[user] = true;
  }
  for (std::uint32_t user = 0; user < has_day.size(); ++user) {
    if (has_day[user]) scheduled.employees.insert(keys.users.text_of(user));
  }
  return scheduled;
}

Result<SessionRows> load_session_rows(db::Connection& connection, std::string_view from, std::string_view to,
                                      const std::optional<std::vector<std::string>>& user_ids,
                                      const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled,
                                      const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled_beside,
                                      const std::unordered_map<DayKey, DayEvaluation>& evaluations,
                                      const std::map<std::int64_t, CatalogueShift>& catalogue, DayKeys& keys,
                                      const SessionsAlsoRead* also) {
  // The columns are read by position, 0 to 18, and a caller's own begin at `kOwnColumns`, so a
  // column added here must raise that constant and come after the others. `also->joins` is
  // followed directly by WHERE and must therefore end with white space. The order by employee is
  // needed by the loop below, which keeps the current employee's rows at hand.
  auto statement = connection.prepare(
      "SELECT s.user_id, s.work_date, s.status, s.is_overnight, COALESCE(s.duration_minutes, 0), "
      "COALESCE(s.late_minutes, 0), COALESCE(s.early_departure_minutes, 0), "
      "s.punch_in_id, s.punch_out_id, s.is_unscheduled, s.needs_admin_review, s.review_status, "
      "s.check_in, s.check_out, s.calculated_at, s.id, COALESCE(" + owner_decision_sql("s") + ", 0), "
      "s.shift_id, s.reviewed_at" + (also ? ", " + also->columns : std::string()) +
      " FROM attendance_sessions s " + (also ? also->joins : std::string()) +
      "WHERE s.work_date >= ?1 AND s.work_date <= ?2 "
      "AND (?3 IS NULL OR s.user_id IN (SELECT value FROM json_each(?3))) "
      "ORDER BY s.user_id, s.work_date" + (also ? ", s.id" : ""));
  if (!statement) return fail(kQuerySessions + statement.error());
  // Stays none without a selection, which the query takes as everybody. A selection becomes one
  // JSON array for `json_each`, however many employees it names; an empty one is "[]" and matches
  // nobody.
  std::optional<std::string> selection;
  if (user_ids) selection = json(*user_ids).dump();
  if (auto bound = statement->bind_all(from, to, selection); !bound) return fail(kQuerySessions + bound.error());

  std::map<std::string, std::vector<HoursDayRow>> rows;
  std::vector<HoursDayRow>* current = nullptr;  // the rows of the employee read last
  std::string current_user;
  SettledDays settled(keys, catalogue, scheduled, scheduled_beside);
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQuerySessions + step.error());
    if (!*step) break;
    if (also) {
      // The caller sees the row before anything is built from it, and an error it returns ends the
      // whole read.
      if (auto handed = also->row(*statement, kOwnColumns); !handed) return fail(handed.error());
    }
    TypedRow values(*statement);
    const std::string_view user_id = values.text_view(0);
    const std::string_view status = values.text_view(2);
    const std::int64_t regular = values.integer(4);
    const auto punch_in_id = values.optional_integer(7);
    const auto punch_out_id = values.optional_integer(8);
    const auto review_status = values.optional_text_view(11);
    // A session without a review status compares unequal here and so is not rejected.
    const bool rejected = review_status == "REJECTED";

    HoursDayRow row;
    row.date = values.text_view(1);
    const DayKey key = keys.key(user_id, row.date);
    const auto evaluation = evaluations.find(key);
    const bool evaluated = evaluation != evaluations.end();
    const auto schedule = scheduled.find(key);
    const bool has_schedule = schedule != scheduled.end();

    row.missing_punch = !rejected && status != "ABSENT" && (!punch_in_id || !punch_out_id);
    // Stored minutes above 0 are shown even when a punch is missing. With 0 stored, a complete,
    // absent or rejected session shows 0, while one that lacks a punch gets no figure, since its
    // time is unknown.
    if (regular > 0) {
      row.minutes = regular;
    } else if (!row.missing_punch) {
      row.minutes = 0;
    }
    row.overnight = values.integer(3) != 0;
    // An evaluation replaces the stored figures. Without one, lateness follows the stored status,
    // not the stored minutes, whereas leaving early is judged by minutes in both cases.
    row.late_minutes = evaluated ? evaluation->second.late_minutes : values.integer(5);
    row.late = evaluated ? evaluation->second.late_minutes > 0 : status == "LATE";
    row.leave_early_minutes = evaluated ? evaluation->second.early_departure_minutes : values.integer(6);
    row.early_leave = row.leave_early_minutes > 0;
    if (evaluated) {
      row.expected_minutes = evaluation->second.expected_minutes;
      row.expected_source = evaluation->second.expected_source;
      row.missing_minutes = evaluation->second.missing_minutes;
    } else {
      // The hours were made by dividing whole minutes by 60, so rounding brings them back exactly:
      // 500 minutes are held as 8.33... hours and return as 500.
      row.expected_minutes = has_schedule ? std::llround(60.0 * schedule->second.scheduled_hours) : 0;
      row.expected_source = has_schedule ? "shift" : "global";
    }
    row.short_time = row.missing_minutes > 0;
    row.needs_admin_review = values.integer(10) != 0 || (evaluated && evaluation->second.needs_review);
    if (punch_in_id && punch_out_id) {
      row.record_ids = {*punch_in_id, *punch_out_id};
    } else if (punch_in_id || punch_out_id) {
      row.record_ids = {punch_in_id ? *punch_in_id : *punch_out_id};
    }
    row.is_unscheduled = values.integer(9) != 0;
    if (review_status) row.review_status.emplace(*review_status);
    row.session_id = values.integer(15);
    row.decided = values.integer(16) != 0;
    if (has_schedule) row.scheduled = schedule->second;
    // Rows come grouped by employee, so the map is searched only when the employee changes. The
    // pointer stays good while others are added, because a `std::map` does not move its elements.
    if (current == nullptr || user_id != current_user) {
      current_user = user_id;
      current = &rows[current_user];
    }
    // The punches' times are read after the sessions; a session the owner
    // modified shows the owner's times. A punch id stored as anything but an integer names no
    // punch, and a time taken from a punch no longer named was left by a
    // correction that took the punch away; either way the session no longer
    // stands for its punches. Only the engine's own closing of a session has
    // a check-out without a punch.
    const bool closed_by_engine = status == "AUTO_COMPLETED" || status == "UNSCHEDULED_COMPLETED";
    // Each side passes with an integer id, or with neither id nor time. A time without an id fails
    // on the check-in side and passes on the check-out side only for the two statuses above.
    const bool names_its_punches =
        (punch_in_id ? stored_punch_id(*statement, 7).has_value() : !values.has_text(12)) &&
        (punch_out_id ? stored_punch_id(*statement, 8).has_value() : closed_by_engine || !values.has_text(13));
    row.settled = true;
    // An absence written for another shift than the day's plan now names (or
    // for a plan since removed) is what a recalculation writes again: a plan
    // saved for a day after the employee's last punch is recalculated by no
    // run over the punches' dates.
    const bool absent_for_another_shift =
        status == "ABSENT" && !row.is_unscheduled && !row.decided &&
        values.optional_integer(17) != (has_schedule ? schedule->second.shift_id : std::nullopt);
    // The row's place is given as its vector and index, not as a pointer to the row, because a
    // later `push_back` may move the rows. It is taken before the row is added: with two rows
    // present the index is 2.
    SessionAsStored stored{.at = {current, static_cast<std::uint32_t>(current->size())},
                           .day = key,
                           .punch_in_id = stored_punch_id(*statement, 7),
                           .punch_out_id = stored_punch_id(*statement, 8),
                           .check_in = to_optional_string(values.optional_text_view(12)),
                           .check_out = to_optional_string(values.optional_text_view(13)),
                           .owners_times = review_status == "MODIFIED",
                           .reviewed_at = to_optional_string(values.optional_text_view(18)),
                           .shift_id = values.optional_integer(17),
                           .calculated_at = values.text_view(14)};
    // From here on the place in `stored.at` exists, so this comes before the calls that use it.
    current->push_back(std::move(row));
    settled.add(stored);
    if (!names_its_punches) settled.unsettle(stored.at, key, NotCurrentReason::punch_moved);
    // Two missing shift ids compare equal, so an absence stored without a shift on a day without a
    // plan is not marked.
    if (absent_for_another_shift) settled.unsettle(stored.at, key, NotCurrentReason::shift_changed);
  }
  // Must follow the last `add`: the punches are read for the same range and selection, and the
  // unseen days and reasons are asked for only afterwards.
  if (auto read = settled.finish(connection, from, to, selection); !read) {
    return fail(kQueryPunchTimes + read.error());
  }
  // A day no run has seen: its punches' row, with nothing calculated.
  for (const auto& [key, punch_ids] : settled.unseen_days()) {
    HoursDayRow row;
    row.date = keys.date_of(key);
    row.record_ids = punch_ids;
    row.unseen = true;
    // Expected as a session's row without an evaluation expects.
    row.expected_source = "global";
    if (const auto schedule = scheduled.find(key); schedule != scheduled.end()) {
      row.scheduled = schedule->second;
      row.expected_minutes = std::llround(60.0 * schedule->second.scheduled_hours);
      row.expected_source = "shift";
    }
    // Creates the employee's entry when there is no session at all. The row goes behind the
    // session rows, so an employee's rows are not sure to be in date order.
    rows[keys.user_of(key)].push_back(std::move(row));
  }
  SessionRows read{.rows = std::move(rows), .not_current = {}};
  // The last field, `finalized`, is false throughout here; `days_not_current_read` sets it
  // afterwards.
  for (const auto& [key, reason] : settled.reasons()) {
    read.not_current.push_back({keys.user_of(key), keys.date_of(key), reason, false});
  }
  const auto order = [](const DayNotCurrent& a, const DayNotCurrent& b) {
    return std::tie(a.user_id, a.date, a.reason) < std::tie(b.user_id, b.date, b.reason);
  };
  std::sort(read.not_current.begin(), read.not_current.end(), order);
  // Needs the sort above, as `std::unique` drops only neighbours. A day marked twice for one
  // reason is kept once, while a day with two reasons keeps both, `new_punches` before
  // `punch_moved`.
  read.not_current.erase(std::unique(read.not_current.begin(), read.not_current.end()), read.not_current.end());
  return read;
}


}  // namespace mt::engine
