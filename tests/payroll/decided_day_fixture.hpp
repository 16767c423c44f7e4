// Days the owner decides through the running program: employees paid by
// the hour, punches and plans written as the terminal link and the Scheduler
// write them, the recalculation the Scheduler and the punch editor run, the
// review commands, and the three counts of a day's minutes (payroll, the
// recalculation totals and the hours view).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "payroll_preview_fixture.hpp"

namespace mt::testing {

inline constexpr const char* kDay = "2025-03-03";
inline constexpr std::int64_t kOnCall = 4;  // the catalogue's 08:00-20:00, margin 60
inline constexpr std::int64_t kTenHours = 10;
inline constexpr std::int64_t kNineToNine = 11;

class DecidedDayFixture : public PayrollPreview {
 protected:
  DecidedDayFixture() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(10, 'Ten', '08:00', '18:00', 120), (11, 'Nine to nine', '09:00', '21:00', 60)");
  }

  void hourly(std::int64_t uid) { employee(uid, "Employee " + std::to_string(uid), "hourly", 6000, 0); }

  void plan(std::int64_t uid, std::int64_t shift, const std::string& day = kDay) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + std::to_string(uid) + ", '" +
        day + "', " + std::to_string(shift) + ", 'scheduled') ON CONFLICT (user_id, date) DO UPDATE SET "
        "shift_id = excluded.shift_id");
  }

  void unplan(std::int64_t uid) {
    sql("DELETE FROM shift_assignments WHERE user_id = " + std::to_string(uid) + " AND date = '" + kDay + "'");
  }

  std::int64_t punch_at(std::int64_t uid, const std::string& time) {
    punch(uid, std::string(kDay) + " " + time);
    return count("SELECT MAX(id) FROM attendance");
  }

  // The employee's day recalculated as the Scheduler and the punch editor
  // recalculate it; with `dry_run`, only its totals read.
  json recalculate(std::int64_t uid, bool dry_run = false, const std::string& from = kDay,
                   const std::string& to = kDay) {
    const json reply = program.call(
        "punchtally", {{"fromDate", from}, {"toDate", to}, {"userId", std::to_string(uid)}, {"dryRun", dry_run}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // The owner's decision on the employee's one session awaiting review.
  void decide(std::int64_t uid, const std::string& action) {
    const json pending = pending_of(uid);
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    const json reply = program.call("review_attendance_session",
                                    {{"sessionId", pending[0]["id"]}, {"action", {{"action", action}, {"reviewed_by", "owner"}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  json pending_of(std::int64_t uid, const std::string& from = kDay, const std::string& to = kDay) {
    json reply = program.call("get_pending_review_sessions",
                              {{"startDate", from}, {"endDate", to}, {"employeeId", std::to_string(uid)}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::array();
  }

  // The employee's summary in the hours view, null when it has none.
  json hours_view(std::int64_t uid, const std::string& from = kDay, const std::string& to = kDay) {
    const json reply = program.call(
        "get_hours_summary", {{"fromDate", from}, {"toDate", to}, {"userIds", json::array({std::to_string(uid)})}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok") || reply["ok"].empty()) return nullptr;
    return reply["ok"][0];
  }

  std::int64_t hours_view_minutes(std::int64_t uid, const std::string& from = kDay, const std::string& to = kDay) {
    const json summary = hours_view(uid, from, to);
    return summary.is_null() ? -1 : summary["total_minutes"].get<std::int64_t>();
  }

  std::int64_t paid_minutes(std::int64_t uid, const std::string& from = kDay, const std::string& to = kDay) {
    const json computation = run(from, to, json::array(), json::array({uid}));
    const json* entry = entry_of(computation, uid);
    return entry ? worked(*entry) : -1;
  }

  std::int64_t sessions_of(std::int64_t uid) {
    return count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) + "'");
  }

  std::string review_of(std::int64_t uid) {
    return text("SELECT group_concat(review_status) FROM attendance_sessions WHERE user_id = '" +
                std::to_string(uid) + "'");
  }

  // Payroll, the recalculation totals and the hours view count `minutes`.
  void expect_counted(std::int64_t uid, std::int64_t minutes, const std::string& name, bool dry_run,
                      const std::string& from = kDay, const std::string& to = kDay) {
    const json totals = recalculate(uid, dry_run, from, to);
    EXPECT_EQ(totals["total_regular_minutes"].get<std::int64_t>() + totals["total_overtime_minutes"].get<std::int64_t>(),
              minutes)
        << name;
    EXPECT_EQ(paid_minutes(uid, from, to), minutes) << name;
    EXPECT_EQ(hours_view_minutes(uid, from, to), minutes) << name;
  }

  // The same after a recalculation, from one stored session.
  void expect_paid_once(std::int64_t uid, std::int64_t minutes, const std::string& name) {
    expect_counted(uid, minutes, name, false);
    EXPECT_EQ(sessions_of(uid), 1) << name;
  }

  // A session row with its punches, its review and its minutes.
  void stored_session(std::int64_t uid, std::optional<std::int64_t> shift, std::optional<std::int64_t> in,
                      std::optional<std::int64_t> out, std::optional<std::int64_t> minutes, const std::string& review,
                      bool reviewed) {
    const auto value = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "NULL"; };
    const auto time_of = [](const std::optional<std::int64_t>& punch) {
      return punch ? "(SELECT timestamp FROM attendance WHERE id = " + std::to_string(*punch) + ")" : "NULL";
    };
    sql("INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, "
        "status, punch_in_id, punch_out_id, is_unscheduled, review_status, reviewed_by) VALUES ('" +
        std::to_string(uid) + "', " + value(shift) + ", '" + kDay + "', " + time_of(in) + ", " + time_of(out) + ", " +
        value(minutes) + ", 'ON_TIME', " + value(in) + ", " + value(out) + ", " + (shift ? "0" : "1") + ", '" +
        review + "', " + (reviewed ? "'owner'" : "NULL") + ")");
  }
};


}  // namespace mt::testing
