/*
 * Replays a scenario on a fresh World and keeps the first violation of each rule, with the step it
 * followed. Shrinking replays the scenario once for every candidate removal and keeps a removal
 * only if the same rule still breaks, so it depends on a run giving the same result when repeated.
 * The lookup of awaited mends works on a finished Outcome alone and runs nothing.
 */
#include "invariant/scenario_run.hpp"

#include <algorithm>
#include <functional>
#include <iostream>

#include "support/temp_dir.hpp"

namespace mt::invariant {

// One rule may wait for several mends, hence the multimap: both entries here share a key and
// differ only in the step their first break must follow.
const std::multimap<std::string, AwaitedMend>& rules_awaiting_mends() {
  // A rule known to break while its mend is not yet in is named here with
  // that mend, so the run reports it and stays green.
  static const std::multimap<std::string, AwaitedMend> awaiting{
      // A session awaiting review sharing a punch with a counted one, left by
      // an editor's move; a "Fix times" decision reaching over the next
      // day's counted session.
      {kOnePunchOneSession, {"no session overlapping a counted one after an edit", false, "move_punch("}},
      {kOnePunchOneSession, {"no session overlapping a counted one after an edit", false, "fix_times("}},
  };
  return awaiting;
}

// Every condition an entry sets must hold, and the first entry that passes wins. The pointer leads
// into the static table, so it outlives the outcome.
const AwaitedMend* awaited_mend(const Outcome& outcome, const std::string& rule) {
  const auto [first, last] = rules_awaiting_mends().equal_range(rule);
  for (auto it = first; it != last; ++it) {
    const AwaitedMend& mend = it->second;
    const std::string after = mend.after_step;
    if (!after.empty()) {
      const auto step = outcome.first_step.find(rule);
      // rfind from position 0 is a prefix test. The open parenthesis in "move_punch(" keeps a
      // longer step name with the same beginning from matching.
      if (step == outcome.first_step.end() || step->second.rfind(after, 0) != 0) continue;
    }
    if (*mend.detail && outcome.first.at(rule).second.detail.find(mend.detail) == std::string::npos) continue;
    if (*mend.since_step) {
      // The breaking step itself counts: a break at index 3 searches the first 4 steps. This
      // `last` hides the loop's end iterator inside this block only.
      const std::size_t last = std::min(outcome.first.at(rule).first + 1, outcome.steps.size());
      const std::string since = mend.since_step;
      if (std::none_of(outcome.steps.begin(), outcome.steps.begin() + static_cast<std::ptrdiff_t>(last),
                       [&](const std::string& step) { return step.rfind(since, 0) == 0; })) {
        continue;
      }
    }
    if (!mend.with_a_range_break || outcome.breaks(kRangeThenWhole) || outcome.breaks(kSubRangeAfterWhole)) return &mend;
  }
  return nullptr;
}

Outcome run_scenario(const Scenario& scenario, const std::string& stop_on) {
  Outcome outcome;
  testing::TempDir temp(testing::memory_temp_base());
  // Declared after the directory, so the world and its open database are destroyed first.
  World world(temp.path(), scenario);
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
    outcome.steps.push_back(step_text(scenario.steps[i]));
    world.apply(scenario.steps[i]);
    // The checks' random ranges follow the step, not its place, so that they
    // stay the same when shrinking removes other steps.
    const std::uint64_t salt = scenario.seed ^ std::hash<std::string>{}(step_text(scenario.steps[i]));
    for (Violation& violation : check_invariants(world, temp / "scratch", salt, stop_on)) {
      const std::string rule = violation.invariant;
      // emplace leaves an existing entry alone, so a rule that stays broken keeps its earliest
      // step and detail. The name is copied beforehand because the violation is moved from here.
      if (outcome.first.emplace(rule, std::pair(i, std::move(violation))).second) {
        outcome.first_step[rule] = step_text(scenario.steps[i]);
      }
    }
    for (auto& failure : world.program.failures) outcome.failures.push_back("after step " + std::to_string(i) + ": " + failure);
    // Cleared so that the next step does not report the same failures again.
    world.program.failures.clear();
    if (!stop_on.empty() && outcome.breaks(stop_on)) break;
  }
  outcome.decide_steps = world.decide_steps;
  outcome.decide_steps_deciding = world.decide_steps_deciding;
  return outcome;
}

namespace {

// Tries each candidate removal in turn, keeping those after which the rule
// still breaks; true when anything was taken out.
template <class Remove>
bool drop_each(Scenario& scenario, std::size_t count, const std::string& invariant, Remove remove) {
  // Candidates go from last to first, so taking one out shifts only those already tried. With 3
  // candidates the order is 2, 1, 0, and a count of 0 tries nothing.
  bool dropped = false;
  for (std::size_t i = count; i-- > 0;) {
    Scenario trial = scenario;
    if (!remove(trial, i)) continue;
    if (run_scenario(trial, invariant).breaks(invariant)) {
      scenario = std::move(trial);
      dropped = true;
    }
  }
  return dropped;
}

}  // namespace

Scenario shrink_scenario(Scenario scenario, const std::string& invariant) {
  // Repeats until a pass drops nothing, since one removal can make another possible. A scenario
  // that does not break the rule comes back as it was given.
  for (bool changed = true; changed;) {
    changed = false;
    // Steps after the first break cannot matter.
    const Outcome outcome = run_scenario(scenario, invariant);
    if (!outcome.breaks(invariant)) break;
    // The index counts from 0: a first break at index 4 keeps 5 steps.
    scenario.steps.resize(outcome.first.at(invariant).first + 1);
    changed |= drop_each(scenario, scenario.users.size(), invariant, [](Scenario& s, std::size_t i) {
      if (s.users.size() < 2) return false;
      const std::string user = s.users[i];
      s.users.erase(s.users.begin() + static_cast<std::ptrdiff_t>(i));
      std::erase(s.salaried, user);
      std::erase_if(s.plans, [&](const Plan& p) { return p.user == user; });
      for (Step& step : s.steps) std::erase_if(step.punches, [&](const Punch& p) { return p.user == user; });
      // The user's own steps go, and so does any step without punches unless it is one of the four
      // kinds named here.
      std::erase_if(s.steps, [&](const Step& step) {
        return step.user == user || (step.punches.empty() && step.kind != Step::Kind::Recalculate &&
                                     step.kind != Step::Kind::Decide && step.kind != Step::Kind::FixTimes &&
                                     step.kind != Step::Kind::PlanChange);
      });
      return true;
    });
    changed |= drop_each(scenario, scenario.steps.size(), invariant, [](Scenario& s, std::size_t i) {
      s.steps.erase(s.steps.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    });
    changed |= drop_each(scenario, scenario.plans.size(), invariant, [](Scenario& s, std::size_t i) {
      s.plans.erase(s.plans.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    });
    // Positions are listed once, before any trial. They stay valid because this pass removes no
    // steps and takes each step's punches from the back.
    std::vector<std::pair<std::size_t, std::size_t>> punches;
    for (std::size_t s = 0; s < scenario.steps.size(); ++s) {
      if (scenario.steps[s].kind == Step::Kind::HandAdd) continue;
      for (std::size_t p = 0; p < scenario.steps[s].punches.size(); ++p) punches.emplace_back(s, p);
    }
    changed |= drop_each(scenario, punches.size(), invariant, [&](Scenario& s, std::size_t i) {
      auto& list = s.steps[punches[i].first].punches;
      if (punches[i].second >= list.size()) return false;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(punches[i].second));
      return true;
    });
    std::erase_if(scenario.steps, [](const Step& step) {
      return step.punches.empty() && (step.kind == Step::Kind::Sync || step.kind == Step::Kind::SecondTerminal ||
                                      step.kind == Step::Kind::UsbFile);
    });
  }
  return scenario;
}

// `scenario` must be the one the outcome came from, as the stored indices look up its steps.
std::string outcome_text(const Scenario& scenario, const Outcome& outcome) {
  std::string text;
  for (const auto& [invariant, first] : outcome.first) {
    text += "  [" + invariant + "] after step " + std::to_string(first.first) + " (" +
            step_text(scenario.steps[first.first]) + "):\n    " + first.second.detail + "\n";
  }
  for (const auto& failure : outcome.failures) text += "  command failed " + failure + "\n";
  return text;
}

}  // namespace mt::invariant
