// The engine's commands through the real program (tools/mt-invoke): the
// JSON arguments and replies as the interface sees them.
#include <gtest/gtest.h>

#include "core/db.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::Invoker;
using testing::json;
using testing::TempDir;

// Each test gets its own data folder and works on it from two sides: the program answers commands,
// while a second connection to the same database adds rows and reads them back. Rows added by SQL
// skip whatever the commands would check or calculate, so a test that needs sessions either
// inserts them or calls punchtally first.
class EngineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call runs the set-up: the database exists afterwards.
    ASSERT_EQ(program_.call("get_recalculate_audit_logs"), json({{"ok", json::array()}}));
    // Has to follow the first call, which creates the file. The connection is moved into an
    // optional because there is nothing to open when the fixture is constructed.
    auto opened = db::Connection::open(temp_ / (std::string(testing::kDataFolderName) + "/attendance.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    connection_.emplace(std::move(*opened));
  }

  // The returned id is of use after an INSERT; with several rows it belongs to the last one, and
  // after an UPDATE it is still that of an earlier insert.
  template <class... Args>
  std::int64_t sql(const std::string& statement, const Args&... args) {
    auto done = connection_->run(statement, args...);
    EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error()) << "\n" << statement;
    return connection_->last_insert_rowid();
  }

  // For commands that should succeed. A reply without "ok" is reported with its full text and
  // comes back as null, so the failure shows at the call that caused it.
  json ok(const std::string& command, json args) {
    json reply = program_.call(command, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << command << ": " << reply.dump();
    return reply.value("ok", json());
  }

  // The counterpart of ok() for refusals. The default is an empty string rather than null, so the
  // conversion to std::string also works when the reply carries no error.
  std::string err(const std::string& command, json args) {
    json reply = program_.call(command, std::move(args));
    EXPECT_TRUE(reply.contains("err")) << command << ": " << reply.dump();
    return reply.value("err", json("")).get<std::string>();
  }

  // Keeps the order of the reply, so comparing the result checks the sorting by date as well as
  // the dates.
  static std::vector<std::string> dates_of(const json& summary) {
    std::vector<std::string> dates;
    for (const auto& row : summary["timesheets"]) dates.push_back(row["work_date"].get<std::string>());
    return dates;
  }

  TempDir temp_;
  // Takes the path of temp_ and so must be declared after it; members are destroyed in reverse,
  // which closes the connection before the folder goes. The fixed time zone keeps local times
  // independent of the machine running the tests.
  Invoker program_{temp_.path(), {{"TZ", "Asia/Tokyo"}}};
  std::optional<db::Connection> connection_;
};

// The period of 10 to 20 January cuts the month into two open stretches, with one assigned day in
// each of the three parts: the 5th before it, the 15th inside and the 25th after.
TEST_F(EngineCommands, RecalculationSkipsAFinalizedPeriodInTheMiddleOfTheMonth) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal')");
  const auto shift = sql("INSERT INTO shift_defs (name, start_time, end_time) VALUES ('Day', '09:00', '17:00')");
  for (const char* date : {"2025-01-05", "2025-01-15", "2025-01-25"}) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id) VALUES (1, ?, ?)", std::string(date), shift);
  }
  const auto punch = [&](const std::string& timestamp, std::int64_t code) {
    return sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES (?, 'E1', 0, '', ?)",
               timestamp, code);
  };
  punch("2025-01-05 09:00:00", 0);
  punch("2025-01-05 17:00:00", 1);
  punch("2025-01-15 09:00:00", 0);
  punch("2025-01-15 17:00:00", 1);
  punch("2025-01-25 09:00:00", 0);  // never checked out
  // Not finalized yet: the 15th must first be tallied, so that a session exists which the later
  // run can skip.
  sql("INSERT INTO payroll_periods (name, start_date, end_date) VALUES ('Mid January', '2025-01-10', '2025-01-20')");
  ASSERT_EQ(ok("punchtally", {{"fromDate", "2025-01-15"}, {"toDate", "2025-01-15"}})["affected_count"], 1);
  sql("UPDATE payroll_periods SET status = 'finalized'");
  // A mark on the finalized day shows whether it was rebuilt.
  sql("UPDATE attendance_sessions SET status = 'LATE' WHERE work_date = '2025-01-15'");

  // One request across the finalized period. It must not be refused as a whole, but rebuild what
  // lies on either side and say in the warning what was left out.
  const json month = ok("punchtally", {{"fromDate", "2025-01-01"}, {"toDate", "2025-01-31"}, {"userId", nullptr}});
  std::vector<std::string> keys;
  // The expected names are not in alphabetical order, so this comparison also holds the reply to
  // its order of keys.
  for (const auto& [key, value] : month.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "from_date", "to_date", "dry_run", "affected_count", "on_time_count", "late_count",
                      "early_departure_count", "missed_punch_count", "total_regular_minutes",
                      "total_overtime_minutes", "previous_regular_minutes", "previous_overtime_minutes",
                      "previous_exception_count", "previous_timesheets_count", "audit_log_id",
                      "finalized_periods_warning", "timesheets"}));
  EXPECT_EQ(month["from_date"], "2025-01-01");
  EXPECT_EQ(month["dry_run"], false);
  EXPECT_EQ(month["finalized_periods_warning"], "Skipped finalized payroll periods: Mid January");
  EXPECT_EQ(dates_of(month), (std::vector<std::string>{"2025-01-05", "2025-01-15", "2025-01-25"}));
  const json& rows = month["timesheets"];
  // Both sides were rebuilt, the earlier first; the finalized day was not.
  EXPECT_LT(rows[0]["id"].get<std::int64_t>(), rows[2]["id"].get<std::int64_t>());
  // The mark survived. Its punches at 09:00 and 17:00 match the shift exactly, so a rebuilt
  // session would be ON_TIME like that of the 5th.
  EXPECT_EQ(rows[1]["status"], "LATE");
  EXPECT_EQ(rows[0]["status"], "ON_TIME");
  EXPECT_EQ(rows[2]["status"], "INCOMPLETE");  // stored MISSING_OUT
  // The 25th has a check-in alone, so there is no end to pay up to.
  EXPECT_EQ(rows[2]["payable_end"], nullptr);
  // The figures cover the listed sessions, not just the rebuilt ones: the skipped 15th is among
  // the 3 affected and supplies the one late day.
  EXPECT_EQ(month["affected_count"], 3);
  EXPECT_EQ(month["on_time_count"], 1);
  EXPECT_EQ(month["late_count"], 1);
  EXPECT_EQ(month["early_departure_count"], 0);
  EXPECT_EQ(month["missed_punch_count"], 1);
  // Added up from the rows instead of a fixed number, so the check is that the total agrees with
  // the list, the finalized day included.
  EXPECT_EQ(month["total_regular_minutes"],
            rows[0]["regular_minutes"].get<std::int64_t>() + rows[1]["regular_minutes"].get<std::int64_t>() +
                rows[2]["regular_minutes"].get<std::int64_t>());
  // These stay 0 although the 15th already had a session before this run.
  for (const char* zero : {"previous_regular_minutes", "previous_overtime_minutes", "previous_exception_count",
                           "previous_timesheets_count"}) {
    EXPECT_EQ(month[zero], 0) << zero;
  }
  EXPECT_EQ(month["audit_log_id"], nullptr);
  std::vector<std::string> row_keys;
  for (const auto& [key, value] : rows[0].items()) row_keys.push_back(key);
  EXPECT_EQ(row_keys, (std::vector<std::string>{
                          "id", "user_id", "shift_id", "work_date", "punch_in_id", "punch_out_id", "payable_start",
                          "payable_end", "regular_minutes", "overtime_minutes", "late_minutes",
                          "early_departure_minutes", "status", "is_overnight", "break_minutes",
                          "raw_duration_minutes", "calculated_at", "created_at", "updated_at"}));

  // Wholly inside the period: nothing rebuilt, its sessions still listed.
  const json inside = ok("punchtally", {{"fromDate", "2025-01-12"}, {"toDate", "2025-01-18"}});
  EXPECT_EQ(inside["finalized_periods_warning"], "Skipped finalized payroll periods: Mid January");
  // The range begins and ends within the period, so this date can come from the stored sessions
  // alone.
  EXPECT_EQ(dates_of(inside), std::vector<std::string>{"2025-01-15"});
  EXPECT_EQ(inside["timesheets"][0]["status"], "LATE");

  // A dry run changes nothing and warns the same; the flag to skip changes
  // nothing for the desktop command either.
  punch("2025-01-07 10:00:00", 0);
  punch("2025-01-07 18:00:00", 1);
  // The two punches on the 7th lie outside the finalized period and have not been tallied. The dry
  // run must list the same three dates as before, without the 7th.
  const json dry = ok("punchtally", {{"fromDate", "2025-01-01"},
                                     {"toDate", "2025-01-31"},
                                     {"dryRun", true},
                                     {"skipFinalizedPeriods", false}});
  EXPECT_EQ(dry["dry_run"], true);
  EXPECT_EQ(dry["finalized_periods_warning"], "Skipped finalized payroll periods: Mid January");
  EXPECT_EQ(dates_of(dry), dates_of(month));

  // The day needs two digits. This message comes from the command itself, while the next one comes
  // from reading the arguments, before any date is looked at.
  EXPECT_EQ(err("punchtally", {{"fromDate", "2025-01-1"}, {"toDate", "2025-01-31"}}), "Invalid start date");
  EXPECT_EQ(err("punchtally", {{"toDate", "2025-01-31"}}),
            "invalid args `fromDate` for command `punchtally`: command punchtally missing required key fromDate");
}

// Follows one waiting session from the list through refused and accepted decisions until it leaves
// the list.
TEST_F(EngineCommands, ReviewListAndDecisions) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal')");
  // Inserted as it would stand while waiting: the review flag is set and the review status is
  // PENDING.
  const auto id = sql(
      "INSERT INTO attendance_sessions (user_id, work_date, status, duration_minutes, is_unscheduled, "
      "needs_admin_review, review_status) VALUES ('E1', '2025-02-03', 'AUTO_COMPLETED', 500, 1, 1, 'PENDING')");
  const json listed = ok("get_pending_review_sessions", {{"startDate", "2025-02-01"}, {"endDate", "2025-02-28"}});
  ASSERT_EQ(listed.size(), 1u);
  // The session row holds just the id E1; the name has to be looked up in users.
  EXPECT_EQ(listed[0]["user_name"], "Amal");
  EXPECT_EQ(listed[0]["is_overnight"], false);

  // Action words are case-sensitive. Neither this refusal nor the next may use up the session,
  // since the rejection further down still has to find it waiting.
  EXPECT_EQ(err("review_attendance_session", {{"sessionId", id}, {"action", {{"action", "Approve"}}}}),
            "Unknown action: Approve");
  EXPECT_EQ(err("review_attendance_session", {{"sessionId", id}, {"action", {{"action", "modify"}}}}),
            "Direct derived-session time edits are disabled; edit the raw attendance punches instead");
  // The two results differ in form: new_status repeats the word of the request, review_status
  // gives the stored value.
  EXPECT_EQ(ok("review_attendance_session",
               {{"sessionId", id}, {"action", {{"action", "reject"}, {"notes", "checked"}, {"reviewed_by", "Hala"}}}}),
            json({{"session_id", id}, {"new_status", "reject"}, {"review_status", "REJECTED"}}));
  // A decision applies to a session that still awaits one. The rejection has settled it, so a
  // second decision is told that it changed.
  EXPECT_EQ(err("review_attendance_session", {{"sessionId", id}, {"action", {{"action", "approve"}}}}),
            "Attendance review session changed or no longer exists");
  EXPECT_EQ(ok("get_pending_review_sessions", {{"startDate", "2025-02-01"}, {"endDate", "2025-02-28"}}), json::array());
}

// A day the owner approved takes a later punch inside it and goes back to
// review; its period is then finalized. Approving it again is refused in the
// words that name the period, and the day stays as it was.
TEST_F(EngineCommands, ApprovingADayOfAFinalizedPeriodNamesThePeriod) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal')");
  // Two check-ins more than twelve hours apart, with no shift assigned and no check-out, give one
  // session that waits for review.
  for (const char* at : {"2025-02-03 09:00:00", "2025-02-03 21:30:00"}) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES (?, 'E1', 0, '', 0)",
        std::string(at));
  }
  const json day = {{"fromDate", "2025-02-03"}, {"toDate", "2025-02-03"}, {"userId", "E1"}};
  // Called for what it stores; the summary is not needed. The same arguments serve again after the
  // late punch.
  ok("punchtally", day);
  const json waiting = ok("get_pending_review_sessions", {{"startDate", "2025-02-03"}, {"endDate", "2025-02-03"}});
  ASSERT_EQ(waiting.size(), 1u);
  ok("review_attendance_session", {{"sessionId", waiting[0]["id"]}, {"action", {{"action", "approve"}}}});

  // Synced a second after the approval.
  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, synced_at) "
      "VALUES ('2025-02-03 14:00:00', 'E1', 0, '', 0, datetime('now', '+1 second'))");
  // SQLite's datetime('now') has whole seconds, so without the added second the punch could bear
  // the same time as the approval and not count as later. This run finds the new punch and puts
  // the day back into review.
  ok("punchtally", day);
  const json back = ok("get_pending_review_sessions", {{"startDate", "2025-02-03"}, {"endDate", "2025-02-03"}});
  ASSERT_EQ(back.size(), 1u);
  // The time of the first approval stays on the session although it is waiting again.
  EXPECT_FALSE(back[0]["reviewed_at"].is_null());

  // Finalized only now, because punchtally skips the days of a finalized period and could not have
  // reopened this one.
  sql("INSERT INTO payroll_periods (name, start_date, end_date, status) "
      "VALUES ('February', '2025-02-01', '2025-02-28', 'finalized')");
  // Rejecting is refused just as approving is; the streamed word tells which of the two failed.
  for (const char* action : {"approve", "reject"}) {
    EXPECT_EQ(err("review_attendance_session", {{"sessionId", back[0]["id"]}, {"action", {{"action", action}}}}),
              "Attendance belongs to finalized payroll period February")
        << action;
  }
  // Nothing was written; the day, paid and closed, no longer awaits review.
  auto stored = connection_->prepare("SELECT review_status, reviewed_at FROM attendance_sessions WHERE id = ?1");
  ASSERT_TRUE(stored.ok()) << stored.error();
  // Parameters are numbered from 1, the columns read below from 0.
  ASSERT_TRUE(stored->bind(1, back[0]["id"].get<std::int64_t>()).ok());
  ASSERT_TRUE(*stored->step());
  // Compared with the values seen before the refusals: still pending, and with the old review
  // time.
  EXPECT_EQ(stored->text(0), "PENDING");
  EXPECT_EQ(stored->text(1), back[0]["reviewed_at"].get<std::string>());
  // The row is still PENDING, so it is the finalized period that keeps it off the list.
  EXPECT_EQ(ok("get_pending_review_sessions", {{"startDate", "2025-02-03"}, {"endDate", "2025-02-03"}}), json::array());
}

TEST_F(EngineCommands, HoursSummaryReadsTheShiftCalendar) {
  // Inserted against the alphabet: Adel has the higher uid but must come first, which shows that
  // the summary sorts by name.
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Zeina'), (2, 'E2', 'Adel')");
  const auto shift = sql("INSERT INTO shift_defs (name, start_time, end_time) VALUES ('Day', '09:00', '17:00')");
  // Both are scheduled, but only E1 will have a session. Adel must still be listed, with no days.
  sql("INSERT INTO shift_assignments (user_id, date, shift_id) VALUES (1, '2025-03-03', ?), (2, '2025-03-03', ?)",
      shift, shift);
  const auto in = sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) "
                      "VALUES ('2025-03-03 08:00:00', 'E1', 0, '', 0)");
  const auto out = sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) "
                       "VALUES ('2025-03-03 18:00:00', 'E1', 0, '', 1)");
  // The session leaves its own check-in and check-out unset, so the clock-in expected below has to
  // come from the linked punch. From 08:00 to 18:00 is 600 minutes; the shift expects 480, which
  // leaves 120 of overtime.
  sql("INSERT INTO attendance_sessions (user_id, work_date, shift_id, punch_in_id, punch_out_id, duration_minutes, "
      "status) VALUES ('E1', '2025-03-03', ?, ?, ?, 600, 'ON_TIME')",
      shift, in, out);

  const json users = ok("get_hours_summary", {{"fromDate", "2025-03-03"}, {"toDate", "2025-03-03"}, {"userIds", nullptr}});
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]["name"], "Adel");
  EXPECT_EQ(users[0]["days"], json::array());
  // Without a worked day there is nothing to average, and null keeps that apart from an average of
  // 0 hours.
  EXPECT_EQ(users[0]["avg_hours"], nullptr);
  EXPECT_EQ(users[1]["user_id"], "E1");
  const json& day = users[1]["days"][0];
  EXPECT_EQ(day["clock_in"], "2025-03-03 08:00:00");
  EXPECT_EQ(day["hours"], 10.0);
  EXPECT_EQ(day["expected_minutes"], 480);
  EXPECT_EQ(day["overtime_minutes"], 120);
  // The color was not given on insert and shows the default of the shift table; the 8.0 hours
  // follow from 09:00 to 17:00.
  EXPECT_EQ(day["scheduled"], json({{"shift_id", shift}, {"name", "Day"}, {"color", "primary"}, {"start_time", "09:00"},
                                    {"end_time", "17:00"}, {"scheduled_hours", 8.0}, {"status", "scheduled"},
                                    {"source", "template"}}));
  EXPECT_EQ(users[1]["total_overtime_minutes"], 120);
  EXPECT_EQ(users[1]["days_scheduled"], 1);

  // An empty list selects nobody, whereas null in the first request selected everyone.
  EXPECT_EQ(ok("get_hours_summary", {{"fromDate", "2025-03-03"}, {"toDate", "2025-03-03"}, {"userIds", json::array()}}),
            json::array());
  const json one = ok("get_hours_summary", {{"fromDate", "2025-03-03"}, {"toDate", "2025-03-03"}, {"userIds", {"E2"}}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["user_id"], "E2");
}

TEST_F(EngineCommands, ReadOnlyReports) {
  // A check-out at 05:00 with no check-in before it. The check-in at 09:00 comes too late to match
  // it, but gives the employee both kinds of punch, so one finding is due.
  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('2025-03-10 05:00:00', 'E1', 0, '', 1)");
  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('2025-03-10 09:00:00', 'E1', 0, '', 0)");
  const json report = ok("diagnose_data_quality", {{"fromDate", "2025-03-10"}, {"toDate", "2025-03-10"}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"scanned_records", "issues_found", "issues", "by_type", "affected_users"}));
  EXPECT_EQ(report["issues_found"], 1);
  EXPECT_EQ(report["by_type"], json({{"orphan_out", 1}}));
  EXPECT_EQ(report["issues"][0]["issue_type"], "orphan_out");

  // Punches alone make no timesheet: punchtally has not run in this test, so the whole year is
  // empty.
  EXPECT_EQ(ok("get_timesheets", {{"fromDate", "2025-01-01"}, {"toDate", "2025-12-31"}}), json::array());
  // Names neither a source nor a user, so the reply shows the column defaults: "cli" and null.
  sql("INSERT INTO recalculate_audit_log (from_date, to_date, affected_count) VALUES ('2025-01-01', '2025-01-31', 3)");
  const json logs = ok("get_recalculate_audit_logs", {{"limit", nullptr}});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["trigger_source"], "cli");
  EXPECT_EQ(logs[0]["user_id"], nullptr);
  // A null limit is accepted above, a fraction is not. rfind with position 0 compares just the
  // start, leaving the rest of the message free to change.
  EXPECT_EQ(err("get_recalculate_audit_logs", {{"limit", 1.5}}).rfind("invalid args `limit`", 0), 0u);
}

}  // namespace
}  // namespace mt
