// The minutes of each employee's work date, read from its derived sessions:
// what was worked, and of that what is overtime by the day rule
// (engine/day_overtime.hpp), with the minutes held for review kept apart.
// Payroll pays these figures, the recalculation totals them and the hours
// view shows them, so all three take them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/day_overtime.hpp"

namespace mt::engine {

// What one session brings to its day, read the way the hours view reads
// it: a rejected session has no check-out and misses no punch, an absence
// misses none, and a check-out is a punch that exists.
struct SessionMinutes {
  std::optional<std::int64_t> duration_minutes;
  bool missing_punch = false;
  bool checked_out = false;
  bool awaiting_review = false;
};

// One session with its day and what the day's overtime rests on.
struct SessionForDay : SessionMinutes {
  std::string user_id;
  std::string work_date;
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

// The sessions of one work date, added one by one. A session with a
// duration counts its minutes (a negative one as none, the sum stopping at
// the largest figure); one without counts only towards whether the day is
// complete; one awaiting review with minutes neither counts nor shapes the
// day until approved, and its minutes are kept apart.
class DayMinutesTally {
 public:
  void add(const SessionMinutes& session);
  // Whether a counted session had a duration, so that the day has figures.
  bool counted() const { return counted_; }
  std::int64_t worked_minutes() const { return day_.worked_minutes; }
  std::int64_t pending_minutes() const { return pending_minutes_; }
  // The day's overtime by the day rule against what the day expected.
  std::int64_t overtime_minutes(std::int64_t expected_minutes) const;

 private:
  DayForOvertime day_;
  bool counted_ = false;
  std::int64_t pending_minutes_ = 0;
};

// Per (employee, work date) that has a counted session with a duration, in
// the sessions' order: the minutes worked by the tally above, the overtime
// by the day rule against the evaluation's expectation (none without one),
// and the rest as regular time.
std::vector<DayMinutes> daily_minutes_of(const std::vector<SessionForDay>& sessions);

}  // namespace mt::engine
