/*
 * Answers which days are out of date by running the session read of the hours view and keeping
 * only its list of such days. The catalogue, the active employees and the plan are loaded first,
 * because that read judges each day against them. Both public forms go through one helper and
 * differ only in the selection and in `also`.
 */
#include "engine/commands/days_current.hpp"

#include <algorithm>

#include "core/finalized_period_guard.hpp"
#include "engine/commands/hours_sessions.hpp"

namespace mt::engine {

namespace {

Result<std::vector<DayNotCurrent>> days_not_current_read(db::Connection& connection, std::string_view from,
                                                         std::string_view to,
                                                         const std::optional<std::vector<std::string>>& user_ids,
                                                         const SessionsAlsoRead* also) {
  const auto catalogue = load_catalogue(connection);
  const auto employees = load_active_employees(connection);
  DayKeys keys;
  // Fills `keys`; the same object must go to `load_session_rows`, since the plan's days are found
  // by the numbers given here.
  const auto scheduled =
      load_scheduled_days(from, to, user_ids, employees, catalogue, scheduler_calendar(connection), keys);
  // The evaluations only fill the rows' figures, which this question leaves.
  auto read = load_session_rows(connection, from, to, user_ids, scheduled.by_day, scheduled.beside, {}, catalogue,
                                keys, also);
  if (!read) return fail(read.error());
  std::vector<DayNotCurrent>& days = read->not_current;
  // With nothing to mark, the finalized periods are not queried.
  if (days.empty()) return days;
  auto finalized = finalized_periods_overlapping(connection, from, to);
  if (!finalized) return fail(finalized.error());
  for (DayNotCurrent& day : days) {
    day.finalized = std::any_of(finalized->begin(), finalized->end(),
                                [&](const FinalizedPeriod& period) { return period.covers(day.date); });
  }
  // `days` is a reference into `read`, so without the move the list would be copied.
  return std::move(days);
}

}  // namespace

Result<std::vector<DayNotCurrent>> days_not_current(db::Connection& connection, std::string_view from,
                                                    std::string_view to,
                                                    const std::optional<std::vector<std::string>>& user_ids) {
  return days_not_current_read(connection, from, to, user_ids, nullptr);
}

Result<std::vector<DayNotCurrent>> days_not_current(db::Connection& connection, std::string_view from,
                                                    std::string_view to, const SessionsAlsoRead& also) {
  return days_not_current_read(connection, from, to, std::nullopt, &also);
}

}  // namespace mt::engine
