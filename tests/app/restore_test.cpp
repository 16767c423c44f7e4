/*
 * Exercises restoring a backup and re-encrypting the live database, mostly through the running
 * program and partly by calling the workers directly. The fixture starts a program on its own
 * folder, and the tests add rows beside it through separate connections, then read back the live
 * file, the sealed file and the kept copies. The worker tests provoke failures the program's
 * commands cannot easily reach, such as a file size limit, and check which files have changed by
 * then. The last test covers the wrapper that runs a worker under the database lock.
 */
#include "app/restore.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/app_fixture.hpp"
#include "app/blocking_worker.hpp"
#include "app/key_material.hpp"
#include "app/reencrypt.hpp"
#include "core/migrations.hpp"
#include "support/migrated_db.hpp"
#include "support/mt_invoke.hpp"
#include "support/reference_container.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// An open or prepare failure comes back as a single entry in angle brackets, so a comparison fails
// and shows the reason. The order by id gives the rows as they were inserted.
std::vector<std::string> events_in(const std::string& path) {
  std::vector<std::string> events;
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  if (!connection) return {"<" + connection.error() + ">"};
  auto statement = connection->prepare("SELECT event FROM sync_log ORDER BY id");
  if (!statement) return {"<" + statement.error() + ">"};
  for (auto row = statement->step(); row.ok() && *row; row = statement->step()) events.push_back(statement->text(0));
  return events;
}

// Returns -1 when the table cannot be read, a value no count can have. The file itself must open.
std::int64_t migration_rows(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  auto statement = connection->prepare("SELECT COUNT(*) FROM _migrations");
  if (!statement || !statement->step().ok()) return -1;
  return statement->int64(0);
}

// Looks for the marker anywhere in the name, so it finds leftovers whatever their suffix.
bool has_database_temporary(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".morvantatime-") != std::string::npos) return true;
  }
  return false;
}

// Sorted because directory iteration has no defined order and callers compare whole lists.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The program running on a data folder of its own, through mt-invoke.
class LiveFolder : public ::testing::Test {
 protected:
  // Waiting for one answer makes sure the program is up before a test touches its files.
  LiveFolder() { EXPECT_TRUE(program.call("get_db_path").contains("ok")); }

  std::string data() const { return temp / kDataFolderName; }
  std::string live() const { return data() + "/attendance.db"; }
  std::string sealed() const { return data() + "/attendance.db.enc"; }

  // Writes through a connection separate from the program's, so the commands under test have to
  // pick up rows that another user of the file committed. A failed assertion leaves only this
  // helper, not the calling test.
  void add_event(const std::string& event) {
    auto connection = db::Connection::open(live());
    ASSERT_TRUE(connection.ok()) << connection.error();
    ASSERT_TRUE(connection->run("INSERT INTO sync_log (event) VALUES (?1)", event).ok());
  }

  // The events in a sealed file under the machine's key material.
  std::vector<std::string> sealed_events(const std::string& path) {
    auto plain = decrypt_database_bytes(key, file_bytes(path));
    if (!plain) return {"<" + plain.error() + ">"};
    // The scratch file lies outside the data folder, so it cannot disturb the checks on that
    // folder's names.
    write_bytes(temp / "scratch.db", *plain);
    auto events = events_in(temp / "scratch.db");
    ::unlink((temp / "scratch.db").c_str());
    return events;
  }

  // A sealed database file at `path` holding the events, under `key_material`.
  void write_backup(const std::string& path, const std::vector<std::string>& events,
                    const std::string& key_material) {
    create_migrated_database(temp / "made.db");
    {
      // The inner scope closes the connection before the file's bytes are read for encryption.
      auto connection = db::Connection::open(temp / "made.db");
      for (const auto& event : events) ASSERT_TRUE(connection->run("INSERT INTO sync_log (event) VALUES (?1)", event).ok());
    }
    auto container = encrypt_database_bytes(key_material, file_bytes(temp / "made.db"));
    ASSERT_TRUE(container.ok());
    write_bytes(path, *container);
    ::unlink((temp / "made.db").c_str());
  }

  const std::string key = machine_key_material();
  // Must stay above the program: it is built first, because the program needs its path, and
  // destroyed last, after the program is gone.
  TempDir temp;
  Invoker program{temp.path()};
};

TEST_F(LiveFolder, ReencryptionSealsTheLiveRows) {
  add_event("first");
  add_event("second");
  EXPECT_EQ(program.call("reencrypt_db"), json({{"ok", nullptr}}));
  EXPECT_EQ(sealed_events(sealed()), (std::vector<std::string>{"first", "second"}));
  const Bytes once = file_bytes(sealed());
  EXPECT_EQ(program.call("reencrypt_db"), json({{"ok", nullptr}}));
  EXPECT_NE(file_bytes(sealed()), once) << "fresh salt and nonce";
  EXPECT_FALSE(has_database_temporary(data()));
}

TEST_F(LiveFolder, RestoreBringsTheBackupBackAndKeepsThePreviousSealedFile) {
  add_event("before");
  // The backup holds one row, while the sealed file made after it holds two. The two files
  // therefore differ, and the checks below can tell the restored one from the kept one.
  const std::string backup = temp / "b.enc";
  ASSERT_TRUE(program.call("backup_db", json{{"destPath", backup}}).contains("ok"));
  add_event("after");
  ASSERT_EQ(program.call("reencrypt_db"), json({{"ok", nullptr}}));
  // Occupies the first name for a kept copy, so the restore has to move on to the next free one,
  // with the suffix .bak.1, and leave this one alone.
  write_file(data() + "/attendance.db.enc.bak", "an earlier kept copy");
  const Bytes previous = file_bytes(sealed());
  const Bytes backup_bytes = file_bytes(backup);

  json summary = json::object();
  summary["bytes"] = backup_bytes.size();
  summary["sha256"] = sha256_hex(backup_bytes);
  summary["path"] = backup;
  EXPECT_EQ(program.call("restore_db", json{{"srcPath", backup}}), json({{"ok", summary}}));

  EXPECT_EQ(events_in(live()), (std::vector<std::string>{"before"}));
  {
    // The journal mode is stored in the database file, so a fresh connection reports what the
    // restore left there.
    auto later = db::Connection::open(live());
    auto mode = later->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode->step().ok());
    EXPECT_EQ(mode->text(0), "wal") << "the live file stays in write-ahead logging";
  }
  EXPECT_EQ(file_bytes(sealed()), backup_bytes);
  EXPECT_EQ(file_bytes(data() + "/attendance.db.enc.bak.1"), previous);
  EXPECT_EQ(read_file(data() + "/attendance.db.enc.bak"), "an earlier kept copy");
  EXPECT_FALSE(has_database_temporary(data()));

  // The sealed file itself may be chosen: it is kept once more and restored.
  ASSERT_TRUE(program.call("restore_db", json{{"srcPath", sealed()}}).contains("ok"));
  // With .bak and .bak.1 taken, the third copy gets .bak.2. It equals the backup because the first
  // restore had made the backup the sealed file.
  EXPECT_EQ(file_bytes(data() + "/attendance.db.enc.bak.2"), backup_bytes);
  EXPECT_EQ(file_bytes(sealed()), backup_bytes);
  EXPECT_EQ(events_in(live()), (std::vector<std::string>{"before"}));
}

TEST_F(LiveFolder, ABackupLargerThanAnyPieceAndOneLaidOutByHandBothRestore) {
  {
    auto connection = db::Connection::open(live());
    // Each row is 2000 random bytes as 4000 hex digits, so 300 rows come to about 1.2 million
    // characters. The size assertion below confirms that this spans more than three container
    // pieces.
    ASSERT_TRUE(connection->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                 "INSERT INTO sync_log (event) SELECT hex(randomblob(2000)) FROM n")
                    .ok());
  }
  const std::vector<std::string> before = events_in(live());
  auto image = snapshot_bytes(live());
  ASSERT_TRUE(image) << image.error();
  ASSERT_GT(image->size(), 3 * kContainerPieceBytes);
  const std::string backup = temp / "large.enc";
  const json made = program.call("backup_db", json{{"destPath", backup}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  // The container is 44 bytes longer than the database image, whatever the number of pieces.
  EXPECT_EQ(made["ok"]["bytes"], image->size() + 44);
  EXPECT_EQ(file_bytes(backup).size(), image->size() + 44);
  add_event("after the backup");

  ASSERT_TRUE(program.call("restore_db", json{{"srcPath", backup}}).contains("ok"));
  // The row added after the backup is gone, so the live database was replaced and not merged.
  EXPECT_EQ(events_in(live()), before);

  // The layout every backup written so far has, made without the program's
  // own encryption.
  create_migrated_database(temp / "by-hand.db");
  {
    auto connection = db::Connection::open(temp / "by-hand.db");
    ASSERT_TRUE(connection->run("INSERT INTO sync_log (event) VALUES ('laid out by hand')").ok());
  }
  Bytes header(28);
  // Any random header will do, since the container carries it along; the key material is the
  // machine's own, so the program can open the result.
  ASSERT_TRUE(random_bytes(header.data(), header.size()));
  const Bytes by_hand = reference_container(key, header, file_bytes(temp / "by-hand.db"));
  ASSERT_FALSE(by_hand.empty());
  write_bytes(temp / "by-hand.enc", by_hand);
  ASSERT_TRUE(program.call("restore_db", json{{"srcPath", temp / "by-hand.enc"}}).contains("ok"));
  EXPECT_EQ(events_in(live()), (std::vector<std::string>{"laid out by hand"}));
  EXPECT_FALSE(has_database_temporary(data()));
}

TEST_F(LiveFolder, RestoreMigratesABackupOfAnOlderSchema) {
  {
    auto connection = db::Connection::open(temp / "old.db", db::OpenMode::Create);
    const auto& all = migration_list();
    // Applies only the first 12 migrations, which makes a database of an earlier schema that the
    // restore has to bring up to date.
    ASSERT_TRUE(apply_migration_entries(*connection, {all.begin(), all.begin() + 12}).ok());
    ASSERT_TRUE(connection->run("INSERT INTO sync_log (event) VALUES ('from the old schema')").ok());
  }
  auto container = encrypt_database_bytes(key, file_bytes(temp / "old.db"));
  ASSERT_TRUE(container.ok());
  write_bytes(temp / "old.enc", *container);

  ASSERT_TRUE(program.call("restore_db", json{{"srcPath", temp / "old.enc"}}).contains("ok"));
  // The literal pins the length of the migration list as well, so adding a migration means
  // changing this number. Here the restore had to add 47 to the 12 already recorded.
  EXPECT_EQ(migration_rows(live()), 59);
  EXPECT_EQ(migration_rows(live()), static_cast<std::int64_t>(migration_list().size()));
  EXPECT_EQ(events_in(live()), (std::vector<std::string>{"from the old schema"}));
  EXPECT_FALSE(file_exists(data() + "/attendance.db.enc.bak")) << "there was no sealed file to keep";
}

TEST_F(LiveFolder, RefusalsChangeNothing) {
  add_event("live");
  // Held open so that the log files stay while the refusals run.
  auto keeper = db::Connection::open(live());
  ASSERT_TRUE(keeper->exec("SELECT COUNT(*) FROM sync_log").ok());
  ASSERT_TRUE(file_exists(data() + "/attendance.db-wal"));
  // Creates a sealed file first, so that the comparison after each refusal has something to
  // protect.
  ASSERT_EQ(program.call("reencrypt_db"), json({{"ok", nullptr}}));

  const std::string decryption_failed = "Decryption failed \u2014 wrong machine";
  write_backup(temp / "other-machine.enc", {"foreign"}, "another machine's key material");
  create_migrated_database(temp / "plain.db");
  write_file(temp / "short.enc", std::string(11, 'x'));
  const std::string text = "plain words, no database here";
  // Encrypted under the right key, so decryption succeeds and only the look at the contents can
  // refuse it.
  write_bytes(temp / "text.enc", *encrypt_database_bytes(key, Bytes(text.begin(), text.end())));
  {
    auto connection = db::Connection::open(temp / "corrupt.db", db::OpenMode::Create);
    ASSERT_TRUE(connection->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)").ok());
  }
  Bytes corrupt = file_bytes(temp / "corrupt.db");
  // Bytes 36 to 39 of an SQLite header hold the number of free pages, high byte first, so setting
  // the last one gives a count of 5. The file still passes as a database, and it takes the
  // integrity check to refuse it.
  corrupt[39] = 5;  // five free pages that do not exist
  write_bytes(temp / "corrupt.enc", *encrypt_database_bytes(key, corrupt));

  // The cases stop at different stages: reading the source, its length, decryption, the SQLite
  // check and the integrity check. A plain database, and the live files themselves, count as
  // failed decryption.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {temp / "other-machine.enc", decryption_failed},
      {temp / "plain.db", decryption_failed},
      {temp / "short.enc", "Invalid encrypted file"},
      {temp / "text.enc", "Invalid backup \u2014 not a SQLite database"},
      {temp / "corrupt.enc", "Invalid backup \u2014 database integrity check failed"},
      {live(), decryption_failed},
      {data() + "/attendance.db-wal", decryption_failed},
      {temp / "absent.enc", "Read backup: No such file or directory (os error 2)"},
  };
  // Taken after all the setup, so any file that a refusal adds or removes shows up, temporaries
  // and kept copies included.
  const std::vector<std::string> names = names_in(data());
  const Bytes sealed_before = file_bytes(sealed());
  for (const auto& [source, error] : cases) {
    EXPECT_EQ(program.call("restore_db", json{{"srcPath", source}}), json({{"err", error}})) << source;
    EXPECT_EQ(names_in(data()), names) << source;
    EXPECT_EQ(file_bytes(sealed()), sealed_before) << source;
    EXPECT_EQ(events_in(live()), (std::vector<std::string>{"live"})) << source;
  }
  // The program still owns its database: a write after the refusals seals.
  add_event("after");
  EXPECT_EQ(program.call("reencrypt_db"), json({{"ok", nullptr}}));
  EXPECT_EQ(sealed_events(sealed()), (std::vector<std::string>{"live", "after"}));
}

// What a failed step leaves, for the two steps after the checks.
TEST(RestoreWorker, AFailedStepLeavesTheStateItsPositionPromises) {
  TempDir temp;
  const std::string key_material = "k";
  create_migrated_database(temp / "image.db");
  {
    auto connection = db::Connection::open(temp / "image.db");
    ASSERT_TRUE(connection->run("INSERT INTO sync_log (event) VALUES ('restored')").ok());
  }
  const Bytes image = file_bytes(temp / "image.db");
  write_bytes(temp / "b.enc", *encrypt_database_bytes(key_material, image));
  ASSERT_EQ(::mkdir((temp / "data").c_str(), 0700), 0);
  const std::string data = temp / "data";
  // The live database has a marks table and the backup has sync_log events, so the reader that
  // succeeds later tells which of the two is in place.
  make_database(data + "/attendance.db", {"live"});

  // The sealed file cannot be read: nothing changes.
  ASSERT_EQ(::mkdir((data + "/attendance.db.enc").c_str(), 0700), 0);
  // A directory can be opened but not read, which gives error 21. The live rows are still there
  // afterwards, so the old sealed file is read before the live database is replaced.
  auto unreadable = restore_worker(data, temp / "b.enc", key_material);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Read enc: Is a directory (os error 21)");
  EXPECT_EQ(read_marks(data + "/attendance.db"), (std::vector<std::string>{"live"}));
  ASSERT_EQ(::rmdir((data + "/attendance.db.enc").c_str()), 0);

  // The new sealed file cannot be written (room for the image, not for the
  // 44 bytes more of the container): the live database already holds the
  // backup, and no sealed file or temporary appears.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // For an image of n bytes the limit is n + 20: the image fits, the container of n + 44 does not.
  limited.rlim_cur = image.size() + 20;
  // The default action of this signal ends the process; ignored, the write fails with error 27
  // instead. Limit and handler are put back before the assertions, so a failed one cannot leave
  // the limit on later tests.
  auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto unwritable = restore_worker(data, temp / "b.enc", key_material);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Write enc: File too large (os error 27)");
  EXPECT_EQ(events_in(data + "/attendance.db"), (std::vector<std::string>{"restored"}));
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"attendance.db"}));
}

TEST(ReencryptWorker, FailuresKeepTheSealedFile) {
  TempDir temp;
  write_file(temp / "attendance.db.enc", "old sealed");
  // No live database exists yet, so the snapshot cannot even start.
  auto missing = reencrypt_worker(temp.path(), "k");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Open snapshot source: ", 0), 0u) << missing.error();

  make_database(temp / "attendance.db", {"one", "two"});
  // The limit below is worked out from the size of the snapshot, not of the live file, because the
  // snapshot is what gets written and sealed.
  const auto image = snapshot_bytes(temp / "attendance.db");
  ASSERT_TRUE(image.ok());
  // Room for the snapshot, not for the sealed copy, which is 44 bytes longer.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = image->size() + 20;
  auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto too_large = reencrypt_worker(temp.path(), "k");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "Write enc: File too large (os error 27)");
  EXPECT_EQ(read_file(temp / "attendance.db.enc"), "old sealed");
  // The exact listing also shows that neither the snapshot nor a half-written sealed file was left
  // behind.
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"attendance.db", "attendance.db.enc"}));
}

TEST(FileCommandWorkers, AWorkerThatThrowsAnswersItsTextAndReleasesTheLock) {
  // Both runs share this lock, so the second can only start if the first has let go of it.
  DbLock lock;
  auto restore = run_exclusive_worker(lock, kRestorePanicked, []() -> Result<BackupSummary> {
    throw std::runtime_error("disk on fire");
  });
  ASSERT_FALSE(restore.ok());
  // The access by type throws if the error holds another alternative, so this also checks that the
  // failure is carried as text.
  EXPECT_EQ(std::get<std::string>(restore.error()), "Restore task panicked: disk on fire");
  // Taking the lock proves that the failed worker released it; it is given back at once for the
  // next run.
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();

  auto reencrypt = run_exclusive_worker(lock, kReencryptPanicked, []() -> Status { panic("invariant broken"); });
  ASSERT_FALSE(reencrypt.ok());
  EXPECT_EQ(std::get<std::string>(reencrypt.error()), "Re-encrypt task panicked: invariant broken");
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace mt
