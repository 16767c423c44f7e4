#include "engine/commands/hours_settled.hpp"

#include <algorithm>

#include "core/dates.hpp"
#include "core/finalized_period_guard.hpp"
#include "engine/calculation_runs.hpp"
#include "engine/clock_texts.hpp"
#include "engine/fallback_engine.hpp"
#include "engine/typed_row.hpp"

namespace mt::engine {
namespace {

// Whether a correction recorded after the decision names one of the punches,
// as the engine asks it (engine/reconciliation_inputs.hpp). A list of ids
// that does not read names none.
constexpr const char* kSelectCorrectedSince =
    "SELECT EXISTS (SELECT 1 FROM attendance_edit_log l, "
    "json_each(CASE WHEN json_valid(l.attendance_ids) THEN l.attendance_ids ELSE '[]' END) j "
    "WHERE l.user_id = ?1 AND l.edited_at > ?2 AND j.value IN (?3, ?4))";

// Seconds after the next date's midnight up to which a shift from `start` to
// `end` takes punches, when it ends on the next date.
std::optional<std::int64_t> night_until(std::string_view start, std::string_view end, std::int64_t tolerance) {
  const auto from = parse_time_of_day(start);
  const auto to = parse_time_of_day(end);
  if (!from || !to || *to > *from) return std::nullopt;
  return *to + std::max<std::int64_t>(tolerance, 0) * 60;
}

std::string date_before(std::string_view date) { return date_moved(date, -1).value_or(""); }

}  // namespace

void SettledDays::note_shift(Day& day, std::optional<std::int64_t> shift_id) const {
  if (!shift_id) return;
  const auto shift = catalogue_.find(*shift_id);
  if (shift != catalogue_.end()) day.shift_changed_at = std::max(day.shift_changed_at, shift->second.timing_changed_at);
}

std::string SettledDays::shift_changed_beside(DayKey key, int days) {
  const auto date = date_moved(keys_.date_of(key), days);
  if (!date) return {};
  const DayKey beside = keys_.key(keys_.user_of(key), *date);
  if (const auto read = days_.find(beside); read != days_.end()) return read->second.shift_changed_at;
  Day planned;
  for (const auto* plans : {&scheduled_, &scheduled_beside_}) {
    if (const auto plan = plans->find(beside); plan != plans->end()) note_shift(planned, plan->second.shift_id);
  }
  return planned.shift_changed_at;
}

void SettledDays::unsettle(const RowPlace& at, DayKey day, NotCurrentReason reason) {
  at.row().settled = false;
  reasons_.emplace_back(day, reason);
}

void SettledDays::add(const SessionAsStored& s) {
  HoursDayRow& row = s.at.row();
  if (s.owners_times) {
    row.clock_in = s.check_in;
    row.clock_out = s.check_out;
  }
  if (s.punch_in_id) clocks_.push_back({*s.punch_in_id, s.at, s.day, false, s.check_in, s.owners_times});
  if (s.punch_out_id) clocks_.push_back({*s.punch_out_id, s.at, s.day, true, s.check_out, s.owners_times});
  if (s.owners_times && (s.punch_in_id || s.punch_out_id)) {
    const std::int64_t first = s.punch_in_id ? *s.punch_in_id : *s.punch_out_id;
    decisions_.push_back({s.at, s.day, keys_.user_of(s.day), s.reviewed_at,
                          {first, s.punch_out_id ? *s.punch_out_id : first}});
  }
  auto [found, added] = days_.try_emplace(s.day);
  Day& day = found->second;
  if (added) {
    day.calculated_at = s.calculated_at;
    day.at = s.at;
    // The night is the planned one, else the session's own shift's.
    if (const auto planned = scheduled_.find(s.day); planned != scheduled_.end()) {
      const ScheduledDayInfo& plan = planned->second;
      std::int64_t tolerance = 60;
      if (plan.shift_id) {
        if (const auto shift = catalogue_.find(*plan.shift_id); shift != catalogue_.end()) {
          tolerance = shift->second.tolerance_minutes;
        }
      }
      day.night_until = night_until(plan.start_time, plan.end_time, tolerance);
      note_shift(day, plan.shift_id);
    }
  } else if (day.calculated_at < s.calculated_at) {
    day.calculated_at = s.calculated_at;
  }
  if (!day.night_until && s.shift_id) {
    if (const auto shift = catalogue_.find(*s.shift_id); shift != catalogue_.end()) {
      day.night_until = night_until(shift->second.start_time, shift->second.end_time, shift->second.tolerance_minutes);
    }
  }
  note_shift(day, s.shift_id);
}

Status SettledDays::finish(db::Connection& connection, std::string_view from, std::string_view to,
                           const std::optional<std::string>& selection) {
  from_ = from;
  to_ = to;
  if (auto read = read_clock_times(connection); !read) return read;
  // The runs tell also of days without sessions, which may hold punches no
  // run has seen.
  if (auto read = read_runs(connection, from, to); !read) return read;
  if (!days_.empty()) {
    if (auto timing = unsettle_changed_timing(connection, from, to); !timing) return timing;
  }
  if (auto late = unsettle_late_punches(connection, from, to, selection); !late) return late;
  return unsettle_corrected_decisions(connection);
}

// Gives each clock the time of its punch, deleted punches included; a clock
// whose punch is gone stays empty. A session whose punch is deleted, gone,
// filed under another employee or not at the time the session took is no
// longer settled. The punches are read in id order: as one range when most of
// the range is wanted (a summary over the punches' whole span, the common
// case), else one by one.
Status SettledDays::read_clock_times(db::Connection& connection) {
  std::vector<Clock>& clocks = clocks_;
  if (clocks.empty()) return {};
  std::sort(clocks.begin(), clocks.end(), [](const Clock& a, const Clock& b) { return a.punch_id < b.punch_id; });
  std::size_t distinct = 1;
  for (std::size_t i = 1; i < clocks.size(); ++i) distinct += clocks[i].punch_id != clocks[i - 1].punch_id;
  const std::int64_t first = clocks.front().punch_id;
  const std::int64_t last = clocks.back().punch_id;
  const bool as_range = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) < 4 * distinct;
  auto statement = connection.prepare(
      as_range ? "SELECT id, timestamp, deleted_at IS NULL, user_id FROM attendance WHERE id >= ?1 AND id <= ?2"
               : "SELECT id, timestamp, deleted_at IS NULL, user_id FROM attendance WHERE id = ?1");
  if (!statement) return fail(statement.error());
  auto next = clocks.begin();
  // Hands the punch the statement stands on to every clock that asks for it.
  const auto give = [&] {
    TypedRow values(*statement);
    const std::int64_t id = values.integer(0);
    while (next != clocks.end() && next->punch_id < id) ++next;
    if (next == clocks.end() || next->punch_id != id) return;
    const std::string_view time = values.text_view(1);
    const bool live = values.integer(2) != 0;
    for (; next != clocks.end() && next->punch_id == id; ++next) {
      HoursDayRow& row = next->at.row();
      if (!next->owners) (next->out ? row.clock_out : row.clock_in).emplace(time);
      // A punch the sync filed under another employee no longer stands for this one.
      const bool own = values.text_view(3) == keys_.user_of(next->day);
      if (!live || !own || (!next->owners && next->taken != time)) {
        unsettle(next->at, next->day, NotCurrentReason::punch_moved);
      }
      next->found = true;
    }
  };
  const auto run = [&]() -> Status {
    for (;;) {
      auto step = statement->step();
      if (!step) return fail(step.error());
      if (!*step) return {};
      give();
    }
  };
  if (as_range) {
    if (auto bound = statement->bind_all(first, last); !bound) return bound;
    if (auto done = run(); !done) return done;
  } else {
    for (auto at = clocks.begin(); at != clocks.end();) {
      const std::int64_t id = at->punch_id;
      if (auto reset = statement->reset(); !reset) return reset;
      if (auto bound = statement->bind_all(id); !bound) return bound;
      if (auto done = run(); !done) return done;
      while (at != clocks.end() && at->punch_id == id) ++at;
    }
  }
  for (const Clock& clock : clocks) {
    if (!clock.found) unsettle(clock.at, clock.day, NotCurrentReason::punch_moved);
  }
  return {};
}

Status SettledDays::read_runs(db::Connection& connection, std::string_view from, std::string_view to) {
  auto runs = calculation_runs_over(connection, from, to);
  if (!runs) return fail(runs.error());
  runs_ = std::move(*runs);
  if (runs_.empty()) return {};
  for (auto& [key, day] : days_) {
    if (const CalculationRun* run = latest_run_covering(runs_, keys_.user_of(key), keys_.date_of(key))) {
      day.punches_through = run->punches_through;
      day.run_started_at = run->started_at;
    }
  }
  return {};
}

Status SettledDays::unsettle_changed_timing(db::Connection& connection, std::string_view from, std::string_view to) {
  std::string latest_change;
  for (const auto& [id, shift] : catalogue_) latest_change = std::max(latest_change, shift.timing_changed_at);
  if (latest_change.empty()) return {};
  std::optional<std::vector<FinalizedPeriod>> finalized;
  for (auto& [key, day] : days_) {
    const std::string& calculated = std::max(day.calculated_at, day.run_started_at);
    if (latest_change < calculated) continue;
    // A shift of the day beside that now starts or ends elsewhere can take
    // this day's punches, or leave it one.
    const std::string changed =
        std::max({day.shift_changed_at, shift_changed_beside(key, -1), shift_changed_beside(key, 1)});
    if (changed.empty() || changed < calculated) continue;
    if (!finalized) {
      auto periods = finalized_periods_overlapping(connection, from, to);
      if (!periods) return fail(periods.error());
      finalized = std::move(*periods);
    }
    const std::string& date = keys_.date_of(key);
    if (std::any_of(finalized->begin(), finalized->end(), [&](const FinalizedPeriod& p) { return p.covers(date); })) {
      continue;
    }
    unsettle(day.at, key, NotCurrentReason::shift_changed);
  }
  return {};
}

Status SettledDays::unsettle_late_punches(db::Connection& connection, std::string_view from, std::string_view to,
                                          const std::optional<std::string>& selection) {
  if (const UnscheduledSettings shop = load_unscheduled_settings(connection); shop.enabled) {
    shop_day_ = unscheduled_session_options(shop);
  }
  LatePunchQuestions questions;
  questions.named = [&](std::int64_t id) {
    // The clocks are in punch id order once their times are read.
    const auto at = std::lower_bound(clocks_.begin(), clocks_.end(), id,
                                     [](const Clock& clock, std::int64_t wanted) { return clock.punch_id < wanted; });
    return at != clocks_.end() && at->punch_id == id;
  };
  questions.days_of = [&](std::string_view user_id, std::string_view timestamp, std::vector<PunchDay>& found) {
    if (timestamp.size() < 10) return;
    const std::string_view date = timestamp.substr(0, 10);
    const DayKey own = keys_.key(user_id, date);
    if (const auto day = days_.find(own); day != days_.end()) found.push_back({own, &day->second});
    const DayKey before = keys_.key(user_id, date_before(date));
    const auto night = days_.find(before);
    if (night != days_.end() && night->second.night_until) {
      const auto time = timestamp.size() > 11 ? parse_time_of_day(timestamp.substr(11)) : std::nullopt;
      if (time && *time <= *night->second.night_until) found.push_back({before, &night->second});
    }
    // The shop day it falls in, when that is a calculated day of another
    // date: the pass over punches no shift claims puts it there even when
    // that day's own shift does not take it.
    if (!shop_day_) return;
    const std::optional<std::string> shop_date = session_core::place_punch_in_business_day(timestamp, *shop_day_);
    if (!shop_date || *shop_date == date) return;
    const DayKey shop = keys_.key(user_id, *shop_date);
    const auto day = days_.find(shop);
    if (day == days_.end()) return;
    if (std::none_of(found.begin(), found.end(), [&](const PunchDay& taken) { return taken.key == shop; })) {
      found.push_back({shop, &day->second});
    }
  };
  questions.unseen_day = [&](std::string_view user_id, std::string_view timestamp, std::int64_t id) {
    return unseen_days_of(connection, user_id, timestamp, id);
  };
  return find_late_punches(
      connection, from, to, selection, questions,
      [&](std::uint64_t key) { unsettle(days_.at(key).at, key, NotCurrentReason::new_punches); },
      [&](std::uint64_t key, std::int64_t id) {
        // The shop day before, read with sessions of its own: its row is not settled.
        if (const auto day = days_.find(key); day != days_.end()) {
          unsettle(day->second.at, key, NotCurrentReason::new_punches);
          return;
        }
        auto& punches = unseen_days_[key];
        if (punches.empty()) reasons_.emplace_back(key, NotCurrentReason::new_punches);
        punches.push_back(id);
      });
}

Result<std::vector<DayKey>> SettledDays::unseen_days_of(db::Connection& connection, std::string_view user_id,
                                                        std::string_view timestamp, std::int64_t punch_id) {
  std::vector<DayKey> unseen;
  if (timestamp.size() < 10) return unseen;
  const std::string_view date = timestamp.substr(0, 10);
  auto own = unseen_on(connection, user_id, date, punch_id);
  if (!own) return fail(own.error());
  if (*own) unseen.push_back(keys_.key(user_id, date));
  if (!shop_day_) return unseen;
  const std::optional<std::string> shop_date = session_core::place_punch_in_business_day(timestamp, *shop_day_);
  if (!shop_date || *shop_date == date) return unseen;
  auto shops = unseen_on(connection, user_id, *shop_date, punch_id);
  if (!shops) return fail(shops.error());
  if (*shops) unseen.push_back(keys_.key(user_id, *shop_date));
  return unseen;
}

Result<bool> SettledDays::unseen_on(db::Connection& connection, std::string_view user_id, std::string_view date,
                                    std::int64_t punch_id) {
  if (date < from_ || to_ < date) return false;
  const CalculationRun* run = latest_run_covering(runs_, user_id, date);
  if (run == nullptr || punch_id > run->punches_through) return true;
  // Stored before the run began, but moved onto the day after it: the run
  // read it on another day.
  if (!moved_since_) {
    auto prepared = connection.prepare(kSelectCorrectedSince);
    if (!prepared) return fail(prepared.error());
    moved_since_.emplace(std::move(*prepared));
  }
  db::Statement& statement = *moved_since_;
  if (auto reset = statement.reset(); !reset) return fail(reset.error());
  if (auto bound = statement.bind_all(user_id, run->started_at, punch_id, punch_id); !bound) return fail(bound.error());
  auto row = statement.step();
  if (!row) return fail(row.error());
  return *row && statement.int64(0) != 0;
}

Status SettledDays::unsettle_corrected_decisions(db::Connection& connection) {
  if (decisions_.empty()) return {};
  auto statement = connection.prepare(kSelectCorrectedSince);
  if (!statement) return fail(statement.error());
  for (const Decision& decision : decisions_) {
    if (auto reset = statement->reset(); !reset) return reset;
    if (auto bound = statement->bind_all(decision.user_id, decision.reviewed_at, decision.punches[0],
                                         decision.punches[1]);
        !bound)
      return bound;
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (*row && statement->int64(0) != 0) unsettle(decision.at, decision.day, NotCurrentReason::punch_moved);
  }
  return {};
}

}  // namespace mt::engine
