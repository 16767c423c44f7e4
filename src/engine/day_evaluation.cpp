/*
 * Judges the employee days of a range against the work expected of them and writes the differences
 * to the evaluation and session tables. The reads come first and gather in State: settings,
 * schedules, shift rules, expected shifts and stored evaluations. plan_days then joins these with
 * the day totals, from session rows in memory or from the database, and fills a Writes; write_plan
 * applies that in one transaction. The joins are single forward walks, so their lists must be
 * ordered by employee and date. Days are passed as views of text held by the reads, the session
 * rows or the plan, which must live until the plan is written.
 */
#include "engine/day_evaluation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/dates.hpp"
#include "core/saturating.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/day_totals.hpp"
#include "engine/row_batch.hpp"
#include "engine/stored_sessions.hpp"
#include "engine/typed_row.hpp"
#include "engine/work_schedule.hpp"

namespace mt::engine {
namespace {

// Both the starting values of Inputs and the fallbacks of settings_value, so a null setting and a
// missing settings row give the same result.
constexpr std::int64_t kDefaultExpectedMinutes = 480;
constexpr std::int64_t kDefaultGraceMinutes = 10;

// Each prefix goes before the database's error text to tell which step failed; errors of the shift
// rule and expected shift loaders are passed on without one.
constexpr const char* kQueryDefaultMinutes = "Query default expected work time: ";
constexpr const char* kQueryGraceIn = "Query check-in grace period: ";
constexpr const char* kQueryGraceOut = "Query check-out grace period: ";
constexpr const char* kQuerySchedules = "Query employee expected work times: ";
constexpr const char* kQueryExisting = "Query existing attendance day evaluations: ";
constexpr const char* kBegin = "Begin day evaluation: ";
constexpr const char* kClearFreeEvaluations = "Clear flexible day evaluations: ";
constexpr const char* kClearFreeSessions = "Clear flexible session expectations: ";
constexpr const char* kPersist = "Persist attendance day evaluation: ";
constexpr const char* kUpdateSessions = "Update session expected minutes: ";
constexpr const char* kCommit = "Commit day evaluation: ";

// What load_inputs keeps of an active shift rule. The graces are raised to at least zero there, so
// evaluate_day takes them as they are.
struct ShiftExpectation {
  std::int64_t minutes = 0;
  std::int64_t grace_in = 0;
  std::int64_t grace_out = 0;
};

// The computed side of a day, compared with a StoredEvaluation by unchanged. Its two texts point
// at string literals, so copying or moving it leaves nothing dangling.
struct Evaluation {
  std::optional<std::int64_t> shift_id;
  const char* expected_source = "global";
  std::int64_t expected_minutes = 0;
  std::int64_t grace_in = 0, grace_out = 0, protected_grace = 0;
  std::int64_t late = 0, early = 0, missing = 0;
  const char* status = "ON_TIME";
  bool needs_review = false;
};

// A stored evaluation: its id, its day (viewing the texts of the reads) and
// the columns the evaluation writes.
struct StoredEvaluation {
  std::int64_t id = 0;
  EmployeeDayView day;
  std::optional<std::int64_t> shift_id;
  std::string_view expected_source;
  // expected, actual, grace in, grace out, protected grace, late, early, missing
  std::array<std::int64_t, 8> minutes{};
  std::string_view status;
  // Kept as the stored integer, not a bool: a value other than 0 or 1 then differs from either
  // computed flag, and the row is rewritten.
  std::int64_t needs_admin_review = 0;
  // When false, unchanged reports a difference whatever the other fields hold, so the row is
  // written anew.
  bool comparable = true;
};

// The workspace value of one settings column, or `fallback` when the column
// is null or the row is missing.
Result<std::int64_t> settings_value(db::Connection& connection, const char* column, std::int64_t fallback,
                                    const char* prefix) {
  // A column name cannot be a bound parameter, so it is joined into the text; the callers pass
  // literals.
  auto select = connection.prepare(std::string("SELECT ") + column + " FROM app_settings WHERE id = 1");
  if (!select) return fail(prefix + select.error());
  auto row = select->step();
  if (!row) return fail(prefix + row.error());
  // The row test must come first, as a column can be read only while the statement stands on a
  // row.
  if (!*row || select->is_null(0)) return fallback;
  return select->int64(0);
}

// Length of a shift in minutes: seconds dropped, the end on the next day when
// overnight or not after the start, less the break; never negative.
std::int64_t shift_length_minutes(const ShiftRule& rule) {
  // The parsed times are seconds of the day. A time that does not parse gives 0, which
  // expected_work takes as no usable shift length. For example, 22:00 to 06:00 with a 30-minute
  // break is 1320 to 360, moved to 1800, and 1800 - 1320 - 30 = 450.
  const auto start = parse_shift_time(rule.start_time);
  const auto end = parse_shift_time(rule.end_time);
  if (!start || !end) return 0;
  const std::int64_t start_minute = *start / 60;
  std::int64_t end_minute = *end / 60;
  // Equal start and end count as a full day: 09:00 to 09:00 is 1440 minutes before the break.
  if (rule.is_overnight || end_minute <= start_minute) end_minute += 1440;
  // A negative break counts as none, so it cannot lengthen the shift.
  const std::int64_t length = end_minute - start_minute - std::max<std::int64_t>(rule.break_deduction_mins, 0);
  return std::max<std::int64_t>(length, 0);
}

// Filled once by load_inputs and only read afterwards, which lets the planning work from it
// through const references.
struct Inputs {
  std::int64_t default_minutes = kDefaultExpectedMinutes;
  std::int64_t grace_in = kDefaultGraceMinutes;
  std::int64_t grace_out = kDefaultGraceMinutes;
  // The transparent comparison lets schedule_of look up a string_view without building a string.
  std::map<std::string, EmployeeSchedule, std::less<>> schedules;
  std::map<std::int64_t, ShiftExpectation> shifts;
  ExpectedShiftMap loaded_expected;
  // Points at this object's own map unless the caller supplies one. Moving or copying an Inputs
  // would leave the pointer on the old object, so it is filled in place inside a State that stays
  // at one heap address.
  const ExpectedShiftMap* expected = &loaded_expected;
};

struct ExpectedWork {
  std::int64_t minutes = 0;
  const char* source = "global";
};

// Null when no schedule was loaded for the employee; expected_work then goes on to the workspace
// value. The pointer leads into the map and holds while the map is not changed.
const EmployeeSchedule* schedule_of(const Inputs& in, std::string_view employee) {
  auto it = in.schedules.find(employee);
  return it != in.schedules.end() ? &it->second : nullptr;
}

// Null has two meanings here: the day has no expected shift, or its rule is not among the active
// ones loaded. In the second case the day keeps its shift but takes the workspace graces.
const ShiftExpectation* shift_expectation_of(const Inputs& in, const ExpectedShift* expected) {
  if (!expected) return nullptr;
  auto it = in.shifts.find(expected->rule.id);
  return it != in.shifts.end() ? &it->second : nullptr;
}

// The work time expected of a day: its shift's, else the employee's own, else
// the workspace's.
ExpectedWork expected_work(const Inputs& in, const EmployeeSchedule* schedule, const ExpectedShift* expected,
                           const ShiftExpectation* shift) {
  // Below one minute, the loaded figure gives way to the clock length of the day's own rule, and
  // if that is zero too the shift is passed over. With a shift of 0 minutes and an enabled
  // employee value of 420, the result is 420 from "employee".
  std::int64_t shift_minutes = 0;
  if (expected) shift_minutes = shift && shift->minutes >= 1 ? shift->minutes : shift_length_minutes(expected->rule);
  if (expected && shift_minutes >= 1) return {shift_minutes, "shift"};
  if (schedule && schedule->expected_schedule_enabled != 0 && schedule->expected_work_minutes &&
      *schedule->expected_work_minutes >= 1)
    return {*schedule->expected_work_minutes, "employee"};
  // A negative workspace setting counts as zero, so expected minutes are never negative.
  return {std::max<std::int64_t>(in.default_minutes, 0), "global"};
}

// `schedule` is the employee's, `expected` the day's entry of the
// expected-shift map, if any.
Evaluation evaluate_day(const Inputs& in, const EmployeeDayView& day, const EmployeeSchedule* schedule,
                        const ExpectedShift* expected, const DayTotals& totals) {
  // Minutes late and early against the plan come first, then what exceeds the graces, then the
  // missing minutes, since each step uses the one before. Planned 09:00 to 17:00 with graces of 10
  // and 480 expected: in at 09:25, out at 17:00, 455 worked gives raw late 25, late 15, protected
  // grace 10, and missing 480 - (10 + 455) = 15.
  Evaluation e;
  const ShiftExpectation* shift = shift_expectation_of(in, expected);

  const ExpectedWork work = expected_work(in, schedule, expected, shift);
  e.expected_minutes = work.minutes;
  e.expected_source = work.source;
  // Recorded even when the shift had no usable length and the minutes came from the employee or
  // the workspace.
  if (expected) e.shift_id = expected->shift_id;

  if (shift) {
    e.grace_in = shift->grace_in;
    e.grace_out = shift->grace_out;
  } else {
    e.grace_in = std::max<std::int64_t>(in.grace_in, 0);
    e.grace_out = std::max<std::int64_t>(in.grace_out, 0);
  }

  std::int64_t raw_late = 0, raw_early = 0;
  // Both stay empty when the date or a needed time does not parse, or no start is known. Late and
  // early are then zero, while missing minutes are still worked out from the totals.
  std::optional<std::int64_t> planned_start, planned_end;
  if (auto date = parse_iso_date(day.second)) {
    const std::int64_t midnight = date->days_since_epoch() * 86400;
    // An expected shift settles the plan alone: if its times do not parse, the employee's own
    // start time is not tried.
    if (expected) {
      const auto start = parse_shift_time(expected->rule.start_time);
      const auto end = parse_shift_time(expected->rule.end_time);
      if (start && end) {
        planned_start = midnight + *start;
        // The end falls on the next day for an overnight shift or one whose end is not after its
        // start: 22:00 to 06:00 ends at midnight + 21600 + 86400.
        planned_end = midnight + *end + (expected->rule.is_overnight || *end <= *start ? 86400 : 0);
      }
    } else if (schedule && schedule->expected_start_time) {
      if (auto start = parse_shift_time(*schedule->expected_start_time)) {
        planned_start = midnight + *start;
        // The employee's schedule has a start but no end, so the end follows from the expected
        // minutes, which is why these are settled first: 09:00 with 480 gives 17:00.
        planned_end = *planned_start + e.expected_minutes * 60;
      }
    }
  }
  if (planned_start && planned_end) {
    // Without a first check-in nothing counts as late, and without a last check-out nothing as
    // early; such a day can still show missing minutes. Only whole minutes count, so 59 seconds
    // past the start is 0.
    if (totals.first_check_in) {
      if (auto in_time = parse_timestamp_text(*totals.first_check_in))
        raw_late = std::max<std::int64_t>((in_time->seconds_since_epoch() - *planned_start) / 60, 0);
    }
    if (totals.last_check_out) {
      if (auto out_time = parse_timestamp_text(*totals.last_check_out))
        raw_early = std::max<std::int64_t>((*planned_end - out_time->seconds_since_epoch()) / 60, 0);
    }
  }

  e.late = std::max<std::int64_t>(raw_late - e.grace_in, 0);
  e.early = std::max<std::int64_t>(raw_early - e.grace_out, 0);
  // One minute late or early is enough to credit that side's whole grace, not just the minutes
  // used. Late by 3 with a grace of 10 credits 10. The saturating sum keeps very large graces from
  // overflowing.
  e.protected_grace = saturating_add(raw_late >= 1 ? e.grace_in : 0, raw_early >= 1 ? e.grace_out : 0);
  e.missing = std::max<std::int64_t>(e.expected_minutes - saturating_add(e.protected_grace, totals.actual_minutes), 0);
  // The first test that holds decides. A day without work against 480 expected minutes is missing
  // 480 and so is SHORT_TIME; ABSENT is reached only when no minutes are missing, as when none are
  // expected.
  if (e.missing > 0) e.status = "SHORT_TIME";
  else if (e.late > 0) e.status = "LATE";
  else if (e.early > 0) e.status = "EARLY_DEPARTURE";
  else if (totals.actual_minutes == 0) e.status = "ABSENT";
  else e.status = "ON_TIME";
  e.needs_review = e.late > 0 || e.early > 0 || e.missing > 0;
  return e;
}

// Order matters: the shift rules must be in place before the required hours can replace their
// lengths, and the expected shifts are worked out from those same rules.
Status load_inputs(db::Connection& connection, std::string_view from, std::string_view to,
                   const std::optional<std::string>& user, const ExpectedShiftMap* expected_shifts, Inputs& in) {
  auto minutes = settings_value(connection, "default_expected_work_minutes", kDefaultExpectedMinutes, kQueryDefaultMinutes);
  if (!minutes) return fail(minutes.error());
  auto grace_in = settings_value(connection, "late_grace_minutes", kDefaultGraceMinutes, kQueryGraceIn);
  if (!grace_in) return fail(grace_in.error());
  auto grace_out = settings_value(connection, "early_leave_grace_minutes", kDefaultGraceMinutes, kQueryGraceOut);
  if (!grace_out) return fail(grace_out.error());
  in.default_minutes = *minutes;
  in.grace_in = *grace_in;
  in.grace_out = *grace_out;

  // The repeated ?1 lets one statement serve both a single employee and, when it is bound as null,
  // all of them.
  auto schedules = connection.prepare(
      "SELECT user_id, expected_schedule_enabled, expected_work_minutes, expected_start_time, expected_schedule_days "
      "FROM users WHERE deleted_at IS NULL AND (?1 IS NULL OR user_id = ?1) ORDER BY uid");
  if (!schedules) return fail(kQuerySchedules + schedules.error());
  if (auto bound = schedules->bind_all(user); !bound) return fail(kQuerySchedules + bound.error());
  while (true) {
    auto row = schedules->step();
    if (!row) return fail(kQuerySchedules + row.error());
    if (!*row) break;
    // Should two rows share a user_id, the later one in uid order replaces the earlier.
    in.schedules[schedules->text(0)] = EmployeeSchedule{schedules->int64(1), schedules->optional_int64(2),
                                                        schedules->optional_text(3), schedules->int64(4)};
  }

  auto rules = load_active_shift_defs(connection);
  if (!rules) return fail(rules.error());
  for (const auto& rule : *rules) {
    in.shifts[rule.id] = ShiftExpectation{shift_length_minutes(rule), std::max<std::int64_t>(rule.grace_period_in_mins, 0),
                                          std::max<std::int64_t>(rule.grace_period_out_mins, 0)};
  }
  // Required hours replace the clock length; a failing read keeps the lengths.
  if (auto required = connection.prepare("SELECT id, required_hours FROM shift_defs WHERE archived = 0")) {
    // A read that fails partway also just ends the loop, so the rules already reached keep their
    // required hours and the rest their clock lengths.
    while (true) {
      auto row = required->step();
      if (!row || !*row) break;
      auto it = in.shifts.find(required->int64(0));
      if (it == in.shifts.end() || required->is_null(1)) continue;
      const double hours = required->real(1);
      // 7.5 hours become 450 minutes. Hours so small that they round to 0 leave a length of 0, and
      // expected_work then returns to the clock length.
      if (hours > 0) it->second.minutes = std::llround(hours * 60.0);
    }
  }

  // The caller's map is pointed at, not copied, and loaded_expected stays empty.
  if (expected_shifts) {
    in.expected = expected_shifts;
    return {};
  }
  // No employee is passed to this read, so the map is not narrowed to `user`; plan_days steps over
  // the other employees' entries.
  auto expected = load_expected_shifts(connection, from, to, *rules);
  if (!expected) return fail(expected.error());
  // The map is moved into the member that `expected` already points at, so the pointer needs no
  // change.
  in.loaded_expected = std::move(*expected);
  return {};
}

Result<std::vector<StoredEvaluation>> read_stored_evaluations(db::Connection& connection, std::string_view from,
                                                              std::string_view to,
                                                              const std::optional<std::string>& user,
                                                              TextArena& texts) {
  // The column reads below go by position in this list, so a column added or moved here shifts
  // them all.
  auto select = connection.prepare(employee_days_in_range_sql(
      "attendance_day_evaluations",
      "s.id, s.user_id, s.work_date, s.shift_id, s.expected_source, s.expected_minutes, s.actual_minutes, "
      "s.grace_in_minutes, s.grace_out_minutes, s.protected_grace_minutes, s.late_minutes, "
      "s.early_departure_minutes, s.missing_minutes, s.status, s.needs_admin_review",
      user.has_value()));
  if (!select) return fail(kQueryExisting + select.error());
  if (auto bound = bind_range(*select, from, to, user); !bound) return fail(kQueryExisting + bound.error());
  std::vector<StoredEvaluation> stored;
  while (true) {
    auto row = select->step();
    if (!row) return fail(kQueryExisting + row.error());
    if (!*row) break;
    TypedRow r(*select);
    StoredEvaluation& e = stored.emplace_back();
    e.id = r.integer(0);
    TypedRow as_text(*select);  // the day reads as text, whatever its type
    e.day = EmployeeDayView{as_text.text(1, texts), as_text.text(2, texts)};
    e.shift_id = r.optional_integer(3);
    e.expected_source = r.text(4, texts);
    // Columns 5 to 12, in the order of the SELECT; unchanged builds its array in the same order,
    // and the two must stay in step.
    for (int i = 0; i < 8; ++i) e.minutes[static_cast<std::size_t>(i)] = r.integer(5 + i);
    e.status = r.text(13, texts);
    e.needs_admin_review = r.integer(14);
    // Asked of `r` after its last column has been read; `as_text`, which read the day, is not
    // asked.
    e.comparable = r.comparable();
  }
  // Read in the index's order, which is the days' own unless a value is not
  // text.
  auto day_less = [](const StoredEvaluation& a, const StoredEvaluation& b) { return a.day < b.day; };
  // The walks in plan_days only move forward and would miss rows out of order. The check costs one
  // pass when the rows already come sorted.
  if (!std::is_sorted(stored.begin(), stored.end(), day_less)) std::sort(stored.begin(), stored.end(), day_less);
  return stored;
}

// The texts are compared by content, as one side is a string_view. The stored id plays no part,
// and the day is matched by the caller beforehand.
bool unchanged(const StoredEvaluation& stored, std::int64_t actual_minutes, const Evaluation& e) {
  const std::array<std::int64_t, 8> minutes{e.expected_minutes, actual_minutes, e.grace_in, e.grace_out,
                                            e.protected_grace,  e.late,         e.early,    e.missing};
  return stored.comparable && stored.shift_id == e.shift_id && stored.expected_source == e.expected_source &&
         stored.minutes == minutes && stored.status == e.status &&
         stored.needs_admin_review == (e.needs_review ? 1 : 0);
}

}  // namespace

// Kept on the heap behind DayEvaluationReads, so moving the reads moves one pointer, and both the
// pointer inside `in` and the views into `texts` stay good. The range and user are owned copies
// because plan_days may need them later to read the day totals.
struct DayEvaluationReads::State {
  std::string from, to;
  std::optional<std::string> user;
  Inputs in;
  std::vector<StoredEvaluation> stored;
  TextArena texts;  // those of the stored evaluations
};

// The special members are defined here because the header only declares State, and destroying a
// unique_ptr needs the complete type. The same holds for DayEvaluationPlan and Writes below.
DayEvaluationReads::DayEvaluationReads(std::unique_ptr<State> state) : state_(std::move(state)) {}
DayEvaluationReads::DayEvaluationReads(DayEvaluationReads&&) noexcept = default;
DayEvaluationReads& DayEvaluationReads::operator=(DayEvaluationReads&&) noexcept = default;
DayEvaluationReads::~DayEvaluationReads() = default;

namespace {

// Shared by both ways in: a null `expected_shifts` makes load_inputs read the shifts itself. The
// state is created first and filled in place, as its parts point into it.
Result<DayEvaluationReads> read_inputs(db::Connection& connection, std::string_view from, std::string_view to,
                                       const std::optional<std::string>& user,
                                       const ExpectedShiftMap* expected_shifts) {
  auto state = std::make_unique<DayEvaluationReads::State>();
  state->from = from;
  state->to = to;
  state->user = user;
  if (auto loaded = load_inputs(connection, from, to, user, expected_shifts, state->in); !loaded)
    return fail(loaded.error());
  auto stored = read_stored_evaluations(connection, from, to, user, state->texts);
  if (!stored) return fail(stored.error());
  state->stored = std::move(*stored);
  return DayEvaluationReads(std::move(state));
}

}  // namespace

// Its days view the texts of the evaluation's reads, of the sessions it was
// worked out of, or its own.
struct DayEvaluationPlan::Writes {
  // Actual minutes sit beside the evaluation because they come straight from the day totals and
  // evaluate_day does not return them.
  struct Written {
    EmployeeDayView day;
    std::int64_t actual_minutes;
    Evaluation evaluation;
  };
  // Filled only when the totals are read from the database; otherwise the days view the session
  // rows or the reads.
  TextArena texts;
  // Ids of the evaluations to delete and of the sessions to set back to zero, both found on free
  // days.
  std::vector<std::int64_t> free_evaluations, free_sessions;
  std::vector<Written> written;
  std::vector<std::pair<std::int64_t, std::int64_t>> session_minutes;  // (session id, expected minutes)
};

DayEvaluationPlan::DayEvaluationPlan(std::unique_ptr<Writes> writes) : writes_(std::move(writes)) {}
DayEvaluationPlan::DayEvaluationPlan(DayEvaluationPlan&&) noexcept = default;
DayEvaluationPlan& DayEvaluationPlan::operator=(DayEvaluationPlan&&) noexcept = default;
DayEvaluationPlan::~DayEvaluationPlan() = default;

namespace {

// The day totals from the sessions as read, or from the database when there
// are none such.
Status day_totals_of(db::Connection* connection, const DayEvaluationReads::State& reads,
                     const std::vector<StoredSession>* sessions_as_read, DayTotalsList& totals, TextArena& texts) {
  // This branch must come first: plan_day_evaluation passes a null connection, which the read
  // below would dereference.
  if (sessions_as_read) {
    day_totals_from_rows(*sessions_as_read, totals);
    return {};
  }
  return read_day_totals(*connection, reads.from, reads.to, reads.user, totals, texts);
}

// Works out what the evaluation writes; reads the day totals from
// `connection` when `sessions_as_read` is null, and touches no database
// otherwise.
Result<DayEvaluationPlan> plan_days(db::Connection* connection, const DayEvaluationReads::State& reads,
                                    const std::vector<StoredSession>* sessions_as_read) {
  const std::optional<std::string>& user = reads.user;
  const Inputs& in = reads.in;
  // Created before the totals are read because its arena receives their texts. The totals list
  // itself ends with this function, while the plan's views of the day live on.
  auto plan = std::make_unique<DayEvaluationPlan::Writes>();

  DayTotalsList totals;
  if (auto read = day_totals_of(connection, reads, sessions_as_read, totals, plan->texts); !read)
    return fail(read.error());
  const auto by_day = [](const DayTotals& a, const DayTotals& b) { return a.day < b.day; };
  // Sorting has to be finished before the walk below, which takes pointers to the elements.
  if (!std::is_sorted(totals.begin(), totals.end(), by_day)) std::stable_sort(totals.begin(), totals.end(), by_day);

  // Every day of the totals and every day with an expected shift, in order,
  // each with its expected shift when it has one: both lists are ordered by
  // employee and date, so one walk joins them.
  static const DayTotals kNoSessions;
  // Points into the totals list and the expected-shift map without owning either, so neither may
  // change while the days are in use. A null `expected` means no shift; `totals` is never null, as
  // days without sessions point at kNoSessions.
  struct Day {
    EmployeeDayView day;
    const DayTotals* totals;
    const ExpectedShift* expected;
    bool free = false;
  };
  std::vector<Day> days;
  // Only a first guess: when the two lists share few days, their union is longer than either and
  // the vector grows.
  days.reserve(std::max(totals.size(), in.expected->size()));
  {
    auto total = totals.begin();
    auto ex = in.expected->begin();
    // Run before the loop and after each step along the map, so that the loop meets only the
    // wanted employee's entries or the end.
    const auto skip_other_employees = [&] {
      while (user && ex != in.expected->end() && ex->first.first != *user) ++ex;
    };
    skip_other_employees();
    while (total != totals.end() || ex != in.expected->end()) {
      const bool has_expected = ex != in.expected->end();
      const EmployeeDayView expected_day = has_expected ? EmployeeDayView{ex->first.first, ex->first.second}
                                                        : EmployeeDayView{};
      // The smaller day goes first, and equal days advance both lists. Totals for the 1st and 3rd
      // and shifts on the 1st and 2nd give the 1st with both, the 2nd with no sessions and the 3rd
      // with no shift.
      if (total != totals.end() && (!has_expected || total->day < expected_day)) {
        days.push_back(Day{total->day, &*total, nullptr});
        ++total;
      } else if (total != totals.end() && total->day == expected_day) {
        days.push_back(Day{total->day, &*total, &ex->second});
        ++total;
        ++ex;
        skip_other_employees();
      } else {
        // An expected day without sessions still enters the list, so it is evaluated with empty
        // totals.
        days.push_back(Day{expected_day, &kNoSessions, &ex->second});
        ++ex;
        skip_other_employees();
      }
    }
  }

  const std::vector<StoredEvaluation>* stored = &reads.stored;

  // A day with nothing expected of it loses its evaluation, and its sessions
  // without a shift their expected, late and early minutes. The days come
  // employee by employee, so each one's schedule is looked up once.
  const EmployeeSchedule* schedule = nullptr;
  std::string_view schedule_employee;
  // Needed besides the pointer because null is a valid answer to remember for an employee without
  // a schedule.
  bool schedule_known = false;
  auto schedule_for = [&](std::string_view employee) {
    if (!schedule_known || employee != schedule_employee) {
      schedule = schedule_of(in, employee);
      schedule_employee = employee;
      schedule_known = true;
    }
    return schedule;
  };
  // An expected shift always makes the day count; without one, the employee's day mask decides
  // from the date.
  auto is_free = [&](const EmployeeDayView& day, bool has_expected_shift) {
    if (has_expected_shift) return false;
    return !schedule_day_mask_contains(schedule_for(day.first), day.second);
  };
  std::vector<std::int64_t>& free_evaluations = plan->free_evaluations;
  std::vector<std::int64_t>& free_sessions = plan->free_sessions;
  // Sets the flag that the two passes below rely on, so it has to run over all days before them.
  for (Day& d : days) {
    d.free = is_free(d.day, d.expected != nullptr);
    if (!d.free) continue;
    for (const SessionMinutes& s : d.totals->sessions) {
      // Sessions with a shift of their own are left alone, and those already at zero are not
      // listed, which saves a write.
      if (!s.has_shift && (s.scheduled != 0 || s.late != 0 || s.early != 0)) free_sessions.push_back(s.id);
    }
  }
  {
    // The stored evaluations come ordered by day, as the days are.
    auto day = days.begin();
    // A stored day that is also in the list takes that day's flag. One with neither sessions nor
    // shift is judged here by itself; if it is not free, its row is neither deleted nor rewritten.
    // The walk does not step past a match, so a second row of the same day would match too.
    for (const StoredEvaluation& e : *stored) {
      while (day != days.end() && day->day < e.day) ++day;
      const bool known = day != days.end() && day->day == e.day;
      const bool free = known ? day->free
                              : is_free(e.day, in.expected->count(EmployeeDay{e.day.first, e.day.second}) != 0);
      if (free) free_evaluations.push_back(e.id);
    }
  }

  // Written only where it changes: a day's evaluation equal to its stored row
  // stays as it is, as do sessions that already hold the day's expected minutes.
  using Written = DayEvaluationPlan::Writes::Written;
  std::vector<Written>& written = plan->written;
  std::vector<std::pair<std::int64_t, std::int64_t>>& session_minutes = plan->session_minutes;
  {
    auto kept = stored->begin();
    for (const Day& d : days) {
      if (d.free) continue;
      Written w{d.day, d.totals->actual_minutes,
                evaluate_day(in, d.day, schedule_for(d.day.first), d.expected, *d.totals)};
      // Collected before the comparison with the stored row, so sessions are corrected even when
      // the evaluation itself is unchanged.
      for (const SessionMinutes& s : d.totals->sessions) {
        if (s.scheduled != w.evaluation.expected_minutes) session_minutes.emplace_back(s.id, w.evaluation.expected_minutes);
      }
      while (kept != stored->end() && kept->day < d.day) ++kept;
      // A day without a stored row, or with one that differs, falls through and is written.
      if (kept != stored->end() && kept->day == d.day && unchanged(*kept, w.actual_minutes, w.evaluation)) continue;
      written.push_back(std::move(w));
    }
  }
  return DayEvaluationPlan(std::move(plan));
}

// Free days feed the two clearing lists and the other days the two writing lists, so no day is
// both deleted and upserted. Each failure returns before the commit, so an error never commits
// part of the plan.
Status write_plan(db::Connection& connection, const DayEvaluationPlan::Writes& plan) {
  const auto& free_evaluations = plan.free_evaluations;
  const auto& free_sessions = plan.free_sessions;
  const auto& written = plan.written;
  const auto& session_minutes = plan.session_minutes;
  using Written = DayEvaluationPlan::Writes::Written;
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(kBegin + transaction.error());

  // The pieces are the opening, the group repeated for each row, the closing and the number of
  // parameters in a group. That number must match the question marks in the group and the values
  // the callback binds from `position` on.
  const RowBatchSql clear_evaluations{"DELETE FROM attendance_day_evaluations WHERE id IN (VALUES", "(?)", ")", 1};
  if (auto done = write_row_batches(connection, clear_evaluations, free_evaluations.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      return statement.bind(position, free_evaluations[i]);
                                    });
      !done)
    return fail(kClearFreeEvaluations + done.error());
  // Late and early minutes are cleared along with the scheduled ones; the later update of sessions
  // on other days sets only the scheduled minutes.
  const RowBatchSql clear_sessions{
      "UPDATE attendance_sessions SET scheduled_minutes = 0, late_minutes = 0, early_departure_minutes = 0 "
      "WHERE id IN (VALUES",
      "(?)", ")", 1};
  if (auto done = write_row_batches(connection, clear_sessions, free_sessions.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      return statement.bind(position, free_sessions[i]);
                                    });
      !done)
    return fail(kClearFreeSessions + done.error());

  // An update on conflict keeps the existing row, so its id and the columns not named here retain
  // their values, which deleting and inserting again would lose.
  const RowBatchSql upsert{
      "INSERT INTO attendance_day_evaluations (user_id, work_date, shift_id, expected_source, expected_minutes, "
      "actual_minutes, grace_in_minutes, grace_out_minutes, protected_grace_minutes, late_minutes, "
      "early_departure_minutes, missing_minutes, status, needs_admin_review, calculated_at, updated_at) VALUES",
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'), datetime('now'))",
      "ON CONFLICT (user_id, work_date) DO UPDATE SET shift_id = excluded.shift_id, "
      "expected_source = excluded.expected_source, expected_minutes = excluded.expected_minutes, "
      "actual_minutes = excluded.actual_minutes, grace_in_minutes = excluded.grace_in_minutes, "
      "grace_out_minutes = excluded.grace_out_minutes, protected_grace_minutes = excluded.protected_grace_minutes, "
      "late_minutes = excluded.late_minutes, early_departure_minutes = excluded.early_departure_minutes, "
      "missing_minutes = excluded.missing_minutes, status = excluded.status, "
      "needs_admin_review = excluded.needs_admin_review, calculated_at = excluded.calculated_at, "
      "updated_at = excluded.updated_at",
      14};
  if (auto done = write_row_batches(connection, upsert, written.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      const Written& w = written[i];
                                      const Evaluation& e = w.evaluation;
                                      // Fourteen values in the order of the column list above; the
                                      // two timestamps come from SQL and are not bound.
                                      return bind_from(statement, position, w.day.first, w.day.second, e.shift_id,
                                                       e.expected_source, e.expected_minutes, w.actual_minutes,
                                                       e.grace_in, e.grace_out, e.protected_grace, e.late, e.early,
                                                       e.missing, e.status, e.needs_review);
                                    });
      !done)
    return fail(kPersist + done.error());

  // SQLite names the columns of a VALUES list column1 and column2, here the session id and its
  // minutes, so one statement can give each session its own value.
  const RowBatchSql scheduled{
      "UPDATE attendance_sessions SET scheduled_minutes = day.column2 FROM (VALUES", "(?, ?)",
      ") AS day WHERE attendance_sessions.id = day.column1", 2};
  if (auto done = write_row_batches(connection, scheduled, session_minutes.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      return bind_from(statement, position, session_minutes[i].first,
                                                       session_minutes[i].second);
                                    });
      !done)
    return fail(kUpdateSessions + done.error());

  if (auto committed = transaction->commit(); !committed) return fail(kCommit + committed.error());
  return {};
}

}  // namespace

// Reads everything itself; the null passed on for the sessions makes plan_days take the day totals
// from the database.
Status evaluate_attendance_days(db::Connection& connection, std::string_view from, std::string_view to,
                                const std::optional<std::string>& user) {
  auto reads = read_inputs(connection, from, to, user, nullptr);
  if (!reads) return fail(reads.error());
  return evaluate_attendance_days(connection, *reads, nullptr);
}

// Takes the address of the caller's map, so a temporary must not be passed.
Result<DayEvaluationReads> read_day_evaluation_inputs(db::Connection& connection, std::string_view from,
                                                      std::string_view to, const std::optional<std::string>& user,
                                                      const ExpectedShiftMap& expected_shifts) {
  return read_inputs(connection, from, to, user, &expected_shifts);
}

// Goes through the same expected_work as evaluate_day, so the two agree for the same reads. A
// session given this figure beforehand is then found equal and not written again.
std::int64_t expected_work_minutes(DayEvaluationReads& reads, const std::string& employee,
                                   const ExpectedShift& expected) {
  const Inputs& in = reads.state().in;
  return expected_work(in, schedule_of(in, employee), &expected, shift_expectation_of(in, &expected)).minutes;
}

// The plan is made and written in one call, so the reads and session rows it views need only last
// until this returns.
Status evaluate_attendance_days(db::Connection& connection, DayEvaluationReads& reads,
                                const std::vector<StoredSession>* sessions_as_read) {
  auto plan = plan_days(&connection, reads.state(), sessions_as_read);
  if (!plan) return fail(plan.error());
  return write_day_evaluation(connection, *plan);
}

// The day totals are the one step of plan_days that can fail or use the connection, and given
// session rows it does neither. The result can therefore be taken without a check; a new fallible
// step in plan_days would end that.
DayEvaluationPlan plan_day_evaluation(const DayEvaluationReads& reads,
                                      const std::vector<StoredSession>& sessions_as_read) {
  // Worked out of rows in memory, it reads nothing and so cannot fail.
  return std::move(*plan_days(nullptr, reads.state(), &sessions_as_read));
}

// Leaves the plan untouched but binds texts through its views, so the reads and rows behind it
// must still be alive.
Status write_day_evaluation(db::Connection& connection, const DayEvaluationPlan& plan) {
  return write_plan(connection, plan.writes());
}

}  // namespace mt::engine
