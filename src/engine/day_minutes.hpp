// The minutes of each employee's work date, read from its derived sessions:
// what was worked, and of that what is overtime by the day rule
// (engine/day_overtime.hpp), with the minutes held for review kept apart.
// Payroll pays these figures, the recalculation totals them and the hours
// view shows them, so all three take them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// Review rank used when two sessions describe the same work: PENDING 4,
// REJECTED 3, APPROVED and MODIFIED 2, any other text 1, NONE or none 0.
int review_status_rank(const std::optional<std::string>& status);

// What tells whether two sessions of one work date describe the same work:
// their punches, the punches' times (a rejected session shows no check-out)
// and their review.
struct SessionPunches {
  std::int64_t id = 0;
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::string> clock_in, clock_out;
  std::optional<std::string> review_status;
  bool decided = false;  // approved after a review, modified or rejected
};

// Which sessions of one work date count: a punch counts in one session only,
// and two sessions with the same clock times are one piece of work (two
// terminals recording one shift). The administrator's decisions come first,
// then the sessions by review rank, then by id; a session sharing a punch or
// both clock times with one that counts does not count (its minutes neither
// paid nor awaiting review). Sessions written by an earlier version may
// describe the same work twice: payroll, the recalculation totals and the
// hours view all count them by this rule.
std::vector<bool> sessions_that_count(std::span<const SessionPunches> day);

// One session with its day and what the day's overtime rests on.
struct SessionForDay : SessionMinutes, SessionPunches {
  std::string user_id;
  std::string work_date;
  std::optional<std::int64_t> expected_minutes;  // none without an evaluation
};

// For a read of `attendance_sessions s` that also wants each session's
// minutes: the columns read_session_for_day reads, in its order, and the
// joins they need.
std::string session_minutes_columns();
extern const std::string_view kSessionMinutesJoins;
// One session from a row holding those columns from its column `first` on.
Result<SessionForDay> read_session_for_day(const db::Statement& row, int first);
// Each day's sessions, adjacent in id order, less those that do not count by
// sessions_that_count.
std::vector<SessionForDay> only_sessions_that_count(std::vector<SessionForDay> sessions);

// Every session whose work date lies from `from` to `to` (compared as text)
// and, with a user, whose employee number is that one, less those that do not
// count by sessions_that_count; ordered by employee, date and id, so that
// each day's sessions are adjacent. A failure gives the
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
