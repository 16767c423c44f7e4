/*
 * Checks the diagnostics report from two sides: once through the real program, against a stored
 * golden text, and otherwise by calling the export function on a prepared data folder. The folder
 * tests cover an ordinary overwrite, destinations that are really the program's own live files,
 * and a destination that cannot be created. A last case has no database at all and must leave no
 * report behind.
 */
#include "app/export_diagnostics.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "app/app_fixture.hpp"
#include "core/chosen_destination.hpp"
#include "app/key_material.hpp"
#include "support/migrated_db.hpp"
#include "support/mt_invoke.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches forever.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A missing file also counts as 0 bytes, so this cannot tell absent from empty.
std::uint64_t size_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

TEST(ExportDiagnostics, FreshProgramWritesTheGoldenReport) {
  TempDir temp;
  Invoker program(temp.path());
  const std::string dest = temp / "morvanta-diagnostics-20261214.txt";
  json reply = program.call("export_diagnostics", json{{"destPath", dest}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(reply["ok"].dump(), R"({"path":")" + dest + R"(","bytes":)" + std::to_string(size_of(dest)) + "}");

  const std::string data = temp / kDataFolderName;
  std::string report = read_file(dest);
  const std::regex generated("\nGenerated: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(report, found, generated)) << report;
  // Only the captured time is swapped for the golden file's fixed one; the label, the UTC suffix
  // and the line breaks stay under test.
  report.replace(found.position(1), found.length(1), "2026-12-14 09:30:00");

  std::string golden = read_file(MT_SOURCE_ROOT "/tests/fixtures/core/diagnostics-fresh.txt");
  golden = replace_all(golden, "@ARCH@", std::string(build_architecture()));
  golden = replace_all(golden, "@DB_BYTES@", std::to_string(size_of(data + "/attendance.db")));
  EXPECT_EQ(report, golden);
  EXPECT_EQ(report.find(machine_key_material()), std::string::npos);
  EXPECT_EQ(program.finish(), 0);
}

class ExportDiagnosticsFolder : public ::testing::Test {
 protected:
  // The folder must exist before the database is created in it. The sealed file is the six letters
  // of a placeholder, which is where the 6 bytes in the report come from.
  ExportDiagnosticsFolder() {
    EXPECT_EQ(::mkdir(data().c_str(), 0700), 0);
    create_migrated_database(data() + "/attendance.db");
    write_file(data() + "/attendance.db.enc", "sealed");
  }
  std::string data() const { return temp / "data"; }

  // Declared before the app handle, whose initializer already reads this path.
  TempDir temp;
  AppHandle app = app_at(temp / "data");
};

TEST_F(ExportDiagnosticsFolder, WritesWhereAskedAndReportsTheLength) {
  const Bytes database_before = file_bytes(data() + "/attendance.db");
  // Far longer than the report, so a write that failed to truncate would leave the file at 100000
  // bytes and miss the reported length.
  write_file(temp / "old-report.txt", std::string(100000, 'o'));
  auto summary = export_diagnostics(app, temp / "old-report.txt");
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->path, temp / "old-report.txt");
  EXPECT_EQ(summary->bytes, size_of(temp / "old-report.txt")) << "truncated, not overlaid";
  EXPECT_NE(read_file(temp / "old-report.txt").find("\nattendance.db.enc: 6 bytes\n"), std::string::npos);
  EXPECT_EQ(file_bytes(data() + "/attendance.db"), database_before);
}

TEST_F(ExportDiagnosticsFolder, RefusesLiveFilesAndReportsWriteFailures) {
  // This connection stays open to the end of the test: SQLite removes the log files when the last
  // connection closes, and two of the destinations are those files.
  auto keeper = db::Connection::open(data() + "/attendance.db");
  ASSERT_TRUE(keeper->exec("PRAGMA journal_mode=WAL; INSERT INTO sync_log (event) VALUES ('kept')").ok());
  ASSERT_EQ(::symlink(data().c_str(), (temp / "link").c_str()), 0);
  const Bytes database_before = file_bytes(data() + "/attendance.db");
  // The last two entries reach live files under other spellings, through a symbolic link and
  // through a parent step, so comparing path strings would not catch them.
  const std::vector<std::string> live = {
      data() + "/attendance.db",      data() + "/attendance.db.enc", data() + "/attendance.db-wal",
      data() + "/attendance.db-shm", temp / "link/attendance.db",   data() + "/../data/attendance.db.enc",
  };
  for (const auto& dest : live) {
    auto refused = export_diagnostics(app, dest);
    ASSERT_FALSE(refused.ok()) << dest;
    EXPECT_EQ(refused.error(), "Write diagnostics: " + std::string(kDestinationHoldsProgramData)) << dest;
  }
  EXPECT_EQ(file_bytes(data() + "/attendance.db"), database_before);
  EXPECT_EQ(read_file(data() + "/attendance.db.enc"), "sealed");

  auto nowhere = export_diagnostics(app, temp / "missing/report.txt");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "Write diagnostics: No such file or directory (os error 2)");

  ::unlink((data() + "/attendance.db.enc").c_str());
  // Only the live files are refused, not their folder: another name beside them works, and the
  // sealed file just removed is reported as 0 bytes.
  auto beside = export_diagnostics(app, data() + "/report.txt");
  ASSERT_TRUE(beside.ok()) << beside.error();
  EXPECT_NE(read_file(data() + "/report.txt").find("\nattendance.db.enc: 0 bytes\n"), std::string::npos);
}

TEST(ExportDiagnosticsWithoutDatabase, FailsToConnect) {
  TempDir temp;
  auto result = export_diagnostics(app_at(temp.path()), temp / "report.txt");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "DB connection failed: unable to open database file");
  // The connection fails before the destination is opened, so no empty report remains.
  EXPECT_FALSE(file_exists(temp / "report.txt"));
}

}  // namespace
}  // namespace mt
