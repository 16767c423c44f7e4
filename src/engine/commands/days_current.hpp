// Whether a day is current: whether an employee's stored sessions of a date
// still say what a recalculation would write from the punches, the plan and
// the shifts as they are now. The hours view marks such days unsettled and
// rebuilds them; payroll, statements and the dashboard name them, since they
// read what is stored. One rule serves them all: the hours view's
// (engine/commands/hours_settled.hpp), read through the same session reads
// (engine/commands/hours_sessions.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

// Numbered 0, 1, 2 in this order, which is also the order they are named in.
enum class NotCurrentReason {
  // Live punches dated in the day that no run has seen, a day holding live
  // punches and no session included.
  new_punches,
  // The timing (hours or break) of its shift, or of a shift beside it whose
  // window can take its punches, changed after the day's latest calculation;
  // or its plan names another shift than its absence was written for.
  shift_changed,
  // A punch a session names moved, was deleted or is gone, or was corrected
  // after the owner's decision.
  punch_moved,
};

struct DayNotCurrent {
  std::string user_id;  // the punch-side employee number
  std::string date;     // "YYYY-MM-DD"
  NotCurrentReason reason = NotCurrentReason::new_punches;
  // Inside a finalized payroll period: no run writes there, so the day stays
  // as it is; payroll leaves it alone.
  bool finalized = false;
  friend bool operator==(const DayNotCurrent&, const DayNotCurrent&) = default;
};

// Every day of [from, to] that is not current, with each of its reasons,
// ordered by employee number, date and reason; `user_ids` are employee
// numbers, none meaning every employee. Only active employees' planned days
// count as planned, as in the hours view.
Result<std::vector<DayNotCurrent>> days_not_current(db::Connection& connection, std::string_view from,
                                                    std::string_view to,
                                                    const std::optional<std::vector<std::string>>& user_ids);

// A caller that reads the range's sessions for its own figures too (payroll's
// minutes), so that they are read once: its columns and joins are added to
// the question's read of `attendance_sessions s`, which is then ordered by
// employee, date and id, and it is handed every row with the place of its
// first column.
struct SessionsAlsoRead {
  std::string columns;
  std::string joins;
  std::function<Status(const db::Statement& row, int first)> row;
};

// As above, for every employee, handing `also` every session of the range.
Result<std::vector<DayNotCurrent>> days_not_current(db::Connection& connection, std::string_view from,
                                                    std::string_view to, const SessionsAlsoRead& also);

}  // namespace mt::engine
