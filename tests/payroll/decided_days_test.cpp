// A day the owner decided is paid once, whatever is planned or recalculated
// after: payroll, the recalculation totals and the hours view count the same
// minutes, and each punch counts in one session only. Rows the earlier
// long-day rule wrote keep their decision through a recalculation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decided_day_fixture.hpp"

namespace mt::testing {
namespace {

using DecidedDay = DecidedDayFixture;

// An unplanned day worked 09:00-21:00 waits for review and is approved; a
// 09:00-21:00 shift is then planned for it. A 10-hour shift's day worked
// 06:00-20:00 with a punch at 12:00 between is approved; the day is then
// planned as On-call. Each pays the approved day once.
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
  punch_at(2, "12:00:00");
  punch_at(2, "20:00:00");
  recalculate(2);
  decide(2, "approve");
  plan(2, kOnCall);
  expect_paid_once(2, 840, "the plan changed");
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
