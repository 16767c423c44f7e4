/*
 * Works out one day's overtime: 540 minutes worked against 480 expected give 60, and 400 give 0.
 */
#include "engine/day_overtime.hpp"

#include <algorithm>

#include "core/saturating.hpp"

namespace mt::engine {

std::int64_t day_overtime_minutes(const DayForOvertime& day) {
  if (day.missing_punch || !day.checked_out || day.expected_minutes <= 0) return 0;
  return std::max<std::int64_t>(0, saturating_sub(day.worked_minutes, day.expected_minutes));
}

}  // namespace mt::engine
