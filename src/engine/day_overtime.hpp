// Overtime of a work date built into sessions. Only a complete day (no punch
// left without its pair, and a check-out) that was expected to hold work
// earns any: the minutes worked beyond that expectation. A forgotten
// check-out or a day nobody planned thus never turns into extra pay. The
// hours view and payroll both take a day's overtime from here, so that what
// the time card shows is what is paid.
#pragma once

#include <cstdint>

namespace mt::engine {

struct DayForOvertime {
  bool missing_punch = false;
  bool checked_out = false;
  std::int64_t expected_minutes = 0;
  std::int64_t worked_minutes = 0;
};

// At least 0; the difference stops at the largest figure instead of wrapping.
std::int64_t day_overtime_minutes(const DayForOvertime& day);

}  // namespace mt::engine
