#include "engine/commands/data_quality.hpp"

#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;

constexpr std::int64_t kIn = 0;
constexpr std::int64_t kOut = 1;

class DataQuality : public EngineDb {
 protected:
  DataQualityReport scan(const std::string& from = "2025-03-10", const std::string& to = "2025-03-10") {
    auto report = diagnose_data_quality(db(), from, to);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error());
    return report.ok() ? *report : DataQualityReport{};
  }
  std::vector<std::string> descriptions(const DataQualityReport& report) {
    std::vector<std::string> out;
    for (const auto& issue : report.issues) out.push_back(issue.issue_type + ": " + issue.description);
    return out;
  }
};

TEST_F(DataQuality, EmptyRangeGivesAnEmptyReport) {
  auto report = scan();
  EXPECT_EQ(report.scanned_records, 0u);
  EXPECT_TRUE(report.issues.empty());
  EXPECT_TRUE(report.by_type.empty());
  EXPECT_TRUE(report.affected_users.empty());
}

TEST_F(DataQuality, ConsecutivePunchesOfOneKindFromFourMinutesApart) {
  // Each employee has both kinds, so only the gap decides.
  punch("A", "2025-03-10 08:00:00", kIn);
  punch("A", "2025-03-10 08:03:59", kIn);  // 239 s: nothing
  punch("A", "2025-03-10 18:00:00", kOut);
  const auto b1 = punch("B", "2025-03-10 08:00:00", kIn);
  const auto b2 = punch("B", "2025-03-10 08:04:00", kIn);  // 240 s
  punch("B", "2025-03-10 18:00:00", kOut);
  punch("C", "2025-03-10 08:00:00", kIn);
  punch("C", "2025-03-10 18:00:00", kOut);
  punch("C", "2025-03-10 18:04:59", kOut);  // 299 s of check-outs
  auto report = scan();
  EXPECT_EQ(report.scanned_records, 9u);
  EXPECT_EQ(descriptions(report),
            (std::vector<std::string>{
                "orphan_in: Consecutive IN punches at 2025-03-10 08:00:00 and 2025-03-10 08:04:00 (4 min apart)",
                "orphan_in: Consecutive OUT punches at 2025-03-10 18:00:00 and 2025-03-10 18:04:59 (4 min apart)"}));
  const auto& first = report.issues[0];
  EXPECT_EQ(first.severity, "error");
  EXPECT_EQ(first.user_id, "B");
  EXPECT_EQ(first.work_date, "2025-03-10");
  EXPECT_EQ(first.punch_ids, (std::vector<std::int64_t>{b1, b2}));
  EXPECT_EQ(first.suggested_fix, "Review and correct the punch records \u2014 one may be a mis-scan");
  EXPECT_EQ(report.by_type, (std::map<std::string, std::uint64_t>{{"orphan_in", 2}}));
  EXPECT_EQ(report.affected_users, (std::vector<std::string>{"B", "C"}));
}

TEST_F(DataQuality, LongSessionFromSixteenHoursAndOneMinute) {
  const auto in = punch("A", "2025-03-10 08:00:00", kIn);
  const auto out = punch("A", "2025-03-11 00:01:00", kOut);  // 57660 s
  punch("B", "2025-03-10 08:00:00", kIn);
  punch("B", "2025-03-11 00:00:59", kOut);  // 57659 s
  auto report = scan();
  ASSERT_EQ(report.issues.size(), 1u);
  const auto& issue = report.issues[0];
  EXPECT_EQ(issue.issue_type, "long_session");
  EXPECT_EQ(issue.severity, "warning");
  EXPECT_EQ(issue.work_date, "2025-03-10");
  EXPECT_EQ(issue.punch_ids, (std::vector<std::int64_t>{in, out}));
  EXPECT_EQ(issue.description, "Session spans 16h (961 min) from 2025-03-10 08:00:00 to 2025-03-11 00:01:00");
  EXPECT_EQ(issue.suggested_fix,
            "Likely an inverted overnight pairing \u2014 recalculate to split into separate sessions");
}

TEST_F(DataQuality, EarlyMorningCheckOutUpToSixOClock) {
  const auto early = punch("A", "2025-03-10 05:59:59", kOut);
  punch("A", "2025-03-10 09:00:00", kIn);
  punch("B", "2025-03-10 06:00:00", kOut);
  punch("B", "2025-03-10 09:00:00", kIn);
  punch("C", "2025-03-09 22:00:00", kIn);  // the evening before pairs with it
  punch("C", "2025-03-10 03:00:00", kOut);
  auto report = scan();
  ASSERT_EQ(report.issues.size(), 1u);
  const auto& issue = report.issues[0];
  EXPECT_EQ(issue.issue_type, "orphan_out");
  EXPECT_EQ(issue.severity, "info");
  EXPECT_EQ(issue.punch_ids, (std::vector<std::int64_t>{early}));
  EXPECT_EQ(issue.description, "Early-morning clock-out at 2025-03-10 05:59:59 without matching clock-in today");
  EXPECT_EQ(issue.suggested_fix, "May belong to previous day's overnight shift \u2014 recalculate with overnight detection");
}

TEST_F(DataQuality, DuplicatesOncePerTimestampAndOneKindAlone) {
  // Only check-ins: duplicates are reported, consecutive and early-morning
  // findings are not.
  punch("A", "2025-03-10 05:00:00", kIn, "D1");
  const auto second = punch("A", "2025-03-10 05:00:00", kIn, "D2");
  punch("A", "2025-03-10 05:00:00", kIn, "D3");
  punch("A", "2025-03-10 09:00:00", kIn);
  auto report = scan();
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].issue_type, "duplicate");
  EXPECT_EQ(report.issues[0].severity, "warning");
  EXPECT_EQ(report.issues[0].punch_ids, (std::vector<std::int64_t>{second}));
  EXPECT_EQ(report.issues[0].description, "Duplicate punch at 2025-03-10 05:00:00 (id=" + std::to_string(second) + ")");
  EXPECT_EQ(report.issues[0].suggested_fix, "Remove or soft-delete the duplicate record");
}

TEST_F(DataQuality, WindowDeletedAndOtherPunchKinds) {
  punch("A", "2025-03-08 23:59:59", kIn);  // two days before: outside
  punch("A", "2025-03-09 00:00:00", kIn);  // the day before
  punch("A", "2025-03-12 23:59:59", kOut);  // two days after
  punch("A", "2025-03-13 00:00:00", kOut);  // outside
  punch("A", "2025-03-10 12:00:00", 2);     // a break punch is not read
  exec("UPDATE attendance SET deleted_at = '2025-03-14 00:00:00' WHERE id = " +
       std::to_string(punch("A", "2025-03-10 13:00:00", kIn)));
  auto report = scan();
  EXPECT_EQ(report.scanned_records, 2u);
  // Four days apart: a long session inside the widened window.
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].issue_type, "long_session");

  auto unchanged = scan("soon", "later");
  EXPECT_EQ(unchanged.scanned_records, 0u);
}

// USB files spell the moment with a "T", the terminal with a blank: the
// punches of one employee go by their moments whichever spelling they have.
TEST_F(DataQuality, BothSpellingsOfAMomentGoByTheMoment) {
  // Two ordinary days, check-ins from a file: no finding (by text the first
  // check-in sorted after the day's check-out and paired with the next day's).
  punch("A", "2025-03-10T08:00:00", kIn);
  punch("A", "2025-03-10 17:00:00", kOut);
  punch("A", "2025-03-11T08:00:00", kIn);
  punch("A", "2025-03-11 17:00:00", kOut);
  // The same check-in from the terminal and again from a file.
  punch("B", "2025-03-10 08:00:00", kIn);
  const auto again = punch("B", "2025-03-10T08:00:00", kIn);
  punch("B", "2025-03-10 17:00:00", kOut);
  // The widened window's last day, in the file's spelling.
  punch("C", "2025-03-12T09:00:00", kIn);
  auto report = scan();
  EXPECT_EQ(report.scanned_records, 8u);
  EXPECT_EQ(descriptions(report),
            (std::vector<std::string>{"duplicate: Duplicate punch at 2025-03-10T08:00:00 (id=" + std::to_string(again) + ")"}));
}

TEST_F(DataQuality, UnreadableTimestampCountsAsTheEpoch) {
  punch("A", "2025-03-10 08:0x:00", kIn);
  punch("A", "2025-03-10 17:00:00", kOut);
  auto report = scan();
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].issue_type, "long_session");
  EXPECT_EQ(report.issues[0].description.rfind("Session spans 483785h (29027100 min) from 2025-03-10 08:0x:00 to", 0), 0u);
}

}  // namespace
}  // namespace mt::engine
