// A decision stays with the punches it was made on, whatever arrives after
// it: punches around a decided session are never paired across it, punches
// stored inside it after the decision are paired apart (rejected) or send the
// day back to review (approved), an owner's modification keeps its times
// while its punches stand, another date's planned day is not hidden behind
// it, and a second terminal's press beside its check-in leaves no lone punch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decided_day_fixture.hpp"

namespace mt::testing {
namespace {

constexpr const char* kNextDay = "2025-03-04";
constexpr std::int64_t kMorning = 1;     // the catalogue's 08:00-16:00
constexpr std::int64_t kLongNight = 12;  // 20:00-06:00, margin 120

class DecisionsAndLaterPunches : public DecidedDayFixture {
 protected:
  DecisionsAndLaterPunches() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(12, 'Long night', '20:00', '06:00', 120)");
  }

  // A punch of a second terminal's file.
  void second_terminal(std::int64_t uid, const std::string& timestamp) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ('" +
        timestamp + "', '" + std::to_string(uid) + "', 0, '', 0, 'SN2')");
  }

  // The owner decided the next morning, after every punch stored so far:
  // what is stored from here on came after the decision.
  void decided_next_morning(std::int64_t uid) {
    const std::string user = "'" + std::to_string(uid) + "'";
    sql("UPDATE attendance SET synced_at = '2025-03-04 09:00:00' WHERE user_id = " + user);
    sql("UPDATE attendance_sessions SET reviewed_at = '2025-03-04 10:00:00' WHERE reviewed_at IS NOT NULL AND "
        "user_id = " + user);
  }

  // Punches added in the punch editor.
  void add_in_editor(std::int64_t uid, const std::vector<std::pair<std::string, int>>& punches) {
    json additions = json::array();
    for (const auto& [time, kind] : punches)
      additions.push_back({{"timestamp", std::string(kDay) + " " + time}, {"userId", std::to_string(uid)},
                           {"status", 0}, {"punch", kind}, {"punchLabel", kind == 0 ? "check-in" : "check-out"},
                           {"deviceSerial", "MANUAL"}});
    const json reply = program.call("apply_attendance_correction",
                                    {{"input", {{"userId", std::to_string(uid)}, {"workDate", kDay},
                                                {"edits", json::array()}, {"additions", additions}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  std::int64_t sessions_spanning(std::int64_t uid, const std::string& from, const std::string& to) {
    return count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) +
                 "' AND check_in < '" + from + "' AND check_out > '" + to + "'");
  }

  // A session row as an earlier version stored the owner's modification:
  // its own check-in time beside the punch it names.
  void modified_session(std::int64_t uid, std::optional<std::int64_t> shift, std::int64_t in, std::int64_t out,
                        const std::string& owners_check_in, std::int64_t minutes) {
    sql("INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, "
        "status, punch_in_id, punch_out_id, is_unscheduled, review_status, reviewed_by, reviewed_at) VALUES ('" +
        std::to_string(uid) + "', " + (shift ? std::to_string(*shift) : "NULL") + ", '" + kDay + "', '" + kDay +
        " " + owners_check_in + "', (SELECT timestamp FROM attendance WHERE id = " + std::to_string(out) + "), " +
        std::to_string(minutes) + ", '" + (shift ? "ON_TIME" : "AUTO_COMPLETED") + "', " + std::to_string(in) +
        ", " + std::to_string(out) + ", " + (shift ? "0" : "1") + ", 'MODIFIED', 'owner', '2025-03-04 10:00:00')");
  }
};

// An unplanned 11:00-23:00 approved; a second terminal's file then brings
// 08:00, 10:00, 23:30 and 01:00 the next morning: 720 + 120 + 90. The same
// when the day was planned after the approval with a shift whose window
// takes all four.
TEST_F(DecisionsAndLaterPunches, ADecidedSessionCutsTheDayAroundIt) {
  sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
      "(13, 'Late close', '08:00', '23:00', 120)");
  for (const std::int64_t uid : {1, 2}) {
    const std::string name = uid == 1 ? "unplanned" : "planned after the approval";
    hourly(uid);
    punch_at(uid, "11:00:00");
    punch_at(uid, "23:00:00");
    recalculate(uid);
    decide(uid, "approve");
    if (uid == 2) plan(uid, 13);
    decided_next_morning(uid);
    for (const char* time : {"2025-03-03 08:00:00", "2025-03-03 10:00:00", "2025-03-03 23:30:00",
                             "2025-03-04 01:00:00"})
      second_terminal(uid, time);
    expect_counted(uid, 930, name, false);
    expect_counted(uid, 930, name + ", as stored", true);
    EXPECT_EQ(sessions_spanning(uid, "2025-03-03 11:00:00", "2025-03-03 23:00:00"), 0) << name;
    EXPECT_EQ(pending_of(uid).size(), 0u) << name;
  }
}

// An unplanned 09:00-21:00 rejected; the owner then adds what was really
// worked, 10:00 and 14:00: those are paid once, and the rejection stands.
TEST_F(DecisionsAndLaterPunches, PunchesAddedInsideARejectedDayArePairedApart) {
  hourly(1);
  punch_at(1, "09:00:00");
  punch_at(1, "21:00:00");
  recalculate(1);
  decide(1, "reject");
  decided_next_morning(1);
  add_in_editor(1, {{"10:00:00", 0}, {"14:00:00", 1}});
  expect_counted(1, 240, "recalculated", false);
  expect_counted(1, 240, "recalculated again", false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '1' AND review_status = 'REJECTED' "
                  "AND check_in = '2025-03-03 09:00:00' AND check_out = '2025-03-03 21:00:00'"),
            1);
  EXPECT_EQ(pending_of(1).size(), 0u);
}

// An approved 09:00-21:00; a second terminal then stores lunch at 13:00 and
// 14:00. The day goes back to review, never paid beside the approval and
// never approved by itself; once approved again it pays 720.
TEST_F(DecisionsAndLaterPunches, PunchesStoredInsideAnApprovedDayReturnItToReview) {
  hourly(1);
  punch_at(1, "09:00:00");
  punch_at(1, "21:00:00");
  recalculate(1);
  decide(1, "approve");
  decided_next_morning(1);
  second_terminal(1, "2025-03-03 13:00:00");
  second_terminal(1, "2025-03-03 14:00:00");
  expect_counted(1, 0, "back in review", false);
  expect_counted(1, 0, "recalculated again", false);
  EXPECT_EQ(review_of(1), "PENDING");
  ASSERT_EQ(pending_of(1).size(), 1u);
  EXPECT_EQ(pending_of(1)[0]["duration_minutes"], 720);
  decide(1, "approve");
  expect_paid_once(1, 720, "approved again");
  EXPECT_EQ(review_of(1), "APPROVED");
}

// A "Long night" on 3 Mar worked 18:30-07:45 approved (795); a Morning
// planned on 4 Mar, where only the night's check-out lies: 4 Mar is an
// absence, and the night pays 795.
TEST_F(DecisionsAndLaterPunches, AnotherDatesDecisionHidesNoAbsence) {
  hourly(1);
  plan(1, kLongNight);
  punch(1, "2025-03-03 18:30:00");
  punch(1, "2025-03-04 07:45:00");
  recalculate(1, false, kDay, kNextDay);
  decide(1, "approve");
  plan(1, kMorning, kNextDay);
  recalculate(1, false, kNextDay, kNextDay);
  expect_counted(1, 795, "the night and the morning after", true, kDay, kNextDay);
  const json summary = hours_view(1, kDay, kNextDay);
  ASSERT_FALSE(summary.is_null());
  const json* morning = nullptr;
  for (const json& day : summary["days"])
    if (day["date"] == kNextDay) morning = &day;
  ASSERT_NE(morning, nullptr) << summary.dump();
  EXPECT_EQ((*morning)["minutes"], 0) << morning->dump();
  EXPECT_EQ((*morning)["missing_minutes"], 480) << morning->dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '1' AND work_date = '2025-03-04' "
                  "AND status = 'ABSENT'"),
            1);
}

// A modification an earlier version stored (check-in moved by the owner
// from the 09:40 punch to 09:00, 480 minutes) keeps its times and minutes
// over runs, planned or not.
TEST_F(DecisionsAndLaterPunches, AnOwnersModificationKeepsItsTimesWhileItsPunchesStand) {
  struct Case {
    std::int64_t uid;
    std::optional<std::int64_t> shift;
  };
  for (const Case& c : {Case{1, std::nullopt}, Case{2, kMorning}}) {
    const std::string name = c.shift ? "planned" : "unplanned";
    hourly(c.uid);
    if (c.shift) plan(c.uid, *c.shift);
    const std::int64_t in = punch_at(c.uid, "09:40:00");
    const std::int64_t out = punch_at(c.uid, "17:00:00");
    decided_next_morning(c.uid);
    modified_session(c.uid, c.shift, in, out, "09:00:00", 480);
    expect_paid_once(c.uid, 480, name);
    expect_paid_once(c.uid, 480, name + ", recalculated again");
    EXPECT_EQ(review_of(c.uid), "MODIFIED") << name;
    EXPECT_EQ(text("SELECT check_in || ' ' || check_out FROM attendance_sessions WHERE user_id = '" +
                   std::to_string(c.uid) + "'"),
              "2025-03-03 09:00:00 2025-03-03 17:00:00")
        << name;
  }
}

// When a punch of the modification changes after it (deleted, or a
// correction logged after it), the day goes back to review: never approved
// by itself with other minutes.
TEST_F(DecisionsAndLaterPunches, AModificationWhosePunchChangedGoesBackToReview) {
  struct Case {
    std::int64_t uid;
    const char* change;
  };
  const std::vector<Case> cases{{1, "deleted"}, {2, "corrected"}};
  for (const Case& c : cases) {
    hourly(c.uid);
    const std::int64_t in = punch_at(c.uid, "09:40:00");
    const std::int64_t out = punch_at(c.uid, "17:00:00");
    punch_at(c.uid, "17:20:00");
    decided_next_morning(c.uid);
    modified_session(c.uid, std::nullopt, in, out, "09:00:00", 480);
    if (std::string(c.change) == "deleted") {
      sql("UPDATE attendance SET deleted_at = '2025-03-05 08:00:00' WHERE id = " + std::to_string(out));
    } else {
      sql("INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, edited_at) VALUES "
          "('edit_punch', '" + std::to_string(c.uid) + "', '" + kDay + "', '[" + std::to_string(in) +
          "]', '2025-03-05 08:00:00')");
    }
    recalculate(c.uid);
    recalculate(c.uid);
    EXPECT_EQ(review_of(c.uid), "PENDING") << c.change;
    EXPECT_EQ(pending_of(c.uid).size(), 1u) << c.change;
    expect_counted(c.uid, 0, c.change, true);
  }
}

// A "Ten" day (08:00-18:00, margin 120) worked 06:00-18:30 approved (750); a
// second terminal then stores 05:59:20. The decided 06:00 stays: 750, no
// lone punch, no missing punch and no payroll warning.
TEST_F(DecisionsAndLaterPunches, ASecondTerminalsPressBesideADecidedCheckInLeavesNoLonePunch) {
  hourly(1);
  plan(1, kTenHours);
  punch_at(1, "06:00:00");
  punch_at(1, "18:30:00");
  recalculate(1);
  decide(1, "approve");
  decided_next_morning(1);
  second_terminal(1, "2025-03-03 05:59:20");
  expect_paid_once(1, 750, "recalculated");
  expect_paid_once(1, 750, "recalculated again");
  EXPECT_EQ(review_of(1), "APPROVED");
  const json summary = hours_view(1);
  ASSERT_FALSE(summary.is_null());
  for (const json& day : summary["days"]) EXPECT_EQ(day["missing_punch"], false) << day.dump();
  const json computation = run(kDay, kDay, json::array(), json::array({1}));
  EXPECT_EQ(computation["issues"], json::array()) << computation["issues"].dump();
}

// Planned 11:00-21:00 and worked so; a second terminal's file brings 08:30
// and 23:30, which the shift's window does not take. They are never paired
// around the planned day into one session awaiting review: approving every
// session the review list offers still pays the day once.
TEST_F(DecisionsAndLaterPunches, PunchesAroundAPlannedDayAreNotPairedAroundIt) {
  sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
      "(13, 'Late', '11:00', '21:00', 60)");
  hourly(1);
  plan(1, 13);
  punch_at(1, "11:00:00");
  punch_at(1, "21:00:00");
  second_terminal(1, "2025-03-03 08:30:00");
  second_terminal(1, "2025-03-03 23:30:00");
  recalculate(1);
  EXPECT_EQ(sessions_spanning(1, "2025-03-03 11:00:00", "2025-03-03 21:00:00"), 0);
  for (const json& session : pending_of(1)) {
    const json reply = program.call("review_attendance_session",
                                    {{"sessionId", session["id"]}, {"action", {{"action", "approve"}, {"reviewed_by", "owner"}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }
  expect_counted(1, 600, "every session approved", false);
}

}  // namespace
}  // namespace mt::testing
