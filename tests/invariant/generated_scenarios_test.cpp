// Generated shop scenarios through the real engine, payroll, hours view,
// review and correction commands, with the attendance rules checked after
// every step (invariant/scenario_checks.hpp says which).
//
// Environment:
//   MT_SCENARIOS=5000   how many seeds to run (default 16, the share of
//                       `make test`; each takes about a second and a half of one
//                       idle processor, so a thousand take about half an hour)
//   MT_FIRST_SEED=100   the first seed (default 1)
//   MT_SHRINK_SEED=17   shrink that seed's first broken rule (or the rule named
//                       by MT_SHRINK_RULE) and print the scenario that is left,
//                       written as a row for found_scenarios_test.cpp
// A seed that breaks a rule is printed with its steps; shrink it and add it to
// the table of found scenarios, so that it stays caught.
//
// tests/invariant/plant_fault.py plants known faults in the program one at a
// time and tells which rule and seed caught each: run it after changing these
// tests, to see that they still catch what they caught before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "invariant/scenario_run.hpp"

namespace mt::invariant {
namespace {

std::uint64_t environment_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(GeneratedScenarios, EveryRuleHoldsAfterEveryStep) {
  const std::uint64_t count = environment_number("MT_SCENARIOS", 16);
  const std::uint64_t first = environment_number("MT_FIRST_SEED", 1);
  // Per mend and rule, the seeds that break the rule while waiting for it.
  std::map<std::pair<std::string, std::string>, std::vector<std::uint64_t>> waiting;
  std::size_t steps = 0, decide_steps = 0, deciding = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const Scenario scenario = generate_scenario(seed);
    steps += scenario.steps.size();
    Outcome outcome = run_scenario(scenario);
    decide_steps += outcome.decide_steps;
    deciding += outcome.decide_steps_deciding;
    for (const auto& [rule, first] : outcome.first) {
      std::cout << "seed " << seed << " breaks [" << rule << "] after step " << first.first << "\n";
    }
    EXPECT_TRUE(outcome.failures.empty()) << scenario_text(scenario) << outcome_text(scenario, outcome);
    std::map<std::string, std::pair<std::size_t, Violation>> unexplained;
    for (const auto& [rule, first] : outcome.first) {
      if (const AwaitedMend* mend = awaited_mend(outcome, rule)) {
        waiting[{mend->mend, rule}].push_back(seed);
      } else {
        unexplained.emplace(rule, first);
      }
    }
    outcome.first = std::move(unexplained);
    EXPECT_TRUE(outcome.first.empty()) << scenario_text(scenario) << outcome_text(scenario, outcome);
  }
  std::cout << count << " scenarios, " << steps << " steps; " << deciding << " of " << decide_steps
            << " \"decide\" steps found a session to decide\n";
  for (const auto& [mend_and_rule, seeds] : waiting) {
    const auto& [mend, rule] = mend_and_rule;
    std::cout << "waiting for " << mend << ": [" << rule << "] broken by " << seeds.size()
              << " seeds:";
    for (const auto seed : seeds) std::cout << " " << seed;
    std::cout << "\n";
  }
}

TEST(GeneratedScenarios, ShrinkOneSeed) {
  const std::uint64_t seed = environment_number("MT_SHRINK_SEED", 0);
  if (seed == 0) GTEST_SKIP() << "MT_SHRINK_SEED names the seed to shrink";
  const Scenario scenario = generate_scenario(seed);
  const Outcome outcome = run_scenario(scenario);
  std::cout << scenario_text(scenario) << outcome_text(scenario, outcome);
  if (outcome.first.empty()) GTEST_SKIP() << "seed " << seed << " breaks no rule";
  const char* named = std::getenv("MT_SHRINK_RULE");
  const std::string rule = named && *named ? named : outcome.first.begin()->first;
  const Scenario small = shrink_scenario(scenario, rule);
  std::cout << "shrunk for [" << rule << "]:\n" << scenario_text(small) << outcome_text(small, run_scenario(small));
}

}  // namespace
}  // namespace mt::invariant
