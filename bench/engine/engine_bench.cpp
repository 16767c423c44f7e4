// Reconciles a year of attendance for 200 employees on a real database file
// and reports the time per employee-day. Every employee works a weekly
// template (one day off), punches in and out daily and now and then punches
// outside the shift, which the unscheduled pass pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"
#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int kEmployees = 200;
constexpr int kDays = 365;
constexpr const char* kFrom = "2024-01-01";
constexpr const char* kTo = "2024-12-30";

void check(const mt::Status& status) {
  if (!status) {
    std::fprintf(stderr, "engine_bench: %s\n", status.error().c_str());
    std::abort();
  }
}

std::string stamp(const mt::Date& date, int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", mt::format_iso_date(date).c_str(), hour, minute, second);
  return text;
}

void fill(mt::db::Connection& db) {
  check(mt::run_migrations(db));
  check(db.exec("BEGIN"));
  for (int e = 1; e <= kEmployees; ++e) {
    check(db.run("INSERT INTO users (uid, user_id, name) VALUES (?, ?, 'Employee')", e, std::to_string(1000 + e)).ok()
              ? mt::Status{}
              : mt::fail("users"));
    for (int weekday = 0; weekday < 7; ++weekday) {
      if (weekday == e % 7) continue;  // a day off
      check(db.run("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES (?, ?, 1, '2023-01-01')",
                   e, weekday)
                    .ok()
                ? mt::Status{}
                : mt::fail("templates"));
    }
  }
  auto punch = db.prepare("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES (?, ?, 0, '', ?)");
  check(punch.ok() ? mt::Status{} : mt::fail(punch.error()));
  const mt::Date first = *mt::parse_iso_date(kFrom);
  auto add = [&](const std::string& when, const std::string& user, int code) {
    check(punch->reset());
    check(punch->bind_all(when, user, code));
    check(punch->run());
  };
  for (int e = 1; e <= kEmployees; ++e) {
    const std::string user = std::to_string(1000 + e);
    for (int d = 0; d < kDays; ++d) {
      const mt::Date date = first.plus_days(d);
      if (date.weekday() == e % 7) continue;
      add(stamp(date, 7, 40 + (e + d) % 30, e % 60), user, 0);
      add(stamp(date, 16, (e * 7 + d) % 45, d % 60), user, 1);
      if ((e + d) % 20 == 0) add(stamp(date, 19, 30, 0), user, 4);  // outside the window
    }
  }
  check(db.exec("COMMIT"));
}

void BM_ReconcileYear(benchmark::State& state) {
  mt::testing::TempDir dir;
  auto db = mt::db::Connection::open(dir / "attendance.db", mt::db::OpenMode::Create);
  check(db.ok() ? mt::Status{} : mt::fail(db.error()));
  check(db->exec("PRAGMA journal_mode=WAL"));
  fill(*db);
  const auto clock = [] { return *mt::parse_timestamp_text("2025-06-01 00:00:00"); };
  for (auto _ : state) check(mt::engine::reconcile_attendance_range(*db, kFrom, kTo, std::nullopt, clock));
  state.counters["employee_days"] = kEmployees * kDays;
  state.counters["time_per_employee_day"] = benchmark::Counter(
      kEmployees * kDays, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReconcileYear)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
