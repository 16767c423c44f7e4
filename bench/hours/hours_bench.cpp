// The two reads the attendance hours screen waits on, over a large shop: 50
// employees on weekly templates (Sunday to Thursday) for two years, punches
// in and out most working days (some late, some check-outs or check-ins
// missing), sessions derived by the engine. Each is reported beside its
// floor measured in the same run: a plain SELECT of the rows it reads.
//
// `hours_bench DIR` also writes the two replies, as the text the dispatcher
// sends, to DIR/hours.json and DIR/calendar.json, for comparing a change's
// output with the one before it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"
#include "dispatch/json_text.hpp"
#include "engine/commands/hours_summary.hpp"
#include "engine/engine.hpp"
#include "schedule/shift_calendar.hpp"
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"

namespace {

// Builds a database of made-up attendance and times two reads over it, the hours summary and the
// shift calendar, with and without turning the result into text. main calls fill once, which loads
// users, templates and punches and has the engine derive the sessions, so it must finish before a
// measurement starts. The measurements share that one connection, each setting a read against its
// floor through side_by_side, and report prints the medians. The punches come from a fixed
// formula, so two runs load the same data.
constexpr int kEmployees = 50;
constexpr const char* kFrom = "2024-01-01";
constexpr const char* kTo = "2025-12-31";

void check(const mt::Status& status) {
  if (!status) {
    std::fprintf(stderr, "hours_bench: %s\n", status.error().c_str());
    std::abort();
  }
}

template <typename T>
void check_ok(const T& result, const char* what) {
  if (!result.ok()) {
    std::fprintf(stderr, "hours_bench: %s\n", what);
    std::abort();
  }
}

std::string stamp(const mt::Date& date, int hour, int minute, int second) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", mt::format_iso_date(date).c_str(), hour, minute, second);
  return text;
}

// Mixes day and employee into a repeatable number from 0 to 999. Unsigned arithmetic cannot
// overflow into undefined behaviour, and the remainder is taken before the cast, so the int is
// never negative. Day 1 and employee 2 give 7919 + 209458 = 217377, so 377.
int scatter(int a, int b) { return static_cast<int>((static_cast<unsigned>(a) * 7919u + static_cast<unsigned>(b) * 104729u) % 1000u); }

void fill(mt::db::Connection& db) {
  check(mt::run_migrations(db));
  check(db.exec("BEGIN"));
  for (int e = 0; e < kEmployees; ++e) {
    char name[32];
    std::snprintf(name, sizeof name, "Employee %02d", e + 1);
    check_ok(db.run("INSERT INTO users (uid, user_id, name) VALUES (?, ?, ?)", e + 1, std::to_string(1001 + e),
                    std::string(name)),
             "users");
    // Monday 0 .. Sunday 6: Sunday to Thursday.
    for (int weekday : {6, 0, 1, 2, 3}) {
      // Templates name the employee by uid (1 to 50), while the punches below carry the text
      // user_id (1001 to 1050); both are derived from the same e, which ties them together.
      check_ok(db.run("INSERT INTO shift_templates (user_id, day_of_week, name, start_time, end_time, effective_from) "
                      "VALUES (?, ?, 'Day', '08:00', '16:00', '2023-01-01')",
                      e + 1, weekday),
               "templates");
    }
  }
  auto punch =
      db.prepare("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) "
                 "VALUES (?, ?, 1, '', ?, 'BENCH1')");
  check_ok(punch, "prepare punches");
  auto add = [&](const std::string& when, const std::string& user, int code) {
    check(punch->reset());
    check(punch->bind_all(when, user, code));
    check(punch->run());
  };
  const mt::Date first = *mt::parse_iso_date(kFrom);
  const mt::Date last = *mt::parse_iso_date(kTo);
  for (int d = 0; first.plus_days(d) <= last; ++d) {
    const mt::Date date = first.plus_days(d);
    if (date.weekday() == 4 || date.weekday() == 5) continue;  // Friday, Saturday off
    for (int e = 0; e < kEmployees; ++e) {
      // One roll decides the whole employee-day. For d = 1 and e = 2 it is 377: 377 % 8 is 1, so
      // not late, and the check-in falls at 08:05:17 (377 % 6, 377 % 60); the check-out falls at
      // 16:04:47 (94 % 30, 47 % 60). Late check-ins fall from 08:10 to 08:50, clear of the others,
      // which end at 08:05.
      const int roll = scatter(d, e);
      const bool late = roll % 8 == 0;
      const int in_minute = late ? 10 + roll % 41 : roll % 6;
      const std::string user = std::to_string(1001 + e);
      // Rolls of 1, 91, 181 and so on lose the check-in, and rolls of 3, 43, 83 and so on the
      // check-out. The first set ends in 1 and the second in 3, so no working day loses both
      // punches.
      if (roll % 90 != 1) add(stamp(date, 8, in_minute, roll % 60), user, 0);
      if (roll % 40 != 3) add(stamp(date, 16, (roll >> 2) % 30, (roll >> 3) % 60), user, 1);
    }
  }
  check(db.exec("COMMIT"));
  // The engine is given a fixed time just after the last day, so its idea of now does not change
  // with the day the benchmark is run.
  const auto clock = [] { return *mt::parse_timestamp_text("2026-01-01 00:00:00"); };
  check(mt::engine::reconcile_attendance_range(db, kFrom, kTo, std::nullopt, clock));
}

// Copies every column as text into memory, so that the floor pays for fetching the values and not
// just for stepping through the rows.
std::size_t read_rows(mt::db::Connection& db, const char* sql) {
  auto rows = db.prepare(sql);
  check_ok(rows, sql);
  std::vector<std::vector<std::string>> kept;
  while (*rows->step()) {
    std::vector<std::string> row;
    for (int c = 0; c < rows->column_count(); ++c) row.push_back(rows->text(c));
    kept.push_back(std::move(row));
  }
  return kept.size();
}

// What the hours view reads at the least: its sessions with their punch
// times, the day evaluations and the plan.
void hours_floor(mt::db::Connection& db) {
  std::size_t total = 0;
  // The LEFT JOINs keep a session whose check-in or check-out is missing; an inner join would drop
  // it and make the floor read too little.
  for (const char* sql :
       {"SELECT s.user_id, s.work_date, s.status, s.is_overnight, s.duration_minutes, s.late_minutes, "
        "s.early_departure_minutes, pin.timestamp, pout.timestamp, s.punch_in_id, s.punch_out_id, s.is_unscheduled, "
        "s.needs_admin_review, s.review_status FROM attendance_sessions s "
        "LEFT JOIN attendance pin ON pin.id = s.punch_in_id LEFT JOIN attendance pout ON pout.id = s.punch_out_id",
        "SELECT user_id, work_date, expected_source, expected_minutes, missing_minutes, late_minutes, "
        "early_departure_minutes, needs_admin_review FROM attendance_day_evaluations",
        "SELECT user_id, day_of_week, shift_id, name, start_time, end_time, effective_from, effective_to "
        "FROM shift_templates",
        "SELECT user_id, date, shift_id, status, name, start_time, end_time FROM shift_assignments",
        "SELECT uid, user_id, name FROM users"}) {
    total += read_rows(db, sql);
  }
  // Only the sum is tested, because a single table may rightly be empty: fill adds no
  // shift_assignments.
  if (total == 0) std::abort();
}

void calendar_floor(mt::db::Connection& db) {
  std::size_t total = 0;
  for (const char* sql : {"SELECT user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from, "
                          "effective_to FROM shift_templates",
                          "SELECT user_id, date, shift_id, status, name, start_time, end_time FROM shift_assignments",
                          "SELECT uid FROM users"}) {
    total += read_rows(db, sql);
  }
  if (total == 0) std::abort();
}

std::string hours_reply(mt::db::Connection& db) {
  auto users = mt::engine::build_hours_summary(db, kFrom, kTo, std::nullopt, mt::engine::scheduler_calendar(db));
  check_ok(users, "hours summary");
  return mt::engine::hours_summary_text(*users);
}

// Returns a JSON value and not text, unlike hours_reply, so callers still pass it to
// compact_json_text. Starting from array() makes an empty calendar an empty list and not null.
mt::json calendar_reply(mt::db::Connection& db) {
  auto days = mt::schedule::build_shift_calendar(db, kFrom, kTo, std::nullopt);
  check_ok(days, "calendar");
  mt::json list = mt::json::array();
  for (const auto& day : *days) list.push_back(day);
  return list;
}

// path is the third argument of side_by_side and reference the fourth, so the floor must be passed
// last or the ratio turns over. The ratio divides the two medians: 300 ms over 100 ms prints 3.0x.
void report(const char* label, const mt::bench::Medians& medians) {
  std::printf("  %-26s %7.0f ms wall %7.0f ms cpu\n", label, medians.path.wall_ms, medians.path.cpu_ms);
  std::printf("  %-26s %7.0f ms wall %7.0f ms cpu\n", "  plain-read floor", medians.reference.wall_ms,
              medians.reference.cpu_ms);
  std::printf("  %-26s %7.1fx wall %7.1fx cpu\n", "  ratio to the floor", medians.path.wall_ms / medians.reference.wall_ms,
              medians.path.cpu_ms / medians.reference.cpu_ms);
}

constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
  mt::testing::TempDir dir;
  auto db = mt::db::Connection::open(dir / "attendance.db", mt::db::OpenMode::Create);
  check_ok(db, "open");
  check(db->exec("PRAGMA journal_mode=WAL"));
  fill(*db);
  if (argc > 1) {
    // The folder must already exist, since ofstream creates files but not folders. Each temporary
    // stream closes at the end of its statement, before timing starts.
    const std::string out(argv[1]);
    std::ofstream(out + "/hours.json") << hours_reply(*db);
    std::ofstream(out + "/calendar.json") << mt::compact_json_text(calendar_reply(*db));
  }
  std::printf("hours: %d employees, %s to %s, median of %d rounds\n", kEmployees, kFrom, kTo, kRounds);
  // The build and reply measurements of a read differ by the conversion to text, so comparing them
  // shows its cost.
  report("hours summary (build)", mt::bench::side_by_side(
                                      kRounds, [] {}, [&] { (void)mt::engine::build_hours_summary(*db, kFrom, kTo, std::nullopt, mt::engine::scheduler_calendar(*db)); },
                                      [&] { hours_floor(*db); }));
  report("hours summary (+ reply)", mt::bench::side_by_side(
                                       kRounds, [] {}, [&] { (void)hours_reply(*db); }, [&] { hours_floor(*db); }));
  report("shift calendar (build)", mt::bench::side_by_side(
                                       kRounds, [] {}, [&] { (void)mt::schedule::build_shift_calendar(*db, kFrom, kTo, std::nullopt); },
                                       [&] { calendar_floor(*db); }));
  report("shift calendar (+ reply)", mt::bench::side_by_side(
                                        kRounds, [] {}, [&] { (void)mt::compact_json_text(calendar_reply(*db)); }, [&] { calendar_floor(*db); }));
  return 0;
}
