// A Night planned on 28 February and a Morning on 1 March, recalculated over
// the ranges the program's pages, its punch editor and its sync recalculate:
// each day gets the sessions a run over both days gives it, whatever range
// was asked for, and payroll, the recalculation totals and the hours view
// count each punch once. A day of a finalized period beside the range keeps
// its rows and its punches.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "payroll_preview_fixture.hpp"

namespace mt::testing {
namespace {

constexpr const char* kNightDate = "2025-02-28";
constexpr const char* kMorningDate = "2025-03-01";
constexpr std::int64_t kNight = 20;    // 21:00-07:00, margin 60
constexpr std::int64_t kMorning = 21;  // 08:00-16:00, margin 60
constexpr std::int64_t kWorker = 1;

class RangeEdges : public PayrollPreview {
 protected:
  RangeEdges() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(20, 'Night', '21:00', '07:00', 60), (21, 'Morning', '08:00', '16:00', 60)");
    employee(kWorker, "Worker", "hourly", 6000, 0);
  }

  void plan(const char* date, std::int64_t shift) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + std::to_string(kWorker) +
        ", '" + date + "', " + std::to_string(shift) + ", 'scheduled')");
  }

  std::int64_t punch_at(const std::string& timestamp) {
    punch(kWorker, timestamp);
    return count("SELECT MAX(id) FROM attendance");
  }

  // The worker's days recalculated as the pages and the punch editor do
  // (`one_worker`) or as the sync does, for everyone.
  void recalculate(const std::string& from, const std::string& to, bool one_worker = true) {
    json args{{"fromDate", from}, {"toDate", to}};
    if (one_worker) args["userId"] = std::to_string(kWorker);
    const json reply = program.call("punchtally", args);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The minutes the day's stored sessions hold.
  std::int64_t stored_minutes(const char* date) {
    return count(std::string("SELECT COALESCE(SUM(duration_minutes), 0) FROM attendance_sessions WHERE work_date = '") +
                 date + "'");
  }

  // The day's sessions, every column, in a fixed order.
  std::string rows_of(const char* date) {
    return text(std::string("SELECT group_concat(id || '|' || COALESCE(shift_id, '') || '|' || COALESCE(check_in, '') "
                            "|| '|' || COALESCE(check_out, '') || '|' || COALESCE(duration_minutes, '') || '|' || "
                            "status || '|' || review_status || '|' || updated_at, ';') FROM (SELECT * FROM "
                            "attendance_sessions WHERE work_date = '") +
                date + "' ORDER BY id)");
  }

  // Payroll, a dry-run recalculation and the hours view over both days.
  struct Figures {
    std::int64_t paid = -1, totals = -1, hours = -1;
  };

  Figures figures(const std::string& from = kNightDate, const std::string& to = kMorningDate) {
    Figures f;
    const json computation = run(from, to, json::array(), json::array({kWorker}));
    if (const json* entry = entry_of(computation, kWorker)) f.paid = worked(*entry);
    const json totals = program.call("punchtally", {{"fromDate", from},
                                                    {"toDate", to},
                                                    {"userId", std::to_string(kWorker)},
                                                    {"dryRun", true}});
    EXPECT_TRUE(totals.contains("ok")) << totals.dump();
    if (totals.contains("ok"))
      f.totals = totals["ok"]["total_regular_minutes"].get<std::int64_t>() +
                 totals["ok"]["total_overtime_minutes"].get<std::int64_t>();
    const json hours = program.call("get_hours_summary", {{"fromDate", from},
                                                          {"toDate", to},
                                                          {"userIds", json::array({std::to_string(kWorker)})}});
    EXPECT_TRUE(hours.contains("ok")) << hours.dump();
    if (hours.contains("ok") && !hours["ok"].empty()) f.hours = hours["ok"][0]["total_minutes"].get<std::int64_t>();
    return f;
  }

  void expect_figures(std::int64_t minutes, const std::string& from = kNightDate, const std::string& to = kMorningDate) {
    const Figures f = figures(from, to);
    EXPECT_EQ(f.paid, minutes) << "payroll";
    EXPECT_EQ(f.totals, minutes) << "recalculation totals";
    EXPECT_EQ(f.hours, minutes) << "hours view";
  }

  // The night worked 21:00-07:00 and the morning 08:00-16:00.
  std::int64_t work_both_days() {
    plan(kNightDate, kNight);
    plan(kMorningDate, kMorning);
    punch_at("2025-02-28 21:00:00");
    punch_at("2025-03-01 07:00:00");
    punch_at("2025-03-01 08:00:00");
    return punch_at("2025-03-01 16:00:00");
  }

  void finalize_february() {
    sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
        "('February', '2025-02-01', '2025-02-28', 'finalized')");
  }
};

// The Attendance page's month: punch 07:00 stays the night's check-out.
TEST_F(RangeEdges, AMonthAloneLeavesTheCheckOutOfTheNightBeforeIt) {
  work_both_days();
  recalculate("2025-02-01", "2025-03-31");
  EXPECT_EQ(stored_minutes(kNightDate), 600);
  EXPECT_EQ(stored_minutes(kMorningDate), 480);

  recalculate("2025-03-01", "2025-03-31");
  EXPECT_EQ(stored_minutes(kNightDate), 600);
  EXPECT_EQ(stored_minutes(kMorningDate), 480);
  expect_figures(1080);
}

// The punch editor moves the morning's check-out to 16:30 and recalculates
// that day alone.
TEST_F(RangeEdges, TheOneDayRecalculationOfACorrectionPairsTheDayAsBothDaysWould) {
  const std::int64_t check_out = work_both_days();
  recalculate("2025-02-01", "2025-03-31");
  const json input{{"edits", json::array({{{"id", check_out},
                                            {"prevTimestamp", "2025-03-01 16:00:00"},
                                            {"timestamp", "2025-03-01 16:30:00"}}})},
                   {"additions", json::array()},
                   {"userId", std::to_string(kWorker)},
                   {"workDate", kMorningDate},
                   {"reason", "left at half past"}};
  const json corrected = program.call("apply_attendance_correction", {{"input", input}});
  ASSERT_TRUE(corrected.contains("ok")) << corrected.dump();

  recalculate(kMorningDate, kMorningDate);
  EXPECT_EQ(stored_minutes(kNightDate), 600);
  EXPECT_EQ(stored_minutes(kMorningDate), 510);
  expect_figures(1110);
}

// Only the check-in of the night was there when both days were calculated;
// the sync then brings the rest and recalculates the new punches' day: the
// night, beside it, takes its check-out.
TEST_F(RangeEdges, ASyncRecalculatingTheNextDayGivesTheNightItsCheckOut) {
  plan(kNightDate, kNight);
  plan(kMorningDate, kMorning);
  punch_at("2025-02-28 21:00:00");
  recalculate(kNightDate, kMorningDate);
  ASSERT_EQ(text("SELECT status FROM attendance_sessions WHERE work_date = '2025-02-28'"), "MISSING_OUT");

  punch_at("2025-03-01 07:00:00");
  punch_at("2025-03-01 08:00:00");
  punch_at("2025-03-01 16:00:00");
  recalculate(kMorningDate, kMorningDate, false);
  EXPECT_EQ(stored_minutes(kNightDate), 600);
  EXPECT_EQ(stored_minutes(kMorningDate), 480);
  expect_figures(1080);
}

// The owner approved the night 20:50-08:00; the morning planned after it
// keeps out of the approved check-out when its day is recalculated alone.
TEST_F(RangeEdges, TheDayAfterADecidedNightLeavesItsPunches) {
  plan(kNightDate, kNight);
  punch_at("2025-02-28 20:50:00");
  punch_at("2025-03-01 08:00:00");
  recalculate(kNightDate, kNightDate);
  const json pending = pending_reviews(kNightDate, kNightDate);
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  approve(pending[0]["id"]);

  plan(kMorningDate, kMorning);
  punch_at("2025-03-01 16:00:00");
  recalculate(kMorningDate, kMorningDate);
  EXPECT_EQ(stored_minutes(kNightDate), 670);
  EXPECT_EQ(text("SELECT review_status FROM attendance_sessions WHERE work_date = '2025-02-28'"), "APPROVED");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE work_date = '2025-03-01' AND "
                  "check_in = '2025-03-01 08:00:00'"),
            0);
  EXPECT_EQ(stored_minutes(kMorningDate), 0);
  expect_figures(670);
}

// The owner rejected the night 20:50-08:00; another terminal's presses at
// 21:10 and at 06:30 the next morning arrive after the decision, inside it.
// They are paired on their own: the morning press is a session of the
// morning's date. A sync recalculating the morning alone keeps that session,
// as a run over both days writes it.
TEST_F(RangeEdges, AMorningPressInsideARejectedNightStaysTheMorningsOwnSession) {
  plan(kNightDate, kNight);
  punch_at("2025-02-28 20:50:00");
  punch_at("2025-03-01 08:00:00");
  recalculate(kNightDate, kNightDate);
  const json pending = pending_reviews(kNightDate, kNightDate);
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  review(pending[0]["id"], "reject");

  for (const char* at : {"2025-02-28 21:10:00", "2025-03-01 06:30:00"}) {
    sql(std::string("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, synced_at) "
                    "VALUES ('") +
        at + "', '" + std::to_string(kWorker) + "', 0, '', 0, 'SN2', datetime('now', '+1 minute'))");
  }
  recalculate(kNightDate, kMorningDate, false);
  const char* morning_press =
      "SELECT COUNT(*) FROM attendance_sessions WHERE work_date = '2025-03-01' AND check_in = '2025-03-01 06:30:00'";
  ASSERT_EQ(count(morning_press), 1) << "a run over both days";

  punch_at("2025-03-01 20:00:00");
  recalculate(kMorningDate, kMorningDate, false);
  EXPECT_EQ(count(morning_press), 1);
  EXPECT_EQ(text("SELECT review_status FROM attendance_sessions WHERE work_date = '2025-02-28' AND shift_id = 20"),
            "REJECTED");
  const std::string rows_after_sync = rows_of(kNightDate) + " / " + rows_of(kMorningDate);
  recalculate(kNightDate, kMorningDate, false);
  EXPECT_EQ(rows_of(kNightDate) + " / " + rows_of(kMorningDate), rows_after_sync) << "a run over both days";
}

// The owner approved the night 20:05-07:10; the punch editor adds 07:40,
// within the night's hours after its check-out. The decision holds its own
// punches only: the morning's run alone pairs 07:40 on its own, as a run over
// the month does. A press inside the night stored after the decision sends
// it back to review, and the night's session is built again, taking 07:40:
// the morning's run, syncing the press, leaves 07:40 to the night's shift.
TEST_F(RangeEdges, AMorningPunchAfterAnApprovedNightGoesToTheNightOnceItIsBackInReview) {
  plan(kNightDate, kNight);
  punch_at("2025-02-28 20:05:00");
  punch_at("2025-03-01 07:10:00");
  recalculate(kNightDate, kNightDate);
  const json pending = pending_reviews(kNightDate, kNightDate);
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  approve(pending[0]["id"]);
  const char* morning_punch =
      "SELECT COUNT(*) FROM attendance_sessions WHERE work_date = '2025-03-01' AND check_in = '2025-03-01 07:40:00'";

  punch_at("2025-03-01 07:40:00");
  recalculate(kMorningDate, kMorningDate);
  EXPECT_EQ(count(morning_punch), 1) << "the morning's run";
  recalculate("2025-03-01", "2025-03-31");
  EXPECT_EQ(count(morning_punch), 1) << "a run over the month";

  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, synced_at) VALUES "
      "('2025-03-01 01:30:00', '" + std::to_string(kWorker) + "', 0, '', 0, 'SN2', datetime('now', '+1 minute'))");
  const char* night = "SELECT review_status || ' ' || needs_admin_review || ' ' || check_out FROM attendance_sessions "
                      "WHERE work_date = '2025-02-28'";
  recalculate(kMorningDate, kMorningDate, false);
  EXPECT_EQ(count(morning_punch), 0) << "the morning's run";
  EXPECT_EQ(text(night), "PENDING 1 2025-03-01 07:40:00") << "the morning's run";
  recalculate(kNightDate, kMorningDate);
  EXPECT_EQ(count(morning_punch), 0) << "a run over both days";
  EXPECT_EQ(text(night), "PENDING 1 2025-03-01 07:40:00") << "a run over both days";
}

// The owner approved the night 20:05-07:10; the Night is then moved to
// 22:00-06:00, whose hours take neither punch. Another terminal's press at
// 02:00 inside the night arrives after the decision, and the sync
// recalculates the morning alone. The decision no longer stands: the night
// goes back to review as a run over both days sends it, though no shift of
// either day takes a punch from the other.
TEST_F(RangeEdges, APressInsideAnApprovedNightSendsItBackToReviewFromTheMorningsRun) {
  plan(kNightDate, kNight);
  punch_at("2025-02-28 20:05:00");
  punch_at("2025-03-01 07:10:00");
  recalculate(kNightDate, kNightDate);
  const json pending = pending_reviews(kNightDate, kNightDate);
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  approve(pending[0]["id"]);
  sql("UPDATE shift_defs SET start_time = '22:00', end_time = '06:00' WHERE id = " + std::to_string(kNight));

  sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, synced_at) VALUES "
      "('2025-03-01 02:00:00', '" + std::to_string(kWorker) + "', 0, '', 0, 'SN2', datetime('now', '+1 minute'))");
  recalculate(kMorningDate, kMorningDate, false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE work_date = '2025-02-28' AND "
                  "review_status = 'APPROVED'"),
            0)
      << rows_of(kNightDate);
  const std::string rows_after_sync = rows_of(kNightDate) + " / " + rows_of(kMorningDate);
  recalculate(kNightDate, kMorningDate, false);
  EXPECT_EQ(rows_of(kNightDate) + " / " + rows_of(kMorningDate), rows_after_sync) << "a run over both days";
}

// February is finalized with its night as it was stored: the morning
// recalculated after keeps out of the punches the night holds, and the night
// is not recalculated for the punch the morning leaves it.
TEST_F(RangeEdges, AFinalizedNightBesideTheRangeKeepsItsRowsAndPunches) {
  struct Case {
    const char* name;
    std::vector<const char*> before;  // punches stored before February's run
    std::vector<const char*> after;   // punches stored after it was finalized
    std::int64_t night, morning;      // minutes stored afterwards
  };
  const std::vector<Case> cases{
      {"the night holds the morning's first punch", {"2025-02-28 21:00:00", "2025-03-01 08:00:00"},
       {"2025-03-01 16:00:00"}, 660, 0},
      {"the night's check-out comes after", {"2025-02-28 21:00:00"},
       {"2025-03-01 07:00:00", "2025-03-01 08:00:00", "2025-03-01 16:00:00"}, 0, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; DELETE FROM payroll_periods; "
        "DELETE FROM attendance; DELETE FROM shift_assignments");
    plan(kNightDate, kNight);
    for (const char* at : c.before) punch_at(at);
    recalculate("2025-02-01", "2025-02-28");
    finalize_february();
    const std::string night_rows = rows_of(kNightDate);
    ASSERT_NE(night_rows, "");

    plan(kMorningDate, kMorning);
    for (const char* at : c.after) punch_at(at);
    recalculate(kMorningDate, kMorningDate);
    EXPECT_EQ(rows_of(kNightDate), night_rows);
    EXPECT_EQ(stored_minutes(kMorningDate), c.morning);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE work_date = '2025-03-01' AND "
                    "check_in = '2025-03-01 08:00:00'"),
              c.morning > 0 ? 1 : 0);
    expect_figures(c.night + c.morning);
  }
}

// An unplanned worker's night: its check-out is stored and calculated, then a
// second terminal's press of the same moment, a little earlier, arrives after
// midnight and the sync recalculates its day alone. The near-duplicate rule
// keeps the earlier press: the night before, beside the run, ends on it, as a
// run over both days has it, and is counted so.
TEST_F(RangeEdges, ANightEndsOnThePressTheSyncKeepsOfTwoNearDuplicates) {
  struct Case {
    const char* check_in;
    const char* stored_out;    // calculated with the check-in
    const char* second_press;  // within two minutes of it, earlier
    std::int64_t minutes;      // of the night, ending on the second press
    std::int64_t counted;      // by payroll, the totals and the hours view
  };
  const std::vector<Case> cases{
      {"2025-03-03 18:00:00", "2025-03-04 02:10:20", "2025-03-04 02:08:25", 488, 488},
      {"2025-03-03 12:17:08", "2025-03-04 02:10:20", "2025-03-04 02:10:00", 833, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check_in);
    sql("DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; DELETE FROM attendance; "
        "DELETE FROM attendance_calculation_runs");
    punch_at(c.check_in);
    punch_at(c.stored_out);
    recalculate("2025-03-03", "2025-03-04");
    ASSERT_EQ(text("SELECT check_out FROM attendance_sessions WHERE work_date = '2025-03-03'"), c.stored_out);

    punch_at(c.second_press);
    recalculate("2025-03-04", "2025-03-04", false);
    EXPECT_EQ(text("SELECT check_out FROM attendance_sessions WHERE work_date = '2025-03-03'"), c.second_press);
    EXPECT_EQ(stored_minutes("2025-03-03"), c.minutes);
    expect_figures(c.counted, "2025-03-03", "2025-03-04");
    const std::string rows_after_sync = rows_of("2025-03-03") + " / " + rows_of("2025-03-04");

    recalculate("2025-03-03", "2025-03-04");
    EXPECT_EQ(rows_of("2025-03-03") + " / " + rows_of("2025-03-04"), rows_after_sync) << "a run over both days";
    expect_figures(c.counted, "2025-03-03", "2025-03-04");
  }
}

}  // namespace
}  // namespace mt::testing
