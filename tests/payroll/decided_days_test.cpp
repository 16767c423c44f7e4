// A day the owner decided is paid once, whatever is planned or recalculated
// after: payroll, the recalculation totals and the hours view count the same
// minutes, and each punch counts in one session only. Rows the earlier
// long-day rule wrote keep their decision through a recalculation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "payroll_preview_fixture.hpp"

namespace mt::testing {
namespace {

constexpr const char* kDay = "2025-03-03";
constexpr std::int64_t kOnCall = 4;  // the catalogue's 08:00-20:00, margin 60
constexpr std::int64_t kTenHours = 10;
constexpr std::int64_t kNineToNine = 11;

class DecidedDay : public PayrollPreview {
 protected:
  DecidedDay() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(10, 'Ten', '08:00', '18:00', 120), (11, 'Nine to nine', '09:00', '21:00', 60)");
  }

  void hourly(std::int64_t uid) { employee(uid, "Employee " + std::to_string(uid), "hourly", 6000, 0); }

  void plan(std::int64_t uid, std::int64_t shift) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + std::to_string(uid) + ", '" +
        kDay + "', " + std::to_string(shift) + ", 'scheduled') ON CONFLICT (user_id, date) DO UPDATE SET "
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
  json recalculate(std::int64_t uid, bool dry_run = false) {
    const json reply = program.call(
        "punchtally", {{"fromDate", kDay}, {"toDate", kDay}, {"userId", std::to_string(uid)}, {"dryRun", dry_run}});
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

  json pending_of(std::int64_t uid) {
    json reply = program.call("get_pending_review_sessions",
                              {{"startDate", kDay}, {"endDate", kDay}, {"employeeId", std::to_string(uid)}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::array();
  }

  std::int64_t hours_view_minutes(std::int64_t uid) {
    const json reply = program.call(
        "get_hours_summary", {{"fromDate", kDay}, {"toDate", kDay}, {"userIds", json::array({std::to_string(uid)})}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok") || reply["ok"].empty()) return -1;
    return reply["ok"][0]["total_minutes"].get<std::int64_t>();
  }

  std::int64_t paid_minutes(std::int64_t uid) {
    const json computation = run(kDay, kDay, json::array(), json::array({uid}));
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
  void expect_counted(std::int64_t uid, std::int64_t minutes, const std::string& name, bool dry_run) {
    const json totals = recalculate(uid, dry_run);
    EXPECT_EQ(totals["total_regular_minutes"].get<std::int64_t>() + totals["total_overtime_minutes"].get<std::int64_t>(),
              minutes)
        << name;
    EXPECT_EQ(paid_minutes(uid), minutes) << name;
    EXPECT_EQ(hours_view_minutes(uid), minutes) << name;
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

// An unplanned day worked 09:00-21:00 waits for review and is approved; a
// 09:00-21:00 shift is then planned for it. A 10-hour shift's day worked
// 06:00-20:00 is approved; a punch at 12:00 is then added and the day planned
// as On-call. Each pays the approved day once.
TEST_F(DecidedDay, AnApprovedDayIsPaidOnceAfterAPlanIsPublishedForIt) {
  hourly(1);
  punch_at(1, "09:00:00");
  punch_at(1, "21:00:00");
  recalculate(1);
  decide(1, "approve");
  plan(1, kNineToNine);
  expect_paid_once(1, 720, "planned after approval");
  expect_paid_once(1, 720, "recalculated again");
  EXPECT_EQ(review_of(1), "APPROVED");

  hourly(2);
  plan(2, kTenHours);
  punch_at(2, "06:00:00");
  punch_at(2, "20:00:00");
  recalculate(2);
  decide(2, "approve");
  punch_at(2, "12:00:00");
  plan(2, kOnCall);
  expect_paid_once(2, 840, "a punch added and the plan changed");
  EXPECT_EQ(review_of(2), "APPROVED");
  EXPECT_EQ(text("SELECT check_in || ' ' || check_out FROM attendance_sessions WHERE user_id = '2'"),
            "2025-03-03 06:00:00 2025-03-03 20:00:00");
}

// The neighbours: a rejected day stays rejected once planned; a decision
// whose check-out is corrected goes back to review; a planned day approved
// and then unplanned is paid once.
TEST_F(DecidedDay, ADecisionStaysWithItsPunchesUntilOneOfThemChanges) {
  hourly(1);
  punch_at(1, "09:00:00");
  punch_at(1, "21:00:00");
  recalculate(1);
  decide(1, "reject");
  plan(1, kNineToNine);
  expect_paid_once(1, 0, "rejected, then planned");
  EXPECT_EQ(review_of(1), "REJECTED");
  EXPECT_EQ(pending_of(1).size(), 0u);

  hourly(2);
  punch_at(2, "09:00:00");
  const std::int64_t check_out = punch_at(2, "21:00:00");
  recalculate(2);
  decide(2, "approve");
  sql("UPDATE attendance SET timestamp = '2025-03-03 20:30:00' WHERE id = " + std::to_string(check_out));
  expect_paid_once(2, 0, "check-out corrected");
  EXPECT_EQ(review_of(2), "PENDING");
  ASSERT_EQ(pending_of(2).size(), 1u);
  EXPECT_EQ(pending_of(2)[0]["duration_minutes"], 690);

  hourly(3);
  plan(3, kTenHours);
  punch_at(3, "06:00:00");
  punch_at(3, "20:00:00");
  recalculate(3);
  decide(3, "approve");
  unplan(3);
  expect_paid_once(3, 840, "approved, then unplanned");
  EXPECT_EQ(review_of(3), "APPROVED");
}

// The rows today's days above were left as by the earlier rule, read before
// any recalculation: an approved unplanned day beside a planned session over
// its punches, and an approved 06:00-20:00 beside a planned 12:00-20:00 and a
// lone 06:00. Each punch counts once, the decision first.
TEST_F(DecidedDay, DaysTheEarlierRuleCountedTwiceAreCountedOnceBeforeAnyRecalculation) {
  hourly(1);
  plan(1, kNineToNine);
  const std::int64_t nine = punch_at(1, "09:00:00");
  const std::int64_t twenty_one = punch_at(1, "21:00:00");
  stored_session(1, std::nullopt, nine, twenty_one, 720, "APPROVED", true);
  stored_session(1, kNineToNine, nine, twenty_one, 720, "NONE", false);
  expect_counted(1, 720, "an approved day beside its planned twin", true);

  hourly(2);
  plan(2, kOnCall);
  const std::int64_t six = punch_at(2, "06:00:00");
  const std::int64_t noon = punch_at(2, "12:00:00");
  const std::int64_t twenty = punch_at(2, "20:00:00");
  stored_session(2, kTenHours, six, twenty, 840, "APPROVED", true);
  stored_session(2, kOnCall, noon, twenty, 480, "NONE", false);
  stored_session(2, std::nullopt, six, std::nullopt, std::nullopt, "APPROVED", false);
  expect_counted(2, 840, "an approved day beside a planned session sharing its check-out", true);
  EXPECT_EQ(sessions_of(2), 3);
}

// Rows as the earlier rule wrote a planned day past 11 hours: "INCOMPLETE",
// its check-in only, no minutes, then approved or rejected by the owner.
TEST_F(DecidedDay, DecisionsStoredByTheEarlierLongDayRuleOutliveARecalculation) {
  struct Case {
    std::int64_t uid;
    std::int64_t shift;
    const char* in;
    const char* out;
    const char* decision;
    std::int64_t paid;
  };
  const std::vector<Case> cases{
      {1, kOnCall, "07:58:00", "20:03:00", "REJECTED", 0},
      {2, kOnCall, "07:58:00", "20:03:00", "APPROVED", 725},
      {3, kTenHours, "06:00:00", "20:00:00", "REJECTED", 0},
      {4, kTenHours, "06:00:00", "20:00:00", "APPROVED", 840},
  };
  for (const Case& c : cases) {
    hourly(c.uid);
    plan(c.uid, c.shift);
    const std::int64_t in = punch_at(c.uid, c.in);
    punch_at(c.uid, c.out);
    const bool rejected = std::string(c.decision) == "REJECTED";
    sql("INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, "
        "status, punch_in_id, punch_out_id, is_unscheduled, needs_admin_review, review_status, reviewed_by, "
        "reviewed_at, overtime_minutes) VALUES ('" + std::to_string(c.uid) + "', " + std::to_string(c.shift) +
        ", '" + kDay + "', '" + kDay + " " + c.in + "', NULL, " + (rejected ? "0" : "NULL") + ", 'INCOMPLETE', " +
        std::to_string(in) + ", NULL, 0, 0, '" + c.decision + "', 'owner', '2025-03-04 10:00:00', 0)");
  }
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.uid) + " " + c.decision;
    expect_paid_once(c.uid, c.paid, name);
    expect_paid_once(c.uid, c.paid, name + ", recalculated again");
    EXPECT_EQ(review_of(c.uid), c.decision) << name;
    EXPECT_EQ(pending_of(c.uid).size(), 0u) << name;
    EXPECT_EQ(text("SELECT check_out FROM attendance_sessions WHERE user_id = '" + std::to_string(c.uid) + "'"),
              std::string(kDay) + " " + c.out)
        << name;
  }
}

}  // namespace
}  // namespace mt::testing
