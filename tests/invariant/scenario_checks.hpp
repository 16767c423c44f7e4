// What must hold after every step of a scenario, checked on the program's
// own replies and rows against one run from scratch: a copy of the database
// with every session row and day evaluation deleted but the owner's
// decisions, the days back in review and the rows of finalized periods, then
// one run over the whole span. A day is checked where the hours view calls it
// `settled`, or where a run has covered it since the last change that could
// move its punches (one on its date or a day beside it).
//   - no punch counts in two counted sessions (nor do two counted sessions
//     of one employee overlap);
//   - no session awaiting review reaches across the check-in or check-out of
//     a decided one (approved by the owner, rejected or modified): approving
//     it would pay again what the owner decided;
//   - a checked day's sessions and evaluation are the run from scratch's, row
//     for row (settled days and the others told apart);
//   - payroll, the hours view and a committing recalculation's totals on the
//     run from scratch count the same minutes per employee over the span,
//     per month and per day, wherever those days are checked;
//   - a run over a range and then over the whole span changes no row of the
//     range's days nor of the days checked before it, and runs after the
//     whole run change no row at all (each on a copy of the database);
//   - each counted session on a checked day (decisions included) is paid
//     the minutes its check-in and check-out punches span, less its shift's
//     break (the unplanned days' deduction without a shift), worked out here
//     from the punches and the catalogue, not read from the session (a
//     decision priced before its shift's timing last changed keeps its
//     minutes);
//   - payroll's preview over a range (the span, each month, a random one)
//     counts per employee what the run from scratch counts, or its warnings
//     (`attendance_not_current`) name the employee and every day where the
//     two differ; a draft saved or recalculated does the same in its reply,
//     against a run from scratch at that moment; a period finalized counts
//     what a run from scratch counted at the moment of finalizing;
//   - each decision the test made (approve, reject, "Fix times") stays as
//     decided, or its day is back in review holding its punches within its
//     hours; once one of its own punches is moved or deleted it is back in
//     review, counting nothing; never counted automatically with other
//     minutes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invariant/scenario_program.hpp"

namespace mt::invariant {

inline constexpr const char* kOnePunchOneSession = "one punch, one counted session";
inline constexpr const char* kNothingAcrossADecision = "no session awaiting review reaches across a decided one";
inline constexpr const char* kRangeThenWhole = "a range's rows are the whole run's";
inline constexpr const char* kSubRangeAfterWhole = "a sub-range after the whole run changes nothing";
inline constexpr const char* kFiguresPerEmployee = "the three figures agree per employee";
inline constexpr const char* kFiguresPerMonth = "the three figures agree per month";
inline constexpr const char* kFiguresPerDay = "the three figures agree per day";
inline constexpr const char* kDecisionKept = "a decision stays or returns to review";
inline constexpr const char* kEditedDecisionInReview = "a decision whose punch moved is back in review, counting nothing";
inline constexpr const char* kSettledIsTrue = "settled days are as a run from scratch writes them";
inline constexpr const char* kPricedFromPunches = "a counted session is paid what its punches and shift give";
inline constexpr const char* kPayrollNamesDays = "payroll counts the run from scratch or names the days";
inline constexpr const char* kDraftNamesDays = "a saved draft counts the run from scratch or its reply names the days";
inline constexpr const char* kFinalizedIsCurrent = "a finalized period counts the run from scratch of its moment";
inline constexpr const char* kCurrentFromScratch = "days run since their punches changed are as a run from scratch writes them";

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
