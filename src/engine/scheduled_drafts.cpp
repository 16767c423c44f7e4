#include "engine/scheduled_drafts.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <unordered_map>

#include "engine/attendance_engine.hpp"
#include "engine/work_schedule.hpp"
#include "session-core/session_core.hpp"

namespace mt::engine {
namespace {

constexpr const char* kManualSerial = "MANUAL";
constexpr const char* kInvalidShiftTime = "invalid shift time";

struct Window {
  std::int64_t start, end, midpoint;  // seconds on the zone-less scale
  std::int64_t planned;  // the shift's length from its start to its end, margins aside
};

Window window_of(const ShiftInstance& instance) {
  const std::int64_t margin = std::max<std::int64_t>(instance.margin, 0) * 60;
  const std::int64_t midnight = instance.date.days_since_epoch() * 86400;
  const bool next_day = instance.is_overnight || instance.end <= instance.start;
  const std::int64_t planned_start = midnight + instance.start;
  const std::int64_t planned_end = midnight + (next_day ? 86400 : 0) + instance.end;
  const std::int64_t start = planned_start - margin;
  const std::int64_t end = planned_end + margin;
  // Whole-minute bounds: the half length is a whole number of seconds.
  return Window{start, end, start + (end - start) / 2, planned_end - planned_start};
}

std::int64_t seconds_of(const DateTime& t) { return t.seconds_since_epoch(); }

std::optional<std::int64_t> rounding_step(const std::string& rule) {
  if (rule == "5m") return 5;
  if (rule == "10m") return 10;
  if (rule == "15m") return 15;
  if (rule == "30m") return 30;
  if (rule == "60m") return 60;
  return std::nullopt;
}

// Lenient on purpose: rounding reads the "HH:MM" of a stored punch and counts
// a piece that is not a number as 0 rather than refusing the punch.
std::int64_t read_piece(std::string_view piece) {
  std::int64_t value = 0;
  if (piece.empty()) return 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000);
  }
  return value;
}

void append_two_digits(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// The timestamp with its "HH:MM" rounded to the step, seconds kept; a result
// of midnight or later moves to the next date.
std::string rounded_timestamp(std::string_view text, std::int64_t step) {
  if (text.size() < 16) return std::string(text);
  const std::string_view hhmm = text.substr(11, 5);
  const auto colon = hhmm.find(':');
  const std::int64_t hours = read_piece(hhmm.substr(0, colon));
  const std::int64_t minutes = colon == std::string_view::npos ? 0 : read_piece(hhmm.substr(colon + 1));
  const std::int64_t minute_of_day = hours * 60 + minutes;
  const std::int64_t rounded = std::llround(static_cast<double>(minute_of_day) / static_cast<double>(step)) * step;
  std::string out;
  if (rounded >= 1440) {
    auto date = parse_iso_date(text.substr(0, 10));
    if (!date) return std::string(text);
    out = format_iso_date(date->plus_days(rounded / 1440)) + " ";
  } else {
    out = text.substr(0, 11);
  }
  append_two_digits(out, rounded % 1440 / 60);
  out.push_back(':');
  append_two_digits(out, rounded % 60);
  out += text.substr(16);
  return out;
}

struct Matched {
  const PunchRow* punch;
  std::int64_t seconds;
};

// One employee's expected shift instances and the punches each took. Made
// once per run and cleared between employees, so its buffers are reused.
struct EmployeePlan {
  std::vector<ShiftInstance> instances;
  std::vector<Window> windows;
  std::vector<std::string_view> dates;  // per instance, its date as the expected shifts hold it
  std::vector<std::int64_t> expected_minutes;  // per instance, the day's expected work
  // The punches instance i took, in timestamp order, are matched[first_match[i]]
  // up to matched[first_match[i + 1]].
  std::vector<Matched> matched;
  std::vector<std::size_t> first_match;
  // Per instance, whether its window was nearest to a punch a decided
  // session of its date holds.
  std::vector<bool> met_held;
  // Working space of match_punches.
  std::vector<std::size_t> by_start;
  std::vector<std::int64_t> latest_end;
  std::vector<std::size_t> owner;

  void clear() {
    instances.clear();
    windows.clear();
    dates.clear();
    expected_minutes.clear();
  }
  std::span<const Matched> matched_by(std::size_t instance) const {
    return std::span<const Matched>(matched).subspan(first_match[instance],
                                                     first_match[instance + 1] - first_match[instance]);
  }
};

constexpr std::size_t kNoInstance = static_cast<std::size_t>(-1);

// Each punch goes to the instance whose window holds it with the nearest
// midpoint; on a tie the earliest instance keeps it. A punch a decided
// session holds goes to none, and the instance it would have gone to is
// marked. The punches are those drop_near_duplicate_punches kept, in
// timestamp order.
void match_punches(const std::vector<const PunchRow*>& punches, const DecidedPunches& decided, EmployeePlan& plan) {
  // The windows by start, each with the latest end among it and those before
  // it: the windows that can hold a time are found from the last one starting
  // by then, going back while an end reaches the time.
  std::vector<std::size_t>& by_start = plan.by_start;
  by_start.resize(plan.windows.size());
  for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::sort(by_start.begin(), by_start.end(),
            [&](std::size_t a, std::size_t b) { return plan.windows[a].start < plan.windows[b].start; });
  std::vector<std::int64_t>& latest_end = plan.latest_end;
  latest_end.resize(by_start.size());
  for (std::size_t k = 0; k < by_start.size(); ++k)
    latest_end[k] = std::max(plan.windows[by_start[k]].end, k > 0 ? latest_end[k - 1] : plan.windows[by_start[k]].end);

  plan.owner.assign(punches.size(), kNoInstance);
  plan.first_match.assign(plan.instances.size() + 1, 0);
  plan.met_held.assign(plan.instances.size(), false);
  for (std::size_t p = 0; p < punches.size(); ++p) {
    const std::int64_t t = punches[p]->seconds;
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(by_start.begin(), by_start.end(), t,
                         [&](std::int64_t time, std::size_t i) { return time < plan.windows[i].start; }) -
        by_start.begin());
    std::optional<std::size_t> best;
    std::int64_t best_distance = 0;
    while (k > 0 && latest_end[k - 1] >= t) {
      --k;
      const std::size_t i = by_start[k];
      const Window& w = plan.windows[i];
      if (t > w.end) continue;
      const std::int64_t distance = t > w.midpoint ? t - w.midpoint : w.midpoint - t;
      if (!best || distance < best_distance || (distance == best_distance && i < *best)) {
        best = i;
        best_distance = distance;
      }
    }
    if (!best) continue;
    if (const auto holder = decided.held_on.find(punches[p]->id); holder != decided.held_on.end()) {
      // Only a decision on the instance's own date stands for it: a planned
      // day of another date is evaluated without that decision's punches.
      if (holder->second == plan.dates[*best]) plan.met_held[*best] = true;
      continue;
    }
    plan.owner[p] = *best;
    ++plan.first_match[*best + 1];
  }
  for (std::size_t i = 1; i < plan.first_match.size(); ++i) plan.first_match[i] += plan.first_match[i - 1];
  plan.matched.resize(plan.first_match.back());
  // Filled in punch order, so each instance's punches stay in timestamp order.
  std::vector<std::size_t>& next = plan.by_start;
  next.assign(plan.first_match.begin(), plan.first_match.end() - 1);
  for (std::size_t p = 0; p < punches.size(); ++p) {
    if (plan.owner[p] == kNoInstance) continue;
    plan.matched[next[plan.owner[p]]++] = Matched{punches[p], punches[p]->seconds};
  }
}

// Whether punches (in timestamp order) lie before and after one of the
// spans.
bool straddles(const std::vector<HeldSpan>& spans, std::span<const Matched> matched) {
  if (matched.size() < 2) return false;
  const std::int64_t first = matched.front().seconds, last = matched.back().seconds;
  return std::any_of(spans.begin(), spans.end(),
                     [&](const HeldSpan& span) { return first < span.from && span.to < last; });
}

// `date` is the instance's date as text.
SessionDraft build_draft(std::string_view employee, const ShiftInstance& instance, std::string_view date,
                         const Window& window,
                         std::span<const Matched> matched) {
  // Every matched punch lies in the instance's window by construction.
  const Matched* in = nullptr;
  const Matched* out = nullptr;
  const auto step = rounding_step(instance.rounding_rule);
  if (!step) {
    // The matched punches are in timestamp order already.
    if (matched.size() == 1) {
      const Matched& only = matched.front();
      const bool is_check_in = only.punch->device_serial == kManualSerial ? only.punch->punch != 1
                                                                          : only.seconds <= window.midpoint;
      (is_check_in ? in : out) = &only;
    } else if (matched.size() >= 2) {
      in = &matched.front();
      out = &matched.back();
    }
  } else {
    struct Copy {
      const Matched* source;
      std::string text;
    };
    std::vector<Copy> copies;
    copies.reserve(matched.size());
    for (const auto& m : matched) copies.push_back(Copy{&m, rounded_timestamp(m.punch->timestamp, *step)});
    // By moment, whatever the spelling (a USB file's "T" beside the blank
    // every other writer stores); copies rounded into one minute then go by
    // their seconds.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Copy& a, const Copy& b) { return session_core::timestamp_text_before(a.text, b.text); });
    if (copies.size() == 1) {
      const Copy& only = copies.front();
      bool is_check_in;
      if (only.source->punch->device_serial == kManualSerial) {
        is_check_in = only.source->punch->punch != 1;
      } else {
        const auto rounded = parse_timestamp_text(only.text);
        const std::int64_t t = rounded ? seconds_of(*rounded) : only.source->seconds;
        is_check_in = t <= window.midpoint;
      }
      (is_check_in ? in : out) = only.source;
    } else if (copies.size() >= 2) {
      in = copies.front().source;
      out = copies.back().source;
    }
  }

  SessionDraft draft;
  draft.user_id = employee;
  draft.shift_id = instance.shift_id;
  draft.work_date = date;
  if (in) {
    draft.check_in = in->punch->timestamp;
    draft.punch_in_id = in->punch->id;
  }
  if (out) {
    draft.check_out = out->punch->timestamp;
    draft.punch_out_id = out->punch->id;
  }
  if (in && out) {
    const std::int64_t s = out->seconds - in->seconds;
    draft.status = SessionStatus::OnTime;
    // A break below zero (a minus sign typed with it) counts as none, as it
    // does for the day's expected minutes: a break never adds time.
    const std::int64_t break_minutes = std::max<std::int64_t>(instance.break_deduction, 0);
    if (s >= 0) draft.duration_minutes = std::max<std::int64_t>(s / 60 - break_minutes, 0);
    // Longer than its own plan allows, the session keeps both punches and its
    // minutes, and waits for the administrator before it is paid.
    draft.needs_admin_review = longer_than_a_shift(s, window.planned);
  } else if (in) {
    draft.status = SessionStatus::MissingOut;
  } else if (out) {
    draft.status = SessionStatus::MissingIn;
  } else {
    draft.status = SessionStatus::Absent;
  }
  const auto date_of = [](std::string_view stamp) { return stamp.substr(0, 10); };
  draft.is_overnight = instance.is_overnight ||
                       (draft.check_in && draft.check_out && date_of(*draft.check_in) != date_of(*draft.check_out));
  return draft;
}

}  // namespace

std::pair<DateTime, DateTime> shift_window_bounds(const ShiftInstance& instance) {
  const Window w = window_of(instance);
  return {DateTime::from_seconds_since_epoch(w.start), DateTime::from_seconds_since_epoch(w.end)};
}

bool window_contains_punch(const DateTime& punch, const ShiftInstance& instance) {
  const Window w = window_of(instance);
  const std::int64_t t = seconds_of(punch);
  return w.start <= t && t <= w.end;
}

DateTime window_midpoint(const ShiftInstance& instance) {
  return DateTime::from_seconds_since_epoch(window_of(instance).midpoint);
}

std::int64_t distance_to_window_midpoint(const DateTime& punch, const ShiftInstance& instance) {
  const std::int64_t d = seconds_of(punch) - window_of(instance).midpoint;
  return d < 0 ? -d : d;
}

Result<ScheduledDrafts> draft_scheduled_sessions(const std::vector<PunchRow>& punches, const ExpectedShiftMap& expected,
                                                 const ExcusedDays& excused, const DraftDates& dates,
                                                 const std::optional<std::string>& user, std::int64_t now,
                                                 const DecidedPunches& decided, DayEvaluationReads& reads) {
  std::unordered_map<std::string_view, std::vector<const PunchRow*>> punches_of;
  for (const auto& punch : punches) {
    if (user && punch.user_id != *user) continue;
    punches_of[punch.user_id].push_back(&punch);
  }
  std::set<std::string> employees;
  for (const auto& [employee, list] : punches_of) employees.insert(std::string(employee));
  const std::string* last_added = nullptr;  // the map holds an employee's days together
  for (const auto& [day, shift] : expected) {
    if ((user && day.first != *user) || (last_added && *last_added == day.first)) continue;
    employees.insert(day.first);
    last_added = &day.first;
  }

  ScheduledDrafts out;
  out.drafts.reserve(expected.size());
  out.expected_minutes.reserve(expected.size());
  out.claimed.reserve(punches.size());
  // The unscheduled pass leaves the decided sessions' punches as well.
  out.claimed.insert(decided.held.begin(), decided.held.end());
  static const std::vector<const PunchRow*> kNoPunches;
  const auto hold_span = [&out](const std::string& employee, std::span<const Matched> claimed) {
    if (!claimed.empty()) out.spans[employee].push_back(HeldSpan{claimed.front().seconds, claimed.back().seconds});
  };
  EmployeePlan plan;
  for (const auto& employee : employees) {
    plan.clear();
    // The employee's days come in date order; only dates of the span hold a
    // shift instance.
    for (auto it = expected.lower_bound({employee, std::string()});
         it != expected.end() && it->first.first == employee; ++it) {
      const auto date = parse_iso_date(it->first.second);
      if (!date || *date < dates.matched_from || dates.matched_to < *date) continue;
      const ShiftRule& rule = it->second.rule;
      const auto start = parse_shift_time(rule.start_time);
      const auto end = parse_shift_time(rule.end_time);
      if (!start || !end) return fail(kInvalidShiftTime);
      ShiftInstance instance{it->second.shift_id, rule.rounding_rule, *start, *end, rule.tolerance_minutes,
                             rule.break_deduction_mins, *date, rule.is_overnight};
      plan.windows.push_back(window_of(instance));
      plan.instances.push_back(std::move(instance));
      plan.dates.push_back(it->first.second);  // read as a date, so written as one
      plan.expected_minutes.push_back(expected_work_minutes(reads, employee, it->second));
    }
    auto own = punches_of.find(employee);
    match_punches(own != punches_of.end() ? own->second : kNoPunches, decided, plan);

    const auto own_spans = decided.spans.find(employee);
    for (std::size_t i = 0; i < plan.instances.size(); ++i) {
      // A shift whose punches lie on both sides of a decided session would
      // pair them across it: they are left to the unscheduled pass, which
      // pairs each side apart.
      if (own_spans != decided.spans.end() && straddles(own_spans->second, plan.matched_by(i))) continue;
      // A decided session stands for the shift whose punches it holds, and
      // for the shift it was decided on: no session is built beside it or
      // over it, and punches left to such a shift are paired as unplanned,
      // whichever of the shift's dates and the days around it the run covers.
      const ShiftInstance& instance = plan.instances[i];
      if ((plan.met_held[i] && plan.matched_by(i).empty()) ||
          (instance.shift_id && !decided.shift_days.empty() &&
           decided.shift_days.count({employee, std::string(plan.dates[i]), *instance.shift_id})))
        continue;
      const bool drafted = dates.first <= instance.date && instance.date <= dates.last;
      // One beside the dates claims the punches it holds, as its draft would:
      // only a draft without punches is ever left out.
      if (!drafted) {
        for (const Matched& m : plan.matched_by(i)) {
          out.claimed.insert(m.punch->id);
          out.beside.emplace_back(m.punch, plan.dates[i]);
        }
        hold_span(employee, plan.matched_by(i));
        continue;
      }
      SessionDraft draft =
          build_draft(employee, plan.instances[i], plan.dates[i], plan.windows[i], plan.matched_by(i));
      // A shift without punches is an absence only once it is over, and never
      // on excused leave.
      if (draft.status == SessionStatus::Absent &&
          (plan.windows[i].end > now || excused.count({employee, draft.work_date})))
        continue;
      for (const Matched& m : plan.matched_by(i)) {
        out.claimed.insert(m.punch->id);
        // Built of what a decision no longer covers: it waits for the owner.
        if (!decided.to_review.empty() && decided.to_review.count(m.punch->id)) {
          draft.needs_admin_review = true;
          draft.returned_to_review = true;
        }
      }
      hold_span(employee, plan.matched_by(i));
      out.drafts.push_back(std::move(draft));
      out.expected_minutes.push_back(plan.expected_minutes[i]);
    }
  }
  sort_by_start(out.spans);
  return out;
}

}  // namespace mt::engine
