// What must hold after every step of a scenario, checked on the program's
// own replies and rows:
//   - no punch counts in two counted sessions (nor do two counted sessions
//     of one employee overlap);
//   - a run over a range and then over the whole span changes no row of the
//     range's days, and a run over a sub-range after the whole span changes
//     no row at all (each on a copy of the database);
//   - where an employee's rows are current (every date covered by a run since
//     its inputs changed, or `settled`), payroll, the hours view and a dry-run
//     recalculation count the same minutes over the span, and the hours view's
//     days the same minutes as payroll's daily figures;
//   - an owner's decision stays with its punches, or its day is back in
//     review; never paid automatically with other minutes;
//   - a day the hours view calls `settled` is one a whole run leaves as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invariant/scenario_program.hpp"

namespace mt::invariant {

inline constexpr const char* kOnePunchOneSession = "one punch, one counted session";
inline constexpr const char* kRangeThenWhole = "a range's rows are the whole run's";
inline constexpr const char* kSubRangeAfterWhole = "a sub-range after the whole run changes nothing";
inline constexpr const char* kFiguresPerEmployee = "the three figures agree per employee";
inline constexpr const char* kFiguresPerDay = "the hours view and payroll agree per day";
inline constexpr const char* kDecisionKept = "a decision stays or returns to review";
inline constexpr const char* kSettledIsTrue = "settled days are as a run leaves them";

struct Violation {
  std::string invariant;
  std::string detail;
};

// `scratch` is an empty folder the checks may fill with copies; `salt` picks
// the random ranges the range checks run over. With `only`, just the checks
// that rule needs run (shrinking looks for one rule).
std::vector<Violation> check_invariants(World& world, const std::string& scratch, std::uint64_t salt,
                                        const std::string& only = "");

}  // namespace mt::invariant
