/*
 * Tests the USB import, analysis, moved-punch count and batch writers by direct calls against a
 * migrated SQLite file in a temporary folder. A typical test seeds tables with SQL, writes a small
 * export, compares the analysis with the import that follows, then reads the tables back through a
 * connection of its own. The fixture's helpers pass in an opener that counts its uses, a shared
 * cancel flag and a callback that records progress. import() and import_from() empty the recorded
 * events first, so checks on them speak of the latest run. Reading statements have to end before
 * an import writes.
 */
#include "terminal/usb_import.hpp"

#include <gtest/gtest.h>

#include "core/migrations.hpp"
#include "support/temp_dir.hpp"
#include "fixture_files.hpp"

namespace mt::terminal {
namespace {

// A copy of one progress report with the stage as text, so expected sequences can be written as
// plain lists and compared whole through the defaulted equality.
struct Event {
  std::uint32_t current;
  std::uint32_t total;
  std::string stage;
  friend bool operator==(const Event&, const Event&) = default;
};

// GoogleTest finds this operator when it prints a mismatch, so a failure reads "inserting
// 2000/4500" and not raw bytes.
std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.stage << " " << e.current << "/" << e.total;
}

// "<user>\t<date> <time>\t0\t<punch>" lines with distinct users and times.
std::string punch_lines(int count, const std::string& date = "2024-03-10", int first_user = 1) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Wraps after a day's 86400 seconds so the hour stays below 24: index 999 gives 00:16:39.
    const int seconds = i % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    // The code column cycles through 0 to 5. first_user lets a file be joined from several blocks
    // without shared numbers: a count of 3 from 9000 gives users 9000, 9001 and 9002.
    text += std::to_string(first_user + i) + "\t" + date + " " + time + "\t0\t" + std::to_string(i % 6) + "\n";
  }
  return text;
}

class UsbImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create mode is needed here because the temporary folder starts without a database; the later
    // connections open the file this leaves behind, with its tables in place.
    auto created = db::Connection::open(database_path(), db::OpenMode::Create);
    ASSERT_TRUE(created.ok()) << created.error();
    const auto migrated = run_migrations(*created);
    ASSERT_TRUE(migrated.ok()) << migrated.error();
  }

  std::string database_path() const { return dir_ / "attendance.db"; }

  db::Connection connection() {
    auto opened = db::Connection::open(database_path());
    EXPECT_TRUE(opened.ok());
    return std::move(*opened);
  }

  // Returns nothing because ASSERT_TRUE can be used only in void functions; scalar() returns a
  // value and so uses EXPECT_TRUE.
  void exec(const std::string& sql) {
    auto c = connection();
    const auto done = c.exec(sql);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  std::int64_t scalar(const std::string& sql) {
    auto c = connection();
    auto statement = c.prepare(sql);
    EXPECT_TRUE(statement.ok()) << statement.error();
    EXPECT_TRUE(*statement->step());
    return statement->int64(0);
  }

  std::string write(const std::string& name, const std::string& content) {
    mt::testing::write_file(dir_ / name, content);
    return dir_ / name;
  }

  ConnectionOpener opener() {
    // Counts the attempt before opening, so opened_ tells whether the code under test asked for a
    // database at all; the helpers above do not touch it. The closure keeps a pointer to the
    // fixture and must not outlive it.
    return [this]() -> Result<db::Connection> {
      ++opened_;
      return db::Connection::open(database_path());
    };
  }

  Result<ImportResult> import(const std::string& path) {
    events_.clear();
    // cancel_ is atomic and cannot be copied, so the import works on the fixture's own flag and
    // the tests can look at it afterwards.
    return run_usb_import(path, opener(), cancel_, [this](const ImportProgress& p) {
      events_.push_back({p.current, p.total, std::string(import_stage_name(p.stage))});
      // Raises the flag from inside the progress callback, which ties the cancellation to an exact
      // line and not to timing. It has to match a reported position, a multiple of 2000; 0 turns
      // it off.
      if (cancel_at_ && p.stage == ImportStage::inserting && p.current == cancel_at_) cancel_.store(true);
    });
  }

  Result<ImportResult> import_from(const std::string& path, std::string_view terminal_serial) {
    events_.clear();
    return run_usb_import(
        path, opener(), cancel_,
        [this](const ImportProgress& p) { events_.push_back({p.current, p.total, std::string(import_stage_name(p.stage))}); },
        terminal_serial);
  }

  // The default empty serial means that no terminal is named, so punches are judged by the numbers
  // in the file.
  Result<ImportAnalysis> analyze(const std::string& path, std::string_view terminal_serial = {}) {
    return analyze_usb_file(path, opener(), terminal_serial);
  }

  // The analysis of a users file, then its import: both count the same
  // lines new and the same already stored.
  void expect_users_file_counts(const std::string& path, std::uint32_t added, std::uint32_t stored) {
    // The analysis has to come first, since the import stores the new lines and would turn them
    // into duplicates. With added 1 and stored 3, the file must hold four user records.
    auto analysis = analyze(path);
    ASSERT_TRUE(analysis.ok()) << analysis.error();
    EXPECT_EQ(analysis->total_records, added + stored);
    EXPECT_EQ(analysis->new_records, added);
    EXPECT_EQ(analysis->duplicates_skipped, stored);
    auto result = import(path);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->inserted, added);
    EXPECT_EQ(result->skipped, stored);
    EXPECT_EQ(result->errors, 0u);
  }

  // (user_id, source_user_id or "-", timestamp) of every punch, in order of id.
  std::vector<std::string> punches() {
    auto c = connection();
    // COALESCE is needed because joining a NULL with || makes the whole text NULL. Filtering on
    // the import's serial leaves out punches a test stored by hand or as synced.
    auto rows = c.prepare(
        "SELECT user_id || ' ' || COALESCE(source_user_id, '-') || ' ' || timestamp FROM attendance"
        " WHERE device_serial = 'USB_IMPORT' ORDER BY id");
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> out;
    while (*rows->step()) out.push_back(rows->text(0));
    return out;
  }

  mt::testing::TempDir dir_;
  // The import clears it as it begins and leaves it set when it stops on it, so a test can check
  // it after the run.
  std::atomic<bool> cancel_{false};
  std::uint32_t cancel_at_ = 0;
  std::vector<Event> events_;
  int opened_ = 0;
};

TEST_F(UsbImportTest, ReportsProgressEveryTwoThousandValidLines) {
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "with header" : "without header");
    // Without this the second round would find the 4500 punches of the first and insert nothing.
    exec("DELETE FROM attendance");
    const std::string path = write("punches.txt", (header ? "UserID\tDateTime\n" : "") + punch_lines(4500));
    auto result = import(path);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->inserted, 4500u);
    EXPECT_EQ(result->skipped, 0u);
    EXPECT_EQ(result->errors, 0u);
    const std::uint32_t lines = header ? 4501 : 4500;
    // Only the outer events count the header: 4501 lines against 4500 valid punches. "inserting"
    // comes at 2000 and 4000, and the remaining 500 are covered by the closing event.
    EXPECT_EQ(events_, (std::vector<Event>{{0, lines, "starting"},
                                           {2000, 4500, "inserting"},
                                           {4000, 4500, "inserting"},
                                           {lines, lines, "complete"}}));
  }
}

TEST_F(UsbImportTest, WritesPunchColumnsAndSkipsEverythingOnASecondImport) {
  const std::string path = fixture("attendance_tab_bom.txt");
  auto first = import(path);
  ASSERT_TRUE(first.ok()) << first.error();
  // Four of the lines are valid; the impossible and malformed times are passed over.
  EXPECT_EQ(first->inserted, 4u);
  EXPECT_EQ(first->skipped, 0u);
  // Neither of the bad times may reach the table: 30 February does not exist, and the hour 8 lacks
  // its leading zero.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE timestamp IN ('2024-02-30 08:00:00', '2024-03-01 8:00:00')"), 0);
  {  // the reading statement must end before the next import writes
    auto c = connection();
    auto row = c.prepare(
        "SELECT timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source, note,"
        " approved, corrected_by, deleted_at IS NULL, synced_at IS NOT NULL, source_user_id IS NULL"
        " FROM attendance WHERE user_id = '3'");
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(*row->step());
    EXPECT_EQ(row->text(0), "2024-03-01T17:00:00");
    EXPECT_EQ(row->int64(2), 0);
    EXPECT_EQ(row->int64(3), 1);
    EXPECT_EQ(row->text(4), "check-out");
    EXPECT_EQ(row->text(5), "USB_IMPORT");
    EXPECT_EQ(row->text(6), "2024-03-01T17:00:00");
    EXPECT_EQ(row->text(7), "usb_import");
    EXPECT_EQ(row->text(8), "");
    EXPECT_EQ(row->int64(9), 0);
    EXPECT_EQ(row->text(10), "");
    // The last three columns are conditions, so 1 means true: not deleted, synced_at filled, and
    // no source number, because no terminal was named for the file.
    EXPECT_EQ(row->int64(11), 1);
    EXPECT_EQ(row->int64(12), 1);
    EXPECT_EQ(row->int64(13), 1);
  }

  auto second = import(path);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->inserted, 0u);
  EXPECT_EQ(second->skipped, 4u);
  EXPECT_EQ(second->errors, 0u);
  // The analysis says so before the import.
  auto analysis = analyze(path);
  ASSERT_TRUE(analysis.ok());
  EXPECT_EQ(analysis->total_records, 4u);
  EXPECT_EQ(analysis->new_records, 0u);
  EXPECT_EQ(analysis->duplicates_skipped, 4u);
}

// A terminal's export after the network sync has read the same punches under
// the terminal's serial: those are not stored twice, whichever spelling of the
// moment either side used; another code, a deleted punch or another moment is new.
TEST_F(UsbImportTest, PunchesTheSyncAlreadyStoredAreDuplicates) {
  exec("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial) VALUES"
       " ('2024-03-04 09:00:00', '7', 1, 0, 'check-in', 'SIM-B'),"
       " ('2024-03-04T17:00:00', '7', 1, 1, 'check-out', 'SIM-B'),"
       " ('2024-03-05 09:00:00', '7', 1, 0, 'check-in', 'SIM-B')");
  // Deletion here sets a date and leaves the row in the table, so the import has to look past it:
  // the same punch of 5 March counts as new.
  exec("UPDATE attendance SET deleted_at = '2024-03-06 10:00:00' WHERE timestamp = '2024-03-05 09:00:00'");
  const std::string path = write("export.txt",
                                 "7\t2024-03-04T09:00:00\t1\t0\n"   // synced, other spelling
                                 "7\t2024-03-04 17:00:00\t1\t1\n"   // synced, other spelling
                                 "7\t2024-03-04 17:00:00\t1\t0\n"   // another code
                                 "7\t2024-03-05 09:00:00\t1\t0\n"   // only a deleted punch
                                 "8\t2024-03-04 09:00:00\t1\t0\n");  // another employee
  auto analysis = analyze(path);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ(analysis->total_records, 5u);
  EXPECT_EQ(analysis->new_records, 3u);
  EXPECT_EQ(analysis->duplicates_skipped, 2u);

  auto result = import(path);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->inserted, 3u);
  EXPECT_EQ(result->skipped, 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE deleted_at IS NULL"), 5);
  // Number 7 gets the 17:00 punch with code 0 and the 5 March one; the third new row belongs to
  // number 8.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE device_serial = 'USB_IMPORT' AND user_id = '7'"), 2);
}

TEST_F(UsbImportTest, SkipsPunchesOfFinalizedPeriodsAndWritesTheRest) {
  // Status decides, not the dates alone: March is finalized and frozen, while the draft April
  // still takes punches.
  exec("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES"
       " ('March', '2024-03-01', '2024-03-31', 'finalized'),"
       " ('April', '2024-04-01', '2024-04-30', 'draft')");
  // 1999 open punches with one frozen punch among them: without the skip the
  // guard would undo the whole first batch.
  std::string content = punch_lines(1000, "2024-02-20", 1);
  // The last second of the period's last day, which shows that end_date belongs to the frozen
  // span. The blocks make 1000 + 1 + 999 + 3 = 2003 valid lines, four of them in March.
  content += "5000\t2024-03-31T23:59:59\t0\t0\n";
  content += punch_lines(999, "2024-04-01", 2000);
  content += punch_lines(3, "2024-03-01", 9000);
  const std::string path = write("mixed.txt", content);

  auto analysis = analyze(path);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ(analysis->total_records, 2003u);
  EXPECT_EQ(analysis->new_records, 1999u);
  EXPECT_EQ(analysis->in_finalized_periods, 4u);

  auto result = import(path);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->inserted, 1999u);
  EXPECT_EQ(result->skipped, 4u);
  EXPECT_EQ(result->errors, 0u);
  // The span of what it wrote, the frozen March left out.
  EXPECT_EQ(result->first_date, "2024-02-20");
  EXPECT_EQ(result->last_date, "2024-04-01");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), 1999);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE timestamp LIKE '2024-03%'"), 0);
  // Progress counts valid lines read, the frozen one included, so 2000 is reported although 1999
  // rows were kept by then.
  EXPECT_EQ(events_[1], (Event{2000, 2003, "inserting"}));
}

TEST_F(UsbImportTest, AFailedBatchCountsItsRowsAsErrorsAndTheImportGoesOn) {
  exec("CREATE TRIGGER refuse_one BEFORE INSERT ON attendance WHEN NEW.user_id = '10'"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto result = import(write("punches.txt", punch_lines(2500)));
  ASSERT_TRUE(result.ok()) << result.error();
  // A batch is written whole or not at all: one refused row, user 10, costs the 2000 rows of its
  // batch, and the next 500 go in.
  EXPECT_EQ(result->errors, 2000u);
  EXPECT_EQ(result->inserted, 500u);
  EXPECT_EQ(result->skipped, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), 500);
  // A failed batch does not change the closing stage: it is still "complete", and the loss shows
  // in the errors count.
  EXPECT_EQ(events_.back(), (Event{2500, 2500, "complete"}));
}

// The span names the punches written: not a batch that failed, nor lines
// already stored, nor frozen ones; an import that wrote none has none.
TEST_F(UsbImportTest, TheSpanCoversOnlyThePunchesWritten) {
  exec("INSERT INTO payroll_periods (start_date, end_date, status) VALUES ('2024-01-01', '2024-01-31', 'finalized')");
  exec("CREATE TRIGGER refuse_one BEFORE INSERT ON attendance WHEN NEW.user_id = '10'"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The first batch (2000 lines of 5 Feb) fails on user 10; the rest is
  // 7 Mar, and 20 Jan is frozen.
  const std::string path = write("punches.txt", punch_lines(1, "2024-01-20", 5000) + punch_lines(2000, "2024-02-05") +
                                                    punch_lines(3, "2024-03-07", 7000));
  auto result = import(path);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->errors, 2000u);
  EXPECT_EQ(result->inserted, 3u);
  EXPECT_EQ(result->first_date, "2024-03-07");
  EXPECT_EQ(result->last_date, "2024-03-07");

  // The trigger is still there, so February is refused again; March is stored already and January
  // is frozen, which leaves nothing written to take dates from.
  auto again = import(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->inserted, 0u);
  EXPECT_EQ(again->first_date, std::nullopt);
  EXPECT_EQ(again->last_date, std::nullopt);
}

TEST_F(UsbImportTest, CancelWritesTheCurrentBatchAndClosesCancelled) {
  // 500 frozen punches first, so the batch holds 1500 rows when the
  // cancellation arrives at the 2000th valid line.
  exec("INSERT INTO payroll_periods (start_date, end_date, status) VALUES ('2024-01-01', '2024-01-31', 'finalized')");
  const std::string path = write("punches.txt", punch_lines(500, "2024-01-15") + punch_lines(3000, "2024-02-15", 600));
  cancel_at_ = 2000;
  auto result = import(path);
  ASSERT_TRUE(result.ok()) << result.error();
  // The first 2000 valid lines are 500 frozen ones and 1500 kept rows; the unfinished batch is
  // written, not dropped. The remaining 1500 lines are not counted as skipped or as errors.
  EXPECT_EQ(result->inserted, 1500u);
  EXPECT_EQ(result->skipped, 500u);
  EXPECT_EQ(result->errors, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), 1500);
  // A cancelled import still names what it wrote.
  EXPECT_EQ(result->first_date, "2024-02-15");
  EXPECT_EQ(result->last_date, "2024-02-15");
  EXPECT_EQ(events_.back(), (Event{3500, 3500, "cancelled"}));
  // The flag stays set after the import ...
  EXPECT_TRUE(cancel_.load());

  // ... and is cleared by the next one, which runs to the end.
  cancel_at_ = 0;
  auto again = import(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->inserted, 1500u);
  // 500 frozen plus the 1500 stored by the cancelled run; the other 1500 of the 3000 February
  // punches are new.
  EXPECT_EQ(again->skipped, 2000u);
  EXPECT_EQ(events_.back(), (Event{3500, 3500, "complete"}));
}

// ASCII text as a UTF-16 file with its byte-order mark.
std::string utf16_file(const std::string& text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : text) {
    // Two characters in braces, because a string literal would end at the zero byte. The letter A
    // becomes 41 00 in little-endian order and 00 41 in big-endian.
    if (little_endian) bytes += {c, '\0'};
    else bytes += {'\0', c};
  }
  return bytes;
}

TEST_F(UsbImportTest, Utf16FilesImportEveryLine) {
  // The carriage returns test the line ends as well: the code is the last column, so it stands
  // directly before one.
  const std::string lines = "UserID\tDateTime\tStatus\tPunch\r\n1001\t2024-03-10 08:00:00\t0\t0\r\n"
                            "1002\t2024-03-10 08:05:00\t0\t0\r\n1001\t2024-03-10 17:00:00\t0\t1\r\n";
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
    exec("DELETE FROM attendance");
    const std::string path = write(little ? "le.txt" : "be.txt", utf16_file(lines, little));
    auto analysis = analyze(path);
    ASSERT_TRUE(analysis.ok()) << analysis.error();
    EXPECT_EQ(analysis->file_type, UsbFileType::attendance);
    EXPECT_EQ(analysis->total_records, 3u);
    auto result = import(path);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->inserted, 3u);
    EXPECT_EQ(result->errors, 0u);
    // Matching exact text shows that the zero bytes between the letters were removed; the counts
    // alone would not show it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance WHERE user_id = '1001' AND punch = 1"
                     " AND timestamp = '2024-03-10 17:00:00'"),
              1);
    EXPECT_EQ(events_.back(), (Event{4, 4, "complete"}));
  }
}

TEST_F(UsbImportTest, EmptyAndUnknownFiles) {
  auto empty = import(fixture("empty.txt"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->inserted, 0u);
  EXPECT_EQ(empty->skipped, 0u);
  EXPECT_EQ(empty->errors, 1u);
  EXPECT_TRUE(events_.empty());
  auto empty_analysis = analyze(fixture("empty.txt"));
  ASSERT_TRUE(empty_analysis.ok());
  EXPECT_EQ(empty_analysis->total_records, 0u);
  EXPECT_EQ(empty_analysis->file_type, UsbFileType::unknown);
  EXPECT_EQ(opened_, 0);  // neither opened the database

  const std::string notes = write("notes.txt", "shopping list\nmilk\n");
  auto unknown = import(notes);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown file format");
  EXPECT_EQ(events_, (std::vector<Event>{{0, 2, "starting"}, {2, 2, "complete"}}));
  auto unknown_analysis = analyze(notes);
  ASSERT_TRUE(unknown_analysis.ok());
  // The analysis answers with the type unknown where the import fails, so a caller has to look at
  // file_type.
  EXPECT_EQ(unknown_analysis->file_type, UsbFileType::unknown);
  EXPECT_EQ(unknown_analysis->new_records, 0u);

  auto missing = import(dir_ / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory (os error 2)");
  EXPECT_TRUE(events_.empty());
}

TEST_F(UsbImportTest, ConnectionAndQueryFailures) {
  const std::string path = fixture("users_comma.txt");
  // The opener fails, and its error comes back unchanged before the starting event; the callback
  // records a blank event because just its arrival matters.
  auto refused = run_usb_import(path, [] { return Result<db::Connection>(fail("DB connection failed: nope")); },
                                cancel_, [this](const ImportProgress&) { events_.push_back({}); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "DB connection failed: nope");
  EXPECT_TRUE(events_.empty());

  exec("DROP TABLE users");
  auto failed = import(path);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "DB query failed: no such table: users");
  // A failure after the start still sends the closing event, with the stage "complete": the stage
  // does not tell success from failure, the returned result does.
  EXPECT_EQ(events_, (std::vector<Event>{{0, 7, "starting"}, {7, 7, "complete"}}));
  EXPECT_EQ(analyze(path).error(), "DB query failed: no such table: users");
}

TEST_F(UsbImportTest, UserFileSkipsStoredNumbersAndAddsNewOnesUnderFreeUids) {
  // Uid 99 is the highest stored, so the two new users land on 100 and 101. Number 6 sits at uid
  // 99, which checks that stored users are found by number and not by uid.
  exec("INSERT INTO users (uid, user_id, name) VALUES (5, '5', 'Old Sara'), (99, '6', 'Keeps six')");
  const std::string path = fixture("users_comma.txt");

  auto analysis = analyze(path);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ(analysis->file_type, UsbFileType::user);
  EXPECT_EQ(analysis->total_records, 4u);
  EXPECT_EQ(analysis->duplicates_skipped, 2u);  // "5" belongs to uid 5, "6" to uid 99
  EXPECT_EQ(analysis->new_records, 2u);
  EXPECT_EQ(analysis->unknown_users, 0u);

  auto result = import(path);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->inserted, 2u);
  EXPECT_EQ(result->skipped, 2u);
  EXPECT_EQ(result->errors, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE uid = 5 AND name = 'Old Sara'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE user_id = '6'"), 1);

  auto c = connection();
  auto row = c.prepare(
      "SELECT user_id, name, privilege, password, group_id, card, source, needs_push,"
      " synced_at IS NOT NULL AND updated_at IS NOT NULL FROM users WHERE uid = 100");
  ASSERT_TRUE(row.ok());
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(row->text(0), "M3");
  EXPECT_EQ(row->text(1), "Mona");
  EXPECT_EQ(row->int64(2), 14);
  EXPECT_EQ(row->text(3), "secret");
  EXPECT_EQ(row->text(4), "3");
  // Mona's card number in the file, 4294967296, is one too large for 32 bits and is stored as 0;
  // 4294967295, the largest that fits, is what number 7 has below.
  EXPECT_EQ(row->int64(5), 0);
  EXPECT_EQ(row->text(6), "device");  // defaults kept
  EXPECT_EQ(row->int64(7), 0);
  EXPECT_EQ(row->int64(8), 1);
  EXPECT_EQ(scalar("SELECT card FROM users WHERE uid = 101 AND user_id = '7'"), 4294967295);
}

// A restaurant's front terminal held users at slots 1-6, 8 and 10; its first
// sync made them employees 1-8, the one at slot 8 under uid 7. The kitchen's
// users file brings number 7 at slot 7 and three numbers stored already.
TEST_F(UsbImportTest, UserFileAddsANewNumberWhoseSlotIsAStoredUid) {
  exec("INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Amal'), (2, '2', 'Badr'), (3, '3', 'Carima'),"
       " (4, '4', 'Dina'), (5, '5', 'Ehab'), (6, '6', 'Fadi'), (7, '8', 'Hala'), (8, '10', 'Jamal')");
  const std::string path = write("kitchen_user.dat",
                                 "2\t2\tBadr\t0\t\t1\t0\n"
                                 "7\t7\tGhada Kitchen\t0\t\t1\t0\n"
                                 "9\t8\tHala\t0\t\t1\t0\n"
                                 "10\t10\tJamal\t0\t\t1\t0\n");
  expect_users_file_counts(path, 1, 3);
  // Slot 7 is Hala's uid, so the new user gets 9, one past the highest stored uid; Hala's row
  // stays as it was.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE uid = 9 AND user_id = '7' AND name = 'Ghada Kitchen'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE uid = 7 AND user_id = '8' AND name = 'Hala'"), 1);
  // Imported again, the same file holds nothing new.
  expect_users_file_counts(path, 0, 4);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 9);
}

TEST_F(UsbImportTest, UserNumberTakenEarlierInTheSameFile) {
  const std::string path = write("users.txt",
                                 "1,10,Ali\n"
                                 "2,10,Second Ali\n"   // another uid for number 10
                                 "1,10,Ali again\n"    // the same line twice
                                 "3,11,Nour\n");
  // The analysis stores nothing, so it has to remember the numbers met earlier in the file: both
  // repeats of number 10 count as duplicates there, as they do in the import.
  expect_users_file_counts(path, 2, 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users WHERE uid = 1 AND name = 'Ali'"), 1);
}

TEST_F(UsbImportTest, UnknownUsersCountPunchesOfNumbersNoEmployeeHas) {
  // Number 2 belongs to a deleted user and still counts as known; number 3 is known although its
  // uid is 40.
  exec("INSERT INTO users (uid, user_id, name, deleted_at) VALUES"
       " (1, '1', 'Ali', NULL), (2, '2', 'Gone', '2024-01-01 00:00:00'), (40, '3', 'Renumbered', NULL)");
  const std::string path = write("punches.txt",
                                 "1,2024-03-01 08:00:00\n"
                                 "2,2024-03-01 08:00:00\n"
                                 "3,2024-03-01 08:00:00\n"
                                 "40,2024-03-01 08:00:00\n"
                                 "x7,2024-03-01 08:00:00\n");
  auto analysis = analyze(path);
  ASSERT_TRUE(analysis.ok());
  EXPECT_EQ(analysis->file_type, UsbFileType::attendance);
  EXPECT_EQ(analysis->total_records, 5u);
  EXPECT_EQ(analysis->new_records, 5u);
  EXPECT_EQ(analysis->unknown_users, 2u);  // "40" is a uid, not a user number; "x7" is nobody
  EXPECT_EQ(analysis->duplicates_skipped, 0u);
  // The import writes them all the same.
  auto result = import(path);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->inserted, 5u);
}

// A terminal named for the file files each punch under the employee its
// mapping links the line's number to (whatever the mapping's status); the
// file's number becomes the source number, and a punch added by hand counts
// as stored when the employee the line is filed under holds it.
TEST_F(UsbImportTest, NamedTerminalFilesPunchesUnderItsEmployees) {
  exec("INSERT INTO managed_devices (serial, device_name) VALUES ('SN1', 'Door'), ('SN2', 'Back')");
  exec("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal'), (2, '', 'No number'), (3, 'E3', 'Other door')");
  // 501 leads to E1, 502 to an employee without a number, 503 to nobody, and 504 is linked on the
  // other terminal. Under SN1 just 501 changes; the others keep the file's number.
  exec("INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status) VALUES"
       " ('SN1', 1, '501', 1, 'needs_review'), ('SN1', 2, '502', 2, 'linked'), ('SN1', 3, '503', NULL, 'linked'),"
       " ('SN2', 1, '504', 3, 'linked')");
  // Added by hand: E1 at 09:00, and the terminal number 501 itself at 10:00.
  exec("INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source) VALUES"
       " ('2024-05-01 09:00:00', 'E1', 1, 0, 'check-in', '', 'manual'),"
       " ('2024-05-01 10:00:00', '501', 1, 0, 'check-in', '', 'manual')");
  const std::string path = write("punches.txt",
                                 "501\t2024-05-01 08:00:00\t1\t0\n"
                                 "501\t2024-05-01T09:00:00\t1\t0\n"
                                 "501\t2024-05-01T10:00:00\t1\t0\n"
                                 "502\t2024-05-01 08:00:00\t1\t0\n"
                                 "503\t2024-05-01 08:00:00\t1\t0\n"
                                 "504\t2024-05-01 08:00:00\t1\t0\n");

  // Judged on the file's numbers, 10:00 is the stored one; on the employees', 09:00.
  auto unnamed = analyze(path);
  ASSERT_TRUE(unnamed.ok()) << unnamed.error();
  EXPECT_EQ(unnamed->new_records, 5u);
  EXPECT_EQ(unnamed->duplicates_skipped, 1u);
  EXPECT_EQ(unnamed->unknown_users, 6u);
  EXPECT_EQ(unnamed->distinct_unknown_users, 4u);  // 501 thrice, 502, 503, 504
  auto named = analyze(path, "SN1");
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(named->total_records, 6u);
  EXPECT_EQ(named->new_records, 5u);
  EXPECT_EQ(named->duplicates_skipped, 1u);
  EXPECT_EQ(named->unknown_users, 3u);  // all but E1's: 502's employee has no number, 504 is another terminal's
  EXPECT_EQ(named->distinct_unknown_users, 3u);

  auto result = import_from(path, "SN1");
  ASSERT_TRUE(result.ok()) << result.error();
  // Filed under E1, the 09:00 line meets the manual punch of E1 even though one side writes the
  // time with T; the 10:00 line is new, because the manual punch is under 501.
  EXPECT_EQ(result->inserted, 5u);
  EXPECT_EQ(result->skipped, 1u);
  // The source number is filled even where it equals the number the punch is filed under, as for
  // 502; the manual punches have another serial and are not listed.
  EXPECT_EQ(punches(), (std::vector<std::string>{"E1 501 2024-05-01 08:00:00", "E1 501 2024-05-01T10:00:00",
                                                 "502 502 2024-05-01 08:00:00", "503 503 2024-05-01 08:00:00",
                                                 "504 504 2024-05-01 08:00:00"}));

  auto again = import_from(path, "SN1");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->inserted, 0u);
  EXPECT_EQ(again->skipped, 6u);
}

// What naming a terminal changes: the punches whose user number its mappings
// link to an employee with another number. A number linked to no employee, to
// one without a number or to one with that very number stays where it is.
TEST_F(UsbImportTest, CountsThePunchesANamedTerminalMovesToOtherEmployees) {
  exec("INSERT INTO managed_devices (serial, device_name) VALUES ('SN1', 'Door'), ('SN2', 'Kitchen')");
  exec("INSERT INTO users (uid, user_id, name) VALUES (1, 'E1', 'Amal'), (2, '', 'No number'), (3, 'E3', 'Badr'),"
       " (5, '505', 'Same number')");
  exec("INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status) VALUES"
       " ('SN1', 1, '501', 1, 'needs_review'), ('SN1', 2, '502', 2, 'linked'), ('SN1', 3, '503', NULL, 'linked'),"
       " ('SN1', 5, '505', 5, 'linked'), ('SN2', 1, '504', 3, 'linked')");
  const std::string punches = write("punches.txt",
                                    "501\t2024-05-01 08:00:00\t1\t0\n"
                                    "501\t2024-05-01T17:00:00\t1\t1\n"
                                    "502\t2024-05-01 08:00:00\t1\t0\n"
                                    "503\t2024-05-01 08:00:00\t1\t0\n"
                                    "504\t2024-05-01 08:00:00\t1\t0\n"
                                    "505\t2024-05-01 08:00:00\t1\t0\n"
                                    "501\tnot a time\t1\t0\n");
  const std::string users = write("users.txt", "1\t501\tAmal\t0\t\t1\t0\n");
  struct Case {
    std::string path;
    std::string serial;
    std::uint32_t moved;
  };
  // SN1 moves two punches: three lines name 501, but one has no valid time, and 505 leads to its
  // own number. SN2 moves the one of 504. Without a serial, or for a users file, nothing moves.
  for (const auto& [path, serial, moved] : {Case{punches, "SN1", 2}, Case{punches, "SN2", 1}, Case{punches, "", 0},
                                            Case{users, "SN1", 0}}) {
    SCOPED_TRACE(path + " " + serial);
    opened_ = 0;
    auto counted = count_moved_punches(path, opener(), serial);
    ASSERT_TRUE(counted.ok()) << counted.error();
    EXPECT_EQ(*counted, moved);
    // Only a terminal named for a file of punches needs its mappings.
    EXPECT_EQ(opened_, path == punches && !serial.empty() ? 1 : 0);
  }
  EXPECT_EQ(count_moved_punches(punches, opener(), "NOPE").error(), "Terminal not registered: NOPE");
  // Counting is a dry run: it leaves the attendance table empty.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), 0);
}

TEST_F(UsbImportTest, AnUnregisteredTerminalIsRefused) {
  const std::string path = write("punches.txt", "501\t2024-05-01 08:00:00\t1\t0\n");
  EXPECT_EQ(analyze(path, "NOPE").error(), "Terminal not registered: NOPE");
  auto refused = import_from(path, "NOPE");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Terminal not registered: NOPE");
  // The terminal is looked up after the import has started, so both outer events are sent; nothing
  // is written.
  EXPECT_EQ(events_, (std::vector<Event>{{0, 1, "starting"}, {1, 1, "complete"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attendance"), 0);
}

TEST_F(UsbImportTest, BatchWritersCountAsTheyShould) {
  auto c = connection();
  UsbAttendanceRow punch{"1", "2024-03-01 08:00:00", {{2024, 3, 1}, 8, 0, 0}, 0, 0, "check-in", "USB_IMPORT", "usb_import"};
  const std::vector<UsbAttendanceRow> punches = {punch, punch};
  // The return value counts rows written, not rows given: a collision is passed over without
  // failing the batch.
  EXPECT_EQ(*insert_usb_attendance_batch(c, punches), 1u);  // the second collides
  UsbUserRow user{1, "1", "Ali", 0, "", "1", 0};
  const std::vector<UsbUserRow> users = {user, user};
  EXPECT_EQ(*insert_usb_user_batch(c, users), 1u);  // the second number is stored by then
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), 1);
}

}  // namespace
}  // namespace mt::terminal
