// Payroll pairs raw punches itself only for an employee the engine has not
// derived sessions for on the run's days; once it has, payroll counts what
// the stored sessions count, as the recalculation totals and the hours view
// do, and names a punch left without its pair.
#include <gtest/gtest.h>

#include <string>

#include "payroll_preview_fixture.hpp"

namespace mt::testing {
namespace {

class PairedPunches : public PayrollPreview {
 protected:
  // Regular and overtime minutes of a dry-run recalculation of the range.
  std::int64_t totals(const std::string& from, const std::string& to, std::int64_t uid) {
    const json reply = program.call(
        "punchtally", {{"fromDate", from}, {"toDate", to}, {"userId", std::to_string(uid)}, {"dryRun", true}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok")) return -1;
    return reply["ok"]["total_regular_minutes"].get<std::int64_t>() +
           reply["ok"]["total_overtime_minutes"].get<std::int64_t>();
  }

  std::int64_t hours_view(const std::string& from, const std::string& to, std::int64_t uid) {
    const json reply = program.call(
        "get_hours_summary", {{"fromDate", from}, {"toDate", to}, {"userIds", json::array({std::to_string(uid)})}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok") || reply["ok"].empty()) return 0;
    return reply["ok"][0]["total_minutes"].get<std::int64_t>();
  }
};

// A Morning planned on 4 Mar; punches 3 Mar 21:30 and 4 Mar 07:30. The
// engine stores a lone check-in on 3 Mar and a Morning without its check-out
// on 4 Mar: nothing is counted, by any of the three, over any of the ranges,
// and payroll names the punch without its pair.
TEST_F(PairedPunches, StoredSessionsDecideWhatIsPaidEvenWhenNoneHasMinutes) {
  employee(1, "Nadia", "hourly", 6000, 0);
  sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, '2025-03-04', 1, 'scheduled')");
  punch(1, "2025-03-03 21:30:00");
  punch(1, "2025-03-04 07:30:00");
  derive_sessions("2025-03-01", "2025-03-31");
  ASSERT_GE(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '1'"), 1);

  struct Range {
    const char* from;
    const char* to;
  };
  for (const Range range : {Range{"2025-03-03", "2025-03-04"}, Range{"2025-03-04", "2025-03-04"},
                            Range{"2025-03-01", "2025-03-31"}}) {
    const std::string name = std::string(range.from) + " to " + range.to;
    const json computation = run(range.from, range.to, json::array(), json::array({1}));
    const json* entry = entry_of(computation, 1);
    ASSERT_NE(entry, nullptr) << name;
    const std::int64_t paid = worked(*entry);
    EXPECT_EQ(paid, totals(range.from, range.to, 1)) << name;
    EXPECT_EQ(paid, hours_view(range.from, range.to, 1)) << name;
    EXPECT_EQ(paid, 0) << name;
    bool named = false;
    for (const auto& issue : computation["issues"]) named = named || (issue["code"] == "incomplete_days" && issue["user_id"] == 1);
    EXPECT_TRUE(named) << name << ": " << computation["issues"].dump();
  }
}

}  // namespace
}  // namespace mt::testing
