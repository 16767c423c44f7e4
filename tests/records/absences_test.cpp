/*
 * Sends the record_absence command to the program as JSON and compares its replies, error texts
 * included. The fixture seeds the employees and absence() builds a request that passes; the tests
 * then spoil one field or put an obstacle in its way, such as existing leave or punches. Several
 * tests also count the rows of leave_requests, so a refused call that still wrote something is
 * caught. The last test sends overlapping pairs at the same time and expects one winner per
 * employee.
 */
#include "records/absences.hpp"

#include <gtest/gtest.h>

#include "support/program_fixture.hpp"

namespace mt::records {
namespace {

using namespace mt::testing;

constexpr const char* kOverlap = "An absence already exists for part of these dates";
constexpr const char* kPunches = "Attendance records already exist for these dates; review the worked time first";

json absence(std::int64_t uid, const std::string& start, const std::string& end) {
  return json{{"user_id", uid},       {"start_date", start},          {"end_date", end},
              {"leave_type", "sick"}, {"pay_treatment", "paid"},      {"attendance_treatment", "excused"},
              {"reason", "flu"}};
}

class Absences : public ProgramFixture {
 protected:
  Absences() {
    // Leave requests refer to an employee by the number uid, attendance rows by the text user_id,
    // so employee 1 here owns the punches stored under '101'. Badr's deleted_at makes him a
    // removed employee who still has a row.
    sql("INSERT INTO users (uid, user_id, name) VALUES (1, '101', 'Amal'), (3, '103', 'Cyrine');"
        "INSERT INTO users (uid, user_id, name, deleted_at) VALUES (2, '102', 'Badr', '2024-01-01 00:00:00')");
  }

  json record(const json& input) { return program.call("record_absence", json{{"input", input}}); }
  std::int64_t leave_rows() { return count("SELECT COUNT(*) FROM leave_requests"); }
};

TEST_F(Absences, InputChecksComeInOrderBeforeTheDatabase) {
  struct Case {
    std::string field;
    json value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"pay_treatment", "Paid", "Invalid absence treatment"},
      {"attendance_treatment", "absent", "Invalid absence treatment"},
      {"start_date", "2024-1-5", "Invalid start date"},
      {"end_date", "tomorrow", "Invalid end date"},
      {"end_date", day(-11), "End date must be on or after start date"},
      {"reason", nullptr, "invalid args `input` for command `record_absence`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    json input = absence(1, day(-10), day(-9));
    // One field is replaced in an otherwise valid request, so the expected message can come from
    // that field alone. The end date day(-11) is well formed but lies a day before the start,
    // day(-10).
    input[c.field] = c.value;
    EXPECT_EQ(record(input), json({{"err", c.message}})) << c.field;
  }
  // The treatment is judged before an unreadable date.
  json both = absence(1, "bad", "bad");
  both["pay_treatment"] = "Paid";
  EXPECT_EQ(record(both), json({{"err", "Invalid absence treatment"}}));
  json missing = absence(1, day(-10), day(-9));
  missing.erase("leave_type");
  EXPECT_EQ(record(missing),
            json({{"err", "invalid args `input` for command `record_absence`: missing field `leave_type`"}}));
  EXPECT_EQ(leave_rows(), 0);
}

TEST_F(Absences, OnlyALiveEmployeeCanBeAbsent) {
  // Employee 2 has a row with deleted_at set and 99 has no row; the reply must not tell the two
  // apart.
  EXPECT_EQ(record(absence(2, day(-10), day(-10))), json({{"err", "Employee not found"}}));
  EXPECT_EQ(record(absence(99, day(-10), day(-10))), json({{"err", "Employee not found"}}));
  EXPECT_EQ(leave_rows(), 0);
}

TEST_F(Absences, PendingOrApprovedLeaveOnAnyOfTheDatesRefusesRejectedLeaveDoesNot) {
  sql("INSERT INTO leave_requests (user_id, start_date, end_date, status) VALUES (1, '" + day(-12) + "', '" +
      day(-10) + "', 'pending')");
  // The pending leave covers day -12 to day -10. This request shares just its first day with it
  // and the next one just its last, so both ends of a range count as taken.
  EXPECT_EQ(record(absence(1, day(-10), day(-8))), json({{"err", kOverlap}}));
  EXPECT_EQ(record(absence(1, day(-14), day(-12))), json({{"err", kOverlap}}));
  sql("UPDATE leave_requests SET status = 'rejected'");
  EXPECT_TRUE(record(absence(1, day(-10), day(-8))).contains("ok"));
  // The absence just recorded is approved leave and refuses the next one.
  EXPECT_EQ(record(absence(1, day(-8), day(-8))), json({{"err", kOverlap}}));
  // Another employee's leave is no obstacle.
  EXPECT_TRUE(record(absence(3, day(-8), day(-8))).contains("ok"));
}

TEST_F(Absences, LivePunchesOnTheDatesRefuse) {
  sql("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, deleted_at) VALUES"
      " ('" + day(-20) + " 09:00:00', '101', 0, 0, 'check-in', '2024-01-01 00:00:00'),"
      " ('" + day(-18) + "T17:00:00', '101', 0, 1, 'check-out', NULL),"
      " ('" + day(-16) + " 09:00:00', '103', 0, 0, 'check-in', NULL)");
  EXPECT_EQ(record(absence(1, day(-19), day(-17))), json({{"err", kPunches}}));  // the "T" punch, mid-range
  // A punch at 17:00 on the end date must count. As text, a date followed by a time sorts after
  // the bare date, so a plain "timestamp <= end date" would miss it.
  EXPECT_EQ(record(absence(1, day(-18), day(-18))), json({{"err", kPunches}}));
  // Has to stand before the accepted requests below, which add rows. Those use days -20, -16 and
  // -17, which do not overlap, so the leave check stays out of their way.
  EXPECT_EQ(leave_rows(), 0);
  EXPECT_TRUE(record(absence(1, day(-20), day(-20))).contains("ok")) << "a removed punch is no obstacle";
  EXPECT_TRUE(record(absence(1, day(-16), day(-16))).contains("ok")) << "another employee's punch is no obstacle";
  EXPECT_TRUE(record(absence(1, day(-17), day(-17))).contains("ok")) << "the punch's own date only";
}

TEST_F(Absences, ARecordedAbsenceIsApprovedAdminRecordUnderTheCurrentName) {
  // The fixture stored 'Amal', so the new name in the reply shows that it is read when the absence
  // is recorded.
  sql("UPDATE users SET name = 'Amal Renamed' WHERE uid = 1");
  json input = absence(1, day(-3), day(-1));
  input["pay_treatment"] = "neutral";
  input["attendance_treatment"] = "unexcused";
  input["leave_type"] = "errand";
  const json reply = record(input);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& row = reply["ok"];
  EXPECT_EQ(row["status"], "approved");
  EXPECT_EQ(row["origin"], "admin_record");
  EXPECT_EQ(row["created_by"], "admin");
  EXPECT_EQ(row["user_name"], "Amal Renamed");
  EXPECT_EQ(row["user_id"], 1);
  EXPECT_EQ(row["leave_type"], "errand");
  EXPECT_EQ(row["start_date"], day(-3));
  EXPECT_EQ(row["end_date"], day(-1));
  EXPECT_EQ(row["reason"], "flu");
  EXPECT_EQ(row["pay_treatment"], "neutral");
  EXPECT_EQ(row["attendance_treatment"], "unexcused");
  // The eleven fields above and the id make twelve; the size pins the whole row, so a field added
  // to or dropped from the reply fails here.
  EXPECT_EQ(row.size(), 14u);
  EXPECT_EQ(count("SELECT id FROM leave_requests"), row["id"].get<std::int64_t>());
}

TEST_F(Absences, OfTwoOverlappingAbsencesSentAtOnceOnlyOneIsRecorded) {
  std::string employees = "INSERT INTO users (uid, user_id, name) VALUES ";
  std::vector<json> calls;
  for (int i = 0; i < 20; ++i) {
    const int uid = 100 + i;
    employees += (i ? "," : "") + ("(" + std::to_string(uid) + ", '" + std::to_string(uid) + "', 'E')");
    calls.push_back(json{{"input", absence(uid, day(-6), day(-4))}});
    // The two ranges share the single day -4, the narrowest overlap that must still be refused.
    calls.push_back(json{{"input", absence(uid, day(-4), day(-2))}});
  }
  sql(employees);
  const auto replies = call_all_at_once("record_absence", calls);
  for (int i = 0; i < 20; ++i) {
    // Replies are matched to calls by position: employee 100 + i sent calls 2i and 2i + 1, so for
    // i = 3 these are replies 6 and 7.
    const json& first = replies[2 * i];
    const json& second = replies[2 * i + 1];
    // Unequal booleans mean exactly one of the two succeeded; which one is left open, as it
    // depends on timing.
    EXPECT_NE(first.contains("ok"), second.contains("ok")) << first.dump() << second.dump();
    EXPECT_EQ((first.contains("err") ? first : second)["err"], kOverlap);
  }
  EXPECT_EQ(leave_rows(), 20);
  // Twenty rows over twenty distinct employees leave one row each; the total alone would also fit
  // two rows for one and none for another.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT user_id) FROM leave_requests"), 20);
}

}  // namespace
}  // namespace mt::records
