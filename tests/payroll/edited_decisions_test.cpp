// A day the owner decided whose own check-in or check-out is then moved or
// deleted, by whatever road, goes back to review: it counts nothing until the
// owner decides again, and is never approved automatically with other
// minutes. An automatic approval is rebuilt freely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decided_day_fixture.hpp"

namespace mt::testing {
namespace {

class EditedDecisions : public DecidedDayFixture {
 protected:
  // The punch editor moves a punch of the day.
  void move_in_editor(std::int64_t uid, std::int64_t id, const std::string& from, const std::string& to) {
    const json edit{{"id", id}, {"prevTimestamp", std::string(kDay) + " " + from},
                    {"timestamp", std::string(kDay) + " " + to}};
    const json reply = program.call("apply_attendance_correction",
                                    {{"input", {{"userId", std::to_string(uid)}, {"workDate", kDay},
                                                {"edits", json::array({edit})}, {"additions", json::array()}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The punch editor adds a punch by hand; its id.
  std::int64_t add_in_editor(std::int64_t uid, const std::string& time) {
    const json addition{{"timestamp", std::string(kDay) + " " + time}, {"userId", std::to_string(uid)},
                        {"status", 0}, {"punch", 1}, {"punchLabel", "check-out"}, {"deviceSerial", "MANUAL"}};
    const json reply = program.call("apply_attendance_correction",
                                    {{"input", {{"userId", std::to_string(uid)}, {"workDate", kDay},
                                                {"edits", json::array()}, {"additions", json::array({addition})}}}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"]["addedIds"][0].get<std::int64_t>() : 0;
  }

  // The edit history takes that addition back.
  void revert_addition(std::int64_t uid, std::int64_t id) {
    const json reply = program.call("revert_attendance_correction",
                                    {{"input", {{"userId", std::to_string(uid)}, {"workDate", kDay},
                                                {"edits", json::array()}, {"deleteIds", json::array({id})},
                                                {"restorePunches", json::array()}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The records page deletes a punch and recalculates around its day.
  void delete_on_page(std::int64_t uid, std::int64_t id) {
    sql("UPDATE attendance SET deleted_at = datetime('now') WHERE id = " + std::to_string(id));
    recalculate(uid, false, "2025-03-02", "2025-03-04");
  }

  // The sync files an imported punch under another employee, as a terminal's
  // mapping of its user number asks.
  void refile_to_other_employee(std::int64_t uid, std::int64_t id) {
    const std::int64_t other = uid + 100;
    hourly(other);
    sql("UPDATE attendance SET source_user_id = user_id, user_id = '" + std::to_string(other) +
        "' WHERE id = " + std::to_string(id));
  }
};

TEST_F(EditedDecisions, ADecidedDayWhosePunchIsMovedOrDeletedGoesBackToReview) {
  enum class Edit { MoveCheckOut, DeleteCheckOut, RevertAddedCheckOut, RefileCheckOut };
  struct Case {
    const char* name;
    bool with_punch_between;      // 19:00, stored before the decision
    bool check_out_added_by_hand;  // 23:00 added in the punch editor
    const char* decision;         // the owner's, none for an automatic approval
    Edit edit;
    const char* review_after;
    std::int64_t counted_after;
    const char* decided_again;  // the owner's next decision
    std::int64_t counted_decided;
  };
  const std::vector<Case> cases{
      {"approved, check-out moved", false, false, "approve", Edit::MoveCheckOut, "PENDING", 0, "approve", 480},
      {"rejected, check-out moved", false, false, "reject", Edit::MoveCheckOut, "PENDING", 0, "approve", 480},
      {"rejected, check-out deleted", true, false, "reject", Edit::DeleteCheckOut, "PENDING", 0, "reject", 0},
      {"approved, added check-out reverted", true, true, "approve", Edit::RevertAddedCheckOut, "PENDING", 0,
       "approve", 480},
      {"approved, check-out filed under another employee", true, false, "approve", Edit::RefileCheckOut, "PENDING",
       0, "approve", 480},
  };
  std::int64_t uid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hourly(++uid);
    punch_at(uid, "11:00:00");
    if (c.with_punch_between) punch_at(uid, "19:00:00");
    const std::int64_t check_out = c.check_out_added_by_hand ? add_in_editor(uid, "23:00:00") : punch_at(uid, "23:00:00");
    recalculate(uid);
    decide(uid, c.decision);
    ASSERT_EQ(review_of(uid), std::string(c.decision) == "approve" ? "APPROVED" : "REJECTED");

    switch (c.edit) {
      case Edit::MoveCheckOut:
        move_in_editor(uid, check_out, "23:00:00", "19:00:00");
        recalculate(uid);
        break;
      case Edit::DeleteCheckOut:
        delete_on_page(uid, check_out);
        break;
      case Edit::RevertAddedCheckOut:
        revert_addition(uid, check_out);
        recalculate(uid);
        break;
      case Edit::RefileCheckOut:
        refile_to_other_employee(uid, check_out);
        recalculate(uid);
        break;
    }
    EXPECT_EQ(review_of(uid), c.review_after);
    EXPECT_EQ(text("SELECT check_in || ' ' || check_out FROM attendance_sessions WHERE user_id = '" +
                   std::to_string(uid) + "'"),
              std::string(kDay) + " 11:00:00 " + kDay + " 19:00:00");
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) +
                    "' AND reviewed_at IS NOT NULL AND needs_admin_review = 1"),
              1)
        << "back in review, not waiting as a run built it";
    expect_counted(uid, c.counted_after, "after the edit", true);

    decide(uid, c.decided_again);
    expect_paid_once(uid, c.counted_decided, "decided again");
  }
}

// An approval the run made itself stands on nothing the owner said: the
// moved check-out is approved again automatically at its new minutes.
TEST_F(EditedDecisions, AnAutomaticApprovalIsRebuiltFromTheMovedPunch) {
  hourly(1);
  punch_at(1, "09:00:00");
  const std::int64_t check_out = punch_at(1, "17:00:00");
  recalculate(1);
  ASSERT_EQ(review_of(1), "APPROVED");
  ASSERT_TRUE(pending_of(1).empty());

  move_in_editor(1, check_out, "17:00:00", "16:00:00");
  recalculate(1);
  EXPECT_EQ(review_of(1), "APPROVED");
  EXPECT_TRUE(pending_of(1).empty());
  expect_paid_once(1, 420, "moved");
}

}  // namespace
}  // namespace mt::testing
