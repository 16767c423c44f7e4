// Recalculations while another program writes: a second connection to the
// file stores one punch at a time, as a sync does, while the program
// recalculates single days and the month, takes a night's late check-out
// into the day beside, saves a shift's timing and stores an owner's "Fix
// times", and the console tool recalculates beside it. Every one of them
// waits its turn for the write lock: none is refused. And a run that rebuilt
// its days answers success even when its own record cannot be written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/program_fixture.hpp"
#include "support/punchtally_run.hpp"

namespace mt::testing {
namespace {

constexpr std::int64_t kDayShift = 30;    // 09:00-17:00
constexpr std::int64_t kNightShift = 31;  // 21:00-07:00
constexpr std::int64_t kNightWorker = 6;
constexpr std::int64_t kUnplanned = 5;
constexpr int kNights = 10;

std::string february(int day) { return "2025-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day); }

// Stores one punch at a time on its own connection until stopped, each in a
// transaction that takes the write lock at once, with 5 to 50 ms between.
class PunchWriter {
 public:
  explicit PunchWriter(const std::string& path) {
    thread_ = std::thread([this, path] {
      auto connection = db::Connection::open(path);
      ASSERT_TRUE(connection.ok()) << connection.error();
      std::mt19937 random(7);
      std::uniform_int_distribution<int> pause(5, 50);
      for (int n = 0; !stop_; ++n) {
        const auto stored = connection->exec(
            "BEGIN IMMEDIATE; INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES "
            "(datetime('2025-03-01 08:00:00', '+" + std::to_string(n) + " minutes'), '7', 0, '', 0); COMMIT");
        if (!stored) failures_.push_back(stored.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      }
    });
  }

  // Stops it and answers its own failures.
  std::vector<std::string> stop() {
    stop_ = true;
    thread_.join();
    return failures_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::string> failures_;
  std::thread thread_;
};

class BusyShop : public ProgramFixture {
 protected:
  BusyShop() {
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, break_deduction_mins, tolerance_minutes) VALUES "
        "(30, 'Day', '09:00', '17:00', 60, 60), (31, 'Night', '21:00', '07:00', 0, 60)");
    for (std::int64_t uid = 1; uid <= kNightWorker; ++uid) {
      sql("INSERT INTO users (uid, user_id, name) VALUES (" + std::to_string(uid) + ", '" + std::to_string(uid) +
          "', 'Employee " + std::to_string(uid) + "')");
    }
    for (int day = 1; day <= 28; ++day) {
      for (std::int64_t uid = 1; uid <= kUnplanned; ++uid) {
        if (uid != kUnplanned) plan(uid, february(day), kDayShift);
        punch(uid, february(day) + " 09:0" + std::to_string(uid) + ":00");
        punch(uid, february(day) + " 17:0" + std::to_string(uid) + ":00");
      }
      if (day <= kNights) {
        plan(kNightWorker, february(day), kNightShift);
        punch(kNightWorker, february(day) + " 21:00:00");
      }
    }
    const json month = program.call("punchtally", {{"fromDate", february(1)}, {"toDate", february(28)}});
    EXPECT_TRUE(month.contains("ok")) << month.dump();
  }

  void plan(std::int64_t uid, const std::string& date, std::int64_t shift) {
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + std::to_string(uid) + ", '" +
        date + "', " + std::to_string(shift) + ", 'scheduled')");
  }

  std::int64_t punch(std::int64_t uid, const std::string& timestamp) {
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('" + timestamp + "', '" +
        std::to_string(uid) + "', 0, '', 0)");
    return count("SELECT MAX(id) FROM attendance");
  }

  std::int64_t punch_id(std::int64_t uid, const std::string& timestamp) {
    return count("SELECT id FROM attendance WHERE user_id = '" + std::to_string(uid) + "' AND timestamp = '" +
                 timestamp + "'");
  }

  static json recalculation(const std::string& from, const std::string& to, std::optional<std::int64_t> uid) {
    json args{{"fromDate", from}, {"toDate", to}};
    if (uid) args["userId"] = std::to_string(*uid);
    return args;
  }

  // The Day shift as the catalogue saves it, with this break.
  static json day_shift(std::int64_t break_minutes) {
    return {{"id", kDayShift},
            {"input",
             {{"name", "Day"}, {"start_time", "09:00"}, {"end_time", "17:00"}, {"color", "blue"}, {"target", 1},
              {"sort_order", 0}, {"is_overnight", false}, {"grace_period_in_mins", 0}, {"grace_period_out_mins", 0},
              {"rounding_rule", "none"}, {"break_deduction_mins", break_minutes}, {"min_shift_hours", 0}}}};
  }

  // "Fix times" on the unplanned employee's day: check-in an hour earlier,
  // stored as the owner's decision on the session.
  json fix_times(int day) {
    const std::string check_in = february(day) + " 09:05:00";
    const std::int64_t in = punch_id(kUnplanned, check_in);
    const std::int64_t out = punch_id(kUnplanned, february(day) + " 17:05:00");
    return {{"input",
             {{"edits", json::array({{{"id", in}, {"prevTimestamp", check_in}, {"timestamp", february(day) + " 08:05:00"}}})},
              {"additions", json::array()},
              {"userId", std::to_string(kUnplanned)},
              {"workDate", february(day)},
              {"reason", "came in early"},
              {"session", {{"checkInId", in}, {"checkOutId", out}}}}}};
  }
};

TEST_F(BusyShop, NoRecalculationOrWriteIsRefusedWhileAnotherConnectionWrites) {
  std::vector<std::string> refused;
  int calls = 0;
  const auto tally = [&](const std::string& what, const json& reply) {
    ++calls;
    if (!reply.contains("ok")) refused.push_back(what + ": " + reply.dump());
  };

  PunchWriter writer(database_path());
  for (int night = 1; night <= kNights; ++night) {
    const std::string next_day = february(night + 1);
    // The night's check-out arrives; the sync recalculates its day, which
    // gives the punch to the night beside it.
    punch(kNightWorker, next_day + " 07:00:00");
    std::vector<std::pair<std::string, json>> calls_at_once = {
        {"punchtally", recalculation(february(night), february(night), 1 + night % 4)},
        {"punchtally", recalculation(next_day, next_day, std::nullopt)},
        {"save_shift_def", day_shift(night % 2 == 0 ? 60 : 45)},
        {"apply_attendance_correction", fix_times(night)},
    };
    if (night % 5 == 0) calls_at_once.push_back({"punchtally", recalculation(february(1), february(28), std::nullopt)});
    const std::vector<json> replies = call_all_at_once(calls_at_once);
    for (std::size_t i = 0; i < replies.size(); ++i) tally(calls_at_once[i].first, replies[i]);
    // The page recalculates the corrected day.
    tally("punchtally", program.call("punchtally", recalculation(february(night), february(night), kUnplanned)));

    const ToolRun console = run_punchtally({"--db", database_path(), "-f", february(night), "-t", february(night)},
                                           temp.path(), "", {std::string("TZ=") + kTimeZone});
    ++calls;
    if (console.status != 0) refused.push_back("punchtally tool: " + console.err);
  }
  const std::vector<std::string> writer_failures = writer.stop();

  std::string texts;
  for (const auto& one : refused) texts += one + "\n";
  EXPECT_EQ(refused.size(), 0u) << refused.size() << " of " << calls << " refused:\n" << texts;
  EXPECT_EQ(writer_failures, std::vector<std::string>());
  EXPECT_GT(count("SELECT COUNT(*) FROM attendance WHERE user_id = '7'"), 0);
  // Every write landed: each night holds its check-out, each corrected day
  // the owner's times.
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '6' AND duration_minutes = 600"), kNights);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '5' AND review_status = 'MODIFIED' "
                  "AND check_in LIKE '% 08:05:00'"),
            kNights);
}


// The database refuses the run's record (as a full disk would): the run has
// rebuilt the day all the same and says so; the next run records itself.
class RunRecord : public ProgramFixture {};

TEST_F(RunRecord, ARunWhoseRecordIsRefusedStillSucceeds) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Employee 1')");
  for (const char* at : {"2025-02-03 09:00:00", "2025-02-03 17:00:00"}) {
    sql(std::string("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('") + at +
        "', '1', 0, '', 0)");
  }
  const json day{{"fromDate", "2025-02-03"}, {"toDate", "2025-02-03"}, {"userId", "1"}};

  sql("CREATE TRIGGER refuse_runs BEFORE INSERT ON attendance_calculation_runs "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  const json refused_record = program.call("punchtally", day);
  EXPECT_TRUE(refused_record.contains("ok")) << refused_record.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE user_id = '1' AND work_date = '2025-02-03' "
                  "AND check_out = '2025-02-03 17:00:00'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_calculation_runs"), 0);

  sql("DROP TRIGGER refuse_runs");
  const json recorded = program.call("punchtally", day);
  EXPECT_TRUE(recorded.contains("ok")) << recorded.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_calculation_runs WHERE from_date = '2025-02-03'"), 1);
}

}  // namespace
}  // namespace mt::testing
