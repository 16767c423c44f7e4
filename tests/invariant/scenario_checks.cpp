#include "invariant/scenario_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/day_minutes.hpp"
#include "payroll/payroll_inputs.hpp"

namespace mt::invariant {
namespace {

using DayKey = std::pair<std::string, std::string>;  // employee, date

std::string spaced(std::string timestamp) {
  if (timestamp.size() > 10 && timestamp[10] == 'T') timestamp[10] = ' ';
  return timestamp;
}

std::vector<std::string> fields_of(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = row.find('|', start)) != std::string::npos; start = end + 1) {
    fields.push_back(row.substr(start, end - start));
  }
  fields.push_back(row.substr(start));
  return fields;
}

// The rows a run writes, by employee and date, without their ids and times
// of writing: the sessions, and the day's evaluation.
struct Snapshot {
  std::map<DayKey, std::string> sessions;
  std::map<DayKey, std::string> evaluations;
};

Snapshot snapshot_of(Program& program) {
  Snapshot snapshot;
  for (const auto& row : program.rows(
           "SELECT user_id, work_date, COALESCE(shift_id, '-') || ' ' || COALESCE(check_in, '-') || ' ' || "
           "COALESCE(check_out, '-') || ' in#' || COALESCE(punch_in_id, '-') || ' out#' || COALESCE(punch_out_id, "
           "'-') || ' ' || COALESCE(duration_minutes, '-') || 'min ' || status || ' ' || review_status || ' ot' || "
           "COALESCE(overtime_minutes, 0) || ' late' || COALESCE(late_minutes, 0) || ' early' || "
           "COALESCE(early_departure_minutes, 0) FROM attendance_sessions ORDER BY 1, 2, 3")) {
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
    snapshot.evaluations[{f[0], f[1]}] = f[2];
  }
  return snapshot;
}

std::string at(const std::map<DayKey, std::string>& rows, const DayKey& key) {
  const auto found = rows.find(key);
  return found == rows.end() ? "(none)" : found->second;
}

// Every employee-day of `before` or `after` that `wanted` accepts and whose
// rows differ, told as "what it was / what it became".
void compare(const Snapshot& before, const Snapshot& after, const std::function<bool(const DayKey&)>& wanted,
             const std::string& invariant, const std::string& context, std::vector<Violation>& found) {
  for (auto part : {&Snapshot::sessions, &Snapshot::evaluations}) {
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

struct Range {
  std::string from, to, user;
  std::string text() const { return from + ".." + to + (user.empty() ? "" : " for employee " + user); }
};

// A month, a day, a stretch of days, or the whole span; now and then for one employee.
Range random_range(std::mt19937_64& dice, const std::vector<std::string>& users) {
  const auto between = [&](int low, int high) { return low + static_cast<int>(dice() % static_cast<unsigned>(high - low + 1)); };
  Range range;
  const std::string first = kSpanFrom;
  switch (between(0, 3)) {
    case 0:
      range = between(0, 1) ? Range{"2025-02-01", "2025-02-28", ""} : Range{"2025-03-01", "2025-03-31", ""};
      break;
    case 1: {
      const std::string day = plus_days(first, between(0, 13));
      range = {day, day, ""};
      break;
    }
    case 2: {
      const int a = between(0, 13), b = between(0, 13);
      range = {plus_days(first, std::min(a, b)), plus_days(first, std::max(a, b)), ""};
      break;
    }
    default: range = {kWholeFrom, kWholeTo, ""};
  }
  if (between(0, 3) == 0) range.user = users[static_cast<std::size_t>(between(0, static_cast<int>(users.size()) - 1))];
  return range;
}

bool in_range(const DayKey& key, const Range& range) {
  return (range.user.empty() || key.first == range.user) && key.second >= range.from && key.second <= range.to;
}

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
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> holder;
  for (const auto& s : *sessions) {
    if (s.awaiting_review && s.duration_minutes && *s.duration_minutes > 0 && s.clock_in && s.clock_out) {
      pending_of[s.user_id].push_back({s.id, s.work_date, spaced(*s.clock_in), spaced(*s.clock_out)});
    }
    if (!s.duration_minutes || *s.duration_minutes <= 0 || s.awaiting_review || s.review_status == "REJECTED") continue;
    for (const auto& punch : {s.punch_in_id, s.punch_out_id}) {
      if (!punch) continue;
      const auto [place, fresh] = holder.emplace(std::pair(s.user_id, *punch), s.id);
      if (!fresh) {
        found.push_back({kOnePunchOneSession, "punch #" + std::to_string(*punch) + " of employee " + s.user_id +
                                                  " is held by counted sessions #" + std::to_string(place->second) +
                                                  " and #" + std::to_string(s.id) + " (" + s.work_date + ")"});
      }
    }
    if (s.clock_in && s.clock_out) by_user[s.user_id].push_back({s.id, s.work_date, spaced(*s.clock_in), spaced(*s.clock_out)});
  }
  // A session awaiting review over a counted one would pay that time twice
  // once approved, as the review list invites.
  for (const auto& [user, pending] : pending_of) {
    for (const Counted& p : pending) {
      for (const Counted& c : by_user[user]) {
        if (p.in > c.out || c.in > p.out) continue;
        found.push_back({kOnePunchOneSession, "employee " + user + ": session #" + std::to_string(p.id) +
                                                  " awaiting review (" + p.date + " " + p.in + " -> " + p.out +
                                                  ") overlaps counted session #" + std::to_string(c.id) + " (" + c.date +
                                                  " " + c.in + " -> " + c.out + ")"});
      }
    }
  }
  for (auto& [user, counted] : by_user) {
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

std::int64_t minutes_of(const json& value) { return value.is_number_integer() ? value.get<std::int64_t>() : 0; }

void check_figures(World& world, const json& hours, std::vector<Violation>& found) {
  Program& program = world.program;
  json uids = json::array();
  for (const auto& user : world.scenario.users) uids.push_back(std::stoll(user));
  const json preview = program.ok(
      "payroll_preview", json{{"startDate", kWholeFrom}, {"endDate", kWholeTo}, {"adjustments", json::array()}, {"userIds", uids}});
  payroll::PayrollRunRequest request;
  request.start = kWholeFrom;
  request.end = kWholeTo;
  auto inputs = payroll::load_payroll_inputs(program.db(), request);
  if (!inputs) {
    program.failures.push_back("payroll inputs: " + inputs.error());
    return;
  }
  std::map<DayKey, std::int64_t> payroll_days;
  for (const auto& day : inputs->daily_minutes) {
    payroll_days[{day.user_id, day.work_date}] += day.regular_minutes + day.overtime_minutes;
  }
  for (const auto& user : world.scenario.users) {
    const json* view = nullptr;
    for (const auto& one : hours) {
      if (one["user_id"] == user) view = &one;
    }
    std::map<std::string, std::int64_t> view_days;
    std::set<std::string> settled;
    if (view) {
      for (const auto& day : (*view)["days"]) {
        const std::string date = day["date"];
        view_days[date] += minutes_of(day["minutes"]);
        if (day["settled"] == true) settled.insert(date);
      }
    }
    const auto current = [&](const std::string& date) {
      return !world.stale.count({user, date}) || settled.count(date);
    };
    bool all_current = true;
    for (const auto& [stale_user, date] : world.stale) all_current = all_current && (stale_user != user || settled.count(date));
    std::set<std::string> dates;
    for (const auto& [date, minutes] : view_days) dates.insert(date);
    for (const auto& [key, minutes] : payroll_days) {
      if (key.first == user) dates.insert(key.second);
    }
    for (const auto& date : dates) {
      if (!current(date)) continue;
      const std::int64_t shown = view_days.count(date) ? view_days[date] : 0;
      const std::int64_t paid = payroll_days.count({user, date}) ? payroll_days[{user, date}] : 0;
      if (shown != paid) {
        found.push_back({kFiguresPerDay, "employee " + user + " on " + date + ": hours view " + std::to_string(shown) +
                                             ", payroll's daily minutes " + std::to_string(paid)});
      }
    }
    if (!all_current) continue;
    std::int64_t paid = -1;
    if (preview.is_object()) {
      for (const auto& entry : preview["entries"]) {
        if (entry["user_id"] == std::stoll(user)) paid = minutes_of(entry["minutes_regular"]) + minutes_of(entry["minutes_overtime"]);
      }
    }
    const json totals = program.ok("punchtally", json{{"fromDate", kWholeFrom}, {"toDate", kWholeTo}, {"userId", user},
                                                      {"dryRun", true}, {"skipFinalizedPeriods", true}});
    const std::int64_t tallied =
        totals.is_object() ? minutes_of(totals["total_regular_minutes"]) + minutes_of(totals["total_overtime_minutes"]) : -1;
    const std::int64_t shown = view ? minutes_of((*view)["total_minutes"]) : 0;
    if (paid != shown || paid != tallied) {
      found.push_back({kFiguresPerEmployee, "employee " + user + ": payroll " + std::to_string(paid) + ", hours view " +
                                                std::to_string(shown) + ", recalculation totals " + std::to_string(tallied)});
    }
  }
}

void check_decisions(World& world, std::vector<Violation>& found) {
  for (const Decision& decision : world.decisions) {
    std::string ids;
    for (const auto& id : {decision.punch_in_id, decision.punch_out_id}) {
      if (id) ids += (ids.empty() ? "" : ", ") + std::to_string(*id);
    }
    if (ids.empty()) continue;
    // The decision's punches as they stand now.
    bool unchanged = true;
    for (const auto& [id, time] : {std::pair(decision.punch_in_id, decision.in_time), std::pair(decision.punch_out_id, decision.out_time)}) {
      if (!id) continue;
      const auto now = world.program.rows("SELECT timestamp FROM attendance WHERE id = " + std::to_string(*id) +
                                          " AND deleted_at IS NULL");
      unchanged = unchanged && !now.empty() && time && now[0] == *time;
    }
    const auto rows = world.program.rows(
        "SELECT id, review_status, COALESCE(punch_in_id, '-'), COALESCE(punch_out_id, '-'), COALESCE(duration_minutes, "
        "'-'), work_date FROM attendance_sessions WHERE user_id = '" + decision.user + "' AND (punch_in_id IN (" + ids +
        ") OR punch_out_id IN (" + ids + "))");
    const std::string told = decision.review_status + " session #" + std::to_string(decision.session_id) + " of employee " +
                             decision.user + " on " + decision.work_date + " (" +
                             (decision.minutes ? std::to_string(*decision.minutes) : std::string("-")) + " min, punches " + ids + ")";
    const auto same_punch = [](const std::string& text, const std::optional<std::int64_t>& id) {
      return id ? text == std::to_string(*id) : text == "-";
    };
    if (rows.empty() && unchanged) found.push_back({kDecisionKept, told + " is gone while its punches stand"});
    for (const auto& row : rows) {
      const auto f = fields_of(row);
      if (f[1] == "PENDING") continue;
      const bool intact = f[0] == std::to_string(decision.session_id) && f[1] == decision.review_status &&
                          same_punch(f[2], decision.punch_in_id) && same_punch(f[3], decision.punch_out_id) &&
                          f[4] == (decision.minutes ? std::to_string(*decision.minutes) : std::string("-"));
      const bool paying = f[4] != "-" && f[4] != "0";
      if (intact) {
        if (!unchanged && decision.review_status != "REJECTED") {
          found.push_back({kDecisionKept, told + " keeps its decision although one of its punches changed"});
        }
        continue;
      }
      if (!paying) continue;
      if (decision.review_status == "REJECTED" && !unchanged) continue;
      found.push_back({kDecisionKept, told + " became session #" + f[0] + " on " + f[5] + ", " + f[1] + ", " + f[4] +
                                          " min, punches " + f[2] + " and " + f[3]});
    }
  }
}

}  // namespace

std::vector<Violation> check_invariants(World& world, const std::string& scratch, std::uint64_t salt,
                                        const std::string& only) {
  std::vector<Violation> found;
  const auto wanted = [&](std::initializer_list<const char*> rules) {
    return only.empty() || std::any_of(rules.begin(), rules.end(), [&](const char* rule) { return only == rule; });
  };
  if (wanted({kOnePunchOneSession})) check_one_punch_one_session(world, found);
  const json hours = world.program.ok(
      "get_hours_summary", json{{"fromDate", kWholeFrom}, {"toDate", kWholeTo}, {"userIds", world.scenario.users}});
  if (hours.is_array() && wanted({kFiguresPerDay, kFiguresPerEmployee})) check_figures(world, hours, found);
  if (wanted({kDecisionKept})) check_decisions(world, found);
  if (!wanted({kRangeThenWhole, kSubRangeAfterWhole, kSettledIsTrue})) return found;

  std::mt19937_64 dice(salt);
  namespace fs = std::filesystem;
  fs::remove_all(scratch);
  fs::create_directories(scratch + "/range");
  fs::create_directories(scratch + "/whole");

  // A range, then the whole span.
  const Range range = random_range(dice, world.scenario.users);
  world.program.copy_to(scratch + "/range");
  {
    Program copy(scratch + "/range");
    copy.recalculate(range.from, range.to, range.user);
    const Snapshot after_range = snapshot_of(copy);
    copy.recalculate(kWholeFrom, kWholeTo, "");
    const Snapshot after_whole = snapshot_of(copy);
    compare(after_range, after_whole, [&](const DayKey& key) { return in_range(key, range); }, kRangeThenWhole,
            "a run over " + range.text() + ", then the whole span", found);
    for (auto& failure : copy.failures) world.program.failures.push_back(failure);
  }

  // The whole span, then a sub-range; and the settled days against the whole run.
  const Range sub_range = random_range(dice, world.scenario.users);
  world.program.copy_to(scratch + "/whole");
  {
    Program copy(scratch + "/whole");
    copy.recalculate(kWholeFrom, kWholeTo, "");
    const Snapshot whole = snapshot_of(copy);
    copy.recalculate(sub_range.from, sub_range.to, sub_range.user);
    compare(whole, snapshot_of(copy), [](const DayKey&) { return true; }, kSubRangeAfterWhole,
            "the whole span, then a run over " + sub_range.text(), found);
    for (auto& failure : copy.failures) world.program.failures.push_back(failure);

    if (hours.is_array()) {
      const Snapshot now = snapshot_of(world.program);
      std::set<DayKey> settled;
      for (const auto& user : hours) {
        for (const auto& day : user["days"]) {
          if (day["settled"] == true) settled.insert({user["user_id"].get<std::string>(), day["date"].get<std::string>()});
        }
      }
      Snapshot now_sessions{now.sessions, {}}, whole_sessions{whole.sessions, {}};
      compare(now_sessions, whole_sessions, [&](const DayKey& key) { return settled.count(key) > 0; }, kSettledIsTrue,
              "settled, and a whole run changes it", found);
    }
  }
  return found;
}

}  // namespace mt::invariant
