/*
 * Judges the stored state of a World against the test's invariants and returns a Violation for
 * each breach found. The first checks read the program's own rows: punches held twice, sessions
 * reaching across a decision, decisions lost, and the answers kept from payroll. The later ones
 * copy the database into scratch directories, recalculate the copies and compare them with the
 * program as text per employee and date. Checked limits those comparisons to days whose rows are
 * due to be current, so a day still waiting for a run is not reported. Trouble in reading or
 * parsing goes to the program's `failures`, apart from the violations.
 */
#include "invariant/scenario_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "core/dates.hpp"
#include "engine/day_minutes.hpp"
#include "payroll/payroll_inputs.hpp"

namespace mt::invariant {
namespace {

using DayKey = std::pair<std::string, std::string>;  // employee, date

// Position 10 is the character after "YYYY-MM-DD", so "2025-02-22T08:00:00" becomes "2025-02-22
// 08:00:00". Times are compared as text further down, and 'T' sorts after a space, so mixed
// spellings of one day would come out in the wrong order.
std::string spaced(std::string timestamp) {
  if (timestamp.size() > 10 && timestamp[10] == 'T') timestamp[10] = ' ';
  return timestamp;
}

// Splits a row at each bar: "a||b" gives "a", "" and "b", and an empty row gives one empty field.
// Callers index the result without looking at its size, so a query's column count must match the
// indexes used, and no selected text may itself hold a bar.
std::vector<std::string> fields_of(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = row.find('|', start)) != std::string::npos; start = end + 1) {
    fields.push_back(row.substr(start, end - start));
  }
  // The last field has no bar after it, so the loop leaves it for this line.
  fields.push_back(row.substr(start));
  return fields;
}

// The rows a run writes, by employee and date, without their ids and times
// of writing: the sessions, and the day's evaluation.
struct Snapshot {
  // One text per day, with several sessions of that day joined by " ; ".
  std::map<DayKey, std::string> sessions;
  std::map<DayKey, std::string> evaluations;
};

Snapshot snapshot_of(Program& program) {
  Snapshot snapshot;
  // Nullable columns go through COALESCE because joining NULL with || makes the whole text NULL in
  // SQL. Sorting by the text itself as the third column keeps the joined day the same when a run
  // writes the same sessions in another order or under new ids.
  for (const auto& row : program.rows(
           "SELECT user_id, work_date, COALESCE(shift_id, '-') || ' ' || COALESCE(check_in, '-') || ' ' || "
           "COALESCE(check_out, '-') || ' in#' || COALESCE(punch_in_id, '-') || ' out#' || COALESCE(punch_out_id, "
           "'-') || ' ' || COALESCE(duration_minutes, '-') || 'min ' || status || ' ' || review_status || "
           "CASE WHEN needs_admin_review = 1 THEN ' awaiting' ELSE '' END || CASE WHEN reviewed_at IS NULL THEN '' "
           "ELSE ' reviewed' END || ' by ' || COALESCE(reviewed_by, '-') || ' ot' || COALESCE(overtime_minutes, 0) || "
           "' late' || COALESCE(late_minutes, 0) || ' early' || COALESCE(early_departure_minutes, 0) "
           "FROM attendance_sessions ORDER BY 1, 2, 3")) {
    const auto f = fields_of(row);
    std::string& day = snapshot.sessions[{f[0], f[1]}];
    day += (day.empty() ? "" : " ; ") + f[2];
  }
  for (const auto& row : program.rows(
           "SELECT user_id, work_date, COALESCE(shift_id, '-') || ' ' || expected_source || ' expected' || "
           "expected_minutes || ' actual' || actual_minutes || ' late' || late_minutes || ' early' || "
           "early_departure_minutes || ' missing' || missing_minutes || ' ' || status FROM "
           "attendance_day_evaluations")) {
    const auto f = fields_of(row);
    // Assigned, not appended as for sessions: a second evaluation of the same employee and date
    // would replace the first.
    snapshot.evaluations[{f[0], f[1]}] = f[2];
  }
  return snapshot;
}

// A day without rows reads as "(none)", so a day that gained or lost its rows differs from one
// that has them and is reported in a readable form.
std::string at(const std::map<DayKey, std::string>& rows, const DayKey& key) {
  const auto found = rows.find(key);
  return found == rows.end() ? "(none)" : found->second;
}

// Every employee-day of `before` or `after` that `wanted` accepts and whose
// rows differ, told as "what it was / what it became".
void compare(const Snapshot& before, const Snapshot& after, const std::function<bool(const DayKey&)>& wanted,
             const std::string& invariant, const std::string& context, std::vector<Violation>& found) {
  // The pointers to members let one loop serve both maps. A day whose sessions and evaluation both
  // differ gives two violations.
  for (auto part : {&Snapshot::sessions, &Snapshot::evaluations}) {
    // The keys of both sides are merged, so a day found in just one snapshot is compared as well.
    std::set<DayKey> keys;
    for (const auto& [key, rows] : before.*part) keys.insert(key);
    for (const auto& [key, rows] : after.*part) keys.insert(key);
    for (const DayKey& key : keys) {
      if (!wanted(key)) continue;
      const std::string was = at(before.*part, key), became = at(after.*part, key);
      if (was == became) continue;
      found.push_back({invariant, context + ": employee " + key.first + " on " + key.second + "\n      was    " + was +
                                      "\n      became " + became});
    }
  }
}

// Both ends are included. An empty user means every employee, as in Program::recalculate's calls
// below.
struct Range {
  std::string from, to, user;
  std::string text() const { return from + ".." + to + (user.empty() ? "" : " for employee " + user); }
};

// A month, a day, a stretch of days, or the whole span; now and then for one employee.
Range random_range(std::mt19937_64& dice, const std::vector<std::string>& users) {
  // Both bounds can come up: between(0, 3) gives 0, 1, 2 or 3. The sequence of draws fixes the
  // range for a given seed, so adding or reordering a call changes the ranges that a known salt
  // produces.
  const auto between = [&](int low, int high) { return low + static_cast<int>(dice() % static_cast<unsigned>(high - low + 1)); };
  Range range;
  const std::string first = kSpanFrom;
  switch (between(0, 3)) {
    case 0:
      range = between(0, 1) ? Range{"2025-02-01", "2025-02-28", ""} : Range{"2025-03-01", "2025-03-31", ""};
      break;
    case 1: {
      // Offsets 0 to 13 cover the scenario's fourteen dates: 2025-02-22 plus 13 days is
      // 2025-03-07, which is kSpanTo.
      const std::string day = plus_days(first, between(0, 13));
      range = {day, day, ""};
      break;
    }
    case 2: {
      const int a = between(0, 13), b = between(0, 13);
      // The two draws come in either order, so the smaller becomes the start; equal draws give a
      // single day.
      range = {plus_days(first, std::min(a, b)), plus_days(first, std::max(a, b)), ""};
      break;
    }
    default: range = {kWholeFrom, kWholeTo, ""};
  }
  // One range in four is narrowed to an employee. The list must not be empty, since between(0, -1)
  // would divide by zero.
  if (between(0, 3) == 0) range.user = users[static_cast<std::size_t>(between(0, static_cast<int>(users.size()) - 1))];
  return range;
}

// Dates are written "YYYY-MM-DD", so comparing them as text orders them by day.
bool in_range(const DayKey& key, const Range& range) {
  return (range.user.empty() || key.first == range.user) && key.second >= range.from && key.second <= range.to;
}

// Looks at sessions in two groups: counted ones (minutes above zero, neither awaiting review nor
// rejected) and those awaiting review with minutes and both times. Three things are reported: a
// punch held by two counted sessions, an awaiting session over a counted one, and two counted
// sessions that overlap.
void check_one_punch_one_session(World& world, std::vector<Violation>& found) {
  auto sessions = engine::read_sessions_for_days(world.program.db(), kWholeFrom, kWholeTo, std::nullopt);
  if (!sessions) {
    world.program.failures.push_back("read sessions: " + sessions.error());
    return;
  }
  struct Counted {
    std::int64_t id;
    std::string date, in, out;
  };
  std::map<std::string, std::vector<Counted>> by_user, pending_of;
  // Maps an employee's punch to the first counted session seen holding it.
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> holder;
  for (const auto& s : *sessions) {
    if (s.awaiting_review && s.duration_minutes && *s.duration_minutes > 0 && s.clock_in && s.clock_out) {
      pending_of[s.user_id].push_back({s.id, s.work_date, spaced(*s.clock_in), spaced(*s.clock_out)});
    }
    // Sessions without minutes, still in review or rejected pay nothing, so they may share a punch
    // with a counted session without being reported.
    if (!s.duration_minutes || *s.duration_minutes <= 0 || s.awaiting_review || s.review_status == "REJECTED") continue;
    for (const auto& punch : {s.punch_in_id, s.punch_out_id}) {
      if (!punch) continue;
      // emplace keeps the first holder, so a third session with the same punch is reported against
      // the first one. A session that names one punch as both check-in and check-out is reported
      // too, with its own id on both sides.
      const auto [place, fresh] = holder.emplace(std::pair(s.user_id, *punch), s.id);
      if (!fresh) {
        found.push_back({kOnePunchOneSession, "punch #" + std::to_string(*punch) + " of employee " + s.user_id +
                                                  " is held by counted sessions #" + std::to_string(place->second) +
                                                  " and #" + std::to_string(s.id) + " (" + s.work_date + ")"});
      }
    }
    // A counted session lacking one of its times still had its punches checked above, but has no
    // stretch of time to test for overlap.
    if (s.clock_in && s.clock_out) by_user[s.user_id].push_back({s.id, s.work_date, spaced(*s.clock_in), spaced(*s.clock_out)});
  }
  // A session awaiting review over a counted one would pay that time twice
  // once approved, as the review list invites.
  for (const auto& [user, pending] : pending_of) {
    for (const Counted& p : pending) {
      for (const Counted& c : by_user[user]) {
        // Touching ends count as overlap: counted 08:00:00 to 16:00:00 and pending 16:00:00 to
        // 18:00:00 are reported, because they share the second 16:00:00.
        if (p.in > c.out || c.in > p.out) continue;
        found.push_back({kOnePunchOneSession, "employee " + user + ": session #" + std::to_string(p.id) +
                                                  " awaiting review (" + p.date + " " + p.in + " -> " + p.out +
                                                  ") overlaps counted session #" + std::to_string(c.id) + " (" + c.date +
                                                  " " + c.in + " -> " + c.out + ")"});
      }
    }
  }
  for (auto& [user, counted] : by_user) {
    // Once sorted by check-in, comparing neighbours is enough to notice an overlap, though not to
    // list each pair. With 08:00-20:00, 09:00-10:00 and 11:00-12:00, the first two are reported,
    // while the third's overlap with the first is not told separately.
    std::sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) { return a.in < b.in; });
    for (std::size_t i = 1; i < counted.size(); ++i) {
      const Counted &a = counted[i - 1], &b = counted[i];
      if (b.in <= a.out) {
        found.push_back({kOnePunchOneSession, "employee " + user + ": counted sessions #" + std::to_string(a.id) + " (" +
                                                  a.date + " " + a.in + " -> " + a.out + ") and #" + std::to_string(b.id) +
                                                  " (" + b.date + " " + b.in + " -> " + b.out + ") overlap"});
      }
    }
  }
}

// A session awaiting review holding punches on both sides of a decided
// session's check-in or check-out. One wholly inside a rejected session is
// the presses made within it after the rejection, paired on their own.
void check_nothing_across_a_decision(World& world, std::vector<Violation>& found) {
  // APPROVED alone does not make a decision here: the row must also carry a reviewer or a review
  // time. REJECTED and MODIFIED count as they are. Both queries turn 'T' into a space so that the
  // times can be compared as text.
  const std::string decided_sql =
      "SELECT id, user_id, work_date, review_status, REPLACE(check_in, 'T', ' '), REPLACE(check_out, 'T', ' ') "
      "FROM attendance_sessions WHERE needs_admin_review = 0 AND check_in IS NOT NULL AND check_out IS NOT NULL AND "
      "(review_status IN ('REJECTED', 'MODIFIED') OR (review_status = 'APPROVED' AND (reviewed_by IS NOT NULL OR "
      "reviewed_at IS NOT NULL)))";
  const std::string pending_sql =
      "SELECT id, user_id, work_date, review_status, REPLACE(check_in, 'T', ' '), REPLACE(check_out, 'T', ' ') "
      "FROM attendance_sessions WHERE needs_admin_review = 1 AND duration_minutes > 0 AND check_in IS NOT NULL AND "
      "check_out IS NOT NULL";
  const auto pending = world.program.rows(pending_sql);
  // With nothing awaiting review no pair can exist, so the decided rows are not even read.
  if (pending.empty()) return;
  const auto told = [](const std::vector<std::string>& f) {
    return "#" + f[0] + " (" + f[2] + " " + f[4] + " -> " + f[5] + ", " + f[3] + ")";
  };
  for (const auto& decided_row : world.program.rows(decided_sql)) {
    const auto d = fields_of(decided_row);
    for (const auto& pending_row : pending) {
      const auto p = fields_of(pending_row);
      if (p[1] != d[1]) continue;
      // The comparison is strict on both sides. Against a decision 08:00 to 16:00, a pending 15:00
      // to 17:00 reaches across 16:00 and is reported; 16:00 to 18:00 only touches the edge, and
      // 09:00 to 10:00 lies inside, so neither is.
      const auto across = [&](const std::string& edge) { return p[4] < edge && edge < p[5]; };
      if (!across(d[4]) && !across(d[5])) continue;
      found.push_back({kNothingAcrossADecision, "employee " + d[1] + ": session " + told(p) +
                                                    " awaiting review reaches across decided session " + told(d)});
    }
  }
}

// A null or any other value that is not a whole number reads as 0, so figures can be added without
// testing each one.
std::int64_t minutes_of(const json& value) { return value.is_number_integer() ? value.get<std::int64_t>() : 0; }

// The days whose rows must be what one run from scratch writes: those the
// hours view calls settled, and those a run has covered since the last change
// that could move their punches.
struct Checked {
  std::set<DayKey> settled;
  // Borrowed, not owned: the World must outlive this object, and operator() needs the pointer set,
  // which checked_days does.
  const World* world = nullptr;
  bool settled_day(const DayKey& key) const { return settled.count(key) > 0; }
  // Either ground is enough: the hours view calls the day settled, or the World does not list it
  // as stale.
  bool operator()(const DayKey& key) const { return settled_day(key) || !world->stale.count(key); }
  // A total over a period is comparable only if no day in it is unchecked, so one such day rules
  // out the whole period for that employee.
  bool all(const std::string& user, const std::string& from, const std::string& to) const {
    for (std::string date = from; date <= to; date = plus_days(date, 1)) {
      if (!(*this)({user, date})) return false;
    }
    return true;
  }
};

// If the hours reply is not an array, no day is settled and the World's stale list alone decides
// what is checked.
Checked checked_days(const World& world, const json& hours) {
  Checked checked;
  checked.world = &world;
  if (!hours.is_array()) return checked;
  for (const auto& user : hours) {
    for (const auto& day : user["days"]) {
      if (day["settled"] == true) checked.settled.insert({user["user_id"].get<std::string>(), day["date"].get<std::string>()});
    }
  }
  return checked;
}

struct Period {
  const char* name;
  // The invariant reported when the period's figures differ. check_figures compares this pointer
  // with kFiguresPerEmployee, so it must be set from the constant itself, not from a literal with
  // equal text.
  const char* rule;
  std::string from, to;
};

// The span must stay first, since check_figures takes front() as the whole. February and March
// meet at the month's end without a gap or a shared day.
const std::vector<Period>& periods() {
  static const std::vector<Period> all{{"the span", kFiguresPerEmployee, kWholeFrom, kWholeTo},
                                       {"February", kFiguresPerMonth, kWholeFrom, "2025-02-28"},
                                       {"March", kFiguresPerMonth, "2025-03-01", kWholeTo}};
  return all;
}

// A reply that is not an object gives -1, so a failed run does not pass for one that counted zero
// minutes.
std::int64_t total_of(const json& reply) {
  return reply.is_object() ? minutes_of(reply["total_regular_minutes"]) + minutes_of(reply["total_overtime_minutes"]) : -1;
}

// A day without an entry counts as 0, so a source that leaves out empty days agrees with one that
// lists them with no minutes.
std::int64_t figure_of(const DayFigures& figures, const DayKey& key) {
  const auto found = figures.find(key);
  return found == figures.end() ? 0 : found->second;
}

// An empty user adds up every employee's days within the period, both ends included.
std::int64_t sum_of(const DayFigures& figures, const std::string& user, const Period& period) {
  std::int64_t sum = 0;
  for (const auto& [key, minutes] : figures) {
    if ((user.empty() || key.first == user) && key.second >= period.from && key.second <= period.to) sum += minutes;
  }
  return sum;
}

// Payroll and the hours view on the program against the committing run from
// scratch, per employee over the span, each month and each day, wherever
// those days are checked. The run's figures per employee, month and day are
// its day rule's, which make its totals: so it is checked first that they add
// up to the totals it answered.
void check_figures(World& world, const json& span_hours, Program& oracle, const json& oracle_run,
                   const Checked& checked, std::vector<Violation>& found) {
  Program& program = world.program;
  auto scratch = engine::read_sessions_for_days(oracle.db(), kWholeFrom, kWholeTo, std::nullopt);
  if (!scratch) {
    program.failures.push_back("sessions from scratch: " + scratch.error());
    return;
  }
  const DayFigures tallied = daily_figures(*scratch);
  // The days are used as the reference for both other sources below, so a disagreement inside the
  // run from scratch is told on its own first.
  if (total_of(oracle_run) != sum_of(tallied, "", periods().front())) {
    found.push_back({kFiguresPerEmployee, "a run from scratch answered " + std::to_string(total_of(oracle_run)) +
                                              " minutes, its days add up to " +
                                              std::to_string(sum_of(tallied, "", periods().front()))});
  }

  // Payroll takes employee numbers as integers, while the hours view takes the scenario's text as
  // it is.
  json uids = json::array();
  for (const auto& user : world.scenario.users) uids.push_back(std::stoll(user));
  const json& whole_hours = span_hours;
  for (const Period& period : periods()) {
    const json preview = program.ok("payroll_preview", json{{"startDate", period.from}, {"endDate", period.to},
                                                            {"adjustments", json::array()}, {"userIds", uids}});
    // The hours over the whole span were already fetched by check_invariants and are reused; the
    // months need a request of their own.
    const json hours = period.rule == kFiguresPerEmployee
                           ? span_hours
                           : program.ok("get_hours_summary", json{{"fromDate", period.from}, {"toDate", period.to},
                                                                  {"userIds", world.scenario.users}});
    for (const auto& user : world.scenario.users) {
      if (!checked.all(user, period.from, period.to)) continue;
      // The starting values differ on purpose of the comparison: an employee missing from
      // payroll's entries stays at -1 and is always reported, while one missing from the hours
      // view shows 0 minutes, which is right if the others count none.
      std::int64_t paid = -1, shown = 0;
      if (preview.is_object()) {
        for (const auto& entry : preview["entries"]) {
          if (entry["user_id"] == std::stoll(user)) paid = minutes_of(entry["minutes_regular"]) + minutes_of(entry["minutes_overtime"]);
        }
      }
      if (hours.is_array()) {
        for (const auto& one : hours) {
          if (one["user_id"] == user) shown = minutes_of(one["total_minutes"]);
        }
      }
      const std::int64_t tally = sum_of(tallied, user, period);
      if (paid != shown || paid != tally) {
        found.push_back({period.rule, "employee " + user + " over " + period.name + ": payroll " + std::to_string(paid) +
                                          ", hours view " + std::to_string(shown) + ", a run from scratch " +
                                          std::to_string(tally)});
      }
    }
  }

  // Per day: payroll's daily minutes and the hours view's days.
  payroll::PayrollRunRequest request;
  request.start = kWholeFrom;
  request.end = kWholeTo;
  auto inputs = payroll::load_payroll_inputs(program.db(), request);
  if (!inputs || !whole_hours.is_array()) {
    program.failures.push_back("day figures: " + (!inputs ? inputs.error() : whole_hours.dump()));
    return;
  }
  // Minutes are added, not assigned, so several entries for one employee and date become a single
  // figure.
  DayFigures paid, shown;
  for (const auto& day : inputs->daily_minutes) paid[{day.user_id, day.work_date}] += day.regular_minutes + day.overtime_minutes;
  for (const auto& one : whole_hours) {
    for (const auto& day : one["days"]) shown[{one["user_id"].get<std::string>(), day["date"].get<std::string>()}] += minutes_of(day["minutes"]);
  }
  // The days of all three sources are merged, so minutes that just one of them knows of are
  // compared with 0 in the others.
  std::set<DayKey> days;
  for (const DayFigures* figures : std::initializer_list<const DayFigures*>{&paid, &shown, &tallied}) {
    for (const auto& [key, minutes] : *figures) days.insert(key);
  }
  for (const DayKey& key : days) {
    // Tested day by day, so an employee whose period totals were skipped for one unchecked day
    // still has the remaining days compared.
    if (!checked(key)) continue;
    const std::int64_t p = figure_of(paid, key), s = figure_of(shown, key), t = figure_of(tallied, key);
    if (p == s && p == t) continue;
    found.push_back({kFiguresPerDay, "employee " + key.first + " on " + key.second + ": payroll " + std::to_string(p) +
                                         ", hours view " + std::to_string(s) + ", a run from scratch " + std::to_string(t)});
  }
}

// Each counted session of a checked day, decided or not, priced here from
// its two punches as they are stored now and the break of its shift as the
// catalogue holds it (the unplanned days' deduction without a shift): the
// minutes between them, less the break, never below none. Days of finalized
// periods are as they were calculated then, and so is a decision priced
// before its shift's break last changed.
void check_prices(World& world, const Checked& checked, std::vector<Violation>& found) {
  Program& program = world.program;
  // With two arguments MAX is SQLite's scalar function, not the aggregate: it turns a NULL or
  // negative deduction into 0. The shift breaks below are read in the same way.
  const auto lunch = program.rows("SELECT MAX(COALESCE(lunch_deduction_minutes, 0), 0) FROM app_settings WHERE id = 1");
  const std::int64_t unplanned_break = lunch.empty() ? 0 : std::stoll(lunch[0]);
  std::map<std::string, std::int64_t> breaks;
  for (const auto& row : program.rows("SELECT id, MAX(COALESCE(break_deduction_mins, 0), 0) FROM shift_defs")) {
    const auto f = fields_of(row);
    breaks[f[0]] = std::stoll(f[1]);
  }
  // The inner joins leave out sessions whose check-in or check-out punch is missing or deleted, as
  // there are no two times to price them from. The last column is 1 for a decision whose shift has
  // changed its timing since the session was calculated.
  for (const auto& row : program.rows(
           "SELECT s.id, s.user_id, s.work_date, COALESCE(s.shift_id, '-'), s.duration_minutes, s.review_status, "
           "pin.timestamp, pout.timestamp, s.is_unscheduled, "
           "CASE WHEN (s.review_status IN ('MODIFIED', 'REJECTED') OR (s.review_status = 'APPROVED' AND "
           "(s.reviewed_by IS NOT NULL OR s.reviewed_at IS NOT NULL))) AND EXISTS (SELECT 1 FROM shift_defs d WHERE "
           "d.id = s.shift_id AND d.timing_changed_at > s.calculated_at) THEN 1 ELSE 0 END "
           "FROM attendance_sessions s "
           "JOIN attendance pin ON pin.id = s.punch_in_id AND pin.deleted_at IS NULL "
           "JOIN attendance pout ON pout.id = s.punch_out_id AND pout.deleted_at IS NULL "
           "WHERE s.needs_admin_review = 0 AND s.review_status <> 'REJECTED' AND s.duration_minutes IS NOT NULL "
           "ORDER BY s.user_id, s.work_date, s.id")) {
    const auto f = fields_of(row);
    const DayKey key{f[1], f[2]};
    // Finalized dates and unchecked days are passed over, because their stored minutes need not
    // follow from today's punches and catalogue.
    if (world.finalized(key.second) || !checked(key)) continue;
    // A decision priced before its shift's timing last changed keeps the
    // minutes it was decided with: runs keep decided rows as they are.
    if (f[9] == "1") continue;
    const auto in = parse_timestamp_text(spaced(f[6])), out = parse_timestamp_text(spaced(f[7]));
    if (!in || !out) {
      program.failures.push_back("unreadable punch time in session #" + f[0] + ": " + row);
      continue;
    }
    const std::int64_t seconds = out->seconds_since_epoch() - in->seconds_since_epoch();
    if (seconds < 0) continue;
    const auto shift = breaks.find(f[3]);
    // A dash stands for a session without a shift and takes the unplanned deduction. A shift id
    // that the catalogue no longer holds deducts nothing.
    const std::int64_t deducted = f[3] == "-" ? unplanned_break : shift == breaks.end() ? 0 : shift->second;
    // The unplanned days' pairing counts to the nearest minute; a shift's
    // session, and the owner's "Fix times" on any day, count whole minutes.
    const bool to_nearest = f[8] == "1" && f[5] != "MODIFIED";
    // From 11:00:00 to 23:00:45 is 43245 seconds: whole minutes give 720, the nearest minute gives
    // 721, since 43275 / 60 is cut to 721.
    const std::int64_t minutes = to_nearest ? (seconds + 30) / 60 : seconds / 60;
    // On the split shift, 720 minutes less the break of 180 leave 540. A stay of 20 minutes with a
    // break of 60 gives 0, not -40.
    const std::int64_t priced = std::max<std::int64_t>(minutes - deducted, 0);
    if (std::to_string(priced) == f[4]) continue;
    found.push_back({kPricedFromPunches, "employee " + key.first + " on " + key.second + ": session #" + f[0] + " (" +
                                             f[5] + ", shift " + f[3] + ", " + spaced(f[6]) + " -> " + spaced(f[7]) +
                                             ") counts " + f[4] + " min; its punches less a break of " +
                                             std::to_string(deducted) + " give " + std::to_string(priced)});
  }
}

// Payroll's preview over `range` against the run from scratch: per employee
// the same minutes, or the employee and each day where payroll's day differs
// named among the preview's `attendance_not_current` warnings.
void check_payroll_names_days(World& world, const DayFigures& scratch, const Range& range, std::vector<Violation>& found) {
  // Fills a DoorReply from a fresh preview, so DoorReply::unnamed judges it by the same test that
  // check_doors applies to the stored answers.
  Program& program = world.program;
  json uids = json::array();
  for (const auto& user : world.scenario.users) uids.push_back(std::stoll(user));
  const json preview = program.ok("payroll_preview", json{{"startDate", range.from}, {"endDate", range.to},
                                                          {"adjustments", json::array()}, {"userIds", uids}});
  if (!preview.is_object()) return;
  DoorReply reply;
  reply.from = range.from;
  reply.to = range.to;
  reply.read_paid(preview["entries"]);
  reply.compare_days(scratch, program.paid_minutes(range.from, range.to));
  reply.read_named(preview["issues"]);
  for (const auto& user : world.scenario.users) {
    if (const auto wrong = reply.unnamed(user)) {
      found.push_back({kPayrollNamesDays, "payroll_preview over " + range.text() + ", employee " + user + ": " + *wrong});
    }
  }
}

// Each door's answer as it was given (World::door_reply): a draft counts
// what the run from scratch of its moment counts, or names the employee and
// the days that differ; a finalized period counts it.
void check_doors(World& world, std::vector<Violation>& found) {
  for (const DoorReply& reply : world.door_replies) {
    std::set<std::string> users(world.scenario.users.begin(), world.scenario.users.end());
    // Employees who appear only in the reply's paid minutes are added, so pay for someone outside
    // the scenario is looked at too.
    for (const auto& [user, minutes] : reply.paid) users.insert(user);
    for (const auto& user : users) {
      const auto wrong = reply.unnamed(user);
      if (!wrong) continue;
      // The door decides both the invariant reported and the message: for a finalized period the
      // text is cut at its first semicolon, and it stays whole if there is none.
      const bool finalized = reply.door == "payroll_finalize";
      // A finalized period names nothing: it must count what the run counts.
      const std::string told = reply.door + " of period #" + std::to_string(reply.period_id) + " (" + reply.from + ".." +
                               reply.to + "), employee " + user + ": " +
                               (finalized ? wrong->substr(0, wrong->find(';')) : *wrong);
      found.push_back({finalized ? kFinalizedIsCurrent : kDraftNamesDays, told});
    }
  }
}

// An empty text means the punch is deleted or does not exist; check_decisions relies on this to
// tell live punches from lost ones.
std::string punch_time_of(Program& program, std::int64_t id) {
  const auto found =
      program.rows("SELECT REPLACE(timestamp, 'T', ' ') FROM attendance WHERE id = " + std::to_string(id) + " AND deleted_at IS NULL");
  return found.empty() ? std::string() : found[0];
}

// Each decision the test made stays as decided, or its day is back in
// review holding its punches, in one session or more; once one of its own
// punches moved or went, it is back in review and counts nothing.
void check_decisions(World& world, std::vector<Violation>& found) {
  // Follows each decision by its punch ids, since the session row may have been rebuilt under
  // another id. A decision whose punches changed must be back in review; an untouched one must be
  // intact or back in review, and must not be counted in any other form.
  Program& program = world.program;
  for (const Decision& decision : world.decisions) {
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> own;
    if (decision.punch_in_id) own.emplace_back(*decision.punch_in_id, decision.in_time);
    if (decision.punch_out_id) own.emplace_back(*decision.punch_out_id, decision.out_time);
    // Without a punch there is nothing to trace the decision by.
    if (own.empty()) continue;
    std::string ids;
    // The flag is enough by itself: a punch that was moved and now shows its old time again still
    // counts as changed.
    bool changed = decision.punch_moved;
    // The decision's punches still live, each with its time now.
    std::vector<std::pair<std::int64_t, std::string>> live;
    for (const auto& [id, time] : own) {
      ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      const std::string now = punch_time_of(program, id);
      if (!now.empty()) live.emplace_back(id, now);
      // A punch that is gone, has no recorded time or shows another time marks the decision as
      // changed. The recorded times must use a space, not 'T', or equal times would look
      // different.
      changed = changed || now.empty() || !time || now != *time;
    }
    const std::string told = decision.review_status + " session #" + std::to_string(decision.session_id) + " of employee " +
                             decision.user + " on " + decision.work_date + " (" +
                             (decision.minutes ? std::to_string(*decision.minutes) + " min, " : std::string()) +
                             "punches " + ids + ")";
    const std::string user = "'" + decision.user + "'";
    // The search is not limited to the decision's date, so a session rebuilt on a neighbouring
    // work date is found as well.
    const auto holding = program.rows(
        "SELECT id, review_status, needs_admin_review, COALESCE(punch_in_id, '-'), COALESCE(punch_out_id, '-'), "
        "COALESCE(duration_minutes, '-'), work_date FROM attendance_sessions WHERE user_id = " + user +
        " AND (punch_in_id IN (" + ids + ") OR punch_out_id IN (" + ids + "))");
    const auto in_review = [](const std::vector<std::string>& f) { return f[1] == "PENDING" && f[2] == "1"; };
    const auto told_row = [](const std::vector<std::string>& f) {
      return "session #" + f[0] + " on " + f[6] + ", " + f[1] + (f[2] == "1" ? " awaiting review" : "") + ", " + f[5] +
             " min, punches " + f[3] + " and " + f[4];
    };
    // Every live punch of the decision held by a session awaiting review: as
    // its check-in or check-out, or between them. A plan change or a split
    // shift may rebuild the day in more than one piece; each piece is in review.
    const auto held_in_review = [&] {
      // A decision with no live punch left passes, as there is nothing to hold. The left joins
      // keep sessions with a single punch; for those the time comparison meets NULL, so they match
      // only by punch id.
      for (const auto& [id, now] : live) {
        const bool held = !program
                               .rows("SELECT 1 FROM attendance_sessions s LEFT JOIN attendance pin ON pin.id = s.punch_in_id "
                                     "LEFT JOIN attendance pout ON pout.id = s.punch_out_id WHERE s.user_id = " + user +
                                     " AND s.review_status = 'PENDING' AND s.needs_admin_review = 1 AND (s.punch_in_id = " +
                                     std::to_string(id) + " OR s.punch_out_id = " + std::to_string(id) +
                                     " OR (REPLACE(pin.timestamp, 'T', ' ') <= '" + now + "' AND REPLACE(pout.timestamp, 'T', ' ') >= '" +
                                     now + "'))")
                               .empty();
        if (!held) return false;
      }
      return true;
    };
    if (changed) {
      // Any session still holding one of the punches must be in review itself, even if another
      // session in review holds them too.
      for (const auto& row : holding) {
        const auto f = fields_of(row);
        if (!in_review(f)) {
          found.push_back({kEditedDecisionInReview, told + ", one of its punches moved or gone, became " + told_row(f) +
                                              " instead of going back to review"});
        }
      }
      // When no session has the punches as its ends, they may still lie between the ends of a
      // longer one: for a decision 08:00 to 16:00, a pending session 07:30 to 16:30 covers both.
      if (holding.empty() && !held_in_review()) {
        found.push_back({kEditedDecisionInReview, told + ", one of its punches moved or gone, is not back in review"});
      }
      continue;
    }
    bool intact = false;
    for (const auto& row : holding) {
      const auto f = fields_of(row);
      const auto same = [](const std::string& text, const std::optional<std::int64_t>& id) {
        return id ? text == std::to_string(*id) : text == "-";
      };
      // A single row must match in full: status, no review flag, both punch ids and, where the
      // decision recorded them, its minutes. An id the decision lacks must be a dash in the row.
      intact = intact || (f[1] == decision.review_status && f[2] == "0" && same(f[3], decision.punch_in_id) &&
                          same(f[4], decision.punch_out_id) &&
                          (!decision.minutes || f[5] == std::to_string(*decision.minutes)));
    }
    for (const auto& row : holding) {
      const auto f = fields_of(row);
      const bool counts = !in_review(f) && f[1] != "REJECTED" && f[5] != "-" && f[5] != "0";
      const bool is_the_decision = f[1] == decision.review_status && f[2] == "0";
      // Catches the punches being paid under another status, such as a REJECTED decision whose
      // punches now sit in an APPROVED session of 480 minutes. Changed minutes under the same
      // status are left to the `intact` test.
      if (counts && !is_the_decision) found.push_back({kDecisionKept, told + " is counted as " + told_row(f)});
    }
    if (!intact && !held_in_review()) {
      std::string now;
      for (const auto& row : holding) now += "\n      now " + told_row(fields_of(row));
      found.push_back({kDecisionKept, told + " is neither kept nor back in review" + now});
    }
  }
}

}  // namespace

// An empty `only` runs every check. Naming a rule skips unrelated work, but some checks report
// neighbouring rules as well, so the caller may get violations of others. The salt fixes the
// random ranges, so the same state and salt repeat the same checks.
std::vector<Violation> check_invariants(World& world, const std::string& scratch, std::uint64_t salt,
                                        const std::string& only) {
  std::vector<Violation> found;
  const auto wanted = [&](std::initializer_list<const char*> rules) {
    return only.empty() || std::any_of(rules.begin(), rules.end(), [&](const char* rule) { return only == rule; });
  };
  if (wanted({kOnePunchOneSession})) check_one_punch_one_session(world, found);
  if (wanted({kNothingAcrossADecision})) check_nothing_across_a_decision(world, found);
  if (wanted({kDecisionKept, kEditedDecisionInReview})) check_decisions(world, found);
  if (wanted({kDraftNamesDays, kFinalizedIsCurrent})) check_doors(world, found);
  // The rules listed here need the hours view, and nearly all need copies of the database, so a
  // call for one of the cheaper rules ends before that cost.
  if (!wanted({kRangeThenWhole, kSubRangeAfterWhole, kSettledIsTrue, kCurrentFromScratch, kFiguresPerEmployee,
               kFiguresPerMonth, kFiguresPerDay, kPricedFromPunches, kPayrollNamesDays})) {
    return found;
  }
  const json hours = world.program.ok(
      "get_hours_summary", json{{"fromDate", kWholeFrom}, {"toDate", kWholeTo}, {"userIds", world.scenario.users}});
  const Checked checked = checked_days(world, hours);
  if (wanted({kPricedFromPunches})) check_prices(world, checked, found);
  // Prices need no copy, so a call for this rule alone can stop here.
  if (only == kPricedFromPunches) return found;
  const Snapshot now = snapshot_of(world.program);

  std::mt19937_64 dice(salt);
  namespace fs = std::filesystem;
  // Whatever the scratch path held is deleted, so that an earlier call's database cannot mix with
  // this one's. The path must therefore be a directory used for nothing else.
  fs::remove_all(scratch);
  fs::create_directories(scratch + "/range");
  fs::create_directories(scratch + "/oracle");

  // The checked days against one run from scratch.
  world.program.copy_to(scratch + "/oracle");
  {
    Program oracle(scratch + "/oracle");
    const json oracle_run = build_oracle(oracle);
    const Snapshot scratch_rows = snapshot_of(oracle);
    // This comparison and the next divide the checked days between them, so a differing day is
    // reported under one rule: settled if the hours view says so, otherwise current since its last
    // run.
    compare(now, scratch_rows, [&](const DayKey& key) { return checked.settled_day(key); }, kSettledIsTrue,
            "settled, and a run from scratch writes otherwise", found);
    compare(now, scratch_rows, [&](const DayKey& key) { return !checked.settled_day(key) && checked(key); },
            kCurrentFromScratch, "run since its punches last changed, and a run from scratch writes otherwise", found);
    if (wanted({kFiguresPerEmployee, kFiguresPerMonth, kFiguresPerDay})) check_figures(world, hours, oracle, oracle_run, checked, found);
    if (wanted({kPayrollNamesDays})) {
      auto sessions = engine::read_sessions_for_days(oracle.db(), kWholeFrom, kWholeTo, std::nullopt);
      if (!sessions) {
        world.program.failures.push_back("sessions from scratch: " + sessions.error());
      } else {
        const DayFigures scratch_minutes = daily_figures(*sessions);
        std::vector<Range> ranges{{kWholeFrom, kWholeTo, ""}, {"2025-02-01", "2025-02-28", ""}, {"2025-03-01", "2025-03-31", ""}};
        // A generator of its own keeps `dice` untouched, so the ranges drawn further down for a
        // salt are the same whether or not this check runs.
        std::mt19937_64 range_dice(salt ^ 0x5bd1e995u);
        ranges.push_back(random_range(range_dice, world.scenario.users));
        // The preview asks for every employee of the scenario, so a range narrowed to one would be
        // described wrongly in the message.
        ranges.back().user.clear();
        for (const Range& range : ranges) check_payroll_names_days(world, scratch_minutes, range, found);
      }
    }

    // A run after the whole run changes nothing.
    const Range sub_range = random_range(dice, world.scenario.users);
    // This run changes the oracle, so the snapshot and the figures taken from it as the reference
    // must come before it.
    oracle.recalculate(sub_range.from, sub_range.to, sub_range.user);
    // Every day is accepted here: the oracle has just been calculated as a whole, so stale days of
    // the program play no part.
    compare(scratch_rows, snapshot_of(oracle), [](const DayKey&) { return true; }, kSubRangeAfterWhole,
            "a run from scratch, then one over " + sub_range.text(), found);
    // The oracle goes away at the end of this block, so its failures are handed to the program
    // that the caller can see.
    for (auto& failure : oracle.failures) world.program.failures.push_back(failure);
  }

  // A range, then the whole span: the range's days, and those checked
  // before it, are as the whole run leaves them.
  const Range range = random_range(dice, world.scenario.users);
  // Copied from the program itself, not from the oracle, so the range run meets the stale and
  // settled days as the scenario left them.
  world.program.copy_to(scratch + "/range");
  {
    Program copy(scratch + "/range");
    copy.recalculate(range.from, range.to, range.user);
    const Snapshot after_range = snapshot_of(copy);
    copy.recalculate(kWholeFrom, kWholeTo, "");
    const Snapshot after_whole = snapshot_of(copy);
    // A day outside the range that was unchecked beforehand may rightly change in the whole run,
    // so it is left out. A day checked beforehand must survive the range run even when it lies
    // outside the range.
    compare(after_range, after_whole, [&](const DayKey& key) { return in_range(key, range) || checked(key); },
            kRangeThenWhole, "a run over " + range.text() + ", then the whole span", found);
    for (auto& failure : copy.failures) world.program.failures.push_back(failure);
  }
  return found;
}

}  // namespace mt::invariant
