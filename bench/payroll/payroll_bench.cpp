// Computes payroll runs on generated files and reports the time per run:
// 500 employees over one month, and 50 employees over the longest run (401
// days). Every employee has a session and a day evaluation on each workday
// (late on one in ten, charged by 15-minute blocks), a week of leave, two
// pay items (a fixed allowance and a percentage bonus) and a raise in the
// middle of the run; half are salaried, and one in five has a pending
// deduction and a loan instalment due. Beside each, the floor: the same thirteen reads alone.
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
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"

namespace {

void check(const mt::Status& status, const char* step) {
  if (!status) {
    std::fprintf(stderr, "payroll_bench: %s: %s\n", step, status.error().c_str());
    std::abort();
  }
}

template <class T>
void check(const mt::Result<T>& result, const char* step) {
  if (!result) {
    std::fprintf(stderr, "payroll_bench: %s: %s\n", step, result.error().c_str());
    std::abort();
  }
}

struct Scenario {
  const char* name;
  int employees;
  const char* start;
  int days;
};

std::string date_text(const mt::Date& first, int offset) { return mt::format_iso_date(first.plus_days(offset)); }

void fill(mt::db::Connection& db, const Scenario& scenario) {
  check(mt::run_migrations(db), "migrations");
  check(db.exec("BEGIN"), "begin");
  check(db.exec("INSERT INTO pay_items (id, name, kind, calc_mode, amount_cents, rate_bp) VALUES "
                "(1, 'Transport', 'earning', 'fixed', 50000, 0), (2, 'Bonus', 'earning', 'percentage', 0, 500)"),
        "items");
  check(db.exec("UPDATE payroll_settings SET late_deduction_interval_minutes = 15, late_deduction_apply_hourly = 1"),
        "settings");
  const mt::Date first = *mt::parse_iso_date(scenario.start);
  auto session = db.prepare(
      "INSERT INTO attendance_sessions (user_id, shift_id, work_date, duration_minutes, overtime_minutes, "
      "late_minutes, status) VALUES (?1, 1, ?2, ?3, ?4, ?5, 'COMPLETE')");
  check(session, "prepare sessions");
  auto evaluation = db.prepare(
      "INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, late_minutes) "
      "VALUES (?1, ?2, 'shift', 480, ?3)");
  check(evaluation, "prepare evaluations");
  for (int e = 1; e <= scenario.employees; ++e) {
    const std::string user = std::to_string(1000 + e);
    const bool salaried = e % 2 == 0;
    check(db.run("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 e, user, "Employee " + user, salaried ? "salary" : "hourly", salaried ? 0 : 6000,
                 salaried ? 900000 : 0),
          "users");
    check(db.run("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, "
                 "effective_from) VALUES (?1, ?2, ?3, ?4, ?5)",
                 e, salaried ? "salary" : "hourly", salaried ? 0 : 6500, salaried ? 950000 : 0,
                 date_text(first, scenario.days / 2)),
          "history");
    check(db.run("INSERT INTO pay_item_assignments (user_id, pay_item_id, effective_from) VALUES (?1, 1, ?2), "
                 "(?1, 2, ?2)",
                 e, scenario.start),
          "assignments");
    check(db.run("INSERT INTO leave_requests (user_id, leave_type, start_date, end_date, status, pay_treatment) "
                 "VALUES (?1, 'annual', ?2, ?3, 'approved', ?4)",
                 e, date_text(first, 10 + e % 5), date_text(first, 14 + e % 5), e % 3 == 0 ? "unpaid" : "paid"),
          "leave");
    if (e % 5 == 0) {
      check(db.run("INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code) "
                   "VALUES (?1, 20000, 20000, 'penalty')",
                   e),
            "deductions");
      check(db.run("INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start) "
                   "VALUES (?1, ?1, 60000, 3, ?2)",
                   e, scenario.start),
            "loans");
      check(db.run("INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents) VALUES (?1, 1, ?2, 20000)", e,
                   scenario.start),
            "installments");
    }
    for (int d = 0; d < scenario.days; ++d) {
      const mt::Date day = first.plus_days(d);
      if (day.weekday() >= 5) continue;
      const std::int64_t late = (d + e) % 10 == 0 ? 17 : 0;
      check(session->reset(), "reset");
      check(session->bind_all(user, mt::format_iso_date(day), std::int64_t{510}, std::int64_t{30}, late), "bind");
      check(session->run(), "session");
      check(evaluation->reset(), "reset");
      check(evaluation->bind_all(user, mt::format_iso_date(day), late), "bind");
      check(evaluation->run(), "evaluation");
    }
  }
  check(db.exec("COMMIT"), "commit");
}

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
