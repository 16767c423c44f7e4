// Computes payroll runs on generated files (support/payroll_data.hpp) and
// reports the time per run: 500 employees over one month, and 50 employees
// over the longest run (401 days). Beside each, the floor: the same thirteen
// reads alone.
// For the month, also the saved-period cycle: generation (with its ledger
// bookings), recalculation and deletion (with the give-back), each timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"
#include "payroll/payroll.hpp"
#include "support/payroll_data.hpp"
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"

namespace {

using mt::bench::check;
using mt::bench::date_text;
using mt::bench::fill;
using mt::bench::Scenario;

void run_scenario(const Scenario& scenario) {
  mt::testing::TempDir temp;
  auto opened = mt::db::Connection::open(temp / "payroll.db", mt::db::OpenMode::Create);
  check(opened, "open");
  mt::db::Connection& db = *opened;
  fill(db, scenario);
  const std::string start = scenario.start;
  const std::string end = date_text(*mt::parse_iso_date(scenario.start), scenario.days - 1);

  std::size_t entries = 0;
  const auto medians = mt::bench::side_by_side(
      7, [] {},
      [&] {
        auto run = mt::payroll::compute_payroll(db, start, end, {}, std::nullopt);
        check(run, "compute_payroll");
        entries = run->entries.size();
      },
      [&] {
        mt::payroll::PayrollRunRequest request;
        request.start = start;
        request.end = end;
        check(mt::payroll::load_payroll_inputs(db, request), "load_payroll_inputs");
      });
  std::printf("%s (%s to %s): %zu entries\n", scenario.name, start.c_str(), end.c_str(), entries);
  std::printf("  compute_payroll      %9.1f ms per run (cpu %.1f ms)\n", medians.path.wall_ms, medians.path.cpu_ms);
  std::printf("  reads alone          %9.1f ms per run (cpu %.1f ms)\n", medians.reference.wall_ms,
              medians.reference.cpu_ms);
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class Step>
double timed_ms(Step step) {
  const auto began = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

// Generate, recalculate and delete the same draft, round after round: the
// deletion gives back what the generation took, so every round starts alike.
void run_period_cycle(const Scenario& scenario) {
  mt::testing::TempDir temp;
  auto opened = mt::db::Connection::open(temp / "payroll.db", mt::db::OpenMode::Create);
  check(opened, "open");
  mt::db::Connection& db = *opened;
  fill(db, scenario);
  mt::payroll::GenerateRequest request;
  request.start = scenario.start;
  request.end = date_text(*mt::parse_iso_date(scenario.start), scenario.days - 1);

  std::vector<double> generate, recalculate, remove;
  std::size_t entries = 0;
  for (int round = 0; round < 7; ++round) {
    std::int64_t period_id = 0;
    generate.push_back(timed_ms([&] {
      auto detail = mt::payroll::generate_payroll_period(db, request);
      check(detail, "generate_payroll_period");
      period_id = detail->period.id;
      entries = detail->entries.size();
    }));
    recalculate.push_back(timed_ms([&] { check(mt::payroll::recalculate_payroll_period(db, period_id), "recalculate"); }));
    remove.push_back(timed_ms([&] { check(mt::payroll::delete_payroll_period(db, period_id), "delete"); }));
  }
  std::printf("%s, saved period cycle: %zu entries\n", scenario.name, entries);
  std::printf("  generate             %9.1f ms median\n", median_ms(generate));
  std::printf("  recalculate          %9.1f ms median\n", median_ms(recalculate));
  std::printf("  delete               %9.1f ms median\n", median_ms(remove));
}

}  // namespace

int main() {
  run_scenario({"500 employees, one month", 500, "2025-03-01", 31});
  run_scenario({"50 employees, 401 days", 50, "2024-01-01", 401});
  run_period_cycle({"500 employees, one month", 500, "2025-03-01", 31});
  return 0;
}
