/*
 * Runs diagnostics_report over a freshly migrated database in a temporary folder and compares the
 * text with a golden file and with fragments written out here. The tests change rows through the
 * fixture's connection, and the report reads through the same one. The time is passed in as a
 * constant; the architecture and the file size, which vary, are filled into the golden text at run
 * time.
 */
#include "core/diagnostics.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

constexpr std::string_view kGeneratedAt = "2026-12-14 09:30:00";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A file that cannot be read gives "?", which then shows up as a mismatch in the compared text.
std::string size_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? std::to_string(info.st_size) : "?";
}

class Diagnostics : public ::testing::Test {
 protected:
  Diagnostics() {
    create_migrated_database(database());
    connection = std::make_unique<db::Connection>(*db::Connection::open(database()));
  }
  std::string database() const { return temp / "attendance.db"; }
  std::string report() { return diagnostics_report(*connection, temp.path(), kGeneratedAt); }

  TempDir temp;
  // Declared after `temp`, so it is destroyed first, while the folder object still exists.
  std::unique_ptr<db::Connection> connection;
};

TEST_F(Diagnostics, FreshDatabaseGivesTheGoldenReport) {
  std::string golden = read_file(MT_SOURCE_ROOT "/tests/fixtures/core/diagnostics-fresh.txt");
  // A checkout that turned the line ends into CRLF would differ on every line; this says so before
  // the comparison does.
  ASSERT_EQ(golden.find('\r'), std::string::npos);
  golden = replace_all(golden, "@ARCH@", std::string(build_architecture()));
  golden = replace_all(golden, "@DB_BYTES@", size_of(database()));
  EXPECT_EQ(report(), golden);
}

TEST_F(Diagnostics, ListsSavedDeviceHistoryAndSyncLogWithEmptyFieldsForNull) {
  // The NULL device row, the NULL details and the dropped table each feed one expectation below:
  // empty fields with port 0, an empty last column, and a count of -1.
  ASSERT_TRUE(connection->exec(R"(
    INSERT INTO connection_config (id, ip, port, password, locale) VALUES (1, '10.0.0.5', 4371, 987654, 'ar');
    INSERT INTO device_info (serial, device_name, ip, port, synced_at)
      VALUES ('SN-1', 'Front door', '10.0.0.5', 4370, '2026-12-01 08:00:00');
    INSERT INTO device_info (serial, device_name, ip, port, synced_at) VALUES (NULL, NULL, NULL, NULL, '2026-12-02 08:00:00');
    INSERT INTO sync_log (event, details, created_at) VALUES ('attendance_sync', 'pulled 3, new 2', '2026-12-01 09:00:00');
    INSERT INTO sync_log (event, details, created_at) VALUES ('heartbeat', NULL, '2026-12-01 10:00:00');
    DROP TABLE pay_item_assignments;
  )").ok());
  write_file(temp / "attendance.db.enc", std::string(123, 'x'));

  const std::string text = report();
  const std::string expected_tail =
      "pay items: 0\n"
      "pay item assignments: -1\n"
      "\n"
      "Configuration\n"
      "-------------\n"
      "Saved device: 10.0.0.5:4371 (password: ********)\n"
      "Locale: ar\n"
      "\n"
      "Devices (history)\n"
      "-----------------\n"
      " |  | :0 | 2026-12-02 08:00:00\n"
      "SN-1 | Front door | 10.0.0.5:4370 | 2026-12-01 08:00:00\n"
      "\n"
      "Sync log (recent)\n"
      "-----------------\n"
      "2026-12-01 10:00:00 | heartbeat | \n"
      "2026-12-01 09:00:00 | attendance_sync | pulled 3, new 2\n";
  // Without this, a shorter report would make the subtraction wrap round and substr throw.
  ASSERT_GE(text.size(), expected_tail.size());
  EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail);
  EXPECT_NE(text.find("\nattendance.db.enc: 123 bytes\n"), std::string::npos);
  // Searches the whole report, not just the tail, for the stored password.
  EXPECT_EQ(text.find("987654"), std::string::npos);
}

TEST_F(Diagnostics, KeepsTheTenNewestOfEachList) {
  // Twelve rows against a limit of ten leave 2 to 11. Devices differ by time (seconds 10 to 21),
  // while the sync log rows share one time, so their order has to come from something else.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(connection->run("INSERT INTO sync_log (event, created_at) VALUES (?1, '2026-12-01 00:00:00')",
                                "event-" + std::to_string(i)).ok());
    ASSERT_TRUE(connection->run("INSERT INTO device_info (serial, synced_at) VALUES (?1, ?2)",
                                "SN-" + std::to_string(i), "2026-12-01 00:00:" + std::to_string(10 + i)).ok());
  }
  const std::string text = report();
  EXPECT_NE(text.find("\nSN-11 | "), std::string::npos);
  EXPECT_NE(text.find("\nSN-2 | "), std::string::npos);
  // The separator after the serial matters: a bare "SN-1" would also match SN-10 and SN-11.
  EXPECT_EQ(text.find("\nSN-1 | "), std::string::npos);
  EXPECT_NE(text.find("| event-11 | \n"), std::string::npos);
  EXPECT_EQ(text.find("| event-1 | \n"), std::string::npos);
}

TEST(DiagnosticsSummaryJson, KeepsPathThenBytes) {
  // The ordered type keeps insertion order; plain nlohmann::json sorts its keys and would put
  // "bytes" first.
  EXPECT_EQ(nlohmann::ordered_json(DiagnosticsSummary{"/tmp/r.txt", 42}).dump(), R"({"path":"/tmp/r.txt","bytes":42})");
}

}  // namespace
}  // namespace mt
