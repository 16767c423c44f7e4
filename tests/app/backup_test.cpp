/*
 * Runs backup_worker on a real data folder whose database is still open in another connection. The
 * fixture leaves one row in the main file and one in the write-ahead log, so a backup that copied
 * just the main file would miss the second. The tests decrypt the result to compare rows, try live
 * files under several names as destination, and check the error text and leftovers of failed
 * steps.
 */
#include "app/backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/app_fixture.hpp"
#include "core/chosen_destination.hpp"

namespace mt {
namespace {

using namespace mt::testing;

const std::string kKey = "backup-key";

class Backup : public ::testing::Test {
 protected:
  // The writer stays open and automatic checkpoints are off because SQLite would otherwise move
  // the second row into the main file; closing the last connection does that as well.
  Backup() {
    EXPECT_EQ(::mkdir(data().c_str(), 0700), 0);
    make_database(data() + "/attendance.db", {"one"});
    writer_ = std::make_unique<db::Connection>(*db::Connection::open(data() + "/attendance.db"));
    EXPECT_TRUE(writer_->exec("PRAGMA journal_mode=WAL").ok());
    EXPECT_TRUE(writer_->exec("PRAGMA wal_autocheckpoint=0").ok());
    EXPECT_TRUE(writer_->run("INSERT INTO marks VALUES ('in the log')").ok());
    // Plain text stands in for the sealed database here, so a later test can tell whether a
    // refused backup touched it.
    write_file(data() + "/attendance.db.enc", "sealed");
  }

  std::string data() const { return temp / "data"; }

  std::vector<std::string> backup_marks(const std::string& path) {
    return sealed_marks(path, kKey, temp / "scratch.db");
  }

  // Members are destroyed in reverse order: the connection closes and the working folder is
  // restored before `temp` goes.
  TempDir temp;
  KeepWorkingFolder keep_cwd;
  std::unique_ptr<db::Connection> writer_;
};

TEST_F(Backup, HoldsChangesStillInTheLogAndDescribesTheFileWritten) {
  // Without a log file the row comparison below would prove nothing about changes still in the
  // log.
  ASSERT_TRUE(file_exists(data() + "/attendance.db-wal"));
  auto summary = backup_worker(data(), temp / "b.enc", kKey);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(backup_marks(temp / "b.enc"), (std::vector<std::string>{"one", "in the log"}));
  const Bytes written = file_bytes(temp / "b.enc");
  // Size and hash describe the sealed file on disk, not the database inside it.
  EXPECT_EQ(summary->bytes, written.size());
  EXPECT_EQ(summary->sha256, sha256_hex(written));
  EXPECT_EQ(summary->path, temp / "b.enc");
  EXPECT_EQ(json(*summary).dump(), R"({"bytes":)" + std::to_string(written.size()) + R"(,"sha256":")" +
                                       summary->sha256 + R"(","path":")" + (temp / "b.enc") + R"("})");

  auto image = snapshot_bytes(data() + "/attendance.db");
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(written.size(), image->size() + 44);
  // The length is given explicitly because the header's sixteenth byte is a zero, at which a plain
  // literal would end.
  EXPECT_EQ(std::string(image->begin(), image->begin() + 16), std::string("SQLite format 3\0", 16));

  auto again = backup_worker(data(), temp / "c.enc", kKey);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->bytes, summary->bytes);
  EXPECT_NE(again->sha256, summary->sha256) << "fresh salt and nonce";

  for (const auto& name : temp.entries()) EXPECT_EQ(name.find(".morvantatime-"), std::string::npos) << name;
  for (const auto& entry : std::filesystem::directory_iterator(data())) {
    const std::string name = entry.path().filename(); EXPECT_EQ(name.find(".morvantatime-"), std::string::npos) << name;
  }
}

TEST_F(Backup, RefusesEveryLiveFileHoweverItIsNamed) {
  ASSERT_EQ(::symlink(data().c_str(), (temp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((data() + "/attendance.db.enc").c_str(), (temp / "enc-link").c_str()), 0);
  // The relative destinations below resolve only from this folder; `keep_cwd` undoes the change.
  ASSERT_EQ(::chdir(temp.path().c_str()), 0);
  const std::vector<std::string> live = {
      data() + "/attendance.db.enc",
      data() + "/attendance.db",
      data() + "/attendance.db-wal",
      data() + "/attendance.db-shm",
      "data/attendance.db.enc",
      "./data/../data/attendance.db",
      temp / "link/attendance.db.enc",
      temp / "enc-link",
  };
  for (const auto& dest : live) {
    auto result = backup_worker(data(), dest, kKey);
    ASSERT_FALSE(result.ok()) << dest;
    EXPECT_EQ(result.error(), "Backup destination: " + std::string(kDestinationHoldsProgramData)) << dest;
  }
  EXPECT_EQ(read_file(data() + "/attendance.db.enc"), "sealed");

  // A new name beside the live files is accepted, so the refusal concerns particular files and not
  // the whole data folder.
  auto beside = backup_worker(data(), data() + "/attendance.db.enc.bak", kKey);
  EXPECT_TRUE(beside.ok());
}

TEST_F(Backup, ReportsEachStepsFailure) {
  auto missing_folder = backup_worker(data(), temp / "nowhere/b.enc", kKey);
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(), "Backup destination: No such file or directory (os error 2)");

  TempDir empty;
  auto no_database = backup_worker(empty.path(), temp / "b.enc", kKey);
  ASSERT_FALSE(no_database.ok());
  EXPECT_EQ(no_database.error(), "No database file to back up");
  EXPECT_FALSE(file_exists(temp / "b.enc"));

  ASSERT_EQ(::mkdir((temp / "occupied").c_str(), 0700), 0);
  auto unwritable = backup_worker(data(), temp / "occupied", kKey);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Backup destination: Is a directory (os error 21)");

  auto no_source = snapshot_bytes(temp / "absent.db");
  ASSERT_FALSE(no_source.ok());
  // Only the prefix is compared, leaving the rest of the message free to vary.
  EXPECT_EQ(no_source.error().rfind("Open snapshot source: ", 0), 0u) << no_source.error();
  // The exact listing shows that the failed attempts left no partial backup or working file, and
  // that opening the absent source did not create it.
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"data", "occupied"}));
}

}  // namespace
}  // namespace mt
