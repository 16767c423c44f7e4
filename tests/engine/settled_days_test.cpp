// A day of the hours view is `settled` only while a recalculation would leave
// it as it is; the recalculation itself settles the days it covers, also
// those it rewrites nothing of. Through the running program, on rows written
// by SQL as the program writes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/program_fixture.hpp"

namespace mt::testing {
namespace {

constexpr std::int64_t kMorning = 1;  // the catalogue's 08:00-16:00
constexpr std::int64_t kNight = 3;    // the catalogue's 22:00-06:00
constexpr std::int64_t kSplit = 20;
constexpr std::int64_t kOtherSplit = 21;
constexpr std::int64_t kGuardNight = 22;  // 19:00-07:00
constexpr std::int64_t kGuardDay = 23;    // 07:00-19:00

class SettledDays : public ProgramFixture {
 protected:
  SettledDays() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, break_deduction_mins) VALUES "
        "(20, 'Split', '11:00', '23:00', 180), (21, 'Split B', '11:00', '23:00', 180), "
        "(22, 'Guard night', '19:00', '07:00', 0), (23, 'Guard day', '07:00', '19:00', 0)");
  }

  void hire(std::int64_t uid) {
    sql("INSERT INTO users (uid, user_id, name) VALUES (" + std::to_string(uid) + ", '" + std::to_string(uid) +
        "', 'Employee " + std::to_string(uid) + "')");
  }

  void plan(std::int64_t uid, const std::string& date, std::int64_t shift) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + std::to_string(uid) + ", '" +
        date + "', " + std::to_string(shift) + ", 'scheduled')");
  }

  // A punch as a sync stores it; `synced_at` is an SQL expression.
  std::int64_t punch(std::int64_t uid, const std::string& timestamp, const std::string& synced_at = "datetime('now')") {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, synced_at) VALUES ('" + timestamp +
        "', '" + std::to_string(uid) + "', 0, '', 0, " + synced_at + ")");
    return count("SELECT MAX(id) FROM attendance");
  }

  void recalculate(std::int64_t uid, const std::string& from, const std::string& to) {
    const json reply =
        program.call("punchtally", {{"fromDate", from}, {"toDate", to}, {"userId", std::to_string(uid)}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The employee's day as the hours view shows it; null when it has none.
  json day_of(std::int64_t uid, const std::string& date) {
    const json reply = program.call(
        "get_hours_summary", {{"fromDate", date}, {"toDate", date}, {"userIds", json::array({std::to_string(uid)})}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    if (!reply.contains("ok")) return nullptr;
    for (const auto& user : reply["ok"]) {
      for (const auto& day : user["days"]) {
        if (day["date"] == date) return day;
      }
    }
    return nullptr;
  }

  bool settled(std::int64_t uid, const std::string& date) {
    const json day = day_of(uid, date);
    return day.is_object() && day["settled"] == true;
  }

  std::int64_t minutes(std::int64_t uid, const std::string& date) {
    const json day = day_of(uid, date);
    return day.is_object() && day["minutes"].is_number() ? day["minutes"].get<std::int64_t>() : -1;
  }

  // The catalogue's shift as stored, with `change` made to it, saved as the
  // shift catalogue saves it.
  void save_shift(std::int64_t id, const std::function<void(json&)>& change) {
    const json shifts = program.call("get_shift_defs", json::object());
    ASSERT_TRUE(shifts.contains("ok")) << shifts.dump();
    for (json shift : shifts["ok"]) {
      if (shift["id"] != id) continue;
      change(shift);
      json input = json::object();
      for (const char* key : {"name", "start_time", "end_time", "color", "target", "sort_order", "is_overnight",
                              "grace_period_in_mins", "grace_period_out_mins", "rounding_rule",
                              "break_deduction_mins", "min_shift_hours"}) {
        input[key] = shift[key];
      }
      const json reply = program.call("save_shift_def", {{"id", id}, {"input", input}});
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      return;
    }
    FAIL() << "no shift " << id;
  }
};

// Each row: a day calculated, then a change the calculation has not seen,
// then the day's `settled` before and after a recalculation of it, and the
// minutes it then holds.
TEST_F(SettledDays, ADayIsSettledOnlyWhileARecalculationWouldLeaveItAsItIs) {
  struct Case {
    const char* name;
    std::int64_t uid;
    std::string date;
    std::function<void(std::int64_t uid, const std::string& date)> worked;  // before the calculation
    std::function<void(std::int64_t uid, const std::string& date)> after;   // after it
    bool settled_before;
    std::int64_t minutes_after;
  };
  const auto next = [](const std::string& date) {
    return format_iso_date(parse_iso_date(date)->plus_days(1));
  };
  const Case cases[] = {
      {"the split shift's break corrected from 180 to 60", 1, "2025-03-03",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kSplit);
         punch(uid, date + " 11:00:00");
         punch(uid, date + " 13:59:00");
       },
       [&](std::int64_t, const std::string&) {
         save_shift(kSplit, [](json& shift) { shift["break_deduction_mins"] = 60; });
       },
       false, 119},
      {"the split shift's colour and name changed", 2, "2025-03-04",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kOtherSplit);
         punch(uid, date + " 11:00:00");
         punch(uid, date + " 13:59:00");
       },
       [&](std::int64_t, const std::string&) {
         save_shift(kOtherSplit, [](json& shift) {
           shift["color"] = "danger";
           shift["name"] = "Split day";
         });
       },
       true, 0},
      {"a night's check-out of the next date stored after its check-in was calculated", 3, "2025-03-05",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kNight);
         punch(uid, date + " 22:00:00");
       },
       [&](std::int64_t uid, const std::string& date) { punch(uid, next(date) + " 06:00:00"); },
       false, 480},
      {"a punch of the next date outside the night's window", 4, "2025-03-06",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kNight);
         punch(uid, date + " 22:00:00");
         punch(uid, next(date) + " 06:00:00");
       },
       [&](std::int64_t uid, const std::string& date) { punch(uid, next(date) + " 12:00:00"); },
       true, 480},
      {"a check-out stored in the second the calculation ran", 5, "2025-03-07",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kMorning);
         punch(uid, date + " 08:00:00");
       },
       [&](std::int64_t uid, const std::string& date) {
         punch(uid, date + " 16:00:00",
               "(SELECT MAX(calculated_at) FROM attendance_sessions WHERE user_id = '" + std::to_string(uid) + "')");
       },
       false, 480},
      // 06:58 lies in both windows, nearer the night's middle (01:00) than
      // the guard day's (13:00); the guard day an hour earlier is nearer, and
      // the night keeps its check-in alone, with no minutes (-1).
      {"the next day's shift saved an hour earlier, taking the night's check-out", 7, "2025-03-17",
       [&](std::int64_t uid, const std::string& date) {
         plan(uid, date, kGuardNight);
         plan(uid, next(date), kGuardDay);
         punch(uid, date + " 19:00:00");
         punch(uid, next(date) + " 06:58:00");
       },
       [&](std::int64_t, const std::string&) {
         save_shift(kGuardDay, [](json& shift) {
           shift["start_time"] = "06:00";
           shift["end_time"] = "18:00";
         });
       },
       false, -1},
      {"a punch between an unplanned day's first and last", 6, "2025-03-10",
       [&](std::int64_t uid, const std::string& date) {
         punch(uid, date + " 09:00:00");
         punch(uid, date + " 17:00:00");
       },
       [&](std::int64_t uid, const std::string& date) { punch(uid, date + " 12:00:00"); },
       false, 480},
  };
  for (const Case& c : cases) {
    hire(c.uid);
    c.worked(c.uid, c.date);
    recalculate(c.uid, c.date, c.date);
    EXPECT_TRUE(settled(c.uid, c.date)) << c.name << ": as calculated";
  }
  for (const Case& c : cases) c.after(c.uid, c.date);
  for (const Case& c : cases) {
    // Either the day is no longer settled or it already holds what a
    // recalculation gives.
    const bool settled_now = settled(c.uid, c.date);
    if (c.settled_before) {
      EXPECT_TRUE(settled_now) << c.name;
    } else {
      EXPECT_FALSE(settled_now && minutes(c.uid, c.date) != c.minutes_after) << c.name;
      EXPECT_FALSE(settled_now) << c.name;
    }
  }
  for (const Case& c : cases) {
    recalculate(c.uid, c.date, c.date);
    EXPECT_TRUE(settled(c.uid, c.date)) << c.name << ": recalculated";
    EXPECT_EQ(minutes(c.uid, c.date), c.minutes_after) << c.name;
  }
}

// An owner's modification stored by an earlier version: the check-in moved
// from the 09:40 punch to 09:00, 480 minutes, the punches its own. The hours
// view shows the owner's times and counts the day settled while its punches
// stay as they were; a correction of one after the decision, or its
// deletion, unsettles it.
TEST_F(SettledDays, AModifiedDayShowsTheOwnersTimesAndIsSettledWhileItsPunchesStand) {
  struct Case {
    const char* name;
    std::int64_t uid;
    std::string date;
    std::function<void(std::int64_t in, std::int64_t out, const std::string& date)> after;
    bool settled;
  };
  const Case cases[] = {
      {"as decided", 1, "2025-03-11", [](std::int64_t, std::int64_t, const std::string&) {}, true},
      {"the check-out corrected after the decision", 2, "2025-03-12",
       [&](std::int64_t, std::int64_t out, const std::string& date) {
         sql("UPDATE attendance SET timestamp = '" + date + " 17:30:00', corrected_by = 'manual' WHERE id = " +
             std::to_string(out));
         sql("INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, old_value, new_value, "
             "edited_at) VALUES ('edit', '2', '" + date + "', '[" + std::to_string(out) + "]', '" + date +
             " 17:00:00', '" + date + " 17:30:00', datetime('now', '+1 minute'))");
       },
       false},
      {"the check-in deleted", 3, "2025-03-13",
       [&](std::int64_t in, std::int64_t, const std::string&) {
         sql("UPDATE attendance SET deleted_at = datetime('now') WHERE id = " + std::to_string(in));
       },
       false},
  };
  for (const Case& c : cases) {
    hire(c.uid);
    plan(c.uid, c.date, kMorning);
    const std::int64_t in = punch(c.uid, c.date + " 09:40:00");
    const std::int64_t out = punch(c.uid, c.date + " 17:00:00");
    sql("INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, "
        "status, punch_in_id, punch_out_id, is_unscheduled, review_status, reviewed_by, reviewed_at, calculated_at) "
        "VALUES ('" + std::to_string(c.uid) + "', 1, '" + c.date + "', '" + c.date + " 09:00:00', '" + c.date +
        " 17:00:00', 480, 'ON_TIME', " + std::to_string(in) + ", " + std::to_string(out) +
        ", 0, 'MODIFIED', 'owner', datetime('now'), datetime('now'))");
    c.after(in, out, c.date);
    const json day = day_of(c.uid, c.date);
    ASSERT_TRUE(day.is_object()) << c.name;
    EXPECT_EQ(day["settled"], c.settled) << c.name;
    EXPECT_EQ(day["minutes"], 480) << c.name;
    if (c.settled) {
      EXPECT_EQ(day["clock_in"], c.date + " 09:00:00") << c.name;
      EXPECT_EQ(day["clock_out"], c.date + " 17:00:00") << c.name;
    }
  }
}

}  // namespace
}  // namespace mt::testing
