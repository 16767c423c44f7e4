// A night back in review after another terminal's presses keeps every punch
// it held when the owner then moves or deletes one of them: the night is
// rebuilt from its own punches, still in review, and nothing of it is
// approved automatically.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "decided_day_fixture.hpp"

namespace mt::testing {
namespace {

constexpr const char* kEvening = "2025-03-06";
constexpr const char* kMorningAfter = "2025-03-07";
constexpr std::int64_t kTenHourNight = 31;  // 20:00-06:00, margin 120

class EditedReview : public DecidedDayFixture {
 protected:
  EditedReview() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(31, 'Ten-hour night', '20:00', '06:00', 120)");
  }

  std::int64_t punch_id(std::int64_t uid, const std::string& timestamp) {
    return count("SELECT id FROM attendance WHERE user_id = '" + std::to_string(uid) + "' AND timestamp = '" +
                 timestamp + "'");
  }

  // What happened so far happened a minute ago.
  void time_passes() {
    sql("UPDATE attendance_sessions SET reviewed_at = datetime(reviewed_at, '-1 minute') WHERE reviewed_at IS NOT NULL");
    sql("UPDATE attendance_edit_log SET edited_at = datetime(edited_at, '-1 minute')");
    sql("UPDATE attendance SET synced_at = datetime(synced_at, '-1 minute')");
  }

  // The night 19:54:02 -> 07:25:04 approved (691), then another terminal's
  // sync brings 19:19:45, 01:37:44 and 09:48:27: the night is back in review
  // from 19:19:45 (725).
  void night_back_in_review(std::int64_t uid) {
    hourly(uid);
    plan(uid, kTenHourNight, kEvening);
    punch(uid, std::string(kEvening) + " 19:54:02");
    punch(uid, std::string(kMorningAfter) + " 07:25:04");
    recalculate(uid, false, kEvening, kMorningAfter);
    const json pending = pending_of(uid, kEvening, kMorningAfter);
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    ASSERT_EQ(pending[0]["duration_minutes"], 691);
    approve(uid, pending[0]["id"].get<std::int64_t>());
    time_passes();
    for (const std::string& timestamp : {std::string(kEvening) + " 19:19:45", std::string(kMorningAfter) + " 01:37:44",
                                        std::string(kMorningAfter) + " 09:48:27"}) {
      sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ('" +
          timestamp + "', '" + std::to_string(uid) + "', 0, '', 0, 'SN2')");
    }
    recalculate(uid, false, kEvening, kMorningAfter);
    ASSERT_EQ(listed(uid), std::vector<std::string>{"2025-03-06 19:19:45 2025-03-07 07:25:04 725"});
    time_passes();
  }

  // As the review dialog approves, then recalculates the day.
  void approve(std::int64_t uid, std::int64_t session) {
    const json reply = program.call("review_attendance_session",
                                    {{"sessionId", session}, {"action", {{"action", "approve"}, {"reviewed_by", "owner"}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    recalculate(uid, false, kEvening, kEvening);
  }

  std::vector<std::string> listed(std::int64_t uid) {
    std::vector<std::string> lines;
    for (const json& session : pending_of(uid, kEvening, kMorningAfter)) {
      const auto text = [](const json& value) { return value.is_string() ? value.get<std::string>() : "-"; };
      lines.push_back(text(session["check_in"]) + " " + text(session["check_out"]) + " " +
                      (session["duration_minutes"].is_number() ? session["duration_minutes"].dump() : "-"));
    }
    return lines;
  }

  // The punch editor moves one punch of the night, and the page
  // recalculates the dates the correction touched.
  void move_in_editor(std::int64_t uid, const std::string& from, const std::string& to) {
    const json edit{{"id", punch_id(uid, from)}, {"prevTimestamp", from}, {"timestamp", to}};
    const json reply = program.call("apply_attendance_correction",
                                    {{"input", {{"userId", std::to_string(uid)}, {"workDate", kEvening},
                                                {"edits", json::array({edit})}, {"additions", json::array()}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    recalculate(uid, false, std::min({std::string(kEvening), from, to}).substr(0, 10),
                std::max({std::string(kEvening), from, to}).substr(0, 10));
  }

  // The records page deletes a punch and recalculates around its day.
  void delete_on_page(std::int64_t uid, const std::string& timestamp) {
    sql("UPDATE attendance SET deleted_at = datetime('now') WHERE id = " + std::to_string(punch_id(uid, timestamp)));
    recalculate(uid, false, "2025-03-05", "2025-03-08");
  }

  // Sessions holding a punch of the night that count without the owner's
  // say: approved by no one, or needing no review.
  std::int64_t automatic_with(std::int64_t uid, const std::vector<std::string>& night_punches) {
    std::string ids;
    for (const std::string& timestamp : night_punches) {
      ids += (ids.empty() ? "" : ", ") + std::to_string(punch_id(uid, timestamp));
    }
    return count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) +
                 "' AND (punch_in_id IN (" + ids + ") OR punch_out_id IN (" + ids + ")) AND review_status IN "
                 "('NONE', 'APPROVED') AND reviewed_at IS NULL");
  }
};

TEST_F(EditedReview, ANightBackInReviewKeepsThePunchesTheOwnerMovesOrDeletes) {
  const std::string evening = kEvening, morning = kMorningAfter;
  struct Case {
    const char* name;
    std::function<void(std::int64_t uid)> edit;
    std::vector<std::string> night_punches;  // as they stand after the edit
    std::vector<std::string> listed;
    std::int64_t approved;  // counted once the listed night is approved; -1: several are listed
  };
  const std::vector<Case> cases{
      {"the approved check-in moved earlier", [&](std::int64_t uid) {
         move_in_editor(uid, evening + " 19:54:02", evening + " 19:04:02");
       },
       {evening + " 19:04:02", evening + " 19:19:45", morning + " 01:37:44", morning + " 07:25:04"},
       {evening + " 19:04:02 " + morning + " 07:25:04 741"}, 741},
      {"the approved check-in deleted", [&](std::int64_t uid) { delete_on_page(uid, evening + " 19:54:02"); },
       {evening + " 19:19:45", morning + " 01:37:44", morning + " 07:25:04"},
       {evening + " 19:19:45 " + morning + " 07:25:04 725"}, 725},
      {"the check-out moved later", [&](std::int64_t uid) {
         move_in_editor(uid, morning + " 07:25:04", morning + " 07:35:04");
       },
       {evening + " 19:19:45", evening + " 19:54:02", morning + " 01:37:44", morning + " 07:35:04"},
       {evening + " 19:19:45 " + morning + " 07:35:04 735"}, 735},
      {"the check-in moved earlier", [&](std::int64_t uid) {
         move_in_editor(uid, evening + " 19:19:45", evening + " 19:09:45");
       },
       {evening + " 19:09:45", evening + " 19:54:02", morning + " 01:37:44", morning + " 07:25:04"},
       {evening + " 19:09:45 " + morning + " 07:25:04 735"}, 735},
      // Paired with the lone 09:48:27 outside the night's hours, still in
      // review.
      {"the punch between moved past the check-out", [&](std::int64_t uid) {
         move_in_editor(uid, morning + " 01:37:44", morning + " 08:37:44");
       },
       {evening + " 19:19:45", evening + " 19:54:02", morning + " 07:25:04", morning + " 08:37:44"},
       {evening + " 19:19:45 " + morning + " 07:25:04 725", morning + " 08:37:44 " + morning + " 09:48:27 71"}, -1},
      {"the approved check-in moved earlier and the move undone", [&](std::int64_t uid) {
         move_in_editor(uid, evening + " 19:54:02", evening + " 19:04:02");
         time_passes();
         const json undo{{"id", punch_id(uid, evening + " 19:04:02")}, {"fromTimestamp", evening + " 19:04:02"},
                         {"timestamp", evening + " 19:54:02"}};
         const json reply = program.call(
             "revert_attendance_correction",
             {{"input", {{"userId", std::to_string(uid)}, {"workDate", kEvening}, {"edits", json::array({undo})},
                         {"deleteIds", json::array()}, {"restorePunches", json::array()}}}});
         ASSERT_TRUE(reply.contains("ok")) << reply.dump();
         recalculate(uid, false, kEvening, kEvening);
       },
       {evening + " 19:19:45", evening + " 19:54:02", morning + " 01:37:44", morning + " 07:25:04"},
       {evening + " 19:19:45 " + morning + " 07:25:04 725"}, 725},
  };
  std::int64_t uid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    night_back_in_review(++uid);
    c.edit(uid);
    EXPECT_EQ(listed(uid), c.listed);
    EXPECT_EQ(automatic_with(uid, c.night_punches), 0) << "nothing of the night counts without the owner";
    expect_counted(uid, 0, "in review", true, kEvening, kMorningAfter);
    if (c.approved < 0) continue;
    const json pending = pending_of(uid, kEvening, kMorningAfter);
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    approve(uid, pending[0]["id"].get<std::int64_t>());
    expect_counted(uid, c.approved, "approved", false, kEvening, kMorningAfter);
  }
}


// An unplanned lone check-in given its check-out the next morning by "Fix
// times"; a press inside it stored with no run, then a sync's run over a
// later day alone: the decision goes back to review, paired again as its own
// day's run pairs it, and the check-out left alone on the next morning is in
// review too, where before no session held it.
TEST_F(EditedReview, ADecisionSentBackByARunBesideKeepsEveryPieceInReview) {
  const std::int64_t uid = 1;
  hourly(uid);
  const std::string in = "2025-03-01 23:41:01", out = "2025-03-02 08:55:00", inside = "2025-03-02 02:54:51";
  punch(uid, in);
  recalculate(uid, false, "2025-03-01", "2025-03-01");
  const json fix{{"timestamp", out}, {"userId", std::to_string(uid)}, {"status", 0}, {"punch", 1},
                 {"punchLabel", "check-out"}, {"deviceSerial", ""}};
  const json reply = program.call(
      "apply_attendance_correction",
      {{"input", {{"userId", std::to_string(uid)}, {"workDate", "2025-03-01"}, {"edits", json::array()},
                  {"additions", json::array({fix})}, {"reason", "fixed times"},
                  {"session", {{"checkInId", punch_id(uid, in)}, {"checkOutId", nullptr}}}}}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  ASSERT_TRUE(reply["ok"]["decision"].is_object()) << reply.dump();
  recalculate(uid, false, "2025-03-01", "2025-03-02");
  time_passes();
  punch(uid, inside);
  punch(uid, "2025-03-04 06:23:49");
  recalculate(uid, false, "2025-03-04", "2025-03-04");
  for (const std::string& timestamp : {in, inside, out}) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '1' AND review_status = 'PENDING' "
                    "AND needs_admin_review = 1 AND " + std::to_string(punch_id(uid, timestamp)) +
                    " IN (punch_in_id, punch_out_id)"),
              1)
        << timestamp << " is held by a session awaiting review";
  }
  EXPECT_EQ(automatic_with(uid, {in, inside, out}), 0) << "nothing of the decision counts without the owner";
}

}  // namespace
}  // namespace mt::testing
