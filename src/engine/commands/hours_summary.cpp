#include "engine/commands/hours_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/saturating.hpp"
#include "engine/clock_texts.hpp"
#include "engine/commands/hours_days.hpp"
#include "engine/commands/hours_sessions.hpp"
#include "engine/connection_held.hpp"
#include "engine/day_minutes.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/typed_row.hpp"
#include "schedule/schedule.hpp"

namespace mt::engine {
namespace {

// Whether every day evaluation's date, all of them texts, lies in the range.
bool range_holds_every_evaluation(db::Connection& connection, std::string_view from, std::string_view to) {
  // Two look-ups at the ends of the date index (both in one query would scan it).
  auto statement = connection.prepare(
      "SELECT (SELECT MIN(work_date) FROM attendance_day_evaluations), "
      "(SELECT MAX(work_date) FROM attendance_day_evaluations)");
  if (!statement) return false;
  auto row = statement->step();
  if (!row || !*row) return false;
  sqlite3_stmt* ends = statement->handle();
  if (sqlite3_column_type(ends, 0) != SQLITE_TEXT || sqlite3_column_type(ends, 1) != SQLITE_TEXT) return false;
  TypedRow values(*statement);
  return from <= values.text_view(0) && values.text_view(1) <= to;
}

std::unordered_map<DayKey, DayEvaluation> load_evaluations(db::Connection& connection, std::string_view from,
                                                          std::string_view to,
                                                          const std::optional<std::vector<std::string>>& user_ids,
                                                          DayKeys& keys) {
  std::unordered_map<DayKey, DayEvaluation> evaluations;
  std::optional<std::string> only;
  if (user_ids && user_ids->size() == 1) only = user_ids->front();
  // The same rows either way; in the table's own order when the range holds
  // them all (the common summary over every date), which is quicker than a
  // look-up in the table for each entry of the date index.
  const bool whole_table = !only && range_holds_every_evaluation(connection, from, to);
  auto statement = connection.prepare(
      std::string("SELECT user_id, work_date, expected_source, expected_minutes, missing_minutes, late_minutes, "
                  "early_departure_minutes, needs_admin_review FROM attendance_day_evaluations ") +
      (whole_table ? "NOT INDEXED " : "") +
      "WHERE work_date >= ?1 AND work_date <= ?2 AND (?3 IS NULL OR user_id = ?3)");
  if (!statement) return evaluations;
  if (!statement->bind_all(from, to, only)) return evaluations;
  for (auto row = statement->step(); row && *row; row = statement->step()) {
    TypedRow values(*statement);
    evaluations[keys.key(values.text_view(0), values.text_view(1))] = {
        std::string(values.text_view(2)), values.integer(3), values.integer(4),
        values.integer(5), values.integer(6), values.integer(7) != 0};
  }
  return evaluations;
}
// Whether `incoming` should take the place of `kept`, both describing the
// same punches or the same clock times.
bool incoming_wins(const HoursDayRow& kept, const HoursDayRow& incoming) {
  if (kept.decided != incoming.decided) return incoming.decided;
  const int kept_rank = review_status_rank(kept.review_status);
  const int incoming_rank = review_status_rank(incoming.review_status);
  if (incoming_rank != kept_rank) return incoming_rank > kept_rank;
  if (kept.missing_punch != incoming.missing_punch) return kept.missing_punch;
  auto span = clock_span_minutes(kept);
  if (!span) span = clock_span_minutes(incoming);
  if (kept.minutes && incoming.minutes && span) {
    return std::llabs(*incoming.minutes - *span) < std::llabs(*kept.minutes - *span);
  }
  return !kept.minutes && incoming.minutes;
}

// Of sessions of one date in read order, the ones left once each set of
// punches and each pair of clock times is described by one session only;
// the survivors keep the place of the first session of their kind.
std::vector<HoursDayRow> drop_duplicate_rows(std::vector<HoursDayRow>::iterator first,
                                             std::vector<HoursDayRow>::iterator last) {
  std::vector<HoursDayRow> kept;
  struct RecordsPlace {
    std::vector<std::int64_t> records;
    std::size_t at;
  };
  struct ClockPlace {
    std::optional<std::string> clock_in, clock_out;
    std::size_t at;
  };
  std::vector<RecordsPlace> by_records;
  std::vector<ClockPlace> by_clock;
  for (auto row = first; row != last; ++row) {
    const bool has_records = !row->record_ids.empty();
    const bool has_clock = row->clock_in || row->clock_out;
    auto same_records = std::find_if(by_records.begin(), by_records.end(),
                                     [&](const RecordsPlace& place) { return place.records == row->record_ids; });
    auto same_clock = std::find_if(by_clock.begin(), by_clock.end(), [&](const ClockPlace& place) {
      return place.clock_in == row->clock_in && place.clock_out == row->clock_out;
    });
    std::optional<std::size_t> place;
    if (has_records && same_records != by_records.end()) place = same_records->at;
    if (!place && has_clock && same_clock != by_clock.end()) place = same_clock->at;
    if (has_records) {
      if (same_records == by_records.end()) {
        by_records.push_back({row->record_ids, 0});
        same_records = std::prev(by_records.end());
      }
      same_records->at = place ? *place : kept.size();
    }
    if (has_clock) {
      if (same_clock == by_clock.end()) {
        by_clock.push_back({row->clock_in, row->clock_out, 0});
        same_clock = std::prev(by_clock.end());
      }
      same_clock->at = place ? *place : kept.size();
    }
    if (place) {
      if (incoming_wins(kept[*place], *row)) kept[*place] = std::move(*row);
    } else {
      kept.push_back(std::move(*row));
    }
  }
  return kept;
}

void fold_into(HoursDayRow& merged, const HoursDayRow& row) {
  const std::int64_t sum = saturating_add(merged.minutes.value_or(0), row.minutes.value_or(0));
  merged.missing_punch = merged.missing_punch || row.missing_punch;
  if (sum > 0) {
    merged.minutes = sum;
  } else if (!merged.missing_punch) {
    merged.minutes = 0;
  } else {
    merged.minutes.reset();
  }
  if (row.clock_in && (!merged.clock_in || earlier_time(*row.clock_in, *merged.clock_in))) {
    merged.clock_in = row.clock_in;
  }
  if (row.clock_out && (!merged.clock_out || earlier_time(*merged.clock_out, *row.clock_out))) {
    merged.clock_out = row.clock_out;
  }
  merged.overnight = merged.overnight || row.overnight;
  merged.late = merged.late || row.late;
  merged.early_leave = merged.early_leave || row.early_leave;
  merged.is_unscheduled = merged.is_unscheduled || row.is_unscheduled;
  merged.needs_admin_review = merged.needs_admin_review || row.needs_admin_review;
  merged.short_time = merged.short_time || row.short_time;
  merged.late_minutes = std::max(merged.late_minutes, row.late_minutes);
  merged.leave_early_minutes = std::max(merged.leave_early_minutes, row.leave_early_minutes);
  merged.missing_minutes = std::max(merged.missing_minutes, row.missing_minutes);
  for (const std::int64_t id : row.record_ids) {
    if (std::find(merged.record_ids.begin(), merged.record_ids.end(), id) == merged.record_ids.end()) {
      merged.record_ids.push_back(id);
    }
  }
  if (!merged.scheduled) merged.scheduled = row.scheduled;
  if (row.expected_minutes > merged.expected_minutes) {
    merged.expected_minutes = row.expected_minutes;
    merged.expected_source = row.expected_source;
  }
  if (review_status_rank(row.review_status) > review_status_rank(merged.review_status)) {
    merged.review_status = row.review_status;
  }
}

bool is_rejected(const HoursDayRow& row) { return row.review_status == "REJECTED"; }

// A session's row as the day's counting rule reads it: a rejected session
// has no check-out there, as payroll reads it.
SessionPunches session_punches_of(const HoursDayRow& row) {
  SessionPunches session{.id = row.session_id, .punch_in_id = std::nullopt, .punch_out_id = std::nullopt,
                         .clock_in = row.clock_in, .clock_out = is_rejected(row) ? std::nullopt : row.clock_out,
                         .review_status = row.review_status, .decided = row.decided};
  if (!row.record_ids.empty()) {
    // A lone punch is the check-in or the check-out; either way it is shared.
    session.punch_in_id = row.record_ids.front();
    session.punch_out_id = row.record_ids.back();
  }
  return session;
}

// A session's row as the day's minutes read it.
SessionMinutes session_minutes_of(const HoursDayRow& row) {
  return {.duration_minutes = row.minutes,
          .missing_punch = row.missing_punch,
          .checked_out = row.clock_out.has_value() && !is_rejected(row),
          .awaiting_review = row.review_status == "PENDING"};
}

// The merged day's minutes, overtime and minutes awaiting review as payroll
// counts them; the day still reads as without minutes when it misses a punch
// and nothing counted.
void take_counted_minutes(HoursDayRow& day, const DayMinutesTally& tally) {
  const std::int64_t worked = tally.worked_minutes();
  if (worked > 0 || !day.missing_punch) {
    day.minutes = worked;
  } else {
    day.minutes.reset();
  }
  day.actual_minutes = day.minutes.value_or(0);
  day.overtime_minutes = tally.overtime_minutes(day.expected_minutes);
  day.pending_minutes = tally.pending_minutes();
}

// One row of rows describing different work, in their order.
HoursDayRow merged_row(std::vector<HoursDayRow>::iterator first, std::vector<HoursDayRow>::iterator last) {
  HoursDayRow day = std::move(*first);
  for (auto row = std::next(first); row != last; ++row) fold_into(day, *row);
  return day;
}

// A day's rejected sessions beside sessions that stand, as one row of their
// own that counts nothing: the day's row shows the times and the review of
// what it counts, and the rejected work is shown apart rather than mixed
// into it.
HoursDayRow rejected_apart(std::vector<HoursDayRow>::iterator first, std::vector<HoursDayRow>::iterator last,
                           bool settled) {
  HoursDayRow rejected = merged_row(first, last);
  rejected.minutes = 0;
  rejected.actual_minutes = 0;
  rejected.overtime_minutes = 0;
  rejected.pending_minutes = 0;
  rejected.settled = settled;
  return rejected;
}

// Sessions of different dates never meet: each date's are reduced and merged
// among themselves, in read order, on which the merge's ties depend.
HoursSummaryUser summarise(std::string user_id, std::string name, std::vector<HoursDayRow> rows) {
  const auto by_date = [](const HoursDayRow& a, const HoursDayRow& b) { return a.date < b.date; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_date)) std::stable_sort(rows.begin(), rows.end(), by_date);
  HoursSummaryUser user;
  user.user_id = std::move(user_id);
  user.name = std::move(name);
  user.days.reserve(rows.size());
  for (auto group = rows.begin(); group != rows.end();) {
    const auto group_end = std::find_if(group, rows.end(), [&](const HoursDayRow& row) { return row.date != group->date; });
    // One row of the date still as calculated and another not: the day is not.
    const bool settled = std::all_of(group, group_end, [](const HoursDayRow& row) { return row.settled; });
    HoursDayRow day;
    std::optional<HoursDayRow> rejected;
    DayMinutesTally tally;
    if (group_end - group == 1) {
      tally.add(session_minutes_of(*group));
      day = std::move(*group);  // most dates hold one session: nothing to reduce
    } else {
      std::vector<SessionPunches> punches;
      for (auto row = group; row != group_end; ++row) punches.push_back(session_punches_of(*row));
      const std::vector<bool> counts = sessions_that_count(punches);
      for (auto row = group; row != group_end; ++row) {
        if (counts[static_cast<std::size_t>(row - group)]) tally.add(session_minutes_of(*row));
      }
      auto kept = drop_duplicate_rows(group, group_end);
      const auto standing_end =
          std::stable_partition(kept.begin(), kept.end(), [](const HoursDayRow& row) { return !is_rejected(row); });
      if (standing_end != kept.begin() && standing_end != kept.end()) {
        rejected = rejected_apart(standing_end, kept.end(), settled);
        kept.erase(standing_end, kept.end());
      }
      day = merged_row(kept.begin(), kept.end());
    }
    group = group_end;
    day.settled = settled;
    // A day no run has seen counts nothing yet, and says so by its empty minutes.
    if (!day.unseen) take_counted_minutes(day, tally);
    user.total_minutes = saturating_add(user.total_minutes, day.minutes.value_or(0));
    user.total_overtime_minutes = saturating_add(user.total_overtime_minutes, day.overtime_minutes);
    user.total_pending_minutes = saturating_add(user.total_pending_minutes, day.pending_minutes);
    user.days_present += day.minutes.value_or(0) > 0;
    user.days_late += day.late;
    user.days_incomplete += day.missing_punch;
    user.days_scheduled += day.scheduled.has_value();
    user.days.push_back(std::move(day));
    if (rejected) user.days.push_back(std::move(*rejected));
  }
  user.total_hours = user.total_minutes / 60.0;
  if (user.days_present > 0) user.avg_hours = user.total_hours / static_cast<double>(user.days_present);
  return user;
}

}  // namespace

std::optional<std::int64_t> clock_span_minutes(const HoursDayRow& row) {
  if (!row.clock_in || !row.clock_out) return std::nullopt;
  auto in = parse_clock_timestamp(*row.clock_in);
  auto out = parse_clock_timestamp(*row.clock_out);
  if (!in || !out) return std::nullopt;
  const std::int64_t minutes = (out->seconds_since_epoch() - in->seconds_since_epoch()) / 60;
  if (minutes < 0) return std::nullopt;
  return minutes;
}

Result<std::vector<HoursSummaryUser>> build_hours_summary(db::Connection& connection, std::string_view from,
                                                          std::string_view to,
                                                          const std::optional<std::vector<std::string>>& user_ids,
                                                          const ShiftCalendarSource& calendar) {
  const ConnectionHeld held(connection);
  const auto catalogue = load_catalogue(connection);
  const auto employees = load_active_employees(connection);
  DayKeys keys;
  auto scheduled = load_scheduled_days(from, to, user_ids, employees, catalogue, calendar, keys);
  const auto evaluations = load_evaluations(connection, from, to, user_ids, keys);
  auto read = load_session_rows(connection, from, to, user_ids, scheduled.by_day, scheduled.beside, evaluations,
                                catalogue, keys);
  if (!read) return fail(read.error());
  auto& rows = read->rows;

  std::set<std::string> reported = std::move(scheduled.employees);
  for (const auto& [user_id, list] : rows) reported.insert(user_id);

  // The name of the active employee with the number, the lowest uid first.
  std::unordered_map<std::string, std::string> names;
  for (const std::int64_t uid : employees.uids) names.try_emplace(employees.user_id_of.at(uid), employees.name_of.at(uid));

  std::vector<HoursSummaryUser> users;
  for (const auto& user_id : reported) {
    auto name = names.find(user_id);
    auto list = rows.find(user_id);
    users.push_back(summarise(user_id, name != names.end() ? name->second : user_id,
                              list != rows.end() ? std::move(list->second) : std::vector<HoursDayRow>{}));
  }
  std::stable_sort(users.begin(), users.end(),
                   [](const HoursSummaryUser& a, const HoursSummaryUser& b) { return a.name < b.name; });
  return users;
}

ShiftCalendarSource scheduler_calendar(db::Connection& connection) {
  return [&connection](std::string_view first, std::string_view last,
                       const std::optional<std::vector<std::int64_t>>& uids) -> Result<std::vector<CalendarShiftDay>> {
    auto days = schedule::build_shift_calendar(connection, first, last, uids);
    if (!days) return fail(days.error());
    std::vector<CalendarShiftDay> out;
    out.reserve(days->size());
    for (auto& day : *days) {
      out.push_back({day.user_id, std::move(day.date), day.shift_id, std::move(day.name), std::move(day.start_time),
                     std::move(day.end_time)});
    }
    return out;
  };
}

void register_hours_summary_commands(CommandTable& table) {
  table.add_text("get_hours_summary", [](CommandContext& call) -> TextCommandResult {
    auto from = call.required<std::string>("fromDate");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("toDate");
    if (!to) return fail(to.error());
    auto user_ids = call.optional<std::vector<std::string>>("userIds");
    if (!user_ids) return fail(user_ids.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto users = build_hours_summary(*connection, *from, *to, *user_ids, scheduler_calendar(*connection));
    if (!users) return fail(users.error());
    return JsonText{hours_summary_text(*users)};
  });
}

}  // namespace mt::engine
