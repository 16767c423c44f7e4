// Reconciles a year of attendance for 200 employees on a real database file
// and reports the time per employee-day, beside the floor of any
// reconciliation measured in the same run: reading the same punches and shift
// rows with plain SELECTs. Every employee works a weekly template (one day
// off), punches in and out daily and now and then punches outside the shift,
// which the unscheduled pass pairs.
//
// The rounds run on the same database, so they measure the steady state: a
// run over results that are already right; a month and a day alone are
// timed the same way. Beside each run's total time it
// prints the longest time one transaction of the run held the write lock
// (that other writers wait for), for the first run over an empty slate, for
// the steady state, and for a run after a change to the shift that rewrites
// every session.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"
#include "engine/engine.hpp"
#include "support/side_by_side.hpp"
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
      const int late_by = (e + d) % 30;  // 07:40 to 08:09
      add(stamp(date, 7 + (40 + late_by) / 60, (40 + late_by) % 60, e % 60), user, 0);
      add(stamp(date, 16, (e * 7 + d) % 45, d % 60), user, 1);
      if ((e + d) % 20 == 0) add(stamp(date, 19, 30, 0), user, 4);  // outside the window
    }
  }
  check(db.exec("COMMIT"));
}

constexpr int kRounds = 5;

// Times each write transaction from its begin to the end of its COMMIT or
// ROLLBACK (a statement that writes outside a transaction, from its start to
// its end), from the statements SQLite reports running on the connection: a
// transaction holds the program's writers back for that long once it writes,
// whether SQLite's own lock is taken at its begin or at its first write. A
// transaction that only read is not counted. Nothing is traced unless a
// watch is set on the connection.
class WriteLockWatch {
 public:
  explicit WriteLockWatch(mt::db::Connection& db) : db_(db.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &WriteLockWatch::on_trace, this);
  }
  ~WriteLockWatch() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

  struct Holds {
    double longest_ms = 0;
    int count = 0;  // write transactions
  };
  // The holds since the last call.
  Holds take() { return std::exchange(holds_, Holds{}); }

 private:
  using Clock = std::chrono::steady_clock;

  void held_since(Clock::time_point start, Clock::time_point now) {
    holds_.longest_ms = std::max(holds_.longest_ms, std::chrono::duration<double, std::milli>(now - start).count());
    ++holds_.count;
  }

  static int on_trace(unsigned type, void* context, void* statement, void*) {
    auto* watch = static_cast<WriteLockWatch*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(stmt);
    if (sql == nullptr) return 0;
    const std::string_view text(sql);
    const auto now = Clock::now();
    const bool begins = text.starts_with("BEGIN");
    const bool ends = text == "COMMIT" || text == "ROLLBACK";
    const bool writes = !begins && !ends && sqlite3_stmt_readonly(stmt) == 0;
    if (type == SQLITE_TRACE_STMT) {
      if (begins) {
        watch->begun_ = now;
        watch->wrote_ = text != "BEGIN" && text != "BEGIN DEFERRED";
      } else if (writes) {
        if (watch->begun_) watch->wrote_ = true;
        else watch->alone_since_ = now;
      }
    } else if (type == SQLITE_TRACE_PROFILE) {
      if (ends && watch->begun_) {
        if (watch->wrote_) watch->held_since(*watch->begun_, now);
        watch->begun_.reset();
      } else if (writes && watch->alone_since_ && sqlite3_get_autocommit(watch->db_) != 0) {
        watch->held_since(*watch->alone_since_, now);
        watch->alone_since_.reset();
      }
    }
    return 0;
  }

  sqlite3* db_;
  std::optional<Clock::time_point> begun_, alone_since_;
  bool wrote_ = false;
  Holds holds_;
};

struct PunchCopy {
  std::int64_t id;
  std::string user_id, timestamp, device_serial;
  std::int64_t punch;
  std::optional<std::string> deleted_at;
};

// What every reconciliation must read at the least, row by row into memory.
void read_floor(mt::db::Connection& db) {
  std::vector<PunchCopy> punches;
  auto select = db.prepare("SELECT id, user_id, timestamp, punch, device_serial, deleted_at FROM attendance");
  check(select.ok() ? mt::Status{} : mt::fail(select.error()));
  while (*select->step()) {
    punches.push_back(PunchCopy{select->int64(0), select->text(1), select->text(2), select->text(4), select->int64(3),
                                select->optional_text(5)});
  }
  std::vector<std::vector<std::string>> shifts;
  for (const char* sql : {"SELECT user_id, day_of_week, shift_id, name, start_time, end_time, effective_from, "
                          "effective_to FROM shift_templates",
                          "SELECT user_id, date, shift_id, status, name, start_time, end_time FROM shift_assignments",
                          "SELECT id, name, start_time, end_time, tolerance_minutes, rounding_rule FROM shift_defs"}) {
    auto rows = db.prepare(sql);
    check(rows.ok() ? mt::Status{} : mt::fail(rows.error()));
    while (*rows->step()) {
      std::vector<std::string> row;
      for (int c = 0; c < rows->column_count(); ++c) row.push_back(rows->text(c));
      shifts.push_back(std::move(row));
    }
  }
  if (punches.empty() || shifts.empty()) std::abort();
}

}  // namespace

int main() {
  mt::testing::TempDir dir;
  auto db = mt::db::Connection::open(dir / "attendance.db", mt::db::OpenMode::Create);
  check(db.ok() ? mt::Status{} : mt::fail(db.error()));
  check(db->exec("PRAGMA journal_mode=WAL"));
  fill(*db);
  const auto clock = [] { return *mt::parse_timestamp_text("2025-06-01 00:00:00"); };
  const auto reconcile = [&] { check(mt::engine::reconcile_attendance_range(*db, kFrom, kTo, std::nullopt, clock)); };
  WriteLockWatch watch(*db);
  const mt::bench::Timing first_run = mt::bench::time_once(reconcile);
  const WriteLockWatch::Holds first_run_holds = watch.take();
  const auto medians = mt::bench::side_by_side(kRounds, [] {}, reconcile, [&] { read_floor(*db); });
  const WriteLockWatch::Holds steady_holds = watch.take();
  // A month and a day alone, as the Attendance page and the punch editor run
  // them: a run reads the days beside its ends too, a larger share of a
  // short run than of a year.
  const auto short_runs = mt::bench::side_by_side(
      kRounds, [] {},
      [&] { check(mt::engine::reconcile_attendance_range(*db, "2024-03-01", "2024-03-31", std::nullopt, clock)); },
      [&] { check(mt::engine::reconcile_attendance_range(*db, "2024-03-15", "2024-03-15", std::nullopt, clock)); });
  watch.take();
  // A longer break changes the length of every session of the shift.
  check(db->exec("UPDATE shift_defs SET break_deduction_mins = break_deduction_mins + 15 WHERE id = 1"));
  watch.take();
  const mt::bench::Timing changed = mt::bench::time_once(reconcile);
  const WriteLockWatch::Holds changed_holds = watch.take();
  const double days = kEmployees * kDays;
  std::printf("engine: a year for %d employees (%d employee-days), median of %d rounds over results already right\n",
              kEmployees, kEmployees * kDays, kRounds);
  std::printf("  reconciliation   %8.0f ms wall %8.0f ms cpu   %6.1f us per employee-day (cpu %5.1f)\n",
              medians.path.wall_ms, medians.path.cpu_ms, medians.path.wall_ms * 1e3 / days,
              medians.path.cpu_ms * 1e3 / days);
  std::printf("  read floor       %8.0f ms wall %8.0f ms cpu   %6.1f us per employee-day (cpu %5.1f)\n",
              medians.reference.wall_ms, medians.reference.cpu_ms, medians.reference.wall_ms * 1e3 / days,
              medians.reference.cpu_ms * 1e3 / days);
  std::printf("  ratio to the read floor: %.1fx wall, %.1fx cpu\n", medians.path.wall_ms / medians.reference.wall_ms,
              medians.path.cpu_ms / medians.reference.cpu_ms);
  std::printf("  a month alone    %8.0f ms wall %8.0f ms cpu   %6.1f us per employee-day (cpu %5.1f)\n",
              short_runs.path.wall_ms, short_runs.path.cpu_ms, short_runs.path.wall_ms * 1e3 / (kEmployees * 31),
              short_runs.path.cpu_ms * 1e3 / (kEmployees * 31));
  std::printf("  a day alone      %8.0f ms wall %8.0f ms cpu   %6.1f us per employee-day (cpu %5.1f)\n",
              short_runs.reference.wall_ms, short_runs.reference.cpu_ms,
              short_runs.reference.wall_ms * 1e3 / kEmployees, short_runs.reference.cpu_ms * 1e3 / kEmployees);
  std::printf("  every session rewritten %8.0f ms wall %8.0f ms cpu   "
              "(after a change to the shift; %.1fx wall, %.1fx cpu the read floor)\n",
              changed.wall_ms, changed.cpu_ms, changed.wall_ms / medians.reference.wall_ms,
              changed.cpu_ms / medians.reference.cpu_ms);
  // The hold is timed from each write transaction's begin to its commit; the
  // program's other writers wait for it (target: at most 1000 ms).
  const auto print_hold = [](const char* run, double total_ms, const WriteLockWatch::Holds& holds) {
    std::printf("  %-32s total %6.0f ms   longest write-lock hold %5.0f ms (%d write transactions)\n", run, total_ms,
                holds.longest_ms, holds.count);
  };
  print_hold("first run over an empty slate", first_run.wall_ms, first_run_holds);
  print_hold("results already right (median)", medians.path.wall_ms, steady_holds);
  print_hold("every session rewritten", changed.wall_ms, changed_holds);
  return 0;
}
