// Whether a day is current: whether an employee's stored sessions of a date
// still say what a recalculation would write from the punches, the plan and
// the shifts as they are now. The hours view marks such days unsettled and
// rebuilds them; payroll, statements and the dashboard name them, since they
// read what is stored. One rule serves them all: the hours view's
// (engine/commands/hours_settled.hpp), read through the same session reads
// (engine/commands/hours_sessions.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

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

}  // namespace mt::engine
