// The payroll data the payroll and statement benchmarks run on, generated
// into a new file: every employee has a session, the two punches it names and
// a day evaluation on each workday (late on one in ten, charged by 15-minute
// blocks), a week of
// leave, two pay items (a fixed allowance and a percentage bonus) and a raise
// in the middle of the run; half are salaried, and one in five has a pending
// deduction and a loan instalment due.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"

namespace mt::bench {

// Stops the whole benchmark at the first failed step, since figures taken on half-filled data
// would mean nothing. The step name goes to standard error ahead of the database's message.
inline void check(const mt::Status& status, const char* step) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", step, status.error().c_str());
    std::abort();
  }
}

// The same check for calls that return a value; the value stays with the caller, which may
// dereference it once this has returned.
template <class T>
inline void check(const mt::Result<T>& result, const char* step) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", step, result.error().c_str());
    std::abort();
  }
}

// The size of one data set: how many employees, and how many calendar days from start. Weekends
// count towards days although they get no attendance rows.
struct Scenario {
  const char* name;
  int employees;
  const char* start;
  int days;
};

inline std::string date_text(const mt::Date& first, int offset) { return mt::format_iso_date(first.plus_days(offset)); }

// Expects a database without these rows, because pay items, users and loans are inserted under
// fixed ids and a second call would collide with them. Tables come from the migrations, which
// therefore run first; the rows then go in as one transaction.
inline void fill(mt::db::Connection& db, const Scenario& scenario) {
  check(mt::run_migrations(db), "migrations");
  // A single transaction spares a commit for each of the many inserts that follow.
  check(db.exec("BEGIN"), "begin");
  check(db.exec("INSERT INTO pay_items (id, name, kind, calc_mode, amount_cents, rate_bp) VALUES "
                "(1, 'Transport', 'earning', 'fixed', 50000, 0), (2, 'Bonus', 'earning', 'percentage', 0, 500)"),
        "items");
  // An UPDATE succeeds even when it matches no row, so this setting takes effect only because the
  // settings row already exists after the migrations.
  check(db.exec("UPDATE payroll_settings SET late_deduction_interval_minutes = 15, late_deduction_apply_hourly = 1"),
        "settings");
  // The start date is dereferenced without a check, so a scenario must give a valid ISO date.
  const mt::Date first = *mt::parse_iso_date(scenario.start);
  auto session = db.prepare(
      "INSERT INTO attendance_sessions (user_id, shift_id, work_date, duration_minutes, overtime_minutes, "
      "late_minutes, status, check_in, check_out, punch_in_id, punch_out_id) "
      "VALUES (?1, 1, ?2, ?3, ?4, ?5, 'COMPLETE', ?6, ?7, ?8, ?9)");
  check(session, "prepare sessions");
  auto evaluation = db.prepare(
      "INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, late_minutes) "
      "VALUES (?1, ?2, 'shift', 480, ?3)");
  check(evaluation, "prepare evaluations");
  auto punch = db.prepare(
      "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) "
      "VALUES (?1, ?2, 0, '', ?3, 'SN1')");
  check(punch, "prepare punches");
  // Inserts one punch and returns its row id. SQLite needs a statement reset before it can be
  // bound again, and the id must be read before another insert on this connection replaces it.
  const auto stored_punch = [&](const std::string& user, const std::string& timestamp, int kind) {
    check(punch->reset(), "reset");
    check(punch->bind_all(timestamp, user, kind), "bind");
    check(punch->run(), "punch");
    return db.last_insert_rowid();
  };
  for (int e = 1; e <= scenario.employees; ++e) {
    // Each employee has two keys: uid e, used by the pay, leave and loan rows, and this text, used
    // by the attendance rows. Employee 1 is uid 1 and user "1001".
    const std::string user = std::to_string(1000 + e);
    const bool salaried = e % 2 == 0;
    check(db.run("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 e, user, "Employee " + user, salaried ? "salary" : "hourly", salaried ? 0 : 6000,
                 salaried ? 900000 : 0),
          "users");
    // The raise starts halfway through: in a 30-day scenario the rate goes from 6000 to 6500, or
    // the salary from 900000 to 950000, on the day at offset 15.
    check(db.run("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, "
                 "effective_from) VALUES (?1, ?2, ?3, ?4, ?5)",
                 e, salaried ? "salary" : "hourly", salaried ? 0 : 6500, salaried ? 950000 : 0,
                 date_text(first, scenario.days / 2)),
          "history");
    check(db.run("INSERT INTO pay_item_assignments (user_id, pay_item_id, effective_from) VALUES (?1, 1, ?2), "
                 "(?1, 2, ?2)",
                 e, scenario.start),
          "assignments");
    // The remainder staggers the leave so that it does not fall on the same days for everyone:
    // employee 7 is away from offset 12 to offset 16, five calendar days with both ends counted.
    check(db.run("INSERT INTO leave_requests (user_id, leave_type, start_date, end_date, status, pay_treatment) "
                 "VALUES (?1, 'annual', ?2, ?3, 'approved', ?4)",
                 e, date_text(first, 10 + e % 5), date_text(first, 14 + e % 5), e % 3 == 0 ? "unpaid" : "paid"),
          "leave");
    if (e % 5 == 0) {
      check(db.run("INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code) "
                   "VALUES (?1, 20000, 20000, 'penalty')",
                   e),
            "deductions");
      // The loan takes the employee's number as its id, which lets the instalment below refer to
      // it without reading an id back. 60000 over 3 instalments gives the 20000 due.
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
      // Adding the employee number shifts the late days from person to person: employee 3 is late
      // at offsets 7, 17 and 27, where those are workdays.
      const std::int64_t late = (d + e) % 10 == 0 ? 17 : 0;
      const std::string date = mt::format_iso_date(day);
      const std::string in = date + (late > 0 ? " 08:17:00" : " 08:00:00");
      // A late day also ends 17 minutes later, so both kinds of day span nine hours and the fixed
      // 510 and 30 minutes below serve for either.
      const std::string out = date + (late > 0 ? " 17:17:00" : " 17:00:00");
      // The punches go in before the session because the session row stores their ids.
      const std::int64_t in_id = stored_punch(user, in, 0);
      const std::int64_t out_id = stored_punch(user, out, 1);
      check(session->reset(), "reset");
      check(session->bind_all(user, date, std::int64_t{510}, std::int64_t{30}, late, in, out, in_id, out_id),
            "bind");
      check(session->run(), "session");
      check(evaluation->reset(), "reset");
      check(evaluation->bind_all(user, mt::format_iso_date(day), late), "bind");
      check(evaluation->run(), "evaluation");
    }
  }
  check(db.exec("COMMIT"), "commit");
}

}  // namespace mt::bench
