// "Fix times" is the owner's decision on the session it corrects: a night
// the owner closes with a check-out past its shift's window is one session of
// the owner's two punches, paid, shown and totalled alike, whatever range is
// recalculated after; the Undo gives the days back as they were. Calls go
// through the running program as the Attendance page makes them: the
// correction as its dialog builds it, then the recalculation of the touched
// dates.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit_history.hpp"
#include "payroll_preview_fixture.hpp"

namespace mt::testing {
namespace {

constexpr std::int64_t kGuardNight = 20;  // 19:00-07:00, tolerance 60, break 60
constexpr std::int64_t kGuard = 1;
constexpr const char* kNinth = "2026-11-09";
constexpr const char* kTenth = "2026-11-10";

class CorrectedNight : public PayrollPreview {
 protected:
  std::int64_t evening_in = 0, morning = 0, next_in = 0, next_out = 0;

  CorrectedNight() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes, break_deduction_mins) VALUES "
        "(20, 'Guard Night', '19:00', '07:00', 60, 60)");
    employee(kGuard, "Guard B", "hourly", 6000, 0);
    for (const char* day : {kNinth, kTenth}) {
      sql(std::string("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, '") + day +
          "', 20, 'scheduled')");
    }
    // The 08:50 check-out of the first night carries the check-in mark, as
    // a terminal set to "in" stores it.
    evening_in = punch_at("2026-11-09 18:55:00", 0);
    morning = punch_at("2026-11-10 08:50:00", 0);
    next_in = punch_at("2026-11-10 18:58:04", 0);
    next_out = punch_at("2026-11-11 07:03:00", 1);
    recalculate("2026-11-01", "2026-11-30");
  }

  std::int64_t punch_at(const std::string& timestamp, int kind) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ('" +
        timestamp + "', '1', 0, '', " + std::to_string(kind) + ", 'GATE-1')");
    return count("SELECT MAX(id) FROM attendance");
  }

  json recalculate(const std::string& from, const std::string& to, bool dry_run = false) {
    const json reply =
        program.call("punchtally", {{"fromDate", from}, {"toDate", to}, {"userId", "1"}, {"dryRun", dry_run}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // What the dialog sends for the 9 Nov row (check-in 18:55, no check-out)
  // with the check-out typed as `typed_out`: the check-out goes to the next
  // day, the session's own check-in stays as it is.
  json fix_check_out(const std::string& typed_out) {
    const json addition{{"timestamp", std::string(kTenth) + " " + typed_out + ":00"},
                        {"userId", "1"},
                        {"status", 0},
                        {"punch", 1},
                        {"punchLabel", "check-out"},
                        {"deviceSerial", "GATE-1"}};
    const json input{{"edits", json::array()},
                     {"additions", json::array({addition})},
                     {"userId", "1"},
                     {"workDate", kNinth},
                     {"reason", "left at 08:50"},
                     {"session", {{"checkInId", evening_in}, {"checkOutId", nullptr}}}};
    return program.call("apply_attendance_correction", {{"input", input}});
  }

  // The page's steps after a saved correction or its undo.
  void page_recalculates() { recalculate(kNinth, kTenth); }

  json undo(const json& result) {
    const json input{{"edits", json::array()},
                     {"deleteIds", result["addedIds"]},
                     {"restorePunches", result["mergedPunches"]},
                     {"userId", "1"},
                     {"workDate", kNinth},
                     {"decision", result["decision"]}};
    return program.call("revert_attendance_correction", {{"input", input}});
  }

  // "check_in→check_out minutes review" of each session, by date.
  std::string sessions_on(const std::string& date) {
    return text(
        "SELECT COALESCE(group_concat(row, ' | '), '') FROM (SELECT COALESCE(substr(check_in, 12, 5), '-') || '>' || "
        "COALESCE(substr(check_out, 12, 5), '-') || ' ' || COALESCE(duration_minutes, '') || ' ' || review_status "
        "AS row FROM attendance_sessions WHERE user_id = '1' AND work_date = '" + date + "' ORDER BY check_in)");
  }

  std::int64_t paid_minutes() {
    const json computation = run(kNinth, kTenth, json::array(), json::array({kGuard}));
    const json* entry = entry_of(computation, kGuard);
    return entry ? worked(*entry) : -1;
  }

  // The payroll warnings about punches without their pair.
  std::vector<std::string> unpaired_warnings() {
    std::vector<std::string> messages;
    const json computation = run("2026-11-01", "2026-11-30", json::array(), json::array({kGuard}));
    for (const auto& issue : computation["issues"]) {
      if (issue["code"] == "incomplete_days") messages.push_back(issue["message"]);
    }
    return messages;
  }

  // Timesheets' minutes of each day, "date minutes", and its total.
  std::pair<std::string, std::int64_t> hours_view() {
    const json reply = program.call("get_hours_summary",
                                    {{"fromDate", kNinth}, {"toDate", kTenth}, {"userIds", json::array({"1"})}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok") || reply["ok"].empty()) return {"", -1};
    std::string days;
    for (const auto& day : reply["ok"][0]["days"]) {
      days += (days.empty() ? "" : ", ") + day["date"].get<std::string>() + " " +
              (day["minutes"].is_null() ? std::string("-") : std::to_string(day["minutes"].get<std::int64_t>()));
    }
    return {days, reply["ok"][0]["total_minutes"].get<std::int64_t>()};
  }

  // The totals of a dry-run recalculation of the two days.
  std::int64_t totals() {
    const json summary = recalculate(kNinth, kTenth, true);
    return summary["total_regular_minutes"].get<std::int64_t>() + summary["total_overtime_minutes"].get<std::int64_t>();
  }

  // The corrected night as one session of 775 minutes on 9 Nov beside the
  // 664 of 10 Nov's own night, counted alike by every reader.
  void expect_night_as_corrected(const std::string& after) {
    EXPECT_EQ(sessions_on(kNinth), "18:55>08:50 775 MODIFIED") << after;
    EXPECT_EQ(sessions_on(kTenth), "18:58>07:03 664 NONE") << after;
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance WHERE deleted_at IS NULL AND timestamp LIKE '2026-11-10 08:50%'"),
              1)
        << after;
    EXPECT_EQ(paid_minutes(), 775 + 664) << after;
    EXPECT_EQ(hours_view(), std::make_pair(std::string("2026-11-09 775, 2026-11-10 664"), std::int64_t{775 + 664}))
        << after;
    EXPECT_EQ(totals(), 775 + 664) << after;
    EXPECT_TRUE(unpaired_warnings().empty()) << after << ": " << json(unpaired_warnings()).dump();
  }
};

TEST_F(CorrectedNight, FixTimesClosesANightPastItsWindowAsTheOwnersDecision) {
  ASSERT_EQ(sessions_on(kNinth), "18:55>-  NONE") << "the night as the terminals left it";
  const std::string tenth_before = sessions_on(kTenth);
  ASSERT_EQ(tenth_before.substr(0, 9), "08:50>-  ") << tenth_before;
  const std::int64_t paid_before = paid_minutes();
  ASSERT_EQ(paid_before, 664);

  const json fixed = fix_check_out("08:50");
  ASSERT_TRUE(fixed.contains("ok")) << fixed.dump();
  EXPECT_EQ(fixed["ok"]["changed"], true);
  EXPECT_EQ(fixed["ok"]["addedIds"], json::array()) << "the stored 08:50 is the check-out";
  page_recalculates();
  expect_night_as_corrected("after Fix times");

  recalculate("2026-11-01", "2026-11-30");
  expect_night_as_corrected("after November is recalculated");
  recalculate(kTenth, kTenth);
  expect_night_as_corrected("after 10 Nov is recalculated alone");

  const json undone = undo(fixed["ok"]);
  ASSERT_TRUE(undone.contains("ok")) << undone.dump();
  page_recalculates();
  EXPECT_EQ(sessions_on(kNinth), "18:55>-  NONE");
  EXPECT_EQ(sessions_on(kTenth), tenth_before);
  EXPECT_EQ(paid_minutes(), paid_before);
}

// The correction uses the stored 08:50 and moves no punch: the edit history
// still holds it, and its Revert there gives the days back as the Undo does.
TEST_F(CorrectedNight, TheEditHistoryHoldsTheCorrectionAndRevertsItAsTheUndoDoes) {
  const std::string tenth_before = sessions_on(kTenth);
  const std::int64_t paid_before = paid_minutes();
  const json fixed = fix_check_out("08:50");
  ASSERT_TRUE(fixed.contains("ok")) << fixed.dump();
  page_recalculates();
  expect_night_as_corrected("after Fix times");

  ASSERT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), 1);
  const json entry = json::parse(text(kNewestHistoryEntry));
  EXPECT_EQ(entry["action"], "edit_time");
  EXPECT_EQ(entry["work_date"], kNinth);
  EXPECT_EQ(entry["attendance_ids"], json::array({morning}));
  EXPECT_EQ(entry["new_value"]["decision"], fixed["ok"]["decision"]);

  const json reverted = program.call("revert_attendance_correction", {{"input", history_revert_input(entry)}});
  ASSERT_TRUE(reverted.contains("ok")) << reverted.dump();
  recalculate(kNinth, kTenth);
  EXPECT_EQ(sessions_on(kNinth), "18:55>-  NONE");
  EXPECT_EQ(sessions_on(kTenth), tenth_before);
  EXPECT_EQ(paid_minutes(), paid_before);
  EXPECT_EQ(totals(), paid_before);
  EXPECT_EQ(hours_view().second, paid_before);
}

// An entry of the history takes back only what it wrote, and only while
// it is the last word on its night: a second Revert of it, or a Revert of
// it after the owner decided the night again, is refused and changes
// nothing. Each Revert is an entry of its own naming the one it took back.
TEST_F(CorrectedNight, AnEntryRevertsOnlyWhileItIsTheLastWordOnItsNight) {
  const std::int64_t paid_before = paid_minutes();
  ASSERT_EQ(paid_before, 664);
  const auto newest_id = [&] { return count("SELECT MAX(id) FROM attendance_edit_log"); };
  const auto revert_from_history = [&](std::int64_t entry_id) {
    const json entry = json::parse(text(history_entry(entry_id)));
    json input = history_revert_input(entry);
    input["sourceLogId"] = entry_id;
    return program.call("revert_attendance_correction", {{"input", input}});
  };
  const auto refused = [&](const json& reply, std::int64_t entry_id) {
    return reply.contains("err") &&
           reply.dump().find("Attendance edit " + std::to_string(entry_id) + " was taken back or overtaken") !=
               std::string::npos;
  };

  ASSERT_TRUE(fix_check_out("08:50").contains("ok"));
  page_recalculates();
  expect_night_as_corrected("after Fix times");
  const std::int64_t first = newest_id();

  const json reverted = revert_from_history(first);
  ASSERT_TRUE(reverted.contains("ok")) << reverted.dump();
  page_recalculates();
  EXPECT_EQ(paid_minutes(), paid_before);
  EXPECT_EQ(sessions_on(kNinth), "18:55>-  NONE");
  ASSERT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), 2) << "one entry for the revert";
  const std::int64_t revert_entry = newest_id();
  EXPECT_EQ(text("SELECT action FROM attendance_edit_log WHERE id = " + std::to_string(revert_entry)),
            "correction_revert");
  EXPECT_EQ(count("SELECT json_extract(old_value, '$.sourceLogId') FROM attendance_edit_log WHERE id = " +
                  std::to_string(revert_entry)),
            first);

  const json again = revert_from_history(first);
  EXPECT_TRUE(refused(again, first)) << again.dump();
  // Without the entry's id, as an older page sends it, the revert finds no
  // decision left to take back and says so as well.
  const json blind = program.call(
      "revert_attendance_correction",
      {{"input", history_revert_input(json::parse(text(history_entry(first))))}});
  EXPECT_TRUE(blind.contains("err")) << blind.dump();
  page_recalculates();
  EXPECT_EQ(paid_minutes(), paid_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), 2) << "a refused revert writes nothing";

  ASSERT_TRUE(fix_check_out("08:50").contains("ok"));
  page_recalculates();
  expect_night_as_corrected("after the second Fix times");
  const std::int64_t second = newest_id();
  ASSERT_EQ(second, revert_entry + 1);

  const json stale = revert_from_history(first);
  EXPECT_TRUE(refused(stale, first)) << stale.dump();
  page_recalculates();
  expect_night_as_corrected("after the stale revert of the first entry");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), 3);

  // The newest decision is still the owner's to take back.
  const json latest = revert_from_history(second);
  ASSERT_TRUE(latest.contains("ok")) << latest.dump();
  page_recalculates();
  EXPECT_EQ(paid_minutes(), paid_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log WHERE action = 'correction_revert'"), 2);
}

// The notice's Undo names no entry; the night decided again on the same
// two punches reads as the first decision did, so only the history can tell
// that the first entry is no longer the last word.
TEST_F(CorrectedNight, AnEntryOvertakenByALaterDecisionRevertsNothing) {
  const json fixed = fix_check_out("08:50");
  ASSERT_TRUE(fixed.contains("ok")) << fixed.dump();
  page_recalculates();
  const std::int64_t first = count("SELECT MAX(id) FROM attendance_edit_log");
  const json entry = json::parse(text(kNewestHistoryEntry));
  ASSERT_TRUE(undo(fixed["ok"]).contains("ok"));
  page_recalculates();
  EXPECT_EQ(paid_minutes(), 664);
  ASSERT_TRUE(fix_check_out("08:50").contains("ok"));
  page_recalculates();
  expect_night_as_corrected("after the second Fix times");
  const std::int64_t entries = count("SELECT COUNT(*) FROM attendance_edit_log");

  json input = history_revert_input(entry);
  input["sourceLogId"] = first;
  const json stale = program.call("revert_attendance_correction", {{"input", input}});
  EXPECT_TRUE(stale.contains("err")) << stale.dump();
  EXPECT_NE(stale.dump().find("Attendance edit " + std::to_string(first) + " was taken back or overtaken"),
            std::string::npos)
      << stale.dump();
  page_recalculates();
  expect_night_as_corrected("after the stale revert");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), entries);
}

// What is around the corrected night: a check-out typed onto the next
// night's check-in, a punch of the corrected night moved afterwards, a
// finalized month, and the same correction made twice.
TEST_F(CorrectedNight, NeighboursOfACorrectedNight) {
  const std::string tenth_before = sessions_on(kTenth);
  ASSERT_NE(tenth_before.find("18:58>07:03 664"), std::string::npos) << tenth_before;

  const json onto_next = fix_check_out("18:58");
  ASSERT_TRUE(onto_next.contains("err")) << onto_next.dump();
  EXPECT_NE(onto_next.dump().find("belongs to the session of 2026-11-10"), std::string::npos) << onto_next.dump();
  page_recalculates();
  EXPECT_EQ(sessions_on(kTenth), tenth_before) << "the next night keeps its check-in";

  const json fixed = fix_check_out("08:50");
  ASSERT_TRUE(fixed.contains("ok")) << fixed.dump();
  page_recalculates();
  const std::int64_t history = count("SELECT COUNT(*) FROM attendance_edit_log");
  const json again = fix_check_out("08:50");
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(again["ok"]["changed"], false) << "the same correction again changes nothing";
  EXPECT_TRUE(again["ok"]["decision"].is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log"), history) << "nothing to undo, nothing in the history";

  // The owner's next edit comes at least a second after the decision, as
  // any edit by hand does; the stored moments are aged so the test does not
  // depend on the clock turning over between two calls.
  sql("UPDATE attendance_sessions SET reviewed_at = datetime(reviewed_at, '-2 seconds') WHERE reviewed_at IS NOT NULL");
  sql("UPDATE attendance_edit_log SET edited_at = datetime(edited_at, '-2 seconds')");
  const json moved = program.call(
      "apply_attendance_correction",
      {{"input",
        {{"edits", json::array({{{"id", morning}, {"prevTimestamp", "2026-11-10 08:50:00"}, {"timestamp", "2026-11-10 08:40:00"}}})},
         {"additions", json::array()},
         {"userId", "1"},
         {"workDate", kTenth}}}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  page_recalculates();
  EXPECT_EQ(text("SELECT review_status FROM attendance_sessions WHERE user_id = '1' AND work_date = '2026-11-09' "
                 "AND check_in = '2026-11-09 18:55:00'"),
            "PENDING")
      << "a moved punch sends the decision back to review: " << sessions_on(kNinth);
  EXPECT_EQ(sessions_on(kTenth).find("MODIFIED"), std::string::npos);

  sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
      "('November', '2026-11-01', '2026-11-30', 'finalized')");
  const std::string ninth_before = sessions_on(kNinth);
  const json refused = fix_check_out("08:30");
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_NE(refused.dump().find("Attendance belongs to finalized payroll period November"), std::string::npos);
  EXPECT_EQ(sessions_on(kNinth), ninth_before);
}

}  // namespace
}  // namespace mt::testing
