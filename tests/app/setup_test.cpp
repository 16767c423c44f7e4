/*
 * Runs the program's setup against real files in temporary folders and judges it by what is left
 * behind: the live database, the sealed file, copies set aside, the log, the lock and the startup
 * warning. Most tests place attendance.db and attendance.db.enc in a chosen state, call
 * run_startup_setup with a small substitute schema step, then read the folder back. Setup installs
 * a log sink and changes the working folder, both shared by the whole process, so each test has to
 * undo them. The last tests call the helpers for stale files, health checks, key material and log
 * lines directly.
 */
#include "app/setup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "app/app_fixture.hpp"
#include "app/key_material.hpp"
#include "app/log_file.hpp"
#include "core/atomic_file.hpp"
#include "core/migrations.hpp"
#include "support/small_disk.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// Sealed files made with this key decrypt during setup, because each SharedState here is built
// with it; files sealed with any other key take the failure path.
const std::string kMachineKey = "test-key-material";
// The cause of the failure follows this text directly. The .bak name is fixed here, even when the
// copy gets a numbered name.
const std::string kWarningHead =
    "Database decryption failed \u2014 the previous data was preserved as `attendance.db.enc.bak`. Error: ";
// Followed by the full path of the moved file, numbered suffix included.
const std::string kDamagedHead =
    "The database could not be opened (the program may not have closed properly), so the last saved state was "
    "loaded \u2014 recent changes may be missing. The damaged file was kept as ";
// Long enough to fill the 16-byte header of a SQLite file with wrong text, so it is refused for
// its content; the file holding "short" further down cannot even fill that header.
const std::string kGarbage = "this is not a database file, only some words";

// A schema step that works on any real database and fails on anything else.
Status touch_schema(db::Connection& connection) {
  // SQLite opens files lazily, so a bad header only shows once a statement reads the schema, as
  // this one must. IF NOT EXISTS lets the step pass again on a database that already has the
  // table.
  return connection.exec("CREATE TABLE IF NOT EXISTS migrated(x)");
}

// Holds the state of one program start. Tests prepare files under data(), call run(), then look at
// err, state, lock and the folder.
class Setup : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the sink is dropped while the
  // folder with its log file still exists, and no later test writes into it.
  ~Setup() override { log::set_sink({}); }

  // Only names the folder. A test that doesn't create it leaves that to setup, as the first-start
  // test does.
  std::string data() const { return temp / "data"; }
  std::string in_data(const std::string& name) const { return data() + "/" + name; }

  // Runs setup, collecting standard error.
  Status run() {
    SetupOptions options;
    options.log_to_stdout = false;
    options.migrate = touch_schema;
    ::testing::internal::CaptureStderr();
    // The result is held back so that the capture is ended before returning; otherwise standard
    // error would stay redirected for the following tests.
    Status status = run_startup_setup(app_at(data()), state, lock, options);
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // Declared first and therefore destroyed last: the lock, the state and the working-folder guard
  // all end before the folder they depend on.
  TempDir temp;
  KeepWorkingFolder keep_cwd;
  SharedState state{kMachineKey};
  InstanceLock lock;
  std::string err;
};

// State of attendance.db before setup; Unhealthy is a file holding kGarbage.
enum class Plain { Healthy, Missing, Unhealthy };
// State of attendance.db.enc before setup; Fails is a properly sealed file made with a different
// key, not a damaged one.
enum class Sealed { Absent, Decrypts, Fails };

struct FileCase {
  Plain plain;
  Sealed sealed;
  // An empty list stands for a newly created database, which is only checked for health since it
  // has no rows to compare.
  std::optional<std::vector<std::string>> live_marks;  // nullopt: the plain file stays garbage
  // Whether the sealed file gets copied to .bak, which happens in each row where it fails to
  // decrypt, whatever the plain file is like.
  bool bak;
  // The unhealthy plain file is moved aside only when a sealed one that decrypts can take its
  // place; in the other two Unhealthy rows it stays where it is.
  bool unhealthy_kept;
};

TEST_F(Setup, TurnsEachStateOfTheTwoFilesIntoTheExpectedLiveDatabase) {
  // All nine pairs of the two enums. A healthy plain file wins over the sealed one, yet the sealed
  // one is still tried, so row 2 expects "plain" together with a .bak copy. Row 5 has nothing
  // usable and starts on an empty database with a warning.
  const std::vector<FileCase> cases = {
      {Plain::Healthy, Sealed::Absent, std::vector<std::string>{"plain"}, false, false},
      {Plain::Healthy, Sealed::Decrypts, std::vector<std::string>{"plain"}, false, false},
      {Plain::Healthy, Sealed::Fails, std::vector<std::string>{"plain"}, true, false},
      {Plain::Missing, Sealed::Absent, std::vector<std::string>{}, false, false},
      {Plain::Missing, Sealed::Decrypts, std::vector<std::string>{"sealed"}, false, false},
      {Plain::Missing, Sealed::Fails, std::vector<std::string>{}, true, false},
      {Plain::Unhealthy, Sealed::Absent, std::nullopt, false, false},
      {Plain::Unhealthy, Sealed::Decrypts, std::vector<std::string>{"sealed"}, false, true},
      {Plain::Unhealthy, Sealed::Fails, std::nullopt, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    // A new folder for each row, so that no .bak or .unhealthy file from an earlier row can shift
    // the names expected here.
    TempDir folder;
    const std::string root = folder / "data";
    ASSERT_TRUE(create_private_folder(root).ok());
    const std::string db = root + "/attendance.db", enc = root + "/attendance.db.enc";
    if (c.plain == Plain::Healthy) make_database(db, {"plain"});
    if (c.plain == Plain::Unhealthy) write_file(db, kGarbage);
    // The scratch path lies beside the data folder, not in it, so making the sealed file leaves
    // nothing there for setup to find.
    if (c.sealed == Sealed::Decrypts) make_sealed(enc, kMachineKey, {"sealed"}, folder / "scratch");
    if (c.sealed == Sealed::Fails) make_sealed(enc, "another machine", {"other"}, folder / "scratch");
    // Read before setup runs, so it serves two checks: that the sealed file was not rewritten and
    // that the .bak copy matches it byte for byte.
    const std::string enc_before = read_file(enc);

    // These locals hide the fixture's members of the same name, giving each row a lock not yet
    // held and no warning left from the row before.
    SharedState state(kMachineKey);
    InstanceLock lock;
    SetupOptions options;
    options.log_to_stdout = false;
    options.migrate = touch_schema;
    // Declared after the folder, so it is destroyed first at the end of each pass.
    KeepWorkingFolder keep;
    ::testing::internal::CaptureStderr();
    Status status = run_startup_setup(app_at(root), state, lock, options);
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();

    if (c.live_marks) {
      ASSERT_TRUE(status.ok()) << status.error();
      if (c.live_marks->empty()) {
        EXPECT_TRUE(database_quick_check(db));
      } else {
        // The mark tells which file became the live database: "plain" or "sealed".
        EXPECT_EQ(read_marks(db), *c.live_marks);
      }
    } else {
      // Migrations are tried on the unhealthy file and fail on it.
      ASSERT_FALSE(status.ok());
      // This is SQLite's own text, with no prefix added by setup.
      EXPECT_EQ(status.error(), "file is not a database");
      EXPECT_EQ(read_file(db), kGarbage);
    }
    EXPECT_EQ(read_file(enc), enc_before) << "the sealed file is never changed";
    EXPECT_EQ(file_exists(root + "/attendance.db.enc.bak"), c.bak);
    if (c.bak) {
      EXPECT_EQ(read_file(root + "/attendance.db.enc.bak"), enc_before);
    }
    EXPECT_EQ(file_exists(root + "/attendance.db.unhealthy"), c.unhealthy_kept);
    if (c.unhealthy_kept) {
      EXPECT_EQ(read_file(root + "/attendance.db.unhealthy"), kGarbage);
    }

    const auto warning = state.startup_warning.take();
    if (c.bak) {
      // One cause must show up in both places: at the end of the user's warning and in the line on
      // standard error.
      const std::string cause = "Decryption failed \u2014 wrong machine";
      EXPECT_EQ(warning, kWarningHead + cause);
      EXPECT_EQ(stderr_text, "[MorvantaTime] DB decrypt failed (preserved as attendance.db.enc.bak): " + cause + "\n");
    } else if (c.unhealthy_kept) {
      // A move that worked is reported through the warning only; standard error stays empty.
      EXPECT_EQ(warning, kDamagedHead + root + "/attendance.db.unhealthy");
      EXPECT_EQ(stderr_text, "");
    } else {
      EXPECT_FALSE(warning.has_value());
      EXPECT_EQ(stderr_text, "");
    }
    // Drops the sink before this pass's folder goes away; the next pass installs its own.
    log::set_sink({});
  }
}

// Setup must stop here even though the plain database is healthy, because the warning would
// promise a .bak file that doesn't exist. The same cause is reported twice: with "Read enc: " from
// the attempt to decrypt and with "Backup enc: " from the copy.
TEST_F(Setup, AFailedCopyOfTheSealedFileEndsSetupInsteadOfPromisingAPreservedCopy) {
  ASSERT_TRUE(create_private_folder(data()).ok());
  make_database(in_data("attendance.db"), {"plain"});
  ASSERT_EQ(::mkdir(in_data("attendance.db.enc").c_str(), 0700), 0);  // neither readable nor copyable

  Status status = run();
  // Linux gives EISDIR, number 21, when a directory is read like a file.
  const std::string cause = "Is a directory (os error 21)";
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Backup enc: " + cause);
  EXPECT_EQ(err, "[MorvantaTime] DB decrypt failed (preserved as attendance.db.enc.bak): Read enc: " + cause +
                     "\n[MorvantaTime] Failed to back up .enc: Backup enc: " + cause + "\n");
  EXPECT_FALSE(state.startup_warning.take().has_value());
  EXPECT_FALSE(file_exists(in_data("attendance.db.enc.bak")));
  EXPECT_EQ(read_marks(in_data("attendance.db")), std::vector<std::string>{"plain"});
}

TEST_F(Setup, CopiesTheSealedFileToTheNextFreeBakNameButTheWarningNamesTheFirst) {
  ASSERT_TRUE(create_private_folder(data()).ok());
  make_sealed(in_data("attendance.db.enc"), "another machine", {"x"}, temp / "scratch");
  // Takes the first name, so the new copy has to go to .bak.1 and the older one must survive.
  write_file(in_data("attendance.db.enc.bak"), "older copy");

  ASSERT_TRUE(run().ok());
  EXPECT_EQ(read_file(in_data("attendance.db.enc.bak")), "older copy");
  EXPECT_EQ(read_file(in_data("attendance.db.enc.bak.1")), read_file(in_data("attendance.db.enc")));
  auto warning = state.startup_warning.take();
  ASSERT_TRUE(warning.has_value());
  // rfind with position 0 can only match at the start, so this is a prefix test; the cause after
  // it is left open.
  EXPECT_EQ(warning->rfind(kWarningHead, 0), 0u);
  // Taking the warning empties it, so it can be shown only once.
  EXPECT_FALSE(state.startup_warning.take().has_value());
}

TEST_F(Setup, MovesAnUnhealthyFileAndItsLogAsideBeforeRestoringTheSealedOne) {
  ASSERT_TRUE(create_private_folder(data()).ok());
  make_sealed(in_data("attendance.db.enc"), kMachineKey, {"sealed"}, temp / "scratch");
  write_file(in_data("attendance.db"), "short");  // fewer than 16 bytes
  // SQLite looks for a log under the database's name plus "-wal". Left in place, this one would
  // sit beside the restored database although it belongs to the damaged file.
  write_file(in_data("attendance.db-wal"), "log");
  write_file(in_data("attendance.db-shm"), "shared");
  // With this name taken, the damaged file must become attendance.db.unhealthy.1.
  write_file(in_data("attendance.db.unhealthy"), "earlier");

  ASSERT_TRUE(run().ok());
  EXPECT_EQ(read_marks(in_data("attendance.db")), std::vector<std::string>{"sealed"});
  EXPECT_EQ(read_file(in_data("attendance.db.unhealthy")), "earlier");
  EXPECT_EQ(read_file(in_data("attendance.db.unhealthy.1")), "short");
  // The suffix follows the new name, so SQLite would still find the log when the kept file is
  // opened.
  EXPECT_EQ(read_file(in_data("attendance.db.unhealthy.1-wal")), "log");
  EXPECT_NE(read_file(in_data("attendance.db-shm")), "shared");  // dropped; SQLite may have made a new one
  // Unlike the .bak warning, this one gives the name really used, number included.
  EXPECT_EQ(state.startup_warning.take(), kDamagedHead + in_data("attendance.db.unhealthy.1"));
  const std::string log_text = read_file(in_data("logs/morvantatime.log"));
  EXPECT_NE(log_text.find("[WARN][app_lib] attendance.db failed its health check and was moved to "
                          "attendance.db.unhealthy.1"),
            std::string::npos)
      << log_text;
}

// No room for the plain copy: the text names the real cause, nothing is
// copied or promised, and setup ends instead of starting on an empty file.
TEST_F(Setup, NoRoomForThePlainCopyIsNamedAndEndsSetup) {
  const std::string mount = temp / "small";
  ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
  const std::string sealed = temp / "sealed.enc";
  make_sealed(sealed, kMachineKey, {"sealed"}, temp / "scratch");
  // Rounds up to whole 4096-byte pages. A sealed file of 8220 bytes gives (8220 + 4095) / 4096 =
  // 3, so the disk gets 4 pages: the sealed file fits, and the single page left is too small for
  // the plain copy.
  const std::size_t pages = (read_file(sealed).size() + 4095) / 4096;
  const std::string err_path = temp / "stderr.txt";
  std::string error;
  // The result tells which step went wrong: 2 the folder, 3 setup succeeded, 4 a copy or a warning
  // appeared, 5 the sealed file changed. Zero means all held.
  const int status = run_on_small_disk(mount, (pages + 1) * 4096, [&]() -> int {
    // This file lies outside the small mount, so the full disk cannot swallow the message under
    // test.
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(err_fd, 2);
    const std::string root = mount + "/data";
    if (!create_private_folder(root)) return 2;
    write_file(root + "/attendance.db.enc", read_file(sealed));
    SetupOptions options;
    options.log_to_stdout = false;
    options.migrate = touch_schema;
    SharedState child_state(kMachineKey);
    InstanceLock child_lock;
    Status setup = run_startup_setup(app_at(root), child_state, child_lock, options);
    if (setup) return 3;
    // Puts the returned error in the same file as setup's own line, so both can be compared at
    // once afterwards.
    std::fprintf(stderr, "status: %s\n", setup.error().c_str());
    if (file_exists(root + "/attendance.db.enc.bak") || child_state.startup_warning.take()) return 4;
    return read_file(root + "/attendance.db.enc") == read_file(sealed) ? 0 : 5;
  });
  if (status == -1) GTEST_SKIP() << "no private mounts for unprivileged processes here";
  EXPECT_EQ(status, 0);
  const std::string cause = "No space left on device (os error 28)";
  EXPECT_EQ(read_file(err_path), "[MorvantaTime] Not enough disk space to open the database: " + cause +
                                     "\nstatus: Not enough disk space to open the database: " + cause + "\n");
}

TEST_F(Setup, FirstStartCreatesAPrivateFolderTheLockAndTheLog) {
  ASSERT_TRUE(run().ok());
  struct stat info {};
  ASSERT_EQ(::stat(data().c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving the permissions: owner
  // only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(file_exists(in_data(".database.lock")));
  EXPECT_TRUE(database_quick_check(in_data("attendance.db")));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Setup has moved the process into the data folder, so relative paths resolve there from now on.
  EXPECT_EQ(std::string(cwd), data());

  const std::string log_text = read_file(in_data("logs/morvantatime.log"));
  // The search starts at the bracket that closes the time, since date and time differ on each run.
  EXPECT_NE(log_text.find("][INFO][app_lib] MorvantaTime starting (version 3.0.0)\n"), std::string::npos);
  EXPECT_NE(log_text.find("][INFO][app_lib] Database migrations complete\n"), std::string::npos);
}

TEST_F(Setup, PassesTheMigrationRunnersTextUnchanged) {
  SetupOptions options;
  options.log_to_stdout = false;
  // The whole text is compared below, so any prefix added by setup would fail the test.
  options.migrate = [](db::Connection&) -> Status { return fail("Migration v7: no such table: users"); };
  Status status = run_startup_setup(app_at(data()), state, lock, options);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Migration v7: no such table: users");
}

// A pass killed mid-way leaves its run and its terminal running; the next
// start closes them as interrupted before anything can start a new pass, and
// leaves finished runs and idle terminals as they were.
TEST_F(Setup, ClosesSyncRunsAProcessThatEndedLeftRunning) {
  ASSERT_TRUE(create_private_folder(data()).ok());
  {
    // Closed at the end of this block, before setup opens the same file.
    auto left = db::Connection::open(in_data("attendance.db"), db::OpenMode::Create);
    ASSERT_TRUE(left.ok()) << left.error();
    // The real migrations are needed here, as touch_schema would not create the two tables filled
    // below.
    ASSERT_TRUE(run_migrations(*left).ok());
    // The KILLED run names only its serial and leaves status and finish time to the column
    // defaults, as a run does that never reached its end.
    ASSERT_TRUE(left->exec("INSERT INTO managed_devices (serial, last_sync_status, last_sync_error) VALUES"
                           " ('KILLED', 'running', ''), ('DONE', 'success', ''), ('BROKE', 'failed', 'Timed out');"
                           "INSERT INTO device_sync_runs (device_serial, status, finished_at, error) VALUES"
                           " ('DONE', 'success', '2026-03-01 08:00:00', ''),"
                           " ('BROKE', 'failed', '2026-03-01 08:01:00', 'Timed out');"
                           "INSERT INTO device_sync_runs (device_serial) VALUES ('KILLED')")
                    .ok());
  }
  SetupOptions options;
  options.log_to_stdout = false;
  ASSERT_TRUE(run_startup_setup(app_at(data()), state, lock, options).ok());

  auto live = db::Connection::open(in_data("attendance.db"));
  ASSERT_TRUE(live.ok());
  // Returns the first column only, which is why the queries join their columns with ||. A NULL in
  // any joined column would make the whole value NULL.
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> found;
    auto statement = live->prepare(sql);
    EXPECT_TRUE(statement.ok()) << statement.error();
    while (*statement->step()) found.push_back(statement->text(0));
    return found;
  };
  // The space at the end of "DONE success " is the separator before an empty error text.
  EXPECT_EQ(rows("SELECT serial || ' ' || last_sync_status || ' ' || last_sync_error FROM managed_devices ORDER BY serial"),
            (std::vector<std::string>{"BROKE failed Timed out", "DONE success ", "KILLED failed sync.interrupted"}));
  // The finish time of the closed run is set while the test runs, so only its presence is checked:
  // 1 means not NULL.
  EXPECT_EQ(rows("SELECT device_serial || ' ' || status || ' ' || error || ' ' || (finished_at IS NOT NULL)"
                 " FROM device_sync_runs ORDER BY id"),
            (std::vector<std::string>{"DONE success  1", "BROKE failed Timed out 1", "KILLED failed sync.interrupted 1"}));
  // A run that had already failed keeps its old finish time; closing must not stamp it again.
  EXPECT_EQ(rows("SELECT finished_at FROM device_sync_runs WHERE device_serial = 'BROKE'"),
            std::vector<std::string>{"2026-03-01 08:01:00"});
}

TEST(StaleFiles, RemovesLeftoversOfInterruptedWritesOnly) {
  TempDir folder;
  // Digits in both cases, so upper-case hex has to match as well.
  const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
  const std::string alnum16 = "AbCdEfGh12345678";
  const std::vector<std::string> stale = {
      ".morvantatime-" + hex32 + ".tmp",          ".morvantatime-" + hex32 + ".tmp-wal",
      ".morvantatime-" + hex32 + ".tmp-shm",      ".morvantatime-" + hex32 + ".tmp-journal",
      ".morvantatime-db-" + alnum16 + ".tmp",     ".morvantatime-db-" + alnum16 + ".tmp-journal",
  };
  // Near misses, one rule each: 32 characters where the -db- form has 16, 31 digits instead of 32,
  // two suffixes in a row, and no .tmp ending.
  const std::vector<std::string> kept = {
      ".morvantatime-db-" + hex32 + ".tmp",
      ".morvantatime-" + hex32.substr(1) + ".tmp",
      ".morvantatime-" + hex32 + ".tmp-wal-shm",
      ".morvantatime-" + hex32,
      "attendance.db",
  };
  for (const auto& name : stale) write_file(folder / name, "x");
  for (const auto& name : kept) write_file(folder / name, "x");
  // The name matches, since 'a' is a hex digit, but it is a folder and must stay.
  const std::string matching_folder = ".morvantatime-" + std::string(32, 'a') + ".tmp";
  ASSERT_EQ(::mkdir((folder / matching_folder).c_str(), 0700), 0);
  // This link matches too and is expected to go. Its target doesn't exist, so the removal has to
  // act on the link itself.
  const std::string matching_link = ".morvantatime-" + std::string(32, 'b') + ".tmp";
  ASSERT_EQ(::symlink("/nonexistent", (folder / matching_link).c_str()), 0);

  remove_stale_temp_files(folder.path());

  std::vector<std::string> expected = kept;
  expected.push_back(matching_folder);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.entries(), expected);
  remove_stale_temp_files(folder / "missing");  // an unlistable folder is no failure
}

TEST(QuickCheck, IsTrueOnlyForAnIntactDatabaseAndCreatesNothing) {
  TempDir folder;
  EXPECT_FALSE(database_quick_check(folder / "missing.db"));
  // SQLite creates a missing file when opened in its default mode, and an empty file would then
  // pass as a healthy database.
  EXPECT_FALSE(file_exists(folder / "missing.db"));
  write_file(folder / "garbage.db", kGarbage);
  EXPECT_FALSE(database_quick_check(folder / "garbage.db"));
  make_database(folder / "good.db", {"a"});
  EXPECT_TRUE(database_quick_check(folder / "good.db"));
}

TEST(KeyMaterial, TakesTheFirstNonEmptyMachineIdentifierElseTheFallback) {
  TempDir folder;
  write_file(folder / "id", "4f1c\n");
  write_file(folder / "two-feeds", "4f1c\n\n");
  write_file(folder / "empty", "");
  write_file(folder / "feed-only", "\n");
  const std::string fallback(64, 'f');
  struct Case {
    std::vector<std::string> sources;
    std::string expected;
  };
  // One trailing newline at most is removed, so "4f1c\n\n" keeps its second one. A file with only
  // a newline becomes empty and is passed over, like a missing one. The fallback is used only when
  // no source is left.
  const std::vector<Case> cases = {
      {{folder / "id"}, "4f1c"},
      {{folder / "two-feeds"}, "4f1c\n"},
      {{folder / "missing", folder / "empty", folder / "feed-only", folder / "id"}, "4f1c"},
      {{folder / "missing", folder / "empty"}, fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(read_key_material(c.sources, fallback), c.expected);
}

TEST(LogFile, WritesTheLineFormInUtc) {
  // 1738311302 is 29702 seconds into 2025-01-31 UTC: 8 * 3600 + 15 * 60 + 2, hence 08:15:02. The
  // result carries no line end.
  EXPECT_EQ(format_log_line(log::Level::Info, "app_lib", "MorvantaTime starting (version 3.0.0)", 1738311302),
            "[2025-01-31][08:15:02][INFO][app_lib] MorvantaTime starting (version 3.0.0)");
  EXPECT_EQ(format_log_line(log::Level::Warn, "app_lib::db_crypto", "w", 0), "[1970-01-01][00:00:00][WARN][app_lib::db_crypto] w");
  EXPECT_EQ(format_log_line(log::Level::Error, "t", "e", 0), "[1970-01-01][00:00:00][ERROR][t] e");
}

TEST(LogFile, KeepsOneFileUnderTheSizeLimit) {
  TempDir folder;
  ASSERT_TRUE(install_log_file(folder.path(), false).ok());
  // Lines take 45 to 48 bytes with their line end, about 95,000 bytes in all.
  for (int i = 0; i < 2000; ++i) log::info("app_lib", "line " + std::to_string(i));
  log::set_sink({});
  // Comparing the full listing also rules out a second, rotated file.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"morvantatime.log"});
  const std::string text = read_file(folder / "morvantatime.log");
  EXPECT_LE(text.size(), kLogFileSizeLimit);
  // Whatever is dropped to stay under the limit, the newest line must still be there.
  EXPECT_NE(text.find("line 1999\n"), std::string::npos);
}

}  // namespace
}  // namespace mt
