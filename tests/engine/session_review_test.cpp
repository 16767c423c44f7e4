/*
 * Checks how a decision on a flagged attendance session is taken, and which sessions are offered
 * for one. Each test stores pending sessions by SQL, calls review_session or
 * list_pending_review_sessions on the same database, and compares the outcome. A decision is
 * checked in what the call returns and again in the stored rows, so a refusal must give its exact
 * message and also leave the session pending. The listing tests compare order and content,
 * including employees who were deleted or never existed and days in finalized payroll periods.
 */
#include "engine/commands/session_review.hpp"

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::text;

// Sessions name the employee by the text number E7, while shift assignments use the numeric uid 7.
// Tests that touch both tables need the two to belong to the same user row.
class SessionReview : public EngineDb {
 protected:
  void SetUp() override {
    EngineDb::SetUp();
    employee(7, "E7");
  }

  // Returns the new row's id. The stored values are ones a decision may alter: 480 minutes (09:00
  // to 17:00), 60 of overtime, the unscheduled flag and the note 'flagged'. The shift is left
  // null, and so are the punch ids unless given.
  std::int64_t pending(const std::string& user, const std::string& date, std::optional<std::int64_t> in = std::nullopt,
                       std::optional<std::int64_t> out = std::nullopt) {
    return insert(
        "INSERT INTO attendance_sessions (user_id, work_date, status, punch_in_id, punch_out_id, check_in, check_out, "
        "duration_minutes, overtime_minutes, is_unscheduled, needs_admin_review, review_status, admin_notes) "
        "VALUES (?, ?, 'AUTO_COMPLETED', ?, ?, ?, ?, 480, 60, 1, 1, 'PENDING', 'flagged')",
        user, date, in, out, date + " 09:00:00", date + " 17:00:00");
  }

  // An omitted reviewer stays absent instead of getting a name here, so the tests can see what
  // each action stores without one.
  Result<ReviewResult> decide(std::int64_t id, const std::string& action, std::optional<std::int64_t> shift_id = {},
                              std::optional<std::string> notes = {}, std::optional<std::string> by = {}) {
    return review_session(db(), id, ReviewAction{action, shift_id, notes, by});
  }

  // at(0) throws when the session is gone, so a lost row fails the test instead of being read out
  // of bounds.
  testing::Row session_row(std::int64_t id) { return rows("SELECT * FROM attendance_sessions WHERE id = " + std::to_string(id)).at(0); }
};

TEST_F(SessionReview, ApproveIsACompareAndSetOnThePendingState) {
  const auto id = pending("E7", "2024-03-04");
  auto first = decide(id, "approve", 99, std::nullopt, std::string("maria"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->session_id, id);
  // new_status echoes the requested action; the resulting state is in review_status.
  EXPECT_EQ(first->new_status, "approve");
  EXPECT_EQ(first->review_status, "APPROVED");
  auto row = session_row(id);
  EXPECT_EQ(text(row, "review_status"), "APPROVED");
  EXPECT_EQ(text(row, "needs_admin_review"), "0");
  EXPECT_EQ(text(row, "reviewed_by"), "maria");
  EXPECT_NE(text(row, "reviewed_at"), "<null>");
  EXPECT_EQ(text(row, "admin_notes"), "flagged");  // no notes given: kept
  EXPECT_EQ(text(row, "shift_id"), "<null>");      // a shift with "approve" is ignored
  EXPECT_EQ(text(row, "is_unscheduled"), "1");

  // The row still exists but is no longer PENDING, so the same decision fails the second time. The
  // first reviewer must survive it.
  auto second = decide(id, "approve");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Attendance review session changed or no longer exists");
  EXPECT_EQ(text(session_row(id), "reviewed_by"), "maria");
}

TEST_F(SessionReview, FinalizedDayIsRefusedAndNothingChanges) {
  const auto id = pending("E7", "2024-03-04");
  // 4 March lies inside this period, and the refusal quotes the period's name.
  insert("INSERT INTO payroll_periods (name, start_date, end_date, status) "
         "VALUES ('March', '2024-03-01', '2024-03-31', 'finalized')");
  auto refused = decide(id, "reject", std::nullopt, std::string("no"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Attendance belongs to finalized payroll period March");
  // A rejection that got through would have replaced 'flagged' with "no" and set 480 to 0, so
  // these old values show that nothing was written.
  auto row = session_row(id);
  EXPECT_EQ(text(row, "review_status"), "PENDING");
  EXPECT_EQ(text(row, "admin_notes"), "flagged");
  EXPECT_EQ(text(row, "duration_minutes"), "480");
}

// Only the counted time is cleared: the check-in stays as a record. Notes that are given replace
// the stored ones, and with no reviewer given reviewed_by stays null.
TEST_F(SessionReview, RejectZeroesDurationAndOvertime) {
  const auto id = pending("E7", "2024-03-04");
  auto rejected = decide(id, "reject", std::nullopt, std::string("not worked"));
  ASSERT_TRUE(rejected.ok()) << rejected.error();
  EXPECT_EQ(rejected->review_status, "REJECTED");
  auto row = session_row(id);
  EXPECT_EQ(text(row, "review_status"), "REJECTED");
  EXPECT_EQ(text(row, "duration_minutes"), "0");
  EXPECT_EQ(text(row, "overtime_minutes"), "0");
  EXPECT_EQ(text(row, "check_in"), "2024-03-04 09:00:00");
  EXPECT_EQ(text(row, "admin_notes"), "not worked");
  EXPECT_EQ(text(row, "reviewed_by"), "<null>");
}

TEST_F(SessionReview, RefusedActionsWriteNothing) {
  const auto id = pending("E7", "2024-03-04");
  // Action names are case-sensitive, and an empty one is reported with nothing after the colon.
  // "modify" is recognised but refused with its own message. One session serves all the cases
  // because no refusal may change it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Approve", "Unknown action: Approve"},
      {"", "Unknown action: "},
      {"modify", "Direct derived-session time edits are disabled; edit the raw attendance punches instead"},
      {"assign_shift", "A shift is required when assigning a session"},
  };
  for (const auto& [action, message] : cases) {
    auto refused = decide(id, action);
    ASSERT_FALSE(refused.ok()) << action;
    EXPECT_EQ(refused.error(), message);
  }
  auto missing = decide(id + 100, "approve");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Attendance review session no longer exists");
  auto no_shift = decide(id, "assign_shift", 12345);
  ASSERT_FALSE(no_shift.ok());
  EXPECT_EQ(no_shift.error(), "Selected shift no longer exists");
  EXPECT_EQ(text(session_row(id), "review_status"), "PENDING");
  // The refused assignment must not leave a shift assignment behind, even though the session
  // itself is unchanged.
  EXPECT_EQ(count("SELECT count(*) FROM shift_assignments"), 0);
}

TEST_F(SessionReview, AssignShiftWritesTheAssignmentRebuildsTheDayAndApprovesIt) {
  const auto shift_id = shift("09:00", "17:00", 60);
  assign(7, "2024-03-04", std::nullopt, "", "", "cancelled");  // an earlier day off is overwritten
  const auto in = punch("E7", "2024-03-04 09:02:00");
  const auto out = punch("E7", "2024-03-04 17:01:00", 1);
  // The session points at real punches because the rebuild works from them; the rebuilt day must
  // name the same check-in punch.
  const auto id = pending("E7", "2024-03-04", in, out);

  auto assigned = decide(id, "assign_shift", shift_id);
  ASSERT_TRUE(assigned.ok()) << assigned.error();
  EXPECT_EQ(assigned->new_status, "assign_shift");
  EXPECT_EQ(assigned->review_status, "APPROVED");

  // Exactly one row shows that the cancelled assignment was replaced, not joined by a second one
  // for the same day.
  auto assignment = rows("SELECT * FROM shift_assignments WHERE user_id = 7 AND date = '2024-03-04'");
  ASSERT_EQ(assignment.size(), 1u);
  EXPECT_EQ(text(assignment[0], "shift_id"), std::to_string(shift_id));
  EXPECT_EQ(text(assignment[0], "status"), "confirmed");
  EXPECT_EQ(text(assignment[0], "name"), "Test");
  EXPECT_EQ(text(assignment[0], "start_time"), "09:00");
  EXPECT_EQ(text(assignment[0], "note"), "Assigned from attendance review");
  // With no reviewer given, assigning records "admin" here and on the session, whereas a rejection
  // leaves the reviewer null.
  EXPECT_EQ(text(assignment[0], "created_by"), "admin");

  // Looked up by employee and date, not by id, so the check holds whether the rebuild keeps the
  // session row or replaces it.
  auto day = sessions("user_id = 'E7' AND work_date = '2024-03-04'");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(text(day[0], "shift_id"), std::to_string(shift_id));
  EXPECT_EQ(text(day[0], "is_unscheduled"), "0");
  EXPECT_EQ(text(day[0], "punch_in_id"), std::to_string(in));
  EXPECT_EQ(text(day[0], "review_status"), "APPROVED");
  EXPECT_EQ(text(day[0], "needs_admin_review"), "0");
  EXPECT_EQ(text(day[0], "reviewed_by"), "admin");
  // The rebuild drops the old 'flagged' note, which a plain approval without notes keeps.
  EXPECT_EQ(text(day[0], "admin_notes"), "<null>");
}

TEST_F(SessionReview, AssignShiftNeedsALiveEmployee) {
  const auto shift_id = shift("09:00", "17:00");
  // The deletion is dated a day after the session, yet the assignment is refused: what counts is
  // that the employee is deleted now, not whether they were employed on that day.
  exec("UPDATE users SET deleted_at = '2024-03-05 10:00:00' WHERE uid = 7");
  const auto id = pending("E7", "2024-03-04");
  auto refused = decide(id, "assign_shift", shift_id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Employee for attendance session no longer exists");
  EXPECT_EQ(text(session_row(id), "review_status"), "PENDING");
  EXPECT_EQ(count("SELECT count(*) FROM shift_assignments"), 0);
}

TEST_F(SessionReview, ListsEachPendingSessionOnceWithTheLiveName) {
  // E7 was deleted and added again under the same number.
  exec("UPDATE users SET deleted_at = '2024-01-01 00:00:00', name = 'Old Name' WHERE uid = 7");
  // E7 now matches two user rows, so a join on the number alone would list each of its sessions
  // twice.
  insert("INSERT INTO users (uid, user_id, name) VALUES (8, 'E7', 'New Name')");
  insert("INSERT INTO users (uid, user_id, name, deleted_at) VALUES (9, 'E9', 'Gone', '2024-01-01 00:00:00')");
  // The later date is stored first, so finding b before a proves the order comes from the date and
  // not from the id.
  const auto a = pending("E7", "2024-03-05");
  const auto b = pending("E7", "2024-03-04");
  const auto gone = pending("E9", "2024-03-04");
  const auto stranger = pending("X1", "2024-03-04");
  pending("E7", "2024-04-01");  // outside the range
  // This session keeps review_status PENDING and loses only its flag, which is enough to take it
  // off the list.
  exec("UPDATE attendance_sessions SET needs_admin_review = 0 WHERE id = " +
       std::to_string(pending("E7", "2024-03-06")));

  auto listed = list_pending_review_sessions(db(), "2024-03-01", "2024-03-31", std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Two sessions of E7, then E9, then X1: ordered by employee number, then date. A deleted
  // employee still gives a name, and a number without a user gives an empty one.
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0].id, b);
  EXPECT_EQ((*listed)[0].user_name, "New Name");
  EXPECT_EQ((*listed)[1].id, a);
  EXPECT_EQ((*listed)[2].id, gone);
  EXPECT_EQ((*listed)[2].user_name, "Gone");
  EXPECT_EQ((*listed)[3].id, stranger);
  EXPECT_EQ((*listed)[3].user_name, "");
  EXPECT_EQ((*listed)[3].review_status, "PENDING");
  EXPECT_EQ((*listed)[3].duration_minutes, 480);

  auto one = list_pending_review_sessions(db(), "2024-03-01", "2024-03-31", std::string("E9"));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE(list_pending_review_sessions(db(), "2024-05-01", "2024-05-31", std::nullopt)->empty());
}

// A finalized period is paid and closed: no decision can be taken on its
// days, so they are not offered for review, named period or nameless.
TEST_F(SessionReview, DaysOfFinalizedPeriodsAreNotListedAsAwaitingReview) {
  insert("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
         "('March', '2024-03-01', '2024-03-31', 'finalized'), ('', '2024-04-01', '2024-04-15', 'finalized'), "
         "('', '2024-04-16', '2024-04-30', 'draft')");
  // The dates sit on the period edges: both ends of March and 15 April are closed, while 29
  // February and 16 April, the first day of the draft period, stay open.
  pending("E7", "2024-02-29");
  pending("E7", "2024-03-01");
  pending("E7", "2024-03-31");
  pending("E7", "2024-04-15");
  pending("E7", "2024-04-16");
  pending("E7", "2024-02-28");
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> user;
    std::vector<std::string> dates;
  };
  // In the last case 31 March and 15 April are within the range asked for but finalized, which
  // leaves only 16 April.
  for (const Case& c : {Case{"2024-02-01", "2024-04-30", std::nullopt, {"2024-02-28", "2024-02-29", "2024-04-16"}},
                        Case{"2024-03-01", "2024-04-15", std::nullopt, {}},
                        Case{"2024-03-10", "2024-04-20", std::string("E7"), {"2024-04-16"}}}) {
    auto listed = list_pending_review_sessions(db(), c.from, c.to, c.user);
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> dates;
    for (const auto& row : *listed) dates.push_back(row.work_date);
    EXPECT_EQ(dates, c.dates) << c.from << ".." << c.to;
  }
}

}  // namespace
}  // namespace mt::engine
