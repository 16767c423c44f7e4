// The USB import commands as the interface sees them: through mt-invoke, with
// their replies and progress events as JSON lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"
#include "fixture_files.hpp"

namespace mt::testing {
namespace {

using terminal::fixture;

// Users count up from 1 and times step by one second, so no two lines share a user number and none
// duplicates another. The remainder by 86400 keeps the clock inside one day: index 4499 becomes
// user 4500 at 01:14:59.
std::string punch_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int seconds = i % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    text += std::to_string(1 + i) + "\t2024-03-10 " + time + "\t0\t0\n";
  }
  return text;
}

json progress(std::uint32_t current, std::uint32_t total, const std::string& stage) {
  json payload = json::object();
  payload["current"] = current;
  payload["total"] = total;
  payload["stage"] = stage;
  json line = json::object();
  line["event"] = "usb-import-progress";
  line["payload"] = payload;
  return line;
}

class UsbImportCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call runs the set-up, after which attendance.db exists.
    ASSERT_EQ(program_.call("get_db_path")["ok"], json(database_path()));
  }

  std::string database_path() const { return temp_ / kDataFolderName + "/attendance.db"; }

  // A connection apart from the program's own, on the same file: it sees what the program has
  // committed, and the cancel test uses one to hold a lock against it.
  db::Connection connection() {
    auto opened = db::Connection::open(database_path());
    EXPECT_TRUE(opened.ok()) << opened.error();
    return std::move(*opened);
  }

  // Reads the first column of the first row, which suits COUNT(*) queries because they give a row
  // even on an empty table. Statement and connection end with the call, so no read stays open when
  // the next import writes.
  std::int64_t scalar(const std::string& sql) {
    auto c = connection();
    auto statement = c.prepare(sql);
    EXPECT_TRUE(statement.ok()) << statement.error();
    EXPECT_TRUE(*statement->step());
    return statement->int64(0);
  }

  std::string write(const std::string& name, const std::string& content) {
    write_file(temp_ / name, content);
    return temp_ / name;
  }

  // Sends one call and reads every line up to its reply; `events` receives
  // the event lines seen on the way.
  json call(const std::string& command, json args, std::vector<json>& events) {
    json request = json::object();
    request["cmd"] = command;
    request["args"] = std::move(args);
    program_.send(request.dump());
    for (;;) {
      json line = program_.next();
      // A null line is handed back like a reply, which ends the loop; an event is told from a
      // reply by its "event" key alone.
      if (line.is_null() || !line.contains("event")) return line;
      events.push_back(std::move(line));
    }
  }

  // For commands that should send no events: they are gathered in a local list, and one arriving
  // fails the test with its text shown. The reply is returned either way.
  json call(const std::string& command, json args) {
    std::vector<json> events;
    json reply = call(command, std::move(args), events);
    EXPECT_TRUE(events.empty()) << json(events).dump();
    return reply;
  }

  // Declared before program_, which takes its path: members are built in this order and destroyed
  // in reverse, so the folder outlives the program.
  TempDir temp_;
  Invoker program_{temp_.path()};
  // call() appends here without clearing, so a test that imports twice empties the list in
  // between.
  std::vector<json> events_;
};

TEST_F(UsbImportCommandsTest, PreviewAndAnalysisReplyInTheirKeyOrder) {
  const std::string users = fixture("users_comma.txt");
  const json preview = call("parse_usb_file_preview", json{{"filePath", users}});
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  std::vector<std::string> keys;
  // Keys are gathered in the order they appear in the reply, and the vectors compare position by
  // position, so a reordered reply fails.
  for (const auto& item : preview["ok"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file_type", "preview_rows", "total_lines", "delimiter", "has_header",
                                            "moved_punches"}));
  EXPECT_EQ(preview["ok"]["file_type"], "user");
  EXPECT_EQ(preview["ok"]["delimiter"], ",");
  EXPECT_EQ(preview["ok"]["has_header"], true);
  // Lines of the file, header included: the analysis below finds four user records in the same
  // seven lines.
  EXPECT_EQ(preview["ok"]["total_lines"], 7);
  EXPECT_EQ(preview["ok"]["preview_rows"][0], json({"5", "5", "Sara", "0", "", "2", "123456"}));
  // The preview shows the fields as text, unconverted: a uid of -3 and a card number of
  // 4294967296, one more than 32 bits hold, both pass through.
  EXPECT_EQ(preview["ok"]["preview_rows"][2], json({"-3", "M3", "Mona", "14", "secret", "3", "4294967296"}));

  // One stored uid: that line is a duplicate in the analysis.
  ASSERT_TRUE(connection().exec("INSERT INTO users (uid, user_id, name) VALUES (5, '5', 'Sara')").ok());
  const json analysis = call("analyze_usb_import", json{{"filePath", users}});
  ASSERT_TRUE(analysis.contains("ok")) << analysis.dump();
  EXPECT_EQ(analysis["ok"].dump(), json::parse(R"({"total_records":4,"new_records":3,"duplicates_skipped":1,)"
                                               R"("in_finalized_periods":0,"unknown_users":0,"distinct_unknown_users":0,"file_type":"user"})")
                                       .dump());

  const json import = call("execute_usb_import", json{{"filePath", users}}, events_);
  // A users file writes no punches: no dates.
  EXPECT_EQ(import["ok"].dump(), R"({"inserted":3,"skipped":1,"errors":0,"first_date":null,"last_date":null})");
  EXPECT_EQ(events_, (std::vector<json>{progress(0, 7, "starting"), progress(7, 7, "complete")}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 4);
}

TEST_F(UsbImportCommandsTest, ImportReportsProgressAndSkipsEverythingTheSecondTime) {
  const std::string path = write("punches.txt", "UserID\tDateTime\tStatus\tPunch\n" + punch_lines(4500));
  const json first = call("execute_usb_import", json{{"filePath", path}}, events_);
  EXPECT_EQ(first, json::parse(R"({"ok":{"inserted":4500,"skipped":0,"errors":0,)"
                                R"("first_date":"2024-03-10","last_date":"2024-03-10"}})"));
  // The first and last events count lines of the file, 4501 with the header; the "inserting" ones
  // count valid punches, 4500. The last 500 punches bring no event of their own.
  EXPECT_EQ(events_, (std::vector<json>{progress(0, 4501, "starting"), progress(2000, 4500, "inserting"),
                                        progress(4000, 4500, "inserting"), progress(4501, 4501, "complete")}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE source = 'usb_import'"), 4500);

  events_.clear();
  const json second = call("execute_usb_import", json{{"filePath", path}}, events_);
  EXPECT_EQ(second, json::parse(R"({"ok":{"inserted":0,"skipped":4500,"errors":0,"first_date":null,"last_date":null}})"));
  EXPECT_EQ(events_.back(), progress(4501, 4501, "complete"));

  // Every punch is stored now and has a user nobody knows; the analysis says so.
  const json analysis = call("analyze_usb_import", json{{"filePath", path}});
  EXPECT_EQ(analysis["ok"]["total_records"], 4500);
  EXPECT_EQ(analysis["ok"]["new_records"], 0);
  EXPECT_EQ(analysis["ok"]["duplicates_skipped"], 4500);
  EXPECT_EQ(analysis["ok"]["unknown_users"], 4500);
  EXPECT_EQ(analysis["ok"]["distinct_unknown_users"], 4500);
  EXPECT_EQ(analysis["ok"]["file_type"], "attendance");
}

TEST_F(UsbImportCommandsTest, EmptyUnknownAndMissingFiles) {
  const std::string empty = fixture("empty.txt");
  // The call without an event list also checks that an empty file sends no progress; it is
  // reported as one error inside an "ok" reply, not as a failure.
  EXPECT_EQ(call("execute_usb_import", json{{"filePath", empty}}),
            json::parse(R"({"ok":{"inserted":0,"skipped":0,"errors":1,"first_date":null,"last_date":null}})"));
  EXPECT_EQ(call("analyze_usb_import", json{{"filePath", empty}}),
            json::parse(R"({"ok":{"total_records":0,"new_records":0,"duplicates_skipped":0,"in_finalized_periods":0,)"
                        R"("unknown_users":0,"distinct_unknown_users":0,"file_type":"unknown"}})"));
  EXPECT_EQ(call("parse_usb_file_preview", json{{"filePath", empty}}),
            json::parse(R"({"ok":{"file_type":"unknown","preview_rows":[],"total_lines":0,)"
                        R"("delimiter":"\t","has_header":false,"moved_punches":0}})"));

  const std::string notes = write("notes.txt", "shopping list\nmilk\n");
  // Unlike the empty file, this one has lines to read, so the start is announced first, and the
  // closing event still follows although the import is refused.
  EXPECT_EQ(call("execute_usb_import", json{{"filePath", notes}}, events_), json({{"err", "Unknown file format"}}));
  EXPECT_EQ(events_, (std::vector<json>{progress(0, 2, "starting"), progress(2, 2, "complete")}));

  const std::string missing = temp_ / "missing.txt";
  for (const char* command : {"parse_usb_file_preview", "analyze_usb_import", "execute_usb_import"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, json{{"filePath", missing}}),
              json({{"err", "Failed to open file: No such file or directory (os error 2)"}}));
  }
  EXPECT_EQ(call("execute_usb_import", json::object()),
            json({{"err", "invalid args `filePath` for command `execute_usb_import`: "
                          "command execute_usb_import missing required key filePath"}}));
}

// The preview of a file from a named terminal says how many of its punches
// that terminal's mappings move to other employees.
TEST_F(UsbImportCommandsTest, PreviewCountsThePunchesTheNamedTerminalMoves) {
  ASSERT_TRUE(connection()
                  .exec("INSERT INTO managed_devices (serial, device_name) VALUES ('SN1', 'Door');"
                        "INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal');"
                        "INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid)"
                        " VALUES ('SN1', 1, '7', 1)")
                  .ok());
  // Users 1 to 9 are written, and the mapping links terminal number 7 to employee E1, so one punch
  // of the nine would move. Without a named terminal, by null or empty serial, the count is 0.
  const std::string path = write("punches.txt", punch_lines(9));
  for (const auto& [serial, moved] : {std::pair{json("SN1"), 1}, std::pair{json(nullptr), 0}, std::pair{json(""), 0}}) {
    SCOPED_TRACE(serial.dump());
    const json preview = call("parse_usb_file_preview", json{{"filePath", path}, {"deviceSerial", serial}});
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    EXPECT_EQ(preview["ok"]["moved_punches"], moved);
    EXPECT_EQ(preview["ok"]["total_lines"], 9);
  }
  EXPECT_EQ(call("parse_usb_file_preview", json{{"filePath", path}, {"deviceSerial", "SN9"}}),
            json({{"err", "Terminal not registered: SN9"}}));
}

TEST_F(UsbImportCommandsTest, CancelStopsTheImportAndKeepsTheRowsRead) {
  const int lines = 6000;
  const std::string path = write("punches.txt", punch_lines(lines));
  // The test holds the database's write lock, so the import cannot finish its
  // first batch before the cancellation has been answered.
  auto blocker = connection();
  // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would leave it free until the first
  // write.
  ASSERT_TRUE(blocker.exec("BEGIN IMMEDIATE").ok());
  // Sent directly because call() would wait for this reply before the cancel could go out. The ids
  // tell the two replies apart.
  program_.send(json{{"cmd", "execute_usb_import"}, {"args", {{"filePath", path}}}, {"id", 1}}.dump());
  // Waiting for this event makes sure an import is under way for the cancel to stop.
  EXPECT_EQ(program_.next(), progress(0, lines, "starting"));
  program_.send(json{{"cmd", "cancel_usb_import"}, {"id", 2}}.dump());
  // The cancellation's answer and the import's events may come in any order;
  // the lock is let go once the cancellation has been answered.
  json reply;
  bool cancel_answered = false;
  // Both replies are needed, in either order, so the loop runs until the cancel is answered and
  // the import's own reply is in.
  while (!cancel_answered || reply.is_null()) {
    json line = program_.next();
    ASSERT_FALSE(line.is_null());
    if (line.contains("event")) {
      events_.push_back(line);
    } else if (line["id"] == 2) {
      EXPECT_EQ(line, json::parse(R"({"id":2,"ok":null})"));
      cancel_answered = true;
      ASSERT_TRUE(blocker.exec("COMMIT").ok());
    } else {
      reply = line;
    }
  }
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), progress(lines, lines, "cancelled"));
  const auto inserted = reply["ok"]["inserted"].get<std::int64_t>();
  // One batch is the most that can be written: the lock held the first batch back until the cancel
  // was answered, and a batch is at most 2000 rows. How many rows were in it depends on timing,
  // hence a bound.
  EXPECT_LE(inserted, 2000);
  EXPECT_EQ(reply["ok"]["skipped"], 0);
  EXPECT_EQ(reply["ok"]["errors"], 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), inserted);

  // The next import clears the flag and runs to the end.
  events_.clear();
  const json again = call("execute_usb_import", json{{"filePath", path}}, events_);
  // Rows kept by the cancelled import are duplicates now, so the second adds the rest: with 2000
  // kept, 4000 remain.
  EXPECT_EQ(again["ok"]["inserted"].get<std::int64_t>(), lines - inserted);
  EXPECT_EQ(events_.back(), progress(lines, lines, "complete"));
}

}  // namespace
}  // namespace mt::testing
