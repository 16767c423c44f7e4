/*
 * Tests applying, reverting and restoring corrections of attendance punches, through the commands
 * of the real program and by calling the functions on a database file. A correction moves or adds
 * punches, hides live duplicates it lands on and writes audit rows; the addedIds and mergedPunches
 * of its reply are what a revert is given to undo it. Refusal tests compare dump() before and
 * after, so a partial write shows. Each test starts with an empty attendance table, and the
 * expected texts rely on rows being numbered 1, 2, 3 in the order they are inserted.
 */
#include "records/attendance_corrections.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <functional>
#include <thread>

#include "core/db.hpp"
#include "core/fair_lock.hpp"
#include "core/migration_fixture.hpp"
#include "support/migrated_db.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::Invoker;
using testing::json;
using testing::TempDir;

constexpr const char* kDay = "2025-03-01";
// Fits tests whose stale punch is the first one inserted, which gets id 1.
constexpr const char* kStale1 = "Attendance record 1 changed or no longer exists";

std::string at(const char* time) { return std::string(kDay) + " " + time; }

// A correction scene on the real program: mt-invoke on its own data folder,
// fixture rows written by SQL through a second connection on the live file.
class Corrections : public ::testing::Test {
 protected:
  void SetUp() override {
    program.emplace(temp.path(), std::vector<std::pair<std::string, std::string>>{{"TZ", "Asia/Tokyo"}});
    // This call runs before the second connection opens because the program creates the database
    // file and its tables. Restoring an empty list does so without adding rows, and its reply 0 is
    // the number of punches restored.
    ASSERT_EQ(call("restore_deleted_attendance", input_of({{"ids", json::array()}})), ok(0));
    auto opened = db::Connection::open(database());
    ASSERT_TRUE(opened.ok()) << opened.error();
    connection.emplace(std::move(*opened));
  }

  std::string database() const { return temp / std::string(testing::kDataFolderName) + "/attendance.db"; }

  // Puts the current employee and the work date into every request, then lays the given fields
  // over them, so a field named userId or workDate would win. user is read at each call: a test
  // that assigns it switches the punches, additions and requests that follow to the new employee.
  json input_of(json fields, const char* work_date = kDay) const {
    json input = json::object();
    input["userId"] = user;
    input["workDate"] = work_date;
    for (auto& [key, value] : fields.items()) input[key] = value;
    return input;
  }
  static json ok(json value) { return json{{"ok", std::move(value)}}; }
  static json err(const std::string& text) { return json{{"err", text}}; }

  json call(const std::string& command, json input) { return program->call(command, json{{"input", input}}); }
  // Sends no reason. Tests that need one build the request with input_of and call the command
  // themselves.
  json apply(json edits, json additions = json::array(), const char* work_date = kDay) {
    return call("apply_attendance_correction",
                input_of({{"edits", std::move(edits)}, {"additions", std::move(additions)}}, work_date));
  }
  json revert(json edits, json delete_ids, json restore, const char* work_date = kDay) {
    return call("revert_attendance_correction", input_of({{"edits", std::move(edits)},
                                                          {"deleteIds", std::move(delete_ids)},
                                                          {"restorePunches", std::move(restore)}},
                                                         work_date));
  }

  // Writes a punch straight into the table, past the program's own checks, and returns its id. A
  // 'manual' punch gets no source_timestamp; any other source keeps its original time there. Tests
  // of duplicates rely on the defaults, which give two punches the same kind and serial unless
  // told otherwise.
  std::int64_t punch(const std::string& timestamp, int kind = 0, const std::string& serial = "SN1",
                     const std::string& source = "sync") {
    auto inserted = connection->run(
        "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source, "
        "source_timestamp) VALUES (?1, ?2, 1, 'label', ?3, ?4, ?5, CASE WHEN ?5 = 'manual' THEN NULL ELSE ?1 END)",
        timestamp, user, kind, serial, source);
    EXPECT_TRUE(inserted.ok()) << inserted.error();
    return connection->last_insert_rowid();
  }
  // A failing ASSERT leaves just this helper, not the test that called it, so the test runs on and
  // the failure text carries the SQL to look for.
  void sql(const std::string& text) { ASSERT_TRUE(connection->exec(text).ok()) << text; }
  std::vector<std::string> query(const std::string& text) { return testing::rows_of(*connection, text); }
  std::string timestamp_of(std::int64_t id) {
    auto found = query("SELECT timestamp FROM attendance WHERE id = " + std::to_string(id));
    return found.empty() ? "<none>" : found[0];
  }
  // False for a hidden punch and also for one whose row is gone, since an empty result differs
  // from {"1"}. A test that must tell these apart has to query the row.
  bool live(std::int64_t id) {
    return query("SELECT deleted_at IS NULL FROM attendance WHERE id = " + std::to_string(id)) ==
           std::vector<std::string>{"1"};
  }
  // One line per audit row with the columns joined by "|" and SQL NULL printed as NULL, while an
  // empty text leaves nothing between two bars. The row's own id is left out of the line but gives
  // the order.
  std::vector<std::string> audit() {
    return query(
        "SELECT action, user_id, work_date, attendance_ids, old_value, new_value, reason, edited_by "
        "FROM attendance_edit_log ORDER BY id");
  }
  // Everything a correction may touch.
  std::vector<std::string> dump() {
    // Rows are read with SELECT * in id order and prefixed with their table, so two dumps are
    // equal only if no column of these four tables changed and no row came or went. The audit log
    // is among them, which means a refused correction may not leave an entry either.
    std::vector<std::string> all;
    for (const char* table : {"attendance", "attendance_edit_log", "attendance_sessions", "timesheets"}) {
      for (auto& line : query(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
        all.push_back(table + std::string(": ") + line);
      }
    }
    return all;
  }

  // prevTimestamp is what the caller believes is stored. The correction goes through only if the
  // row still holds it, which is how a change made in the meantime is noticed.
  static json edit(std::int64_t id, const std::string& from, const std::string& to) {
    return json{{"id", id}, {"prevTimestamp", from}, {"timestamp", to}};
  }
  // The same three values as edit(), but revert expects the present time under fromTimestamp, and
  // timestamp is the old time to go back to.
  static json undo_edit(std::int64_t id, const std::string& from, const std::string& to) {
    return json{{"id", id}, {"fromTimestamp", from}, {"timestamp", to}};
  }
  json addition(const std::string& timestamp, int kind = 1, const char* other_user = nullptr) const {
    return json{{"timestamp", timestamp}, {"userId", other_user ? other_user : user}, {"status", 0},
                {"punch", kind},          {"punchLabel", "check-out"}, {"deviceSerial", "SN1"}};
  }
  // The form in which apply reports a punch it hid. The same object goes back to revert as an
  // entry of restorePunches, where it is compared with the row.
  static json snapshot(std::int64_t id, const std::string& timestamp, int kind = 0, const char* serial = "SN1") {
    return json{{"id", id}, {"timestamp", timestamp}, {"punch", kind}, {"deviceSerial", serial}};
  }

  std::string user = "7";  // the employee whose punches the helpers write
  // Declared before the program and the connection, so it is destroyed after both and the folder
  // outlives whatever has files open in it.
  TempDir temp;
  std::optional<Invoker> program;
  std::optional<db::Connection> connection;
};

// The reply has the same fields when nothing was done: the lists are empty rather than absent, and
// changed tells the caller that no row was written.
json empty_result() {
  return json{{"updated", 0}, {"addedIds", json::array()}, {"mergedIds", json::array()},
              {"mergedPunches", json::array()}, {"changed", false}, {"decision", nullptr}, {"logId", nullptr}};
}

// --- apply ---------------------------------------------------------------

TEST_F(Corrections, SwappingTwoPunchesMergesNothingAndAuditsTheEdits) {
  const auto a = punch(at("08:00:00"));
  const auto b = punch(at("09:00:00"));
  // Built by hand because apply() has no parameter for the reason that the audit line below must
  // show.
  auto input = input_of({{"edits", json::array({edit(a, at("08:00:00"), at("09:00:00")),
                                                edit(b, at("09:00:00"), at("08:00:00"))})},
                         {"additions", json::array()},
                         {"reason", "swapped"}});
  // Punch 1 goes to 09:00 while punch 2 still stands there, and the reverse. A duplicate is a live
  // punch that the request itself does not move away, so neither counts as one; writing the times
  // one after the other without a step in between would hit the unique constraint.
  EXPECT_EQ(call("apply_attendance_correction", input),
            ok(json{{"updated", 2}, {"addedIds", json::array()}, {"mergedIds", json::array()},
                    {"mergedPunches", json::array()}, {"changed", true}, {"decision", nullptr}, {"logId", nullptr}}));
  EXPECT_EQ(query("SELECT id, timestamp, corrected_by, deleted_at FROM attendance ORDER BY id"),
            (std::vector<std::string>{"1|2025-03-01 09:00:00|manual|NULL", "2|2025-03-01 08:00:00|manual|NULL"}));
  // old_value lists the times before and new_value the times after, in the order of the edits.
  // Both moves share one edit_time row, whose attendance_ids name both punches.
  EXPECT_EQ(audit(), std::vector<std::string>{
                         "edit_time|7|2025-03-01|[1,2]|"
                         R"([{"id":1,"timestamp":"2025-03-01 08:00:00"},{"id":2,"timestamp":"2025-03-01 09:00:00"}]|)"
                         R"({"edits":[{"id":1,"timestamp":"2025-03-01 09:00:00"},{"id":2,"timestamp":"2025-03-01 08:00:00"}],)"
                         R"("mergedIds":[],"merged":[]}|swapped|admin)"});
}

TEST_F(Corrections, MovingOntoALivePunchOfTheSameIdentityHidesItAndResetsItsReview) {
  const auto moved = punch(at("08:00:00"));
  // Matches the moved punch in employee, kind and serial at the target time. The two punches after
  // it stand at the same time but differ in kind or in serial, so they must stay live.
  const auto duplicate = punch(at("08:05:00"));
  const auto other_kind = punch(at("08:05:00"), 1);
  const auto other_serial = punch(at("08:05:00"), 0, "SN2");
  // Three sessions to tell apart. The first uses punch 2, about to be hidden, and was approved by
  // a person; the second uses only punch 3 and must stay untouched; the third uses punch 2 but was
  // approved without a reviewer. Pointing at the hidden punch is what decides, not the date of the
  // session.
  sql("INSERT INTO attendance_sessions (user_id, work_date, check_in, status, punch_in_id, punch_out_id, "
      "review_status, needs_admin_review, reviewed_by, reviewed_at, admin_notes) VALUES "
      "('7', '2025-03-01', '2025-03-01 08:05:00', 'ON_TIME', 2, 3, 'APPROVED', 1, 'admin', '2025-03-02 10:00:00', 'ok'),"
      "('7', '2025-03-02', '2025-03-02 08:00:00', 'ON_TIME', 3, NULL, 'APPROVED', 0, 'admin', 'x', 'kept'),"
      "('7', '2025-03-03', '2025-03-01 08:05:00', 'ON_TIME', 2, NULL, 'APPROVED', 0, NULL, NULL, NULL)");
  // Both columns point at the punch that gets hidden, so both have to be cleared.
  sql("INSERT INTO timesheets (user_id, work_date, status, punch_in_id, punch_out_id) VALUES "
      "('7', '2025-03-01', 'ON_TIME', 2, 2)");

  EXPECT_EQ(apply(json::array({edit(moved, at("08:00:00"), at("08:05:00"))})),
            ok(json{{"updated", 1},
                    {"addedIds", json::array()},
                    {"mergedIds", json::array({duplicate})},
                    {"mergedPunches", json::array({snapshot(duplicate, at("08:05:00"))})}, {"changed", true}, {"decision", nullptr}, {"logId", nullptr}}));
  EXPECT_EQ(timestamp_of(moved), at("08:05:00"));
  EXPECT_FALSE(live(duplicate));
  EXPECT_TRUE(live(other_kind));
  EXPECT_TRUE(live(other_serial));
  // The owner's approval goes back to review (pending, with the time it went
  // back); an automatic approval is reset.
  EXPECT_EQ(query("SELECT punch_in_id, punch_out_id, review_status, needs_admin_review, reviewed_by, "
                  "reviewed_at IS NOT NULL, admin_notes FROM attendance_sessions ORDER BY id"),
            (std::vector<std::string>{"NULL|3|PENDING|1|NULL|1|NULL", "3|NULL|APPROVED|0|admin|1|kept",
                                      "NULL|NULL|NONE|0|NULL|0|NULL"}));
  // Timesheets lose their references to the hidden punch just as sessions do; otherwise they would
  // go on pointing at a punch that no longer counts.
  EXPECT_EQ(query("SELECT punch_in_id, punch_out_id FROM timesheets"), std::vector<std::string>{"NULL|NULL"});
  // The hidden punch is stored in full next to its id, so the audit row still shows what was
  // merged away. The two bars before admin enclose the empty reason.
  EXPECT_EQ(audit(), std::vector<std::string>{
                         "edit_time|7|2025-03-01|[1]|"
                         R"([{"id":1,"timestamp":"2025-03-01 08:00:00"}]|)"
                         R"({"edits":[{"id":1,"timestamp":"2025-03-01 08:05:00"}],"mergedIds":[2],)"
                         R"("merged":[{"id":2,"timestamp":"2025-03-01 08:05:00","punch":0,"deviceSerial":"SN1"}]}||admin)"});
}

// Two edits landing on one duplicate collide with each other at the end; the
// duplicate is listed and hidden once, so what fails is that collision, not
// a second hide of the duplicate.
TEST_F(Corrections, TwoEditsOntoOneDuplicateFailOnTheirOwnCollisionNotOnASecondHide) {
  const auto a = punch(at("08:00:00"));
  punch(at("08:05:00"));
  const auto b = punch(at("08:10:00"));
  const auto before = dump();
  // Both edits aim at 08:05, where punch 2 stands. Hiding it frees the place for one of them, and
  // the other then breaks the unique constraint.
  auto reply = apply(json::array({edit(a, at("08:00:00"), at("08:05:00")), edit(b, at("08:10:00"), at("08:05:00"))}));
  ASSERT_TRUE(reply.contains("err")) << reply;
  // rfind with position 0 tests for a prefix. What SQLite adds after it, the column names, is left
  // open.
  EXPECT_EQ(reply["err"].get<std::string>().rfind("Apply attendance correction: UNIQUE constraint failed", 0), 0u)
      << reply;
  // Hiding the duplicate is part of the same transaction, so it has to be live again after the
  // failure.
  EXPECT_EQ(dump(), before);
}

TEST_F(Corrections, AnAdditionIsAManualPunchAuditedWithAnEmptyReason) {
  // Takes id 1, which makes the addition punch 2 in the reply and in the queries below.
  punch(at("08:00:00"));
  EXPECT_EQ(apply(json::array(), json::array({addition(at("17:00:00"))})),
            ok(json{{"updated", 0}, {"addedIds", json::array({2})}, {"mergedIds", json::array()}, {"mergedPunches", json::array()}, {"changed", true}, {"decision", nullptr}, {"logId", nullptr}}));
  EXPECT_EQ(query("SELECT timestamp, user_id, status, punch, punch_label, device_serial, source, corrected_by, "
                  "deleted_at, source_timestamp FROM attendance WHERE id = 2"),
            std::vector<std::string>{"2025-03-01 17:00:00|7|0|1|check-out|SN1|manual|manual|NULL|NULL"});
  // An added punch had no earlier state, so old_value is NULL; its id, time and kind go into
  // new_value.
  EXPECT_EQ(audit(), std::vector<std::string>{
                         "add_punch|7|2025-03-01|[2]|NULL|"
                         R"([{"id":2,"timestamp":"2025-03-01 17:00:00","punch":1}]||admin)"});
}

// USB files store times with a "T"; a new time in that spelling is taken and
// written as every writer stores it, and the rows the correction leaves alone
// keep their own spelling.
TEST_F(Corrections, ANewTimeWithATIsWrittenWithTheBlank) {
  const auto imported = punch("2025-03-01T08:00:00");
  const auto untouched = punch("2025-03-01T12:00:00", 1);
  const auto duplicate = punch(at("09:00:00"));
  // The target carries a "T" while punch 3 is stored as "2025-03-01 09:00:00". It is still found
  // as a duplicate, so the new time has to be brought to the blank form before the search and not
  // just when it is written.
  EXPECT_EQ(apply(json::array({edit(imported, "2025-03-01T08:00:00", "2025-03-01T09:00:00")}),
                  json::array({addition("2025-03-01T17:00:00")})),
            ok(json{{"updated", 1},
                    {"addedIds", json::array({4})},
                    {"mergedIds", json::array({duplicate})},
                    {"mergedPunches", json::array({snapshot(duplicate, at("09:00:00"))})}, {"changed", true}, {"decision", nullptr}, {"logId", nullptr}}));
  // Punch 1 now has the blank, punch 2 still has its "T", punch 3 is hidden and punch 4 is the
  // addition. Rewriting the spelling of punch 2 would change a row that nobody asked to correct.
  EXPECT_EQ(query("SELECT id, timestamp, deleted_at IS NULL FROM attendance ORDER BY id"),
            (std::vector<std::string>{"1|2025-03-01 09:00:00|1", "2|2025-03-01T12:00:00|1", "3|2025-03-01 09:00:00|0",
                                      "4|2025-03-01 17:00:00|1"}));
  EXPECT_EQ(timestamp_of(untouched), "2025-03-01T12:00:00");
  const auto log = audit();
  // One row for the edits and one for the additions, in that order. Both must show the time as
  // stored, since a reader will compare the audit with the table.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find(R"("edits":[{"id":1,"timestamp":"2025-03-01 09:00:00"}])"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(R"([{"id":4,"timestamp":"2025-03-01 17:00:00","punch":1}])"), std::string::npos) << log[1];
}

// The other way round: a punch stored with a "T" is the same moment as the
// blank-form time a correction writes, so a move onto it hides it and an
// addition at it adds nothing.
TEST_F(Corrections, APunchStoredWithATIsADuplicateOfTheSameMoment) {
  const auto moved = punch(at("08:00:00"));
  const auto imported_in = punch("2025-03-01T09:00:00");
  const auto imported_out = punch("2025-03-01T17:00:00", 1);
  // As text the two spellings differ, so an exact comparison would find no duplicate for the move
  // and would add a second check-out at 17:00. Merging reports the imported punch with its own "T"
  // spelling, because revert compares that snapshot with the row.
  EXPECT_EQ(apply(json::array({edit(moved, at("08:00:00"), at("09:00:00"))}), json::array({addition(at("17:00:00"))})),
            ok(json{{"updated", 1},
                    {"addedIds", json::array()},
                    {"mergedIds", json::array({imported_in})},
                    {"mergedPunches", json::array({snapshot(imported_in, "2025-03-01T09:00:00")})}, {"changed", true}, {"decision", nullptr}, {"logId", nullptr}}));
  // Punch 2 is hidden but not rewritten, and there is no punch 4: the addition met punch 3 and was
  // dropped.
  EXPECT_EQ(query("SELECT id, timestamp, deleted_at IS NULL FROM attendance ORDER BY id"),
            (std::vector<std::string>{"1|2025-03-01 09:00:00|1", "2|2025-03-01T09:00:00|0", "3|2025-03-01T17:00:00|1"}));
  EXPECT_EQ(timestamp_of(imported_out), "2025-03-01T17:00:00");
}

TEST_F(Corrections, NothingToDoOrOnlyExistingPunchesChangesNothing) {
  punch(at("17:00:00"), 1);
  const auto before = dump();
  EXPECT_EQ(apply(json::array()), ok(empty_result()));
  // The employee already has this very punch, kind and serial included, so the addition is skipped
  // without an error and no audit row is written for it.
  EXPECT_EQ(apply(json::array(), json::array({addition(at("17:00:00"))})), ok(empty_result()));
  EXPECT_EQ(dump(), before);
}

TEST_F(Corrections, AFailingCorrectionLeavesEverythingAsItWas) {
  const auto a = punch(at("08:00:00"));
  const auto b = punch(at("09:00:00"));
  // Punch 3 and its approved session are there for the case that moves punch 1 to 12:00: a
  // correction stopped halfway would leave the punch hidden or the approval reset.
  punch(at("12:00:00"));
  sql("INSERT INTO attendance_sessions (user_id, work_date, status, punch_in_id, review_status) "
      "VALUES ('7', '2025-03-01', 'ON_TIME', 3, 'APPROVED')");
  struct Case {
    const char* name;
    json edits;
    json additions;
    const char* work_date;
    std::string error;  // a prefix when it ends in ": "
  };
  const std::string unique = "Apply attendance correction: ";
  // Together the cases fix these rules: the previous time must match to the second, an id may
  // occur once, an addition must belong to the employee of the request, and times need a real
  // date, an hour in range and seconds. A plain "T" is accepted elsewhere, but not with a zone
  // after it. The work date must be zero-padded, so "2025-3-1" is refused.
  const std::vector<Case> cases = {
      {"two edits to one time", json::array({edit(a, at("08:00:00"), at("10:00:00")), edit(b, at("09:00:00"), at("10:00:00"))}),
       json::array(), kDay, unique},
      {"an id twice", json::array({edit(a, at("08:00:00"), at("10:00:00")), edit(a, at("08:00:00"), at("11:00:00"))}),
       json::array(), kDay, kStale1},
      {"one second off", json::array({edit(a, at("08:00:01"), at("10:00:00"))}), json::array(), kDay, kStale1},
      {"another employee's addition", json::array({edit(a, at("08:00:00"), at("10:00:00"))}),
       json::array({addition(at("17:00:00")), addition(at("18:00:00"), 1, "8")}), kDay,
       "Attendance correction employee mismatch"},
      {"a merge, then another employee's addition", json::array({edit(a, at("08:00:00"), at("12:00:00")), edit(b, at("09:00:00"), at("10:00:00"))}),
       json::array({addition(at("17:00:00"), 1, "8")}), kDay, "Attendance correction employee mismatch"},
      {"hour 25", json::array({edit(a, at("08:00:00"), at("25:99:00"))}), json::array(), kDay,
       "Invalid attendance timestamp"},
      {"30 February", json::array({edit(a, at("08:00:00"), "2025-02-30 08:00:00")}), json::array(), kDay,
       "Invalid attendance timestamp"},
      {"no seconds", json::array({edit(a, at("08:00:00"), at("08:00"))}), json::array(), kDay,
       "Invalid attendance timestamp"},
      {"T separator at hour 25", json::array({edit(a, at("08:00:00"), "2025-03-01T25:00:00")}), json::array(), kDay,
       "Invalid attendance timestamp"},
      {"addition at hour 25", json::array(), json::array({addition(at("25:99:00"))}), kDay,
       "Invalid attendance timestamp"},
      {"addition with T and a zone", json::array(), json::array({addition("2025-03-01T17:00:00Z")}), kDay,
       "Invalid attendance timestamp"},
      {"short previous time", json::array({edit(a, "2025-03-0", at("10:00:00"))}), json::array(), kDay,
       "Invalid attendance timestamp"},
      {"work date 2025-3-1", json::array({edit(a, at("08:00:00"), at("10:00:00"))}), json::array(), "2025-3-1",
       "Invalid attendance work date"},
  };
  // Taken once for all cases. None of them may change anything, so a leftover from one case would
  // also show in the next.
  const auto before = dump();
  for (const Case& c : cases) {
    auto reply = apply(c.edits, c.additions, c.work_date);
    ASSERT_TRUE(reply.contains("err")) << c.name << ": " << reply;
    const std::string text = reply["err"].get<std::string>();
    // Constraint errors are checked by prefix because their tail comes from SQLite; the program's
    // own messages are compared in full.
    if (c.error.ends_with(": ")) {
      EXPECT_EQ(text.rfind(c.error + "UNIQUE constraint failed", 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.error) << c.name;
    }
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Corrections, NoDayOfAFinalizedPeriodIsTouched) {
  const auto last_day = punch("2025-01-31 08:00:00");
  const auto first_of_feb = punch("2025-02-01 08:00:00");
  const auto in_feb = punch("2025-02-10 08:00:00");
  // Only the status sets the two periods apart: January is finalized, February is a draft, and
  // they meet at the turn of the month so that both edges can be tried.
  sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
      "('Jan', '2025-01-01', '2025-01-31', 'finalized'), ('Feb', '2025-02-01', '2025-02-28', 'draft')");
  const std::string refused = "Attendance belongs to finalized payroll period Jan";
  struct Case {
    const char* name;
    json edits;
    json additions;
    const char* work_date;
    bool passes;
  };
  // A correction is refused if its work date, the old date of an edit, the new date of an edit or
  // the date of an addition falls into a finalized period. Each refused case puts just one of
  // these into January and keeps the others outside. The first and last day belong to the period:
  // 2025-01-01 and 2025-01-31 are refused, 2024-12-31 and 2025-02-01 pass.
  const std::vector<Case> cases = {
      {"work date inside", json::array({edit(in_feb, "2025-02-10 08:00:00", "2025-02-10 08:30:00")}), json::array(),
       "2025-01-15", false},
      {"work date on the first day", json::array(), json::array({addition("2025-02-01 17:00:00")}), "2025-01-01",
       false},
      {"work date on the last day", json::array(), json::array({addition("2025-02-01 17:00:00")}), "2025-01-31", false},
      {"old date inside", json::array({edit(last_day, "2025-01-31 08:00:00", "2025-02-01 09:00:00")}), json::array(),
       "2025-02-01", false},
      {"new date inside", json::array({edit(first_of_feb, "2025-02-01 08:00:00", "2025-01-31 09:00:00")}),
       json::array(), "2025-02-01", false},
      {"addition on the first day", json::array(), json::array({addition("2025-01-01 17:00:00")}), "2025-02-01", false},
      {"addition on the last day", json::array(), json::array({addition("2025-01-31 17:00:00")}), "2025-02-01", false},
      {"addition the day before", json::array(), json::array({addition("2024-12-31 17:00:00")}), "2024-12-31", true},
      {"work date and addition the day after, in the draft", json::array({edit(in_feb, "2025-02-10 08:00:00",
                                                                               "2025-02-10 08:30:00")}),
       json::array({addition("2025-02-01 17:00:00")}), "2025-02-01", true},
  };
  for (const Case& c : cases) {
    // Taken anew for each case because the passing ones do write. The last case edits punch in_feb
    // from 08:00, which still holds since the first case, with the same edit, was refused.
    const auto before = dump();
    auto reply = apply(c.edits, c.additions, c.work_date);
    if (c.passes) {
      EXPECT_TRUE(reply.contains("ok")) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, err(refused)) << c.name;
      EXPECT_EQ(dump(), before) << c.name;
    }
  }
}

// --- revert --------------------------------------------------------------

// A correction to take back: a punch moved from 08:00 onto a live punch at
// 08:05 (hidden as its duplicate) and a check-out added at 17:00.
struct Scene {
  std::int64_t moved = 0, duplicate = 0, added = 0;
  // mergedPunches exactly as apply returned it, to be handed back to revert without change.
  json merged;
};

class Revert : public Corrections {
 protected:
  // Carries out the correction through the command itself, so revert is tested on what apply
  // really leaves behind. The punches are created in the order moved, duplicate, added, which
  // gives ids 1, 2 and 3 in a fresh table.
  Scene make_scene() {
    Scene scene;
    scene.moved = punch(at("08:00:00"));
    scene.duplicate = punch(at("08:05:00"));
    json applied =
        apply(json::array({edit(scene.moved, at("08:00:00"), at("08:05:00"))}), json::array({addition(at("17:00:00"))}));
    EXPECT_TRUE(applied.contains("ok")) << applied;
    scene.added = applied["ok"]["addedIds"][0].get<std::int64_t>();
    scene.merged = applied["ok"]["mergedPunches"];
    // Clears the entries of the correction so that audit() shows those of the revert alone.
    sql("DELETE FROM attendance_edit_log");
    return scene;
  }
  // The full undo: the moved punch returns from 08:05 to 08:00, the added one is hidden and the
  // duplicate becomes live again. The moved punch has to leave 08:05 before the duplicate returns
  // there, or the two would break the unique constraint.
  json revert_all(const Scene& scene) {
    return revert(json::array({undo_edit(scene.moved, at("08:05:00"), at("08:00:00"))}), json::array({scene.added}),
                  scene.merged);
  }
};

TEST_F(Revert, TakesTheCorrectionBackWithThreeUndoEntries) {
  const Scene scene = make_scene();
  EXPECT_EQ(revert_all(scene), ok(nullptr));
  EXPECT_EQ(timestamp_of(scene.moved), at("08:00:00"));
  EXPECT_TRUE(live(scene.moved));
  EXPECT_TRUE(live(scene.duplicate));
  EXPECT_FALSE(live(scene.added));
  // Each kind of undo gets a row of its own, with the reason "undo" set by the program. A hidden
  // punch has an old value and no new one, a restored punch the reverse.
  EXPECT_EQ(audit(), (std::vector<std::string>{
                         "edit_time|7|2025-03-01|[1]|"
                         R"([{"id":1,"timestamp":"2025-03-01 08:05:00"}]|[{"id":1,"timestamp":"2025-03-01 08:00:00"}]|undo|admin)",
                         "delete_punch|7|2025-03-01|[3]|"
                         R"([{"id":3,"timestamp":"2025-03-01 17:00:00","punch":1}]|NULL|undo|admin)",
                         "restore_punch|7|2025-03-01|[2]|NULL|"
                         R"([{"id":2,"timestamp":"2025-03-01 08:05:00","punch":0,"deviceSerial":"SN1"}]|undo|admin)"}));
}

TEST_F(Revert, EmptyListsWriteNothing) {
  make_scene();
  const auto before = dump();
  // A revert with nothing in it succeeds even though there is a correction it could take back; it
  // acts on the lists it is given and does not look for one.
  EXPECT_EQ(revert(json::array(), json::array(), json::array()), ok(nullptr));
  EXPECT_EQ(dump(), before);
}

TEST_F(Revert, PutsBackATimeStoredWithAT) {
  const auto odd = punch("2025-03-01T06:00:00");
  // This move also replaces the spelling, so the row now reads "2025-03-01 06:30:00".
  ASSERT_TRUE(apply(json::array({edit(odd, "2025-03-01T06:00:00", at("06:30:00"))})).contains("ok"));
  EXPECT_EQ(revert(json::array({undo_edit(odd, at("06:30:00"), "2025-03-01T06:00:00")}), json::array(), json::array()),
            ok(nullptr));
  // Unlike apply, which writes the blank, revert writes the old time back letter for letter, so
  // the row is again what it was before the correction.
  EXPECT_EQ(timestamp_of(odd), "2025-03-01T06:00:00");
  // A target that no reader understands cannot go back.
  const auto before = dump();
  // The present time is given correctly, so the refusal can come only from the target.
  EXPECT_EQ(revert(json::array({undo_edit(odd, "2025-03-01T06:00:00", at("25:00:00"))}), json::array(), json::array()),
            err("Invalid attendance timestamp"));
  EXPECT_EQ(dump(), before);
}

// Each case plays on its own employee's scene in the same database.
TEST_F(Revert, RefusesWhatChangedSinceAndChangesNothing) {
  // The steps are functions of the scene because its ids are known only once it has been made:
  // change disturbs the rows, run tries the revert, and error builds the expected text from the
  // ids.
  struct Case {
    const char* name;
    std::function<void(const Scene&)> change;
    std::function<json(const Scene&)> run;
    std::function<std::string(const Scene&)> error;
  };
  const auto id = [](std::int64_t n) { return std::to_string(n); };
  const std::vector<Case> cases = {
      {"the edit moved again",
       [&](const Scene& s) {
         // The punch now stands at 08:10, so the undo, which expects it at 08:05, must not
         // overwrite the later correction.
         ASSERT_TRUE(apply(json::array({edit(s.moved, at("08:05:00"), at("08:10:00"))})).contains("ok"));
       },
       [&](const Scene& s) { return revert_all(s); },
       [&](const Scene& s) { return "Attendance record " + id(s.moved) + " changed or no longer exists"; }},
      {"the duplicate restored by hand",
       [&](const Scene& s) {
         // The moved punch has to give way first. It occupies 08:05 with the same identity, so
         // making the duplicate live before this update would break the unique constraint.
         sql("UPDATE attendance SET timestamp = '2025-03-01 08:07:00' WHERE id = " + id(s.moved));
         sql("UPDATE attendance SET deleted_at = NULL WHERE id = " + id(s.duplicate));
       },
       [&](const Scene& s) { return revert(json::array(), json::array(), s.merged); },
       [&](const Scene& s) { return "Attendance record " + id(s.duplicate) + " changed or is no longer deleted"; }},
      {"the duplicate's serial changed",
       [&](const Scene& s) { sql("UPDATE attendance SET device_serial = 'SN9' WHERE id = " + id(s.duplicate)); },
       [&](const Scene& s) { return revert_all(s); },
       [&](const Scene& s) { return "Attendance record " + id(s.duplicate) + " changed since the correction"; }},
      {"a terminal punch to hide", [](const Scene&) {},
       [&](const Scene& s) {
         // deleteIds is for manual punches. The duplicate was stored with the source 'sync' and is
         // hidden already, so it is refused by its id. The edit and s.added are in order by
         // themselves, yet they must not take effect either.
         return revert(json::array({undo_edit(s.moved, at("08:05:00"), at("08:00:00"))}),
                       json::array({s.added, s.duplicate}), s.merged);
       },
       [&](const Scene& s) { return "Manual attendance record " + id(s.duplicate) + " changed or no longer exists"; }},
      {"a malformed work date", [](const Scene&) {},
       [&](const Scene& s) { return revert(json::array(), json::array({s.added}), json::array(), "2025-3-1"); },
       [](const Scene&) { return std::string("Invalid attendance work date"); }},
  };
  int employee = 100;
  for (const Case& c : cases) {
    // The first case plays as employee 101. Every scene uses the same times, and the punches do
    // not collide because the employee is part of a punch's identity.
    user = std::to_string(++employee);
    const Scene scene = make_scene();
    c.change(scene);
    // Taken after the change, which is itself a write; what has to stay as it was is the disturbed
    // state.
    const auto before = dump();
    EXPECT_EQ(c.run(scene), err(c.error(scene))) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Revert, HidingAManualPunchOfAFinalizedPeriodIsRefusedByTheDatabase) {
  // Stored as 'manual' so that it qualifies for deleteIds, and inserted while January is not yet a
  // payroll period.
  const auto january = punch("2025-01-20 17:00:00", 1, "SN1", "manual");
  sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
      "('Jan', '2025-01-01', '2025-01-31', 'finalized')");
  const auto before = dump();
  // The work date 2025-02-01 lies outside the finalized period, so that check passes and the
  // refusal comes when the punch itself is hidden. The text shows the difference: it speaks of "a
  // finalized payroll period", while the check on the request names the period.
  EXPECT_EQ(revert(json::array(), json::array({january}), json::array(), "2025-02-01"),
            err("Hide manual attendance punch: Attendance belongs to a finalized payroll period"));
  EXPECT_EQ(dump(), before);
}

// --- restore -------------------------------------------------------------

TEST_F(Corrections, RestoresHiddenPunchesAllOrNone) {
  const auto a = punch(at("08:00:00"));
  const auto b = punch(at("17:00:00"), 1);
  const auto kept_live = punch(at("12:00:00"));
  // Hides a and b, which have ids 1 and 2, and leaves punch 3 live.
  sql("UPDATE attendance SET deleted_at = '2025-03-02 00:00:00' WHERE id IN (1, 2)");
  const auto restore = [&](json ids) { return call("restore_deleted_attendance", input_of({{"ids", ids}})); };

  const auto before = dump();
  // The live punch stands between two that could be restored, so neither the one before it nor the
  // one after it may come back.
  EXPECT_EQ(restore(json::array({a, kept_live, b})),
            err("Attendance record " + std::to_string(kept_live) + " changed or is no longer deleted"));
  // An id with no row has a different message from a punch that is not hidden.
  EXPECT_EQ(restore(json::array({a, 99})), err("Attendance record 99 changed or no longer exists"));
  EXPECT_EQ(dump(), before);

  EXPECT_EQ(restore(json::array({a, b})), ok(2));
  EXPECT_TRUE(live(a));
  EXPECT_TRUE(live(b));
  // Unlike the restore inside a revert, this command writes no audit row.
  EXPECT_TRUE(query("SELECT * FROM attendance_edit_log").empty());
}

TEST_F(Corrections, RestoringLeavesEachPunchsOwnDateAndIdentityToTheDatabase) {
  const auto january = punch("2025-01-20 08:00:00");
  const auto hidden_twin = punch(at("08:00:00"));
  // Has no WHERE and so hides both punches. It must run before the next insert, which takes the
  // place at 08:00 that the twin would otherwise still hold.
  sql("UPDATE attendance SET deleted_at = '2025-03-02 00:00:00'");
  punch(at("08:00:00"), 0, "SN1", "manual");  // now holds the twin's identity
  sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES "
      "('Jan', '2025-01-01', '2025-01-31', 'finalized')");
  const auto before = dump();
  // The work date is in February and passes; the January date of the punch is what stops the
  // restore.
  EXPECT_EQ(call("restore_deleted_attendance", input_of({{"ids", json::array({january})}}, "2025-02-01")),
            err("Restore attendance punch: Attendance belongs to a finalized payroll period"));
  auto twin = call("restore_deleted_attendance", input_of({{"ids", json::array({hidden_twin})}}));
  ASSERT_TRUE(twin.contains("err")) << twin;
  // The manual punch differs from the twin only in its source, which is not part of the identity,
  // so both cannot be live.
  EXPECT_EQ(twin["err"].get<std::string>().rfind("Restore attendance punch: UNIQUE constraint failed", 0), 0u) << twin;
  // The same twin with a work date on the last day of January: now the named period is reported
  // instead of the collision, so the work date is checked before any punch is restored.
  EXPECT_EQ(call("restore_deleted_attendance", input_of({{"ids", json::array({hidden_twin})}}, "2025-01-31")),
            err("Attendance belongs to finalized payroll period Jan"));
  EXPECT_EQ(dump(), before);
}

// --- the command frame ---------------------------------------------------

TEST_F(Corrections, MalformedInputIsRefusedBeforeTheDatabaseIsOpened) {
  // Removes the database with its write-ahead log and shared-memory file. An attempt to open it
  // would now fail with an error of its own, so the argument errors below show that the input is
  // read first.
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((database() + suffix).c_str());
  const std::string apply_error = "invalid args `input` for command `apply_attendance_correction`: ";
  struct Case {
    const char* command;
    json input;
    std::string error;
  };
  // The error names the place of a wrong value, such as edits[0].id or deleteIds[0]. A number with
  // a fraction is refused for an id and not rounded, since 7.5 cut to 7 would point at another
  // punch.
  const std::vector<Case> cases = {
      {"apply_attendance_correction",
       input_of({{"edits", json::array({json{{"id", 7.5}, {"prevTimestamp", at("08:00:00")}, {"timestamp", at("09:00:00")}}})},
                 {"additions", json::array()}}),
       apply_error + "edits[0].id: invalid type: floating point `7.5`, expected i64"},
      {"apply_attendance_correction", json{{"edits", json::array()}, {"additions", json::array()}, {"userId", "7"}},
       apply_error + "missing field `workDate`"},
      {"apply_attendance_correction", input_of({{"edits", json::array()}}), apply_error + "missing field `additions`"},
      {"revert_attendance_correction",
       json{{"edits", json::array()}, {"deleteIds", json::array({1.5})}, {"restorePunches", json::array()}, {"userId", "7"},
            {"workDate", kDay}},
       "invalid args `input` for command `revert_attendance_correction`: deleteIds[0]: invalid type: floating point "
       "`1.5`, expected i64"},
      {"restore_deleted_attendance", json{{"ids", json::array()}, {"userId", "7"}},
       "invalid args `input` for command `restore_deleted_attendance`: missing field `workDate`"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.input), err(c.error)) << c.input;
  // Goes past the call() helper, which would wrap the arguments in the key that has to be absent
  // here.
  EXPECT_EQ(program->call("restore_deleted_attendance", json::object()),
            err("invalid args `input` for command `restore_deleted_attendance`: command restore_deleted_attendance "
                "missing required key input"));

  // Even a request that asks for nothing opens the database.
  const std::string open_failed = "Open attendance database: ";
  // These requests are well formed but empty, and still fail on the removed file: the commands
  // open the database before they look at whether there is work, and do not create a new one.
  for (const auto& [command, input] : std::vector<std::pair<const char*, json>>{
           {"apply_attendance_correction", input_of({{"edits", json::array()}, {"additions", json::array()}})},
           {"revert_attendance_correction",
            input_of({{"edits", json::array()}, {"deleteIds", json::array()}, {"restorePunches", json::array()}})},
           {"restore_deleted_attendance", input_of({{"ids", json::array()}})}}) {
    auto reply = call(command, input);
    ASSERT_TRUE(reply.contains("err")) << command << ": " << reply;
    EXPECT_EQ(reply["err"].get<std::string>().rfind(open_failed, 0), 0u) << reply;
    // Something must follow the prefix, so that the message also gives the cause.
    EXPECT_GT(reply["err"].get<std::string>().size(), open_failed.size()) << reply;
  }
}

// --- on a database file directly -----------------------------------------

class CorrectionsOnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds the schema without starting the program. The functions are then called in the test's
    // own process, which lets tests use steps that have no command and watch the writer lock.
    testing::create_migrated_database(temp / "attendance.db");
    connection.emplace(testing::open_database(temp));
  }
  TempDir temp;
  std::optional<db::Connection> connection;
};

TEST_F(CorrectionsOnFile, StagingKeepsThePunchOnItsDayAtAValueOfItsOwn) {
  ASSERT_TRUE(connection->exec("INSERT INTO attendance (id, timestamp, user_id, status, punch_label) VALUES "
                               "(42, '2025-03-01 08:05:00', '7', 1, 'check-in')")
                  .ok());
  // Staging parks a punch at a time that no other punch has, so that several punches can leave
  // their places before any of them takes a new one. This is what makes a swap possible.
  auto staged = stage_punch_time_change(*connection, "7", 42, "2025-03-01 08:05:00");
  ASSERT_TRUE(staged.ok()) << staged.error();
  // The day of the old time, then midnight with the id as a twelve-digit fraction: id 42 gives
  // .000000000042. The value differs for each id, and the date part keeps the punch on its own day
  // meanwhile.
  EXPECT_EQ(*staged, "2025-03-01 00:00:00.000000000042");
  EXPECT_EQ(testing::rows_of(*connection, "SELECT timestamp, corrected_by FROM attendance"),
            std::vector<std::string>{"2025-03-01 00:00:00.000000000042|manual"});
  // The row now holds the parked value, so the old time no longer matches and the same punch
  // cannot be staged twice.
  auto again = stage_punch_time_change(*connection, "7", 42, "2025-03-01 08:05:00");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Attendance record 42 changed or no longer exists");
  // Nine characters do not hold a whole date, so there is no day to park the punch on; this is
  // refused as a bad time rather than as a changed record.
  auto short_time = stage_punch_time_change(*connection, "7", 42, "2025-03-0");
  ASSERT_FALSE(short_time.ok());
  EXPECT_EQ(short_time.error(), "Invalid attendance timestamp");
  // The second step names the parked value as the present time, so it depends on what the first
  // step returned.
  EXPECT_TRUE(complete_punch_time_change(*connection, "7", 42, *staged, "2025-03-01 08:15:00").ok());
  EXPECT_EQ(testing::rows_of(*connection, "SELECT timestamp FROM attendance"), std::vector<std::string>{"2025-03-01 08:15:00"});
}

// Both corrections wait behind a writer of the program that holds the file,
// in line on the program's writer lock, then meet: the one that runs second
// finds the punch moved. Each runs on a connection of its own, as each
// command does.
TEST_F(CorrectionsOnFile, OfTwoCorrectionsOfOnePunchAtOnceTheLaterFailsOnItsOwnCheck) {
  ASSERT_TRUE(connection->exec("PRAGMA journal_mode=WAL").ok());  // as the program keeps the file
  ASSERT_TRUE(connection->exec("INSERT INTO attendance (id, timestamp, user_id, status, punch_label) VALUES "
                               "(1, '2025-03-01 08:00:00', '7', 1, 'check-in')")
                  .ok());
  // Takes the write lock before the threads start, so neither correction can finish before the
  // other has lined up.
  ASSERT_TRUE(connection->exec("BEGIN IMMEDIATE").ok());
  // One slot per thread, so the threads need no lock for their results. The slots are read after
  // the joins.
  std::optional<Result<ApplyCorrectionResult>> results[2];
  std::vector<std::thread> corrections;
  for (int i = 0; i < 2; ++i) {
    corrections.emplace_back([&, i] {
      db::Connection own = testing::open_database(temp);
      ApplyCorrectionInput input;
      // Both expect the punch at 08:00 but move it to different times. Whichever runs second finds
      // 09:00 or 10:00 there and has to fail, not overwrite it.
      input.edits = {{1, "2025-03-01 08:00:00", i == 0 ? "2025-03-01 09:00:00" : "2025-03-01 10:00:00"}};
      input.user_id = "7";
      input.work_date = "2025-03-01";
      results[i].emplace(apply_attendance_correction(own, input));
    });
  }
  // The holder and both corrections.
  while (db::program_writer_lock().queued() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Releases the file once three are counted, the holder among them. A commit before that could
  // let one correction run alone, and the two would not meet.
  ASSERT_TRUE(connection->exec("COMMIT").ok());
  for (auto& correction : corrections) correction.join();
  int succeeded = 0;
  for (const auto& result : results) {
    if (result->ok()) {
      ++succeeded;
    } else {
      // The loser must fail on its check of the previous time. An error about a busy or locked
      // database would mean that it had not waited its turn.
      EXPECT_EQ(result->error(), kStale1);
    }
  }
  // Does not say which of the two wins, since the order in which the threads line up is not fixed.
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(testing::rows_of(*connection, "SELECT COUNT(*) FROM attendance_edit_log"), std::vector<std::string>{"1"});
}

// A stored text need not be valid UTF-8; the audit refuses it instead of
// storing something no reader can parse, and the correction rolls back.
TEST_F(CorrectionsOnFile, AnAuditValueThatIsNotTextFailsTheCorrection) {
  // Both rows carry the same serial, the single byte FF, which is not valid UTF-8. That makes the
  // second a duplicate of the first at 08:05, and its serial has to go into the audit's
  // description of the merged punch.
  ASSERT_TRUE(connection
                  ->exec("INSERT INTO attendance (timestamp, user_id, status, punch_label, device_serial) VALUES "
                         "('2025-03-01 08:00:00', '7', 1, 'in', CAST(X'FF' AS TEXT)),"
                         "('2025-03-01 08:05:00', '7', 1, 'in', CAST(X'FF' AS TEXT))")
                  .ok());
  ApplyCorrectionInput input;
  input.edits = {{1, "2025-03-01 08:00:00", "2025-03-01 08:05:00"}};
  input.user_id = "7";
  input.work_date = "2025-03-01";
  auto applied = apply_attendance_correction(*connection, input);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().rfind("Serialize correction audit: ", 0), 0u) << applied.error();
  // By the time the audit is written the move and the hiding are under way, so both have to be
  // undone. The query leaves out the serial, whose bytes are not text.
  EXPECT_EQ(testing::rows_of(*connection, "SELECT timestamp, deleted_at FROM attendance ORDER BY id"),
            (std::vector<std::string>{"2025-03-01 08:00:00|NULL", "2025-03-01 08:05:00|NULL"}));
}

}  // namespace
}  // namespace mt
