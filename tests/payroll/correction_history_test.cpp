// "Fix times" taken back, by the Undo of its notice or from the edit
// history: either road gives the day back as it was before the correction,
// its automatic approval and its minutes with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decided_day_fixture.hpp"
#include "edit_history.hpp"

namespace mt::testing {
namespace {

// Takes one correction through the program and back, once for each road. Each pass stores a day,
// corrects its check-in and reverts it, recalculating after every step before it reads the review
// state and the paid minutes. The correction's reply supplies part of the revert's input, so the
// two calls are tied together in that order.
class CorrectionHistory : public DecidedDayFixture {};

TEST_F(CorrectionHistory, RevertingFixTimesFromEitherPlaceGivesTheDayBack) {
  struct Case {
    const char* road;
    bool from_history;
  };
  const std::vector<Case> cases{{"the notice's Undo", false}, {"the edit history", true}};
  std::int64_t uid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    // A new uid for each case, 1 then 2, keeps the first case's session and log entry out of the
    // second's queries, which filter on user_id.
    hourly(++uid);
    const std::int64_t in = punch_at(uid, "09:40:00");
    const std::int64_t out = punch_at(uid, "17:00:00");
    recalculate(uid);
    ASSERT_EQ(review_of(uid), "APPROVED");
    // 09:40 to 17:00 is 7 h 20 min, so 440; a 09:00 check-in makes it 480.
    expect_paid_once(uid, 440, "before");

    // The dialog's check-in typed as 09:00 on the day's session.
    const json edit{{"id", in}, {"prevTimestamp", std::string(kDay) + " 09:40:00"},
                    {"timestamp", std::string(kDay) + " 09:00:00"}};
    const json fixed = program.call(
        "apply_attendance_correction",
        {{"input", {{"userId", std::to_string(uid)}, {"workDate", kDay}, {"edits", json::array({edit})},
                    {"additions", json::array()}, {"reason", "came at nine"},
                    {"session", {{"checkInId", in}, {"checkOutId", out}}}}}});
    // The lines below index "ok" on a const value, where a missing key is undefined behaviour, so
    // a failed call has to end the test here.
    ASSERT_TRUE(fixed.contains("ok")) << fixed.dump();
    recalculate(uid);
    ASSERT_EQ(review_of(uid), "MODIFIED");
    expect_paid_once(uid, 480, "corrected");
    ASSERT_EQ(count("SELECT COUNT(*) FROM attendance_edit_log WHERE user_id = '" + std::to_string(uid) + "'"), 1)
        << "one entry for the correction";

    // The edit turned round: fromTimestamp is the corrected 09:00, timestamp the earlier 09:40.
    const json undo{{"edits", json::array({{{"id", in}, {"fromTimestamp", edit["timestamp"]},
                                            {"timestamp", edit["prevTimestamp"]}}})},
                    {"deleteIds", fixed["ok"]["addedIds"]},
                    {"restorePunches", fixed["ok"]["mergedPunches"]},
                    {"userId", std::to_string(uid)},
                    {"workDate", kDay},
                    {"decision", fixed["ok"]["decision"]}};
    const json input = c.from_history ? history_revert_input(json::parse(text(kNewestHistoryEntry))) : undo;
    // Tells something only in the history case; in the other, input is a copy of undo.
    EXPECT_EQ(input, undo) << "the history sends what the Undo sends";
    const json reverted = program.call("revert_attendance_correction", {{"input", input}});
    ASSERT_TRUE(reverted.contains("ok")) << reverted.dump();
    recalculate(uid);
    EXPECT_EQ(review_of(uid), "APPROVED");
    EXPECT_TRUE(pending_of(uid).empty());
    EXPECT_EQ(text("SELECT check_in FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) + "'"),
              std::string(kDay) + " 09:40:00");
    expect_paid_once(uid, 440, "reverted");
  }
}

}  // namespace
}  // namespace mt::testing
