// A recalculation over several months is made a month at a time. An approved
// night that goes back to review in the first month leaves its punches to
// the second month's sessions awaiting review, as a run over days of one
// month does: whichever road the runs take, the rows and the three counts
// agree, and nothing of the night is paid without the owner's say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decided_day_fixture.hpp"

namespace mt::testing {
namespace {

constexpr std::int64_t kCatalogueMorning = 1;  // 08:00-16:00
constexpr std::int64_t kNineToSeven = 30;      // 21:00-07:00, margin 60

// Dates of one shape: the night's and the next day's.
struct NightAndMorning {
  std::string night, morning;
};

const NightAndMorning kAcrossMonthEnd{"2025-02-28", "2025-03-01"};
const NightAndMorning kWithinMonth{"2025-03-14", "2025-03-15"};

class MonthEndDecisions : public DecidedDayFixture {
 protected:
  MonthEndDecisions() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES "
        "(30, 'Nine to seven', '21:00', '07:00', 60)");
  }

  // The night planned and worked 20:05 -> 07:10, approved (665) as the
  // review dialog approves it; with the morning, the next day then planned
  // and worked 08:30 -> 16:30 (480).
  void approved_night(std::int64_t uid, const NightAndMorning& days, bool with_morning) {
    hourly(uid);
    plan(uid, kNineToSeven, days.night);
    punch(uid, days.night + " 20:05:00");
    punch(uid, days.morning + " 07:10:00");
    recalculate(uid, false, days.night, days.morning);
    const json pending = pending_of(uid, days.night, days.morning);
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    ASSERT_EQ(pending[0]["duration_minutes"], 665);
    const json reply = program.call("review_attendance_session",
                                    {{"sessionId", pending[0]["id"]}, {"action", {{"action", "approve"}, {"reviewed_by", "owner"}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    recalculate(uid, false, days.night, days.night);
    if (with_morning) {
      plan(uid, kCatalogueMorning, days.morning);
      punch(uid, days.morning + " 08:30:00");
      punch(uid, days.morning + " 16:30:00");
      recalculate(uid, false, days.morning, days.morning);
    }
    expect_counted(uid, with_morning ? 665 + 480 : 665, "approved", true, days.night, days.morning);
  }

  // The night's shift saved as 22:00-06:00, as the shift catalogue saves it.
  void night_saved_shorter() {
    const json shifts = program.call("get_shift_defs", json::object());
    ASSERT_TRUE(shifts.contains("ok")) << shifts.dump();
    for (json shift : shifts["ok"]) {
      if (shift["id"] != kNineToSeven) continue;
      json input = json::object();
      for (const char* key : {"name", "start_time", "end_time", "color", "target", "sort_order", "is_overnight",
                              "grace_period_in_mins", "grace_period_out_mins", "rounding_rule",
                              "break_deduction_mins", "min_shift_hours"}) {
        input[key] = shift[key];
      }
      input["start_time"] = "22:00";
      input["end_time"] = "06:00";
      const json reply = program.call("save_shift_def", {{"id", kNineToSeven}, {"input", input}});
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      return;
    }
    FAIL() << "no night shift";
  }

  // The employee's sessions of the two days, dates named by their place in
  // the shape, ids aside.
  std::vector<std::string> rows_of(std::int64_t uid, const NightAndMorning& days) {
    std::vector<std::string> rows;
    auto statement = connection->prepare(
        "SELECT replace(replace(work_date || ' ' || COALESCE(check_in, '-') || ' ' || COALESCE(check_out, '-'), ?2, "
        "'night'), ?3, 'morning') || ' shift ' || COALESCE(shift_id, '-') || ' ' || COALESCE(duration_minutes, '-') "
        "|| ' ' || status || ' ' || review_status || ' ' || needs_admin_review || ' ' || is_unscheduled || ' ' || "
        "(reviewed_at IS NOT NULL) FROM attendance_sessions WHERE user_id = ?1 ORDER BY 1");
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return rows;
    EXPECT_TRUE(statement->bind_all(std::to_string(uid), days.night, days.morning).ok());
    for (auto row = statement->step(); row && *row; row = statement->step()) rows.push_back(statement->text(0));
    return rows;
  }

  // The sessions of the two days awaiting review, as the review list shows
  // them: check-in and check-out, the minutes.
  std::vector<std::string> listed_of(std::int64_t uid, const NightAndMorning& days) {
    std::vector<std::string> listed;
    for (const json& session : pending_of(uid, days.night, days.morning)) {
      const auto shown = [&](const json& value) {
        std::string text = value.is_string() ? value.get<std::string>() : "-";
        for (const auto& [date, name] : {std::pair{days.night, "night"}, std::pair{days.morning, "morning"}}) {
          if (text.rfind(date, 0) == 0) text = name + text.substr(date.size());
        }
        return text;
      };
      listed.push_back(shown(session["check_in"]) + " " + shown(session["check_out"]) + " " +
                       (session["duration_minutes"].is_number() ? session["duration_minutes"].dump() : "-"));
    }
    return listed;
  }
};

// Each employee's night is approved, the night's shift is saved shorter so
// that its window no longer takes 20:05 or 07:10 (the morning's now takes
// 07:10), and another terminal stores 02:00 inside the night. Then the days
// are recalculated by one of three roads, within a month or across its end.
TEST_F(MonthEndDecisions, ARunSplitAtAMonthEndPaysWhatTheSameRunWithinAMonthPays) {
  // One run over both days; a run over the next day first, then both; a
  // run over the night's day alone, then the next day alone.
  enum class Runs { Both, NextDayFirst, OneDayEach };
  struct Road {
    std::int64_t uid;
    NightAndMorning days;
    bool with_morning;
    Runs runs;
  };
  constexpr std::size_t kRoadsPerShape = 6;
  std::vector<Road> roads;
  for (const bool with_morning : {true, false}) {
    for (const NightAndMorning& days : {kWithinMonth, kAcrossMonthEnd}) {
      for (const Runs runs : {Runs::Both, Runs::NextDayFirst, Runs::OneDayEach}) {
        roads.push_back({static_cast<std::int64_t>(roads.size()) + 1, days, with_morning, runs});
      }
    }
  }
  for (const Road& road : roads) approved_night(road.uid, road.days, road.with_morning);
  night_saved_shorter();
  // The owner decided before the other terminal's file came in.
  sql("UPDATE attendance_sessions SET reviewed_at = datetime(reviewed_at, '-1 minute') WHERE reviewed_at IS NOT NULL");
  for (const Road& road : roads) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ('" +
        road.days.morning + " 02:00:00', '" + std::to_string(road.uid) + "', 0, '', 0, 'SN2')");
    switch (road.runs) {
      case Runs::Both:
        recalculate(road.uid, false, road.days.night, road.days.morning);
        break;
      case Runs::NextDayFirst:
        recalculate(road.uid, false, road.days.morning, road.days.morning);
        recalculate(road.uid, false, road.days.night, road.days.morning);
        break;
      case Runs::OneDayEach:
        recalculate(road.uid, false, road.days.night, road.days.night);
        recalculate(road.uid, false, road.days.morning, road.days.morning);
        break;
    }
  }

  for (std::size_t shape = 0; shape < roads.size(); shape += kRoadsPerShape) {
    const Road& reference = roads[shape];
    SCOPED_TRACE(reference.with_morning ? "with the morning" : "without the morning");
    const std::vector<std::string> rows = rows_of(reference.uid, reference.days);
    const std::vector<std::string> listed = listed_of(reference.uid, reference.days);
    const auto lists = [&](const std::string& text) {
      return std::find_if(listed.begin(), listed.end(), [&](const std::string& line) {
               return line.find(text) != std::string::npos;
             }) != listed.end();
    };
    if (reference.with_morning) {
      EXPECT_TRUE(lists("morning 07:10:00 morning 16:30:00 560")) << ::testing::PrintToString(listed);
    } else {
      EXPECT_TRUE(lists("morning 07:10:00")) << ::testing::PrintToString(listed);
    }
    for (std::size_t i = shape; i < shape + kRoadsPerShape; ++i) {
      const Road& road = roads[i];
      SCOPED_TRACE(road.days.night + ", road " + std::to_string(static_cast<int>(road.runs)));
      EXPECT_EQ(rows_of(road.uid, road.days), rows);
      EXPECT_EQ(listed_of(road.uid, road.days), listed);
      expect_counted(road.uid, 0, "after the runs", true, road.days.night, road.days.morning);
    }
  }
}

}  // namespace
}  // namespace mt::testing
