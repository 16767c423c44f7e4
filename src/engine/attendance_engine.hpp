// Rebuilds the derived attendance of a date range: the scheduled pass matches
// punches to the shift instances expected of each employee and writes one
// session per instance (clearing the range's stale sessions, keeping
// administrator-settled ones); the unscheduled pass pairs the punches no shift
// took; the day evaluation runs last. Each pass compares what it computes with
// the rows stored in the range, read once, and writes only inserts, changes
// and deletions: a row that stays the same keeps its id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

// One expected shift on one date.
struct ShiftInstance {
  std::optional<std::int64_t> shift_id;
  std::string rounding_rule;
  std::int64_t start = 0;  // seconds of the day
  std::int64_t end = 0;
  std::int64_t margin = 0;  // minutes around the window
  std::int64_t break_deduction = 0;
  Date date;
  bool is_overnight = false;
};

// From the start less the margin to the end (next day when overnight or not
// after the start) plus the margin; a negative margin counts as 0.
std::pair<DateTime, DateTime> shift_window_bounds(const ShiftInstance& instance);
// Both ends included.
bool window_contains_punch(const DateTime& punch, const ShiftInstance& instance);
DateTime window_midpoint(const ShiftInstance& instance);
// Whole seconds, truncated toward zero.
std::int64_t distance_to_window_midpoint(const DateTime& punch, const ShiftInstance& instance);

// The current local wall-clock time; a run reads it once to decide whether a
// shift without punches has ended (and so is an absence).
using LocalClock = std::function<DateTime()>;
DateTime local_now();

// Dates "YYYY-MM-DD", inclusive; `user` is a punch-side employee number or
// none for every employee. A range of several months is rebuilt a month at a
// time, each month in a transaction of its own (inside a caller's transaction,
// all of it in one savepoint). Success, or the failure text of the step that
// stopped the run; the months before that step's stay rebuilt.
Status reconcile_attendance_range(db::Connection& connection, std::string_view from, std::string_view to,
                                  const std::optional<std::string>& user, const LocalClock& clock = local_now);

}  // namespace mt::engine
