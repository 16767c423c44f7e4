/*
 * Checks the figures behind the dashboard: which shift start times are taken, how the requested
 * day count becomes a window of dates, and how coverage, lateness, requests and stale dates are
 * counted over it. The database tests insert rows with SQL, ask the program for its statistics,
 * then read a figure by its date label. Dates are offsets from today, so the cases hold on
 * whatever weekday they run. The last test also runs the attendance calculation between two
 * readings, because its result depends on whether punches came before or after that run.
 */
#include "records/dashboard.hpp"

#include <gtest/gtest.h>

#include "support/program_fixture.hpp"

namespace mt::records {
namespace {

using namespace mt::testing;

TEST(ShiftStart, AcceptsHourColonMinuteWithBlanksAndAPlus) {
  // The value counts, not the length: twenty-two digits that amount to 9 pass. Blanks include the
  // tab and the no-break space U+00A0, each part may carry its own plus, and a single minute digit
  // is enough.
  for (const char* text : {"9:05", "09:05", " 9 : 05 ", "+9:05", "00:00", "23:59", "9:+5", "\t23\u00a0:0",
                           "0000000000000000000009:00"}) {
    EXPECT_TRUE(check_shift_start(text).ok()) << text;
  }
}

TEST(ShiftStart, RefusesAnythingElseQuotingTheValueAsReceived) {
  // The long number exceeds a signed 64-bit integer, so it has to be refused like any other hour
  // out of range, not wrap into a valid one. One plus is allowed per part, but a plus without
  // digits is not a number.
  for (const char* text : {"24:00", "9:60", "0900", "09:00:00", "", ":", "9:", ":05", "+:05", "++9:05", "-1:05",
                           "9.5:00", "a9:05", "12345678901234567890:00", "9:05 am"}) {
    auto checked = check_shift_start(text);
    ASSERT_FALSE(checked.ok()) << text;
    // The quoted text is the raw input, neither trimmed nor normalised, and an empty value shows
    // as an empty pair of quotes.
    EXPECT_EQ(checked.error(), "Invalid shift start time: \"" + std::string(text) + "\" (expected HH:MM)");
  }
}

class Dashboard : public ProgramFixture {
 protected:
  // The reply for `days`, asked again should the zone's date turn meanwhile.
  json stats(std::int64_t days, const std::string& shift_start = "09:00") {
    for (;;) {
      const Date before = zone_today();
      json reply = program.call("get_dashboard_stats", json{{"shiftStart", shift_start}, {"days", days}});
      // A reply is kept only if the date was the same before and after the call. Otherwise its
      // last label could be yesterday while the expectations are built from the new today.
      if (zone_today() == before) return reply;
    }
  }

  static std::vector<std::string> window(int days) {
    std::vector<std::string> dates;
    // Oldest first, as the reply lists them: for 2 days this gives day(-1), then day(0).
    for (int i = days - 1; i >= 0; --i) dates.push_back(day(-i));
    return dates;
  }

  // The entry of `series` for `date` (a label of the reply).
  static json on(const json& reply, const std::string& series, const std::string& date) {
    // The position found in the coverage labels is used for whichever series is asked for, which
    // works because the three label lists are equal, as the window test checks.
    const json& labels = reply.at("ok").at("coverage_labels");
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == date) return reply["ok"][series][i];
    }
    // This failure does not stop the test; the null returned then fails the caller's comparison or
    // conversion too.
    ADD_FAILURE() << date << " is outside the window";
    return nullptr;
  }
};

TEST_F(Dashboard, TheWindowIsOneToNinetyDaysEndingToday) {
  // Out-of-range counts are clamped, not refused: 0 and -5 become 1 day, 91 and 1000 become 90.
  const std::vector<std::pair<std::int64_t, int>> cases = {{0, 1}, {1, 1}, {-5, 1}, {2, 2},
                                                           {14, 14}, {90, 90}, {91, 90}, {1000, 90}};
  for (const auto& [days, expected] : cases) {
    SCOPED_TRACE(days);
    const json reply = stats(days);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const json& figures = reply["ok"];
    const json labels = window(expected);
    EXPECT_EQ(figures["late_labels"], labels);
    EXPECT_EQ(figures["coverage_labels"], labels);
    EXPECT_EQ(figures["pending_labels"], labels);
    EXPECT_EQ(figures["late_counts"], json(std::vector<int>(expected, 0)));
    // With nobody scheduled, coverage is 0.0, not null or a division by zero.
    EXPECT_EQ(figures["coverage_values"], json(std::vector<double>(expected, 0.0)));
    EXPECT_EQ(figures["pending_counts"], json(std::vector<int>(expected, 0)));
  }
  const json empty = stats(7)["ok"];
  std::vector<std::string> keys;
  for (const auto& item : empty.items()) keys.push_back(item.key());
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"late_today", "late_total", "late_labels", "late_counts",
                                            "coverage_today", "coverage_scheduled", "coverage_present",
                                            "coverage_labels", "coverage_values", "pending_count",
                                            "pending_labels", "pending_counts", "dates_not_current"}));
  EXPECT_EQ(empty["coverage_today"], 0.0);
  EXPECT_EQ(empty["coverage_scheduled"], 0);
  EXPECT_EQ(empty["coverage_present"], 0);
  EXPECT_EQ(empty["late_today"], 0);
  EXPECT_EQ(empty["pending_count"], 0);
}

TEST_F(Dashboard, AnInvalidShiftStartIsRefusedQuotingTheValue) {
  for (const char* text : {"24:00", "9:60", "0900", "09:00:00", "", "12345678901234567890:00"}) {
    EXPECT_EQ(stats(7, text), json({{"err", "Invalid shift start time: \"" + std::string(text) + "\" (expected HH:MM)"}}));
  }
  EXPECT_TRUE(stats(7, " 9 : 05 ").contains("ok"));
  EXPECT_TRUE(stats(7, "+9:05").contains("ok"));
}

// A fortnight of plan and punches around the latest Monday.
TEST_F(Dashboard, CoverageCountsThePlanAsItsTwoSourcesSayAndLatenessPerEmployeeDay) {
  const int weekday = zone_today().weekday();
  // Weekday 0 is Monday. On a Wednesday this is -2, which puts M at day(-9). On a Sunday M is
  // day(-13), the oldest date a 14-day window still holds.
  const std::int64_t monday = -weekday;  // the latest Monday, 0..6 days ago
  // The Monday a week before the latest one: in the window, never today.
  const std::string M = day(monday - 7), T = day(monday - 6), W = day(monday - 5);
  const bool today_is_monday = weekday == 0;

  // Templates and assignments refer to employees by uid (1), while punches and evaluations use the
  // user_id text ('101'). Rows added here must use the right one for their table.
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, '101', 'Amal'), (2, '102', 'Badr'), (3, '103', 'Cyrine'),"
      " (5, '105', 'Eman'), (6, '106', 'F'), (7, '107', 'G'), (8, '108', 'H');"
      "INSERT INTO users (uid, user_id, name, deleted_at) VALUES (4, '104', 'Dina', '2024-01-01 00:00:00')");
  // Monday templates for Amal, Badr and the removed Dina; Wednesday templates
  // that are not in force on W.
  sql("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from, effective_to) VALUES"
      " (1, 0, 1, '2000-01-01', NULL), (2, 0, 1, '2000-01-01', NULL), (4, 0, 1, '2000-01-01', NULL),"
      " (6, 2, 1, '2000-01-01', '" + T + "'), (7, 2, 1, '" + day(monday - 4) + "', '" + day(monday - 3) + "'),"
      " (3, 2, NULL, '2000-01-01', NULL)");  // a blank template schedules nobody
  // On M: a blank assignment for Amal and a cancelled one for Badr take
  // neither out. On T: only Cyrine's cancelled assignment. On W: Eman.
  // Today: H.
  sql("INSERT INTO shift_assignments (user_id, date, shift_id, start_time, end_time, status) VALUES"
      " (1, '" + M + "', NULL, '', '', 'scheduled'),"
      " (2, '" + M + "', 1, '', '', 'cancelled'),"
      " (3, '" + T + "', 1, '', '', 'cancelled'),"
      " (5, '" + W + "', NULL, '10:00', '18:00', 'confirmed'),"
      " (8, '" + day(0) + "', 2, '', '', 'scheduled')");
  // W's punch has a T between date and time where the others have a space; both forms must count.
  sql("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, deleted_at) VALUES"
      " ('" + M + " 08:00:00', '101', 0, 0, 'check-in', NULL),"
      " ('" + M + " 13:00:00', '101', 0, 0, 'check-in', NULL),"     // twice counts once
      " ('" + M + " 08:01:00', '102', 0, 0, 'check-in', '2024-01-01 00:00:00'),"  // removed
      " ('" + M + " 16:00:00', '102', 0, 1, 'check-out', NULL),"    // not a check-in
      " ('" + M + " 08:02:00', '104', 0, 0, 'check-in', NULL),"     // removed employee
      " ('" + M + " 08:03:00', '103', 0, 0, 'check-in', NULL),"     // not scheduled that day
      " ('" + M + " 08:04:00', '999', 0, 0, 'check-in', NULL),"     // nobody's number
      " ('" + T + " 08:00:00', '103', 0, 0, 'check-in', NULL),"
      " ('" + W + "T10:00:00', '105', 0, 0, 'check-in', NULL),"
      " ('" + day(0) + " 00:10:00', '108', 0, 0, 'check-in', NULL)");
  sql("INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, late_minutes) VALUES"
      " ('101', '" + M + "', 'shift', 12), ('101', '" + T + "', 'shift', 1),"
      " ('101', '" + W + "', 'shift', 30), ('102', '" + W + "', 'shift', 0),"
      " ('101', '" + day(-20) + "', 'shift', 30), ('103', '" + day(0) + "', 'shift', 5)");

  const json reply = stats(14);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& figures = reply["ok"];

  // Three are scheduled by template: Amal, Badr and the removed Dina. Only Amal counts as present,
  // so removal takes Dina out of the numerator but not the denominator.
  EXPECT_DOUBLE_EQ(on(reply, "coverage_values", M).get<double>(), 100.0 / 3.0);
  // The percentage is sent unrounded.
  EXPECT_NE(on(reply, "coverage_values", M).dump(), "33.33");
  // If today is that Monday, H's assignment joins the three templates and H has checked in: 1 of 4
  // is 25.
  EXPECT_EQ(on(reply, "coverage_values", day(monday)), today_is_monday ? 25.0 : 0.0);  // none of the three in
  EXPECT_EQ(on(reply, "coverage_values", T), 0.0);           // nobody scheduled
  EXPECT_EQ(on(reply, "coverage_values", W), 100.0);
  for (const auto& value : figures["coverage_values"]) {
    EXPECT_GE(value.get<double>(), 0.0);
    EXPECT_LE(value.get<double>(), 100.0);
  }
  EXPECT_EQ(figures["coverage_scheduled"], today_is_monday ? 4 : 1);
  EXPECT_EQ(figures["coverage_present"], 1);
  EXPECT_EQ(figures["coverage_today"], figures["coverage_values"].back());

  // Lateness comes from the stored evaluations, not from the punches. One minute is enough, and
  // zero minutes, as for 102 on W, does not count.
  EXPECT_EQ(on(reply, "late_counts", M), 1);
  EXPECT_EQ(on(reply, "late_counts", T), 1);
  EXPECT_EQ(on(reply, "late_counts", W), 1);
  EXPECT_EQ(figures["late_today"], 1);
  // One each for M, T, W and today. Amal adds three, since employee-days are counted, not people
  // or minutes; the row at day(-20) lies outside the window.
  EXPECT_EQ(figures["late_total"], 4);
}

TEST_F(Dashboard, RequestsAreCountedByTheUtcDateTheyWereFiled) {
  // 15:30 UTC the day before is 00:30 in Tokyo on day -5.
  sql("INSERT INTO leave_requests (user_id, start_date, end_date, status, created_at) VALUES"
      " (1, '2020-01-01', '2020-01-01', 'pending', '2020-01-01 00:00:00'),"
      " (1, '2030-01-01', '2030-01-01', 'pending', '" + day(-6) + " 15:30:00'),"
      " (1, '2030-01-02', '2030-01-02', 'approved', '" + day(-3) + " 03:00:00'),"
      " (1, '2030-01-03', '2030-01-03', 'rejected', '" + day(-3) + " 04:00:00')");
  const json reply = stats(14);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // The total takes pending requests of any age, so the one filed in 2020 counts although no label
  // covers it.
  EXPECT_EQ(reply["ok"]["pending_count"], 2);
  EXPECT_EQ(on(reply, "pending_counts", day(-6)), 1);
  EXPECT_EQ(on(reply, "pending_counts", day(-5)), 0);
  // The daily series counts filings whatever became of them: here one approved and one rejected.
  EXPECT_EQ(on(reply, "pending_counts", day(-3)), 2);
  int total = 0;
  for (const auto& n : reply["ok"]["pending_counts"]) total += n.get<int>();
  // Day -6 gives one and day -3 two; the 2020 request is in no day of the series.
  EXPECT_EQ(total, 3);
}

// A Morning planned the three days before today: the first worked, the last
// checked in, a run; then the middle day's 08:45-16:00 and the last day's
// check-out stored with no run after them. The dashboard names the two dates,
// and once they are recalculated, names none and counts the late arrival.
TEST_F(Dashboard, NamesTheDatesWhoseAttendanceNoRunHasSeen) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Hana')");
  for (int offset : {-3, -2, -1}) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, '" + day(offset) +
        "', 1, 'scheduled')");
  }
  // Kind 0 is a check-in and 1 a check-out.
  const auto punch = [&](int offset, const std::string& time, int kind) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label) VALUES ('" + day(offset) + " " +
        time + ":00', '1', 0, " + std::to_string(kind) + ", '')");
  };
  const auto recalculate = [&](const std::string& from, const std::string& to) {
    const json reply = program.call("punchtally", {{"fromDate", from}, {"toDate", to}});
    // A failed assertion here leaves only the lambda, and the test goes on.
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  };
  punch(-3, "08:00", 0);
  punch(-3, "16:00", 1);
  punch(-1, "08:00", 0);
  recalculate(day(-3), day(-1));
  const json calculated = stats(7);
  ASSERT_TRUE(calculated.contains("ok")) << calculated.dump();
  // The middle day has a shift but no punches, and still counts as current because the run covered
  // it.
  EXPECT_EQ(calculated["ok"]["dates_not_current"], json::array());

  punch(-2, "08:45", 0);
  punch(-2, "16:00", 1);
  punch(-1, "16:00", 1);
  const json stale = stats(7);
  ASSERT_TRUE(stale.contains("ok")) << stale.dump();
  // Day -3 stays off the list, as nothing was stored for it after the run. The dates come oldest
  // first.
  EXPECT_EQ(stale["ok"]["dates_not_current"], json::array({day(-2), day(-1)}));
  // The 08:45 arrival is stored but not yet evaluated, so it is not counted as late.
  EXPECT_EQ(stale["ok"]["late_total"], 0);

  // Only the two named dates are run again; day -3 remains current from the first run.
  recalculate(day(-2), day(-1));
  const json current = stats(7);
  ASSERT_TRUE(current.contains("ok")) << current.dump();
  EXPECT_EQ(current["ok"]["dates_not_current"], json::array());
  EXPECT_EQ(current["ok"]["late_total"], 1);
}

}  // namespace
}  // namespace mt::records
