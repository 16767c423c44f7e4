// Runs a scenario step by step with the checks after every step, and shrinks
// a failing one to the fewest steps, plans and punches that still break the
// same rule.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "invariant/scenario.hpp"
#include "invariant/scenario_checks.hpp"

namespace mt::invariant {

struct Outcome {
  // The first break of each rule, with the step after which it was seen.
  std::map<std::string, std::pair<std::size_t, Violation>> first;
  // The step of each first break, as step_text writes it.
  std::map<std::string, std::string> first_step;
  // Every step run, as step_text writes it.
  std::vector<std::string> steps;
  // Commands that failed where they must not (not a rule broken: the run itself).
  std::vector<std::string> failures;
  std::size_t decide_steps = 0, decide_steps_deciding = 0;
  bool breaks(const std::string& invariant) const { return first.count(invariant) > 0; }
};

// `stop_on` names the one rule checked, whose first break ends the run
// early (empty: every rule, to the last step).
Outcome run_scenario(const Scenario& scenario, const std::string& stop_on = "");

// The scenario with as much taken out as still breaks `invariant`.
Scenario shrink_scenario(Scenario scenario, const std::string& invariant);

// The rules a scenario may still break on this code, each with the mend it
// waits for; empty once every mend is in.
struct AwaitedMend {
  std::string mend;
  bool with_a_range_break;  // only where the same scenario breaks a range rule too
  const char* after_step = "";  // only where the first break follows a step so written ("revert(")
  const char* detail = "";      // only where the first break's detail holds this text
  const char* since_step = "";  // only where a step so written came at or before the first break
};
const std::multimap<std::string, AwaitedMend>& rules_awaiting_mends();
// The mend `rule`, broken in `outcome`, waits for; none when it waits for none.
const AwaitedMend* awaited_mend(const Outcome& outcome, const std::string& rule);
inline bool waits_for_mend(const Outcome& outcome, const std::string& rule) { return awaited_mend(outcome, rule) != nullptr; }

std::string outcome_text(const Scenario& scenario, const Outcome& outcome);

}  // namespace mt::invariant
