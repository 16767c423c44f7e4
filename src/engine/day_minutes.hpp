// The minutes of each employee's work date, read from its derived sessions:
// what was worked, and of that what is overtime by the day rule
// (engine/day_overtime.hpp). Payroll pays these figures and the
// recalculation totals them, so both read them through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

// One session with what its day's overtime rests on, read the way the hours
// view reads it: a rejected session has no check-out and misses no punch,
// an absence misses none, and a check-out is a punch that exists.
struct SessionForDay {
  std::string user_id;
  std::string work_date;
  std::optional<std::int64_t> duration_minutes;
  bool missing_punch = false;
  bool checked_out = false;
  bool awaiting_review = false;
  std::optional<std::int64_t> expected_minutes;  // none without an evaluation
};

// Every session whose work date lies from `from` to `to` (compared as text)
// and, with a user, whose employee number is that one; ordered by employee,
// date and id, so that each day's sessions are adjacent. A failure gives the
// database's cause alone: callers put their step text in front.
Result<std::vector<SessionForDay>> read_sessions_for_days(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user);

struct DayMinutes {
  std::string user_id;
  std::string work_date;
  std::int64_t regular_minutes = 0;
  std::int64_t overtime_minutes = 0;
};

// Per (employee, work date) that has a session with a duration, in the
// sessions' order: the minutes worked are the sum of those durations (a
// negative one counts as none, the sum stops at the largest figure), the
// overtime is the day's by the rule, and the rest is regular time. Sessions
// without a duration count only towards whether the day is complete;
// sessions awaiting review with minutes count not at all until approved.
std::vector<DayMinutes> daily_minutes_of(const std::vector<SessionForDay>& sessions);

}  // namespace mt::engine
