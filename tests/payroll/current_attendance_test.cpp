// Payroll pays what is stored; a day a recalculation would change (punches
// no run has seen, a shift's break saved anew) is named by the hours view,
// the preview and the saved draft, and finalizing refuses it, as it refuses
// a draft older than the latest calculation of its attendance. Through the
// running program, on punches written by SQL as a sync stores them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

constexpr std::int64_t kMorningShift = 1;  // the catalogue's 08:00-16:00
constexpr const char* kNotCurrentCode = "attendance_not_current";

class CurrentAttendance : public PayrollPeriods {
 protected:
  CurrentAttendance() { employee(1, "Hana", "hourly", 6000, 0); }

  // A punch as a sync stores it: 0 a check-in, 1 a check-out.
  std::int64_t punch(const std::string& timestamp, int kind) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('" + timestamp +
        "', '1', 0, '', " + std::to_string(kind) + ")");
    return count("SELECT MAX(id) FROM attendance");
  }

  void work_day(const std::string& date, const std::string& in, const std::string& out) {
    punch(date + " " + in + ":00", 0);
    punch(date + " " + out + ":00", 1);
  }

  void plan(const std::string& date) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, '" + date + "', " +
        std::to_string(kMorningShift) + ", 'scheduled')");
  }

  // The Morning as stored, saved again by the shift catalogue with `minutes` of break.
  void save_morning_with_break(std::int64_t minutes) {
    save_morning([&](json& input) { input["break_deduction_mins"] = minutes; });
  }

  // The Morning as stored, saved again by the shift catalogue as `change` leaves it.
  void save_morning(const std::function<void(json&)>& change) {
    const json shifts = program.call("get_shift_defs", json::object());
    ASSERT_TRUE(shifts.contains("ok")) << shifts.dump();
    for (const json& shift : shifts["ok"]) {
      if (shift["id"] != kMorningShift) continue;
      json input = json::object();
      for (const char* key : {"name", "start_time", "end_time", "color", "target", "sort_order", "is_overnight",
                              "grace_period_in_mins", "grace_period_out_mins", "rounding_rule",
                              "break_deduction_mins", "min_shift_hours"}) {
        input[key] = shift[key];
      }
      change(input);
      const json reply = program.call("save_shift_def", {{"id", kMorningShift}, {"input", input}});
      ASSERT_TRUE(reply.contains("ok")) << reply.dump();
      return;
    }
    FAIL() << "no Morning in the catalogue";
  }

  static std::vector<json> warnings(const json& issues) {
    std::vector<json> found;
    for (const json& issue : issues) {
      if (issue["code"] == kNotCurrentCode) found.push_back(issue);
    }
    return found;
  }

  static json warning(const std::string& message) { return json{{"code", kNotCurrentCode}, {"user_id", 1}, {"message", message}}; }

  std::int64_t preview_minutes(const std::string& start, const std::string& end) {
    const json computation = run(start, end);
    const json* entry = entry_of(computation, 1);
    return entry == nullptr ? -1 : worked(*entry);
  }

  std::int64_t summary_minutes(const std::string& from, const std::string& to) {
    for (const json& user : hours_summary(from, to)) {
      if (user["user_id"] == "1") return user["total_minutes"].get<std::int64_t>();
    }
    return -1;
  }

  std::string finalize_error(std::int64_t period_id) {
    return error_of(program.call("payroll_finalize", json{{"periodId", period_id}}));
  }

  // The draft as if saved a minute earlier: a shop's recalculation comes
  // after the save, not in the same second.
  void draft_saved_a_minute_ago(std::int64_t period_id) {
    sql("UPDATE payroll_periods SET generated_at = datetime(generated_at, '-1 minute') WHERE id = " +
        std::to_string(period_id));
  }

  // With the Morning's timing saved anew after 3-5 Mar were calculated: the
  // March preview (into `preview`) and a March draft name those days, and
  // finalizing the draft is refused. The draft's id.
  std::int64_t march_named_for_its_shift(json& preview) {
    const json named = warning(
        "Hana (1): a shift's hours or break changed for 2025-03-03, 2025-03-04, 2025-03-05 \u2014 paid as last "
        "calculated until those days are recalculated");
    preview = run("2025-03-01", "2025-03-31");
    EXPECT_EQ(warnings(preview["issues"]), std::vector<json>{named});
    const json draft = generate("2025-03-01", "2025-03-31");
    EXPECT_EQ(draft["issues"], json::array({named}));
    const std::int64_t period = draft.value("period", json::object()).value("id", std::int64_t{0});
    EXPECT_EQ(finalize_error(period),
              "Attendance is not current for this period: Hana (1) on 2025-03-03, 2025-03-04, 2025-03-05 \u2014 "
              "recalculate the period, then finalize");
    EXPECT_EQ(status_of(period), "draft");
    return period;
  }

  // After a run over its dates: the draft, saved before it, is refused until
  // recalculated, then finalizes. The recalculated detail.
  json refused_as_older_then_finalized(std::int64_t period_id) {
    draft_saved_a_minute_ago(period_id);
    EXPECT_EQ(finalize_error(period_id),
              "This draft is older than the latest calculation of its attendance \u2014 recalculate the period, "
              "then finalize");
    const json current = program.call("payroll_recalculate", json{{"periodId", period_id}});
    EXPECT_TRUE(current.contains("ok")) << current.dump();
    if (!current.contains("ok")) return json::object({{"entries", json::array()}});
    EXPECT_EQ(current["ok"]["issues"], json::array());
    EXPECT_TRUE(program.call("payroll_finalize", json{{"periodId", period_id}}).contains("ok"));
    EXPECT_EQ(status_of(period_id), "finalized");
    return current["ok"];
  }

  std::string status_of(std::int64_t period_id) {
    return text("SELECT status FROM payroll_periods WHERE id = " + std::to_string(period_id));
  }
};

// 3 and 5 Mar calculated at 960; 4 Mar stored with no run after it.
TEST_F(CurrentAttendance, ADayNoRunHasSeenIsListedNamedAndRefusedAtFinalizeUntilRecalculated) {
  work_day("2025-03-03", "09:00", "17:00");
  work_day("2025-03-05", "09:00", "17:00");
  derive_sessions("2025-03-01", "2025-03-31");
  ASSERT_EQ(preview_minutes("2025-03-01", "2025-03-31"), 960);
  ASSERT_TRUE(warnings(run("2025-03-01", "2025-03-31")["issues"]).empty());

  const std::int64_t in = punch("2025-03-04 09:00:00", 0);
  const std::int64_t out = punch("2025-03-04 17:00:00", 1);

  // The hours view lists the day as it stands: nothing calculated, not settled.
  std::map<std::string, json> days;
  for (const json& user : hours_summary("2025-03-01", "2025-03-05")) {
    if (user["user_id"] != "1") continue;
    EXPECT_EQ(user["total_minutes"], 960);
    for (const json& day : user["days"]) days[day["date"]] = day;
  }
  ASSERT_TRUE(days.contains("2025-03-04")) << "no row for the day no run has seen";
  const json& unseen = days["2025-03-04"];
  EXPECT_TRUE(unseen["clock_in"].is_null()) << unseen.dump();
  EXPECT_TRUE(unseen["clock_out"].is_null()) << unseen.dump();
  EXPECT_TRUE(unseen["minutes"].is_null()) << unseen.dump();
  EXPECT_EQ(unseen["missing_punch"], false);
  EXPECT_EQ(unseen["settled"], false);
  EXPECT_EQ(unseen["record_ids"], json::array({in, out}));
  EXPECT_EQ(days["2025-03-03"]["settled"], true);
  EXPECT_EQ(days["2025-03-05"]["settled"], true);

  // The preview names it, as a warning that does not stop saving.
  const json named = warning("Hana (1): new punches on 2025-03-04 \u2014 not counted until those days are recalculated");
  const json preview = run("2025-03-01", "2025-03-31");
  EXPECT_EQ(warnings(preview["issues"]), std::vector<json>{named});
  EXPECT_EQ(worked(*entry_of(preview, 1)), 960);
  const json draft = generate("2025-03-01", "2025-03-31");
  ASSERT_TRUE(draft.contains("issues")) << draft.dump();
  EXPECT_EQ(draft["issues"], json::array({named}));
  const std::int64_t period = draft["period"]["id"];
  const json again = program.call("payroll_recalculate", json{{"periodId", period}});
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(again["ok"]["issues"], json::array({named}));

  // Finalizing refuses while the day is unseen, and changes nothing.
  const std::string before = dump();
  EXPECT_EQ(finalize_error(period),
            "Attendance is not current for this period: Hana (1) on 2025-03-04 \u2014 recalculate the period, then "
            "finalize");
  EXPECT_EQ(dump(), before);

  // A run over March: the three figures count the day; the draft, saved
  // before it, is refused until recalculated.
  derive_sessions("2025-03-01", "2025-03-31");
  EXPECT_EQ(summary_minutes("2025-03-01", "2025-03-05"), 1440);
  EXPECT_EQ(preview_minutes("2025-03-01", "2025-03-31"), 1440);
  EXPECT_TRUE(warnings(run("2025-03-01", "2025-03-31")["issues"]).empty());
  draft_saved_a_minute_ago(period);
  EXPECT_EQ(finalize_error(period),
            "This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then "
            "finalize");
  EXPECT_EQ(status_of(period), "draft");

  const json current = program.call("payroll_recalculate", json{{"periodId", period}});
  ASSERT_TRUE(current.contains("ok")) << current.dump();
  EXPECT_EQ(current["ok"]["issues"], json::array());
  EXPECT_EQ(worked(current["ok"]["entries"][0]), 1440);
  const json finalized = program.call("payroll_finalize", json{{"periodId", period}});
  ASSERT_TRUE(finalized.contains("ok")) << finalized.dump();
  EXPECT_EQ(status_of(period), "finalized");
}

// A Morning 08:00-16:00 worked 3-5 Mar and calculated at 1440, then saved
// with a 60-minute break.
TEST_F(CurrentAttendance, AShiftSavedWithABreakNamesItsDaysUntilRecalculatedThenFinalizesTheNewFigure) {
  for (const char* date : {"2025-03-03", "2025-03-04", "2025-03-05"}) {
    plan(date);
    work_day(date, "08:00", "16:00");
  }
  derive_sessions("2025-03-01", "2025-03-31");
  ASSERT_EQ(preview_minutes("2025-03-01", "2025-03-31"), 1440);

  save_morning_with_break(60);

  json preview;
  const std::int64_t period = march_named_for_its_shift(preview);
  EXPECT_EQ(worked(*entry_of(preview, 1)), 1440);

  derive_sessions("2025-03-01", "2025-03-31");
  EXPECT_EQ(preview_minutes("2025-03-01", "2025-03-31"), 1260);
  EXPECT_TRUE(warnings(run("2025-03-01", "2025-03-31")["issues"]).empty());
  const json current = refused_as_older_then_finalized(period);
  ASSERT_FALSE(current["entries"].empty()) << current.dump();
  EXPECT_EQ(worked(current["entries"][0]), 1260);
}

// Each case: 3 Mar 09:00-17:00 stored, a step, then the preview's warning
// and the minutes it pays from what is stored.
TEST_F(CurrentAttendance, EachReasonIsNamedInTheOwnersWords) {
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string message;
    std::int64_t minutes;
  };
  const std::vector<Case> cases = {
      {"a punch moved after the run",
       [this] {
         derive_sessions("2025-03-01", "2025-03-31");
         sql("UPDATE attendance SET timestamp = '2025-03-03 10:00:00' WHERE timestamp = '2025-03-03 09:00:00'");
       },
       "Hana (1): a punch moved or removed on 2025-03-03 \u2014 paid as last calculated until those days are "
       "recalculated",
       480},
      {"a punch deleted after the run",
       [this] {
         derive_sessions("2025-03-01", "2025-03-31");
         sql("UPDATE attendance SET deleted_at = datetime('now') WHERE timestamp = '2025-03-03 17:00:00'");
       },
       "Hana (1): a punch moved or removed on 2025-03-03 \u2014 paid as last calculated until those days are "
       "recalculated",
       480},
      // Never calculated: paid from the raw punches, and named all the same.
      {"no run at all", [] {},
       "Hana (1): new punches on 2025-03-03 \u2014 not counted until those days are recalculated", 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; "
        "DELETE FROM attendance_calculation_runs; DELETE FROM attendance");
    work_day("2025-03-03", "09:00", "17:00");
    c.step();
    const json preview = run("2025-03-01", "2025-03-31");
    EXPECT_EQ(warnings(preview["issues"]), std::vector<json>{warning(c.message)});
    EXPECT_EQ(worked(*entry_of(preview, 1)), c.minutes);
  }
}

// A day whose punches a run turns into no session of their own is current
// once the run has read them: nothing may keep a finalize refused for good.
TEST_F(CurrentAttendance, PunchesARunLeavesWithoutASessionAreCurrentAfterIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> punches;  // time, kind
  };
  const std::vector<Case> cases = {
      {"a lone check-in", {{"2025-03-04 09:00:00", 0}}},
      {"a lone check-out", {{"2025-03-04 17:00:00", 1}}},
      {"a check-in pressed twice", {{"2025-03-04 09:00:00", 0}, {"2025-03-04 09:00:40", 0}}},
      {"a day pressed twice at each end",
       {{"2025-03-04 09:00:00", 0}, {"2025-03-04 09:00:30", 0}, {"2025-03-04 17:00:00", 1},
        {"2025-03-04 17:00:30", 1}}},
      // The engine reads no time in these and writes no session of them.
      {"a punch whose time does not read", {{"2025-03-04 25:00:00", 0}}},
      {"a punch with a date and no time", {{"2025-03-04", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM payroll_periods WHERE status = 'draft'; DELETE FROM attendance_sessions; "
        "DELETE FROM attendance_day_evaluations; DELETE FROM attendance_calculation_runs; DELETE FROM attendance");
    for (const auto& [time, kind] : c.punches) punch(time, kind);
    derive_sessions("2025-03-01", "2025-03-31");
    EXPECT_TRUE(warnings(run("2025-03-01", "2025-03-31")["issues"]).empty());
    const json draft = generate("2025-03-01", "2025-03-31");
    ASSERT_TRUE(draft.contains("period")) << draft.dump();
    const std::int64_t period = draft["period"]["id"];
    const json finalized = program.call("payroll_finalize", json{{"periodId", period}});
    EXPECT_TRUE(finalized.contains("ok")) << finalized.dump();
    sql("UPDATE payroll_periods SET status = 'draft' WHERE id = " + std::to_string(period));
  }
}

// 3 and 5 Mar 09:00-17:00 calculated and saved in a draft; then the punch
// editor moves 3 Mar's check-in an hour later and the month is run again.
// That run reads no new punch, yet it changes the draft's minutes: the draft
// is older than it.
TEST_F(CurrentAttendance, ADraftSavedBeforeTheRunAfterAMovedPunchIsRefusedUntilRecalculated) {
  const std::int64_t in = punch("2025-03-03 09:00:00", 0);
  punch("2025-03-03 17:00:00", 1);
  work_day("2025-03-05", "09:00", "17:00");
  derive_sessions("2025-03-01", "2025-03-31");
  // The run a while before the save, as a shop's month end goes.
  sql("UPDATE attendance_calculation_runs SET started_at = strftime('%Y-%m-%d %H:%M:%f', started_at, '-2 minutes')");
  const json draft = generate("2025-03-01", "2025-03-31");
  ASSERT_TRUE(draft.contains("period")) << draft.dump();
  const std::int64_t period = draft["period"]["id"];
  ASSERT_EQ(worked(draft["entries"][0]), 960);

  const json input{{"edits", json::array({json{{"id", in}, {"prevTimestamp", "2025-03-03 09:00:00"},
                                               {"timestamp", "2025-03-03 10:00:00"}}})},
                   {"additions", json::array()},
                   {"userId", "1"},
                   {"workDate", "2025-03-03"},
                   {"reason", "moved"}};
  const json moved = program.call("apply_attendance_correction", json{{"input", input}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  derive_sessions("2025-03-01", "2025-03-31");
  EXPECT_EQ(preview_minutes("2025-03-01", "2025-03-31"), 900);

  const json current = refused_as_older_then_finalized(period);
  ASSERT_FALSE(current["entries"].empty()) << current.dump();
  EXPECT_EQ(worked(current["entries"][0]), 900);
}

// Presses after midnight before the shop closes (04:00), on no planned day,
// run over their own dates as a sync runs them: the shop day before takes
// them, and is named until a run covers it.
TEST_F(CurrentAttendance, TheShopDayBeforeTakingPressesAfterMidnightIsNamedUntilRun) {
  punch("2025-03-01 10:45:00", 0);
  punch("2025-02-28 01:17:00", 0);
  punch("2025-02-28 01:56:00", 1);
  derive_sessions("2025-02-28", "2025-03-01");
  const json preview = run("2025-02-01", "2025-02-28");
  EXPECT_EQ(warnings(preview["issues"]),
            std::vector<json>{warning(
                "Hana (1): new punches on 2025-02-27 \u2014 not counted until those days are recalculated")});

  derive_sessions("2025-02-01", "2025-02-28");
  EXPECT_TRUE(warnings(run("2025-02-01", "2025-02-28")["issues"]).empty());
  EXPECT_EQ(preview_minutes("2025-02-01", "2025-02-28"), 39);
}

// A planned day whose shift's window does not take a press after midnight,
// while the shop's day does: the day before is named with the press's own.
TEST_F(CurrentAttendance, APlannedDayBeforeTakingAPressItsShiftLeavesIsNamedUntilRun) {
  plan("2025-03-05");
  punch("2025-03-05 09:00:00", 0);
  punch("2025-03-06 10:00:00", 0);
  derive_sessions("2025-03-05", "2025-03-06");
  punch("2025-03-06 00:21:12", 0);
  EXPECT_EQ(warnings(run("2025-03-01", "2025-03-31")["issues"]),
            std::vector<json>{warning("Hana (1): new punches on 2025-03-05, 2025-03-06 \u2014 not counted until "
                                      "those days are recalculated")});

  derive_sessions("2025-03-05", "2025-03-06");
  EXPECT_TRUE(warnings(run("2025-03-01", "2025-03-31")["issues"]).empty());
}

// Each case: punches stored and March run; then a range whose days the run
// has seen and in which it left the employee no session: payroll pays what
// the hours view counts there, as a run would, and names nothing.
TEST_F(CurrentAttendance, ARangeWithNoSessionAfterTheRunPaysWhatTheRunCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> punches;  // time, kind
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {"a night's check-out on the next day, that day alone",
       {{"2025-03-06 19:24:00", 0}, {"2025-03-07 07:00:00", 1}}, "2025-03-07", "2025-03-07"},
      {"presses after midnight before the shop closes, the day after alone",
       {{"2025-03-06 22:00:00", 0}, {"2025-03-07 03:00:00", 1}, {"2025-03-07 03:30:00", 0},
        {"2025-03-07 03:50:00", 1}},
       "2025-03-07", "2025-03-07"},
      {"a long day into the night, the day after alone",
       {{"2025-03-06 10:00:00", 0}, {"2025-03-07 00:24:00", 1}, {"2025-03-07 00:30:00", 0},
        {"2025-03-07 01:06:00", 1}},
       "2025-03-07", "2025-03-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; "
        "DELETE FROM attendance_calculation_runs; DELETE FROM attendance");
    for (const auto& [time, kind] : c.punches) punch(time, kind);
    derive_sessions("2025-03-01", "2025-03-31");
    const json preview = run(c.from, c.to);
    EXPECT_TRUE(warnings(preview["issues"]).empty()) << preview["issues"].dump();
    const json* entry = entry_of(preview, 1);
    // An employee the hours view lists no day of counts nothing there.
    const std::int64_t counted = summary_minutes(c.from, c.to);
    EXPECT_EQ(entry == nullptr ? 0 : worked(*entry), counted < 0 ? 0 : counted)
        << text("SELECT group_concat(work_date || ' ' || check_in || ' ' || check_out, '; ') FROM attendance_sessions");
  }
}

// A Morning planned 3-5 Mar and worked 08:00-16:00, calculated, then saved
// to start an hour earlier, with a lateness deduction of 10.00 per started
// quarter hour.
TEST_F(CurrentAttendance, AShiftSavedToStartEarlierIsNamedThenChargesItsLatenessAfterTheRun) {
  sql("UPDATE payroll_settings SET late_deduction_enabled = 1, late_deduction_apply_hourly = 1, "
      "late_deduction_mode = 'fixed', late_deduction_fixed_cents = 1000, late_deduction_interval_minutes = 15 "
      "WHERE id = 1");
  for (const char* date : {"2025-03-03", "2025-03-04", "2025-03-05"}) {
    plan(date);
    work_day(date, "08:00", "16:00");
  }
  derive_sessions("2025-03-01", "2025-03-31");
  ASSERT_TRUE(entry_of(run("2025-03-01", "2025-03-31"), 1)->at("late_deductions").empty());

  save_morning([](json& input) { input["start_time"] = "07:00"; });

  // Before a run: paid as last calculated, no lateness, and the days named.
  json preview;
  const std::int64_t period = march_named_for_its_shift(preview);
  EXPECT_TRUE(entry_of(preview, 1)->at("late_deductions").empty());

  // After a run: an hour late a day less the Morning's grace of 10 minutes,
  // four started quarter hours each.
  derive_sessions("2025-03-01", "2025-03-31");
  const json after = run("2025-03-01", "2025-03-31");
  EXPECT_TRUE(warnings(after["issues"]).empty());
  const json& late = entry_of(after, 1)->at("late_deductions");
  ASSERT_EQ(late.size(), 3u) << late.dump();
  for (const json& day : late) {
    EXPECT_EQ(day["observed_minutes"], 50) << day.dump();
    EXPECT_EQ(day["amount_cents"], 4000) << day.dump();
  }
  EXPECT_EQ(entry_of(after, 1)->at("deductions_cents"), 12000);
  const json current = refused_as_older_then_finalized(period);
  ASSERT_FALSE(current["entries"].empty()) << current.dump();
  EXPECT_EQ(current["entries"][0]["deductions_cents"], 12000);
}

}  // namespace
}  // namespace mt::testing
