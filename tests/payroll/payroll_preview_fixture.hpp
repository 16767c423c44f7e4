// payroll_preview through the running program, on rows written by SQL:
// the calls and the rows the payroll preview tests share.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/program_fixture.hpp"

namespace mt::testing {

inline json adjustment(std::int64_t user_id, const std::string& label, const std::string& kind, const std::string& calc_mode,
                std::int64_t amount_cents, std::int64_t rate_bp) {
  return json{{"id", 0},         {"period_id", 0},        {"user_id", user_id},         {"label", label},
              {"kind", kind},    {"calc_mode", calc_mode}, {"amount_cents", amount_cents}, {"rate_bp", rate_bp}};
}

inline const json* entry_of(const json& computation, std::int64_t uid) {
  for (const auto& entry : computation["entries"]) {
    if (entry["user_id"] == uid) return &entry;
  }
  return nullptr;
}

inline const json* line_of(const json& entry, const std::string& description) {
  for (const auto& line : entry["lines"]) {
    if (line["description"] == description) return &line;
  }
  return nullptr;
}

// A salary run: its dates, the history written before it, and the salary line
// it must pay.
struct SalaryRun {
  std::string name, start, end;
  std::function<void()> history;
  std::int64_t salary;
};

class PayrollPreview : public ProgramFixture {
 protected:
  using ProgramFixture::ProgramFixture;

  json preview(const std::string& start, const std::string& end, json adjustments = json::array(),
               std::optional<json> user_ids = std::nullopt) {
    json args{{"startDate", start}, {"endDate", end}, {"adjustments", std::move(adjustments)}};
    if (user_ids) args["userIds"] = *user_ids;
    return program.call("payroll_preview", args);
  }

  // The computation of a preview that must succeed.
  json run(const std::string& start, const std::string& end, json adjustments = json::array(),
           std::optional<json> user_ids = std::nullopt) {
    json reply = preview(start, end, std::move(adjustments), std::move(user_ids));
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // The range's sessions derived from its punches, as the program's
  // recalculation derives them.
  void derive_sessions(const std::string& from, const std::string& to) {
    const json reply = program.call("punchtally", {{"fromDate", from}, {"toDate", to}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The sessions of the range waiting for the administrator's review.
  json pending_reviews(const std::string& from, const std::string& to) {
    json reply = program.call("get_pending_review_sessions", {{"startDate", from}, {"endDate", to}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::array();
  }

  // The owner's decision, "approve" or "reject", on a session waiting for
  // review.
  void review(const json& session_id, const std::string& decision) {
    const json action{{"action", decision}, {"reviewed_by", "owner"}};
    const json reply = program.call("review_attendance_session", {{"sessionId", session_id}, {"action", action}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  void approve(const json& session_id) { review(session_id, "approve"); }

  // Timesheets' figures of the range, one object per employee.
  json hours_summary(const std::string& from, const std::string& to) {
    json reply = program.call("get_hours_summary", {{"fromDate", from}, {"toDate", to}, {"userIds", nullptr}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::array();
  }

  // The minutes an entry pays, regular and overtime.
  static std::int64_t worked(const json& entry) {
    return entry["minutes_regular"].get<std::int64_t>() + entry["minutes_overtime"].get<std::int64_t>();
  }

  void employee(std::int64_t uid, const std::string& name, const std::string& pay_mode, std::int64_t hourly,
                std::int64_t monthly) {
    sql("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) VALUES (" +
        std::to_string(uid) + ", '" + std::to_string(uid) + "', '" + name + "', '" + pay_mode + "', " +
        std::to_string(hourly) + ", " + std::to_string(monthly) + ")");
  }

  // One salaried employee at `monthly` cents, each run's history written
  // first: the salary line each run pays, over the run's own dates.
  void expect_salary_lines(std::int64_t monthly, const std::vector<SalaryRun>& runs) {
    for (const auto& c : runs) {
      sql("DELETE FROM users; DELETE FROM salary_history");
      employee(1, "Salma", "salary", 0, monthly);
      c.history();
      const json computation = run(c.start, c.end);
      const json* salary = line_of(*entry_of(computation, 1), "salary");
      ASSERT_NE(salary, nullptr) << c.name;
      EXPECT_EQ((*salary)["amount_cents"], c.salary) << c.name;
      EXPECT_EQ((*salary)["basis"], c.start + " \u2013 " + c.end) << c.name;
    }
  }

  void history(std::int64_t uid, const std::string& pay_mode, std::int64_t hourly, std::int64_t monthly,
               const std::string& from) {
    sql("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from) "
        "VALUES (" + std::to_string(uid) + ", '" + pay_mode + "', " + std::to_string(hourly) + ", " +
        std::to_string(monthly) + ", '" + from + "')");
  }

  void session(std::int64_t uid, const std::string& date, std::int64_t minutes, std::int64_t overtime = 0) {
    sql("INSERT INTO attendance_sessions (user_id, work_date, duration_minutes, overtime_minutes) VALUES ('" +
        std::to_string(uid) + "', '" + date + "', " + std::to_string(minutes) + ", " + std::to_string(overtime) + ")");
  }

  // A session of `minutes` (none: not yet known) between two punches of
  // `uid`; an empty time leaves that punch missing. The punches may be spelt
  // either way.
  void punched_session(std::int64_t uid, const std::string& date, std::optional<std::int64_t> minutes,
                       const std::string& in,
                       const std::string& out, std::int64_t stored_overtime = 0) {
    const std::string user = "'" + std::to_string(uid) + "'";
    const auto punch_id = [&](const std::string& timestamp, int kind) -> std::string {
      if (timestamp.empty()) return "NULL";
      sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('" + timestamp + "', " +
          user + ", 0, '', " + std::to_string(kind) + ")");
      return "(SELECT MAX(id) FROM attendance)";
    };
    const std::string in_id = punch_id(in, 0);
    const std::string out_id = punch_id(out, 1);
    sql("INSERT INTO attendance_sessions (user_id, work_date, punch_in_id, punch_out_id, duration_minutes, "
        "overtime_minutes, status) VALUES (" + user + ", '" + date + "', " + in_id + ", " + out_id + ", " +
        (minutes ? std::to_string(*minutes) : "NULL") + ", " + std::to_string(stored_overtime) + ", " +
        (out.empty() ? "'MISSING_OUT'" : "'ON_TIME'") + ")");
  }

  // The day evaluation's expectation of `uid` on `date`.
  void expected_day(std::int64_t uid, const std::string& date, std::int64_t expected) {
    sql("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes) VALUES ('" +
        std::to_string(uid) + "', '" + date + "', 'shift', " + std::to_string(expected) + ")");
  }

  void settings(const std::string& assignments) { sql("UPDATE payroll_settings SET " + assignments + " WHERE id = 1"); }

  // A day of `uid` evaluated `late` minutes late against `expected`; its
  // session `id` is the day's first with a duration, after one without.
  void evaluated_day(std::int64_t uid, std::int64_t id, const std::string& date, std::int64_t late,
                     std::int64_t expected) {
    const std::string user = "'" + std::to_string(uid) + "'";
    sql("INSERT INTO attendance_sessions (id, user_id, work_date, duration_minutes) VALUES (" + std::to_string(id - 1) +
        ", " + user + ", '" + date + "', NULL), (" + std::to_string(id) + ", " + user + ", '" + date + "', 480), (" +
        std::to_string(id + 1) + ", " + user + ", '" + date + "', 30)");
    sql("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes, late_minutes) "
        "VALUES (" + user + ", '" + date + "', 'global', " + std::to_string(expected) + ", " + std::to_string(late) +
        ")");
  }

  void leave(std::int64_t uid, const std::string& from, const std::string& to, const std::string& pay_treatment) {
    sql("INSERT INTO leave_requests (user_id, leave_type, start_date, end_date, status, pay_treatment) VALUES (" +
        std::to_string(uid) + ", 'other', '" + from + "', '" + to + "', 'approved', '" + pay_treatment + "')");
  }

  void punch(std::int64_t uid, const std::string& timestamp) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('" + timestamp + "', '" +
        std::to_string(uid) + "', 0, '', 0)");
  }

  // Item `id` assigned to `uid` from `from` to `to` ("NULL" for open), with
  // `override_sql` as the assignment's amount ("NULL" for the item's own).
  void item(std::int64_t id, const std::string& name, const std::string& kind, const std::string& calc_mode,
            std::int64_t amount, std::int64_t rate, std::int64_t active = 1) {
    sql("INSERT INTO pay_items (id, name, kind, calc_mode, amount_cents, rate_bp, active) VALUES (" +
        std::to_string(id) + ", '" + name + "', '" + kind + "', '" + calc_mode + "', " + std::to_string(amount) +
        ", " + std::to_string(rate) + ", " + std::to_string(active) + ")");
  }

  void assign(std::int64_t uid, std::int64_t item_id, const std::string& from, const std::string& to = "NULL",
              const std::string& amount_override = "NULL") {
    sql("INSERT INTO pay_item_assignments (user_id, pay_item_id, amount_cents, effective_from, effective_to) VALUES (" +
        std::to_string(uid) + ", " + std::to_string(item_id) + ", " + amount_override + ", '" + from + "', " +
        (to == "NULL" ? to : "'" + to + "'") + ")");
  }
};

}  // namespace mt::testing
