#include "engine/range_edges.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace mt::engine {
namespace {

std::optional<std::int64_t> seconds_of(const std::optional<std::string_view>& timestamp) {
  if (!timestamp) return std::nullopt;
  const auto moment = parse_timestamp_text(*timestamp);
  if (!moment) return std::nullopt;
  return moment->seconds_since_epoch();
}

// Calls `visit` with each punch of `punches` (in their order by moment) the
// session holds: its check-in, its check-out and every punch of its employee
// between the two.
template <class Visit>
void for_each_held(const StoredSession& s, const std::vector<PunchRow>& punches, Visit visit) {
  const auto in = seconds_of(s.check_in);
  const auto out = seconds_of(s.check_out);
  const auto at = [&](std::int64_t seconds) {
    return std::lower_bound(punches.begin(), punches.end(), seconds,
                            [](const PunchRow& p, std::int64_t t) { return p.seconds < t; });
  };
  const auto referenced = [&](const std::optional<std::int64_t>& moment, const std::optional<std::int64_t>& id) {
    if (!moment || !id) return;
    for (auto p = at(*moment); p != punches.end() && p->seconds == *moment; ++p) {
      if (p->id == *id) visit(*p);
    }
  };
  referenced(in, s.punch_in_id);
  referenced(out, s.punch_out_id);
  if (!in || !out) return;
  for (auto p = at(*in); p != punches.end() && p->seconds <= *out; ++p) {
    if (p->user_id == s.user_id) visit(*p);
  }
}

// True when the run set the punch `id` the session names at `timestamp`
// aside as a second press: it is not among the kept punches, while one of
// its employee's is within the near-duplicate span of its moment. Only a
// moment from `counted_from` on is judged as a read of the whole table
// would judge it.
bool set_aside_as_second_press(const std::vector<PunchRow>& kept, std::string_view user_id,
                               const std::optional<std::int64_t>& id,
                               const std::optional<std::string_view>& timestamp, std::int64_t counted_from) {
  const auto moment = seconds_of(timestamp);
  if (!id || !moment || *moment < counted_from || punch_unchanged(kept, id, timestamp)) return false;
  auto p = std::lower_bound(kept.begin(), kept.end(), *moment - kNearDuplicateSeconds + 1,
                            [](const PunchRow& punch, std::int64_t t) { return punch.seconds < t; });
  for (; p != kept.end() && p->seconds < *moment + kNearDuplicateSeconds; ++p) {
    if (p->user_id == user_id) return true;
  }
  return false;
}

bool holds(const StoredSession& s, const PunchRow& punch) {
  if (punch.user_id != s.user_id) return false;
  if (punch.id == s.punch_in_id || punch.id == s.punch_out_id) return true;
  const auto in = seconds_of(s.check_in);
  const auto out = seconds_of(s.check_out);
  return in && out && *in <= punch.seconds && punch.seconds <= *out;
}

// Orders rows, and (employee, date) keys among them, as the rows come.
struct ByEmployeeDay {
  using Key = std::pair<std::string_view, std::string_view>;
  static Key key(const StoredSession& s) { return {s.user_id, s.work_date}; }
  static const Key& key(const Key& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return key(a) < key(b);
  }
};

// The run's dates, as texts.
std::pair<std::string, std::string> run_dates(const RunPart& part) {
  if (!part.run) return {part.from, part.to};
  return {format_iso_date(part.run->first), format_iso_date(part.run->second)};
}

}  // namespace

Result<RowsBeside> load_rows_beside(db::Connection& connection, const RunPart& part, const PartReach& reach,
                                    const std::optional<std::string>& user) {
  RowsBeside rows;
  if (part.run_starts && reach.dates.matched_from < reach.dates.first) {
    auto before = load_stored_sessions(connection, reach.matched_from,
                                       format_iso_date(reach.dates.first.plus_days(-1)), user, StoredSessionKind::Any);
    if (!before) return fail(before.error());
    rows.before = std::move(*before);
  }
  if (part.run_ends && reach.dates.last < reach.dates.matched_to) {
    auto after = load_stored_sessions(connection, format_iso_date(reach.dates.last.plus_days(1)), reach.matched_to,
                                      user, StoredSessionKind::Any);
    if (!after) return fail(after.error());
    rows.after = std::move(*after);
  }
  auto finalized = finalized_periods_overlapping(connection, reach.matched_from, reach.matched_to);
  if (!finalized) return fail(finalized.error());
  rows.finalized = std::move(*finalized);
  return rows;
}

ClaimedPunches punches_kept_beside(const RowsBeside& rows, const std::vector<PunchRow>& punches) {
  ClaimedPunches kept;
  for (const auto* side : {&rows.before.rows, &rows.after.rows}) {
    for (const StoredSession& s : *side) {
      if (s.in_finalized_period) for_each_held(s, punches, [&](const PunchRow& p) { kept.insert(p.id); });
    }
  }
  return kept;
}

DaysBeside days_to_recalculate(const RunPart& part, const RowsBeside& rows, const PairedPunches& paired) {
  DaysBeside days;
  const auto [run_from, run_to] = run_dates(part);
  const auto beside_run = [&](std::string_view date) {
    return (part.run_starts && date < run_from) || (part.run_ends && run_to < date);
  };
  const auto marked = [&](std::string_view date, std::string_view user) {
    const auto day = days.find(std::string(date));
    return day != days.end() && day->second.count(std::string(user)) > 0;
  };
  // Where the run put each punch: into one of its own days, or to a date
  // beside them (none for a punch a decision holds or no session took).
  std::unordered_set<std::int64_t> into_run, to_other_dates;
  std::vector<std::pair<const PunchRow*, std::string_view>> to_beside;
  for (const auto& [punch, date] : paired.scheduled_beside) {
    to_other_dates.insert(punch->id);
    if (beside_run(date)) to_beside.emplace_back(punch, date);
    else if (run_from <= date && date <= run_to) into_run.insert(punch->id);
  }
  std::unordered_map<std::int64_t, const PunchRow*> by_id;
  for (const auto& [id, date] : paired.unscheduled) {
    if (run_from <= date && date <= run_to) {
      into_run.insert(id);
    } else if (beside_run(date)) {
      if (by_id.empty()) {
        for (const PunchRow& p : paired.punches) by_id.emplace(p.id, &p);
      }
      if (auto found = by_id.find(id); found != by_id.end()) to_beside.emplace_back(found->second, date);
    }
  }
  const auto paired_into_run = [&](const PunchRow& p) {
    if (paired.decided.count(p.id)) return false;
    return into_run.count(p.id) > 0 || (paired.claimed.count(p.id) > 0 && !to_other_dates.count(p.id));
  };

  // A day beside whose stored session holds a punch the run now pairs into
  // one of its own days, or checks in or out on a press the run sets aside
  // for another of the same moment: paired again, it takes the press kept.
  for (const auto* side : {&rows.before.rows, &rows.after.rows}) {
    for (const StoredSession& s : *side) {
      if (s.in_finalized_period || marked(s.work_date, s.user_id)) continue;
      bool moves = false;
      for_each_held(s, paired.punches, [&](const PunchRow& p) { moves = moves || paired_into_run(p); });
      moves = moves ||
              set_aside_as_second_press(paired.punches, s.user_id, s.punch_in_id, s.check_in, paired.counted_from) ||
              set_aside_as_second_press(paired.punches, s.user_id, s.punch_out_id, s.check_out, paired.counted_from);
      if (moves) days[std::string(s.work_date)].insert(std::string(s.user_id));
    }
  }
  // A day beside whose decision a press the run read no longer lets stand:
  // its own run sends it back to review, and pairs its punches again.
  for (const auto& [user, date] : paired.returned_beside) {
    if (beside_run(date)) days[date].insert(user);
  }
  // A day beside given a punch of the part's dates, or one a session of the
  // part held, that its stored sessions do not hold. Of the part's sessions
  // only those reaching past its dates can hold a punch dated beside them.
  std::vector<const StoredSession*> reaching_out;
  for (const StoredSession& s : paired.part_rows) {
    if ((s.check_in && s.check_in->substr(0, 10) < part.from) || (s.check_out && s.check_out->substr(0, 10) > part.to))
      reaching_out.push_back(&s);
  }
  for (const auto& [punch, date] : to_beside) {
    if (marked(date, punch->user_id)) continue;
    const std::string_view punch_date = punch->timestamp.substr(0, 10);
    const bool of_the_part = (part.from <= punch_date && punch_date <= part.to) ||
                             std::any_of(reaching_out.begin(), reaching_out.end(),
                                         [&](const StoredSession* s) { return holds(*s, *punch); });
    if (!of_the_part) continue;
    const auto& side = date < run_from ? rows.before.rows : rows.after.rows;
    const auto [first, last] =
        std::equal_range(side.begin(), side.end(), ByEmployeeDay::Key{punch->user_id, date}, ByEmployeeDay{});
    if (first == last) {
      const bool finalized = std::any_of(rows.finalized.begin(), rows.finalized.end(),
                                         [&](const FinalizedPeriod& period) { return period.covers(date); });
      if (paired.to_review.count(punch->id) && !finalized) days[std::string(date)].insert(std::string(punch->user_id));
      continue;
    }
    if (first->in_finalized_period) continue;
    if (std::none_of(first, last, [&](const StoredSession& s) { return holds(s, *punch); }))
      days[std::string(date)].insert(std::string(punch->user_id));
  }
  return days;
}

}  // namespace mt::engine
