// The hours view's reads of the stored sessions: the shift catalogue, the
// active employees, the planned days, and each session's row marked settled
// or not (engine/commands/hours_settled.hpp), with the days that hold punches
// no session holds and no run has seen. The hours view and the question
// whether a day is current (engine/commands/days_current.hpp) read through
// here, so both answer by the same rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/commands/days_current.hpp"
#include "engine/commands/hours_days.hpp"
#include "engine/commands/hours_summary.hpp"

namespace mt::engine {

struct DayEvaluation {
  std::string expected_source;
  std::int64_t expected_minutes = 0;
  std::int64_t missing_minutes = 0;
  std::int64_t late_minutes = 0;
  std::int64_t early_departure_minutes = 0;
  bool needs_review = false;
};

std::map<std::int64_t, CatalogueShift> load_catalogue(db::Connection& connection);

struct ActiveEmployees {
  std::unordered_map<std::int64_t, std::string> user_id_of;  // uid -> user_id
  std::unordered_map<std::int64_t, std::string> name_of;     // uid -> name
  std::vector<std::int64_t> uids;                            // in uid order
};

ActiveEmployees load_active_employees(db::Connection& connection);

struct ScheduledDays {
  std::unordered_map<DayKey, ScheduledDayInfo> by_day;
  // The days just before and after the range, whose shifts can take the
  // range's punches.
  std::unordered_map<DayKey, ScheduledDayInfo> beside;
  std::set<std::string> employees;  // the employee numbers with a day in the range
};

ScheduledDays load_scheduled_days(std::string_view from, std::string_view to,
                                  const std::optional<std::vector<std::string>>& user_ids,
                                  const ActiveEmployees& employees,
                                  const std::map<std::int64_t, CatalogueShift>& catalogue,
                                  const ShiftCalendarSource& calendar, DayKeys& keys);

struct SessionRows {
  std::map<std::string, std::vector<HoursDayRow>> rows;  // by employee number, in read order
  // Every day not settled with each reason it is not, once per reason.
  std::vector<DayNotCurrent> not_current;
};

// The sessions of [from, to] (of the selected employees, or of all), one row
// each, and a row of its own for each day holding live punches that no
// session holds and no run has seen: no clock times, no minutes, not
// settled. Rows of days without an evaluation take their expected minutes
// from the plan. With `also`, its columns and joins join the read, and it is
// handed each session row as read.
Result<SessionRows> load_session_rows(db::Connection& connection, std::string_view from, std::string_view to,
                                      const std::optional<std::vector<std::string>>& user_ids,
                                      const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled,
                                      const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled_beside,
                                      const std::unordered_map<DayKey, DayEvaluation>& evaluations,
                                      const std::map<std::int64_t, CatalogueShift>& catalogue, DayKeys& keys,
                                      const SessionsAlsoRead* also = nullptr);

}  // namespace mt::engine
