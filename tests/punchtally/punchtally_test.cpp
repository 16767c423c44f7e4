// The built punchtally binary, run as a user would: choice of the database
// file, the missing-file lines, the command line, and the migrations.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.hpp"
#include "core/migrations.hpp"
#include "support/migrated_db.hpp"
#include "support/punchtally_run.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::read_file;
using testing::TempDir;

using testing::run_punchtally;
using testing::ToolRun;

// Runs the built command-line tool in temporary folders and compares its exit status, its two
// output streams and the database it leaves behind. A typical test prepares a file, starts the
// tool through run_punchtally() and afterwards opens the file with its own connection to read the
// schema, the recorded migrations, the sessions or every row. The number of recorded migrations
// also tells which of several candidate files the tool chose. Status 0 means success, 1 a run that
// failed and 2 a rejected command line. The last test holds a write lock from this process to make
// the tool wait.
std::vector<std::string> schema_of(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  EXPECT_TRUE(connection.ok());
  // SQLite keeps a NULL sql for the indexes it makes itself, and joining a NULL would turn the
  // whole line into NULL; COALESCE keeps their type and name. Sorting by name makes two results
  // comparable.
  auto statement = connection->prepare("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
  std::vector<std::string> rows;
  while (*statement->step()) rows.push_back(statement->text(0));
  return rows;
}

// COUNT(*) gives one row even for an empty table, so -1 cannot be confused with a real count.
std::int64_t migrations_recorded(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  auto statement = connection->prepare("SELECT COUNT(*) FROM _migrations");
  EXPECT_TRUE(statement.ok());
  return *statement->step() ? statement->int64(0) : -1;
}

TEST(Punchtally, MigratesAFreshFileAndLeavesItAloneTheSecondTime) {
  TempDir dir;
  const std::string path = dir / "fresh.db";
  // SQLite treats a file of zero bytes as an empty database, and the tool needs the file to exist,
  // so this is the smallest input it can migrate.
  testing::write_file(path, "");
  // The dry run covers the recalculation only: the migrations are applied and recorded all the
  // same, which the count of 59 shows.
  const std::vector<std::string> args = {"--db", path, "--dry-run", "--from", "2025-01-01", "--to", "2025-01-31"};

  const ToolRun first = run_punchtally(args, dir.path());
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(migrations_recorded(path), 59);
  const auto schema = schema_of(path);

  // Everything is already recorded, so this run must neither repeat an entry nor alter the schema.
  const ToolRun second = run_punchtally(args, dir.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(schema_of(path), schema);
  EXPECT_EQ(migrations_recorded(path), 59);
}

TEST(Punchtally, MissingFileGivesTwoLinesAndStatusOne) {
  TempDir dir;
  const ToolRun chosen = run_punchtally({"--db", dir / "none.db"}, dir.path());
  EXPECT_EQ(chosen.status, 1);
  EXPECT_EQ(chosen.out, "");
  EXPECT_EQ(chosen.err, "\u26a0\ufe0f  Database file not found at: " + (dir / "none.db") +
                            "\n   Please specify --db <path-to-attendance.db>\n");
  // Opening a SQLite file for writing can create it. A mistyped path must not leave an empty
  // database behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));

  // With no option the tool searches for a file itself and reports the plain default name; only
  // the first line of the message is compared here.
  const ToolRun searched = run_punchtally({}, dir.path());
  EXPECT_EQ(searched.status, 1);
  EXPECT_EQ(searched.out, "");
  EXPECT_EQ(searched.err.substr(0, searched.err.find('\n')), "\u26a0\ufe0f  Database file not found at: attendance.db");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Punchtally, ChoosesTheFileByOptionThenWorkingFolderThenUserFolders) {
  TempDir home;
  TempDir work;
  const std::string newer = home / ".local/share/com.morvanta.time/attendance.db";
  const std::string older = home / ".local/share/morvantatime/attendance.db";
  for (const std::string& path : {newer, older}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::write_file(path, "");
  }
  // All candidates start with zero bytes and the chosen one gets migrated, so the one that grew is
  // the one used. Of these two folders the first in the list wins.
  ASSERT_EQ(run_punchtally({}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(newer), 59);
  EXPECT_EQ(std::filesystem::file_size(older), 0u);

  testing::write_file(work / "attendance.db", "");
  // A file in the working folder now goes before the ones under the home folder.
  ASSERT_EQ(run_punchtally({}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(work / "attendance.db"), 59);

  testing::write_file(work / "other.db", "");
  // attendance.db still lies in the working folder, but the option goes before it.
  ASSERT_EQ(run_punchtally({"--db", work / "other.db"}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(work / "other.db"), 59);
  EXPECT_EQ(std::filesystem::file_size(older), 0u);
}

TEST(Punchtally, MigrationFailureIsReportedQuoted) {
  TempDir dir;
  const std::string path = dir / "attendance.db";
  {
    // The inner block closes this connection before the tool starts, so the failure can come only
    // from the table and not from a lock.
    auto connection = db::Connection::open(path, db::OpenMode::Create);
    ASSERT_TRUE(connection.ok());
    // A table in the way of an entry that creates it without IF NOT EXISTS.
    ASSERT_TRUE(connection->exec("CREATE TABLE payroll_whatsapp_batches (id TEXT)").ok());
  }
  const ToolRun run = run_punchtally({"--db", path}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: \"Migration error: Migration v61: table payroll_whatsapp_batches already exists\"\n");
  // The 56 entries that ran before the failing one stay recorded, so a failure does not undo the
  // earlier migrations. The count is not the version number: the failing entry is v61.
  EXPECT_EQ(migrations_recorded(path), 56);
}

TEST(Punchtally, FileThatIsNoDatabaseFailsAtConnection) {
  TempDir dir;
  // The content has to be non-empty: a file of zero bytes would pass as a new database, while
  // these bytes lack the header that SQLite expects.
  testing::write_file(dir / "attendance.db", std::string(4096, 'x'));
  const ToolRun run = run_punchtally({}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Unlike the migration error, this message is printed without quotes around it.
  EXPECT_EQ(run.err, "Error: file is not a database\n");
}

TEST(Punchtally, HelpAndRejectedCommandLines) {
  TempDir dir;
  const ToolRun help = run_punchtally({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Retroactive Shift Matching & Attendance Recalculation CLI for MorvantaTime\n", 0), 0u);
  for (const char* line : {"-f,--from <FROM>", "Start date (YYYY-MM-DD, inclusive)", "-u,--user-id <USER_ID>",
                           "--db <DB>", "Path to attendance SQLite database (default: ./attendance.db)", "-v,--verbose",
                           "Dry run: calculate and preview results without modifying the database"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  // An unknown option, a stray argument, a missing value and an option the tool does not have all
  // end with status 2 and print only to the error stream.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"stray"}, {"--from"}, {"--version"}}) {
    const ToolRun rejected = run_punchtally(args, dir.path());
    EXPECT_EQ(rejected.status, 2) << args[0];
    EXPECT_EQ(rejected.out, "") << args[0];
    EXPECT_NE(rejected.err, "") << args[0];
  }
  // Neither the help nor a rejected command line gets as far as creating a file.
  EXPECT_TRUE(dir.entries().empty());
}

const std::string kFixtures = std::string(MT_SOURCE_ROOT) + "/tests/fixtures/punchtally/";

// A migrated database in `dir` named fixture.db, with `sql` applied.
std::string make_fixture(const TempDir& dir, const std::string& sql) {
  const std::string path = dir / "fixture.db";
  testing::create_migrated_database(path);
  auto connection = db::Connection::open(path);
  EXPECT_TRUE(connection.ok());
  // The SQL runs after the migrations, so it can fill tables that they create; an empty text gives
  // a database with just its initial content.
  auto loaded = connection->exec(sql);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
  return path;
}

// A missing duration is shown as "-"; without COALESCE the NULL would swallow the whole line and
// sessions could no longer be told apart.
std::vector<std::string> session_rows(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  auto statement = connection->prepare(
      "SELECT id || '|' || user_id || '|' || work_date || '|' || status || '|' || COALESCE(duration_minutes, '-') "
      "FROM attendance_sessions ORDER BY id");
  std::vector<std::string> rows;
  while (*statement->step()) rows.push_back(statement->text(0));
  return rows;
}

TEST(Punchtally, DryRunReportMatchesTheGoldenOutputAndChangesNothing) {
  TempDir dir;
  const std::string path = make_fixture(dir, read_file(kFixtures + "sessions.sql"));
  const auto before = session_rows(path);
  // The path is given relative to the working folder because the report prints it; the name of the
  // temporary folder would otherwise differ from the golden text on each run.
  const ToolRun run =
      run_punchtally({"--db", "fixture.db", "--from", "2025-01-01", "--to", "2025-01-31", "--dry-run", "--verbose"},
               dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, read_file(kFixtures + "dry_run_verbose.txt"));
  // The report is computed without being stored: the sessions read before and after are the same.
  EXPECT_EQ(session_rows(path), before);
}

TEST(Punchtally, CommittingRunRebuildsTheRangeAndReports) {
  TempDir dir;
  const std::string path = make_fixture(dir, read_file(kFixtures + "punches.sql"));
  // Mixes "--db=" with the short options, so the golden output also covers those spellings. The
  // range is two days for employee E1.
  const ToolRun run = run_punchtally({"--db=fixture.db", "-f", "2025-01-06", "-t", "2025-01-07", "-u", "E1", "-v"},
                               dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, read_file(kFixtures + "commit_verbose.txt"));
  EXPECT_EQ(session_rows(path).size(), 2u);  // E2 was not asked for
}

TEST(Punchtally, EmptyRangePrintsZerosWithoutTheTable) {
  TempDir dir;
  make_fixture(dir, "");
  // "abc" is no date, but a dry run accepts it, prints it as given and finds nothing to report.
  const ToolRun run = run_punchtally({"--db", "fixture.db", "--from", "abc", "--dry-run", "--verbose"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" \U0001F4C5 Range    : abc to "), std::string::npos);
  EXPECT_NE(run.out.find("\u2500\nRecalculation Summary:\n"), std::string::npos);
  // Even with --verbose the details heading is left out when there are no rows to list.
  EXPECT_EQ(run.out.find("Timesheet Projection Details"), std::string::npos);
  EXPECT_NE(run.out.find("  \u2022 Total Regular Hours        : 0.00 hrs (0 mins)\n"), std::string::npos);
}

TEST(Punchtally, BadDateInACommittingRunFailsAfterTheBanner) {
  TempDir dir;
  make_fixture(dir, "");
  // The same "abc" that passes in a dry run ends a committing run with an error. The quote inside
  // the user ID checks that the banner prints it without escaping.
  const ToolRun run = run_punchtally({"--db", "fixture.db", "--from", "abc", "--to", "2025-01-31", "--user-id", "E\"1"},
                               dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: \"Recalculation error: Attendance engine error: invalid start_date\"\n");
  // The banner goes to the output stream before the recalculation starts, so it is there although
  // the run fails; the summary is not.
  EXPECT_NE(run.out.find(" \U0001F464 User ID  : E\"1\n"), std::string::npos);
  EXPECT_NE(run.out.find(" \u26a1 Mode     : COMMIT (Overwrites timesheets in target range & logs audit)\n"),
            std::string::npos);
  EXPECT_EQ(run.out.find("Recalculation Summary"), std::string::npos);
}

TEST(Punchtally, RepeatedOptionsAndFlagsAreRejected) {
  TempDir dir;
  // The long and the short spelling count as the same option, so "-v --verbose" is a repetition
  // just like "--dry-run --dry-run".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "--dry-run"}, {"-v", "--verbose"}, {"--from", "a", "-f", "b"},
        {"--db", "x", "--db", "y"}}) {
    const ToolRun rejected = run_punchtally(args, dir.path());
    EXPECT_EQ(rejected.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(rejected.out, "");
  }
  EXPECT_TRUE(dir.entries().empty());
}

// Every row of every table, as text: what a run may have changed.
std::vector<std::string> every_row(const std::string& path) {
  // Collects the table names first and then reads each table in full. The migration table is among
  // them, so a snapshot meant to stay equal has to be taken from a database that is already
  // migrated.
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  EXPECT_TRUE(connection.ok());
  auto tables = connection->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::vector<std::string> names;
  while (*tables->step()) names.push_back(tables->text(0));
  std::vector<std::string> rows;
  for (const std::string& table : names) {
    // The names come from the schema itself and are quoted, so an unusual table name still gives
    // valid SQL.
    auto statement = connection->prepare("SELECT * FROM \"" + table + "\"");
    while (*statement->step()) {
      std::string row = table;
      for (int i = 0; i < statement->column_count(); ++i) {
        // Writes NULL as a word, so a column that changes from NULL to an empty text counts as a
        // difference.
        row += statement->is_null(i) ? std::string("|NULL") : "|" + statement->text(i);
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// A value written after "=" is the text after it, empty included; it never
// takes the next argument, which would make "--user-id= --dry-run" a
// committing run for the user "--dry-run". A value option followed by one of
// the tool's own options has no value at all.
TEST(Punchtally, ValuesAfterEqualsSignsNeverTakeTheNextArgument) {
  // `status` and `changes_database` are separate because a run can succeed without altering a row,
  // as in a dry run.
  struct Case {
    std::vector<std::string> args;
    int status;
    bool changes_database;
    std::string shown;  // a line the report holds, when given
  };
  // The two literals after "Range" join into one text with two blanks, which is how an empty start
  // date is printed. "--from=" without --dry-run gives status 1, as a committing run needs a valid
  // date. "--user-id=--dry-run" is a committing run for a user of that name and alters nothing,
  // while "--user-id --dry-run" is rejected with 2.
  const std::vector<Case> cases = {
      {{"--user-id=", "--dry-run"}, 0, false, " \U0001F464 User ID  : \n"},
      {{"--from=", "--to", "2025-01-31", "--dry-run"}, 0, false, " \U0001F4C5 Range    : " " to 2025-01-31\n"},
      {{"--from=", "--to=2025-01-31"}, 1, false, " \U0001F4C5 Range    : " " to 2025-01-31\n"},
      {{"--from", "", "--to", "2025-01-31", "--dry-run"}, 0, false, " \U0001F4C5 Range    : " " to 2025-01-31\n"},
      {{"--to=", "--from=2025-01-01", "--dry-run"}, 0, false, " \U0001F4C5 Range    : 2025-01-01 to \n"},
      {{"-u=", "-d"}, 0, false, " \U0001F464 User ID  : \n"},
      {{"-u=E1", "-d", "-f=2025-01-06", "-t=2025-01-07"}, 0, false, " \U0001F464 User ID  : E1\n"},
      {{"--user-id=E1", "--from=2025-01-06", "--to=2025-01-07"}, 0, true, " \U0001F464 User ID  : E1\n"},
      {{"--user-id=--dry-run", "--from=2025-01-06", "--to=2025-01-07"}, 0, false, " \U0001F464 User ID  : --dry-run\n"},
      // The next argument is a stray one, not the empty value's replacement.
      {{"--user-id=", "E1", "--from=2025-01-06", "--to=2025-01-07"}, 2, false, ""},
      {{"--from=", "2025-01-06", "--to=2025-01-07"}, 2, false, ""},
      {{"--user-id", "--dry-run"}, 2, false, ""},
      {{"-u", "-d"}, 2, false, ""},
      {{"--from", "--to=2025-01-31", "--dry-run"}, 2, false, ""},
      {{"--user-id", "-dv"}, 2, false, ""},
      {{"--dry-run", "--user-id"}, 2, false, ""},
      {{"--db=", "--dry-run"}, 1, false, ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    // The brackets make an empty argument visible in the failure message.
    for (const auto& arg : c.args) trace += "[" + arg + "] ";
    SCOPED_TRACE(trace);
    TempDir dir;
    // A new database for each case, because one of them commits and would change the starting
    // point of the next.
    const std::string path = make_fixture(dir, read_file(kFixtures + "punches.sql"));
    const auto before = every_row(path);
    std::vector<std::string> args = c.args;
    // The option is put in front so that a value option at the end of the list, as in "--dry-run
    // --user-id", still has nothing after it. The case that starts with "--db=" gets no second
    // one, since a repeated option would be rejected with 2.
    if (c.args.front() != "--db=") args.insert(args.begin(), "--db=fixture.db");
    const ToolRun run = run_punchtally(args, dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    // Compares two truth values, so it fails both when an expected change is missing and when an
    // unexpected one appears.
    EXPECT_EQ(every_row(path) != before, c.changes_database);
    if (!c.shown.empty()) EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
  }
}

TEST(Punchtally, DefaultRangeIsTheLastThirtyDays) {
  TempDir dir;
  make_fixture(dir, "");
  // Copies the migrated file to the default name, because this run gives no --db and has to find
  // the database by itself.
  testing::write_file(dir / "attendance.db", read_file(dir / "fixture.db"));
  // The expected dates are built with gmtime, so the tool is set to UTC as well; in another zone
  // its current day could differ.
  const ToolRun run = run_punchtally({"--dry-run"}, dir.path(), "", {"TZ=UTC"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto date_of = [](std::time_t moment) {
    // "YYYY-MM-DD" takes 10 characters and the closing zero, so 16 bytes are enough.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&moment));
    return std::string(text);
  };
  const std::time_t now = std::time(nullptr);
  EXPECT_NE(run.out.find(" \U0001F4C1 Database : attendance.db\n"), std::string::npos);
  // The start lies 30 times 86400 seconds back. On 2025-01-31 the range is 2025-01-01 to
  // 2025-01-31, and both ends are printed.
  EXPECT_NE(run.out.find(" \U0001F4C5 Range    : " + date_of(now - 30 * 86400) + " to " + date_of(now) + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" \U0001F464 Scope    : All employees\n"), std::string::npos);
}

TEST(Punchtally, DesktopDataFolderComesBeforeTheHomeFolders) {
  TempDir home;
  TempDir work;
  TempDir data;
  const std::string desktop = data / "com.morvantatech.morvantatime/attendance.db";
  const std::string newer = home / ".local/share/com.morvanta.time/attendance.db";
  const std::string fallback = home / ".local/share/com.morvantatech.morvantatime/attendance.db";
  for (const std::string& path : {desktop, newer, fallback}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::write_file(path, "");
  }
  // All three files exist and are empty, so the order of the search alone decides; the one under
  // XDG_DATA_HOME has to be migrated.
  ASSERT_EQ(run_punchtally({}, work.path(), home.path(), {"XDG_DATA_HOME=" + data.path()}).status, 0);
  EXPECT_EQ(migrations_recorded(desktop), 59);
  EXPECT_EQ(std::filesystem::file_size(newer), 0u);
  // Without XDG_DATA_HOME the folder lies under HOME.
  ASSERT_EQ(run_punchtally({}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(fallback), 59);
  // The same folder name under HOME goes before the other home folder too, which therefore stays
  // at zero bytes through both runs.
  EXPECT_EQ(std::filesystem::file_size(newer), 0u);
}

// Another program writes to the database beside the tool (a connection of
// this process, the file in WAL mode as the program keeps it). The tool waits
// for a write transaction that lasts 6 seconds; one that outlasts its wait
// (shortened here through the environment) ends the run with SQLite's busy
// text, which the interface shows as "the database is busy", and the same in
// plain words.
TEST(Punchtally, WaitsForAnotherProgramsWriteAndSaysWhenTheDatabaseStaysBusy) {
  TempDir dir;
  const std::string path = make_fixture(dir, read_file(kFixtures + "punches.sql"));
  auto program = db::Connection::open(path);
  ASSERT_TRUE(program.ok());
  // WAL mode is stored in the file, so the tool's own connection gets it as well. Readers are then
  // not blocked by a writer, and only the tool's write has to wait.
  ASSERT_TRUE(program->exec("PRAGMA journal_mode=WAL").ok());
  const std::vector<std::string> args = {"--db=fixture.db", "-f", "2025-01-06", "-t", "2025-01-07", "-u", "E1"};
  const std::string busy_line =
      "The database is busy: another program (such as MorvantaTime) is writing to it. Please try again in a moment.\n";
  // The pattern by which the interface recognises a busy database.
  const std::regex interface_busy("database (?:is )?(?:locked|busy)", std::regex::icase);

  // BEGIN IMMEDIATE takes the write lock at once, not at the first change, so the lock is held for
  // certain before the tool starts.
  ASSERT_TRUE(program->exec("BEGIN IMMEDIATE; INSERT INTO sync_log (event, details) VALUES ('held', '')").ok());
  const ToolRun refused = run_punchtally(args, dir.path(), "", {"PUNCHTALLY_BUSY_WAIT_MS=200"});
  // Releases the lock before the results are checked and removes the inserted row, so the second
  // half starts from an unlocked file.
  ASSERT_TRUE(program->exec("ROLLBACK").ok());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(std::regex_search(refused.err, interface_busy)) << refused.err;
  // The sizes are unsigned: with a shorter text the subtraction in the next check would wrap round
  // to a huge position and substr would throw.
  ASSERT_GE(refused.err.size(), busy_line.size()) << refused.err;
  EXPECT_EQ(refused.err.substr(refused.err.size() - busy_line.size()), busy_line) << refused.err;
  // The refused run left no session behind.
  EXPECT_EQ(session_rows(path).size(), 0u);

  // Signals that the other thread holds the lock. Without it the tool could start first and finish
  // without ever having to wait.
  std::promise<void> holding;
  std::thread other_program([&] {
    auto writer = db::Connection::open(path);
    // The thread uses EXPECT because a failing ASSERT would return before set_value(), and the
    // main thread would then wait for the signal forever.
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE(writer->exec("BEGIN IMMEDIATE; INSERT INTO sync_log (event, details) VALUES ('held', '')").ok());
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_TRUE(writer->exec("COMMIT").ok());
  });
  holding.get_future().wait();
  // No shortened wait is set here, so the tool's normal one applies and has to last longer than
  // the 6 seconds the lock is held.
  const ToolRun waited = run_punchtally(args, dir.path());
  // A std::thread that is destroyed without being joined ends the whole process, so the join comes
  // before the results are checked.
  other_program.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.err, "");
  // Two sessions, as in the committing run without a competing writer: waiting did not change the
  // result.
  EXPECT_EQ(session_rows(path).size(), 2u);
}

}  // namespace
}  // namespace mt
