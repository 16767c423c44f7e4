/*
 * Tests the seal that turns the live database into an encrypted file and removes the plain ones.
 * Most cases start from a database whose newest row exists only in the write-ahead log, so a seal
 * that skipped the checkpoint would lose it. The checkpoint step and the pause between tries can
 * be replaced through the options, which lets the tests force busy results without waiting. The
 * result is a line of text, empty when there is nothing to report, and the failing cases also
 * check that the plain or the earlier sealed files survive.
 */
#include "app/seal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app_fixture.hpp"

namespace mt {
namespace {

using namespace mt::testing;

const std::string kSealKey = "seal-key";

// A live database in WAL mode whose last row stays in the log while the
// returned connection (another user of the file) is open.
db::Connection make_live_database(const std::string& folder) {
  make_database(folder + "/attendance.db", {"one"});
  auto writer = db::Connection::open(folder + "/attendance.db");
  EXPECT_TRUE(writer.ok());
  EXPECT_TRUE(writer->exec("PRAGMA journal_mode=WAL").ok());
  EXPECT_TRUE(writer->exec("PRAGMA wal_autocheckpoint=0").ok());
  EXPECT_TRUE(writer->run("INSERT INTO marks VALUES ('in the log')").ok());
  // The caller has to keep the returned connection in a variable: closing the last one would make
  // SQLite fold the log into the database and delete it.
  return std::move(*writer);
}

TEST(Seal, EncryptsEveryCommittedRowAndRemovesThePlainFiles) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  EXPECT_EQ(seal_database(app_at(folder.path()), kSealKey), "");
  // The single entry means that the log and its shared-memory file are gone too, although another
  // connection was open during the seal.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"attendance.db.enc"});
  EXPECT_EQ(sealed_marks(folder / "attendance.db.enc", kSealKey, folder / "scratch"),
            (std::vector<std::string>{"one", "in the log"}));
}

TEST(Seal, ADatabaseLargerThanAnyPieceIsSealedByteForByte) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  ASSERT_TRUE(writer.exec("CREATE TABLE blobs(b BLOB); "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO blobs SELECT randomblob(4000) FROM n")
                  .ok());
  // Folds the log into the main file first, so that file alone is the whole database and can be
  // compared byte for byte with the decrypted copy.
  ASSERT_TRUE(writer.exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  const Bytes live = file_bytes(folder / "attendance.db");
  ASSERT_GT(live.size(), 3 * kContainerPieceBytes);

  EXPECT_EQ(seal_database(app_at(folder.path()), kSealKey), "");
  auto sealed = decrypt_database_bytes(kSealKey, file_bytes(folder / "attendance.db.enc"));
  ASSERT_TRUE(sealed) << sealed.error();
  // Compared outside the equality macro, so a mismatch does not print more than a megabyte of
  // bytes.
  EXPECT_TRUE(*sealed == live);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"attendance.db.enc"});
}

TEST(Seal, WithoutAPlainFileTheConnectionFailsAndNothingIsCreated) {
  TempDir folder;
  write_file(folder / "attendance.db.enc", "previous");
  // Opening must not create a missing database; otherwise an empty one would be sealed over the
  // previous file.
  EXPECT_EQ(seal_database(app_at(folder.path()), kSealKey), kSealCheckpointFailed);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"attendance.db.enc"});
  EXPECT_EQ(read_file(folder / "attendance.db.enc"), "previous");
}

TEST(Seal, TenBusyCheckpointsKeepBothFiles) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  write_file(folder / "attendance.db.enc", "previous");
  int attempts = 0;
  SealOptions options;
  // The comma operator counts the call and then yields false, so this checkpoint is busy each
  // time.
  options.checkpoint = [&](db::Connection&) { return ++attempts, false; };
  options.pause_after_failed_checkpoint = std::chrono::milliseconds(1);
  EXPECT_EQ(seal_database(app_at(folder.path()), kSealKey, options), kSealCheckpointFailed);
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(read_file(folder / "attendance.db.enc"), "previous");
  EXPECT_EQ(read_marks(folder / "attendance.db"), (std::vector<std::string>{"one", "in the log"}));
}

TEST(Seal, ABusyCheckpointThatClearsGoesOnToSeal) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  int attempts = 0;
  SealOptions options;
  // Calls 1 and 2 stop at the comparison and never touch the database; call 3 runs the real
  // checkpoint, hence three attempts.
  options.checkpoint = [&](db::Connection& connection) { return ++attempts > 2 && checkpoint_wal_truncate(connection); };
  options.pause_after_failed_checkpoint = std::chrono::milliseconds(1);
  EXPECT_EQ(seal_database(app_at(folder.path()), kSealKey, options), "");
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"attendance.db.enc"});
}

TEST(Seal, ACheckpointIsBusyWhileAnotherConnectionReads) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  ASSERT_GT(read_file(folder / "attendance.db-wal").size(), 0u);
  auto reader = db::Connection::open(folder / "attendance.db", db::OpenMode::ReadOnly);
  ASSERT_TRUE(reader.ok());
  // A plain BEGIN takes no snapshot yet; the first step of the query below does.
  ASSERT_TRUE(reader->exec("BEGIN").ok());
  auto statement = reader->prepare("SELECT count(*) FROM marks");
  ASSERT_TRUE(statement.ok());
  ASSERT_TRUE(statement->step().ok());  // holds a read snapshot on the log

  auto sealer = db::Connection::open(folder / "attendance.db");
  ASSERT_TRUE(sealer.ok());
  // Without a timeout the busy result comes back at once instead of after a wait for the reader.
  ASSERT_TRUE(sealer->exec("PRAGMA busy_timeout=0").ok());
  EXPECT_FALSE(checkpoint_wal_truncate(*sealer));
  statement = reader->prepare("SELECT 1");  // finalizes the reading statement
  ASSERT_TRUE(reader->exec("COMMIT").ok());
  EXPECT_TRUE(checkpoint_wal_truncate(*sealer));
}

TEST(Seal, AFailedWriteOfTheSealedFileKeepsThePlainFiles) {
  TempDir folder;
  auto writer = make_live_database(folder.path());
  ASSERT_EQ(::mkdir((folder / "attendance.db.enc").c_str(), 0700), 0);  // cannot be renamed over
  const std::string line = seal_database(app_at(folder.path()), kSealKey);
  std::string expected_head(kSealEncryptionFailed);
  // Only the start of the line is compared, because the system's own error text follows.
  expected_head.append("Write enc: ");
  EXPECT_EQ(line.rfind(expected_head, 0), 0u) << line;
  EXPECT_EQ(read_marks(folder / "attendance.db"), (std::vector<std::string>{"one", "in the log"}));
  EXPECT_EQ(read_file(folder / "attendance.db-wal"), "") << "the log was folded in before the failure";
}

TEST(Seal, AnUnresolvableDataFolderIsSilent) {
  AppHandle app([]() -> Result<std::string> { return fail("no home"); }, {});
  // A folder that cannot be resolved gives the same empty line as a successful seal, so an empty
  // result alone does not prove that a sealed file exists.
  EXPECT_EQ(seal_database(app, kSealKey), "");
}

}  // namespace
}  // namespace mt
