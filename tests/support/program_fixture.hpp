// A running program (tools/mt-invoke) on a fresh data folder under a fixed
// time zone, with a connection of the test's own for writing fixture rows by
// SQL while it runs. Dates are written relative to the run's local date.
//
//   class Leave : public ProgramFixture {};
//   TEST_F(Leave, ...) {
//     sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona')");
//     json reply = program.call("get_leave_requests", json{{"status", nullptr}});
//   }
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

// Asia/Tokyo keeps no summer time, so its date is UTC + 9 hours all year.
inline constexpr const char* kTimeZone = "Asia/Tokyo";
inline constexpr std::int64_t kZoneOffsetSeconds = 9 * 3600;

inline Date zone_today() {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) + kZoneOffsetSeconds;
  return DateTime::from_seconds_since_epoch(now).date;
}

inline std::string day(std::int64_t offset_from_today) {
  return format_iso_date(zone_today().plus_days(offset_from_today));
}

// The keys of a reply's object in the order written.
inline std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture() : ProgramFixture(std::vector<std::string>{}) {}
  // `arguments` go on the program's command line (e.g. a test origin).
  // `temp_base` holds the data home (the system's temporary folder when empty).
  explicit ProgramFixture(const std::vector<std::string>& arguments, const std::string& temp_base = "")
      : temp(temp_base), program(temp.path(), {{"TZ", kTimeZone}}, arguments) {
    // The first call finishes setup: the database exists and is migrated.
    EXPECT_TRUE(program.call("get_db_path").contains("ok"));
    auto opened = db::Connection::open(database_path());
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) connection = std::make_unique<db::Connection>(std::move(*opened));
  }

  std::string database_path() const { return temp / (std::string(kDataFolderName) + "/attendance.db"); }

  void sql(const std::string& statement) {
    auto done = connection->exec(statement);
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << statement;
  }

  std::int64_t count(const std::string& query) {
    auto statement = connection->prepare(query);
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return -1;
    auto row = statement->step();
    return row && *row ? statement->int64(0) : -1;
  }

  std::string text(const std::string& query) {
    auto statement = connection->prepare(query);
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return "<error>";
    auto row = statement->step();
    return row && *row ? statement->text(0) : "<none>";
  }

  // Sends every call at once (ids 0..n-1) and returns the replies by id.
  std::vector<json> call_all_at_once(const std::string& command, const std::vector<json>& args) {
    std::vector<std::pair<std::string, json>> calls;
    for (const json& one : args) calls.emplace_back(command, one);
    return call_all_at_once(calls);
  }

  // The same for calls of different commands: (command, args) each.
  std::vector<json> call_all_at_once(const std::vector<std::pair<std::string, json>>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      json request = json::object();
      request["cmd"] = calls[i].first;
      request["args"] = calls[i].second;
      request["id"] = i;
      program.send(request.dump());
    }
    std::vector<json> replies(calls.size());
    for (std::size_t n = 0; n < calls.size(); ++n) {
      json reply = program.next();
      if (!reply.contains("id")) {
        ADD_FAILURE() << "no reply: " << reply.dump();
        break;
      }
      replies.at(reply["id"].get<std::size_t>()) = reply;
    }
    return replies;
  }

  TempDir temp;
  Invoker program;
  std::unique_ptr<db::Connection> connection;
};

}  // namespace mt::testing
