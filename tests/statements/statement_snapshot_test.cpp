// The statement snapshot on a migrated database with rows written by SQL:
// the attendance block, one whole statement and its exact text, and the
// strict reader of stored snapshots.
#include "statements/statement_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "payroll/deductions.hpp"
#include "payroll/loan_reads.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::statements {
namespace {

// Both dates belong to the period, which is 31 days long. That is why a leave reaching past both
// ends is expected to add 31 absent days, and why rows dated the 1st and the 31st count while
// 2025-02-28 and 2025-04-01 do not.
constexpr const char* kStart = "2025-03-01";
constexpr const char* kEnd = "2025-03-31";

// Each test gets a migrated database holding two users. Sara is the employee the statements are
// about. Omar is there so that rows of somebody else can be written and shown to have no effect.
class StatementSnapshot : public mt::testing::MigratedDatabaseTest {
 protected:
  StatementSnapshot() : MigratedDatabaseTest("statements.db") {
    sql("INSERT INTO users (uid, user_id, name, department) VALUES (7, 'E7', 'Sara', 'Floor')");
    sql("INSERT INTO users (uid, user_id, name) VALUES (8, 'E8', 'Omar')");
  }

  // Both keys of the employee are passed because the tables are keyed differently: sessions and
  // day evaluations carry the text code E7, recorded leaves the number 7. Giving one without the
  // other would miss part of her rows.
  Result<AttendanceContext> attendance_of_sara() {
    return build_attendance_context(*connection, "E7", 7, kStart, kEnd);
  }
};

// Rows of employee E7 (uid 7) unless another is named.
std::string session(const char* day, int late, const char* status = "LATE", const char* code = "E7") {
  // The arguments are pasted into the SQL without escaping, so they must not hold a single quote.
  // The closing semicolon lets the results of these helpers be joined with + and run as one
  // script.
  return "INSERT INTO attendance_sessions (user_id, work_date, late_minutes, status) VALUES ('" + std::string(code) +
         "', '" + day + "', " + std::to_string(late) + ", '" + status + "');";
}

// The expected minutes and the lateness are both stored on the evaluation, so a row can carry
// expected time with no lateness, such as 480 and 0 for a day on time.
std::string evaluation(const char* day, int expected, int late, const char* status = "LATE",
                       const char* code = "E7") {
  return "INSERT INTO attendance_day_evaluations (user_id, work_date, expected_source, expected_minutes,"
         " late_minutes, status) VALUES ('" +
         std::string(code) + "', '" + day + "', 'global', " + std::to_string(expected) + ", " + std::to_string(late) +
         ", '" + status + "');";
}

// The defaults make a leave that counts as absence: approved and of origin admin_record. Changing
// the status to pending or rejected, or the origin to request, gives a leave that adds no day. The
// uid here is the number, not the code used by the two helpers above.
std::string leave(const char* from, const char* to, const char* status = "approved",
                  const char* origin = "admin_record", int uid = 7) {
  return "INSERT INTO leave_requests (user_id, start_date, end_date, status, origin) VALUES (" + std::to_string(uid) +
         ", '" + from + "', '" + to + "', '" + status + "', '" + origin + "');";
}

// The expected block is written in field order: expected minutes, evaluated days, late minutes,
// absent days. So {480, 1, 11, 0} means 480 minutes over one evaluated day, 11 minutes late and no
// absence. The first value is nullopt, not 0, when no day was evaluated.
struct AttendanceCase {
  const char* what;
  std::string rows;
  AttendanceContext expected;
};

// Lateness is settled per day and then summed. Sessions of 5 and 12 on one day give the larger,
// 12, not 17. On an evaluated day the evaluation replaces the sessions: 7 from the 5th plus 4 from
// the unevaluated 6th gives 11, and the 30 is dropped. Absence is a set of dates, so a day found
// in three places adds 1. Leaves are cut to the period first: 25 February to 3 March leaves 1 to 3
// March, which is 3 days.
TEST_F(StatementSnapshot, AttendanceAsOneTable) {
  const std::vector<AttendanceCase> cases = {
      {"nothing recorded", "", {std::nullopt, 0, 0, 0}},
      {"lateness 5 and 12 on a day without evaluation counts 12",
       session("2025-03-04", 5) + session("2025-03-04", 12),
       {std::nullopt, 0, 12, 0}},
      {"an evaluated day counts its own lateness and ignores its sessions",
       evaluation("2025-03-05", 480, 7) + session("2025-03-05", 30) + session("2025-03-06", 4),
       {480, 1, 11, 0}},
      {"expected minutes summed over the evaluations",
       evaluation("2025-03-05", 480, 0, "ON_TIME") + evaluation("2025-03-06", 240, 3),
       {720, 2, 3, 0}},
      {"a day absent as a session, as an evaluation and inside a recorded leave counts once",
       session("2025-03-10", 0, "ABSENT") + evaluation("2025-03-10", 480, 0, "ABSENT") +
           leave("2025-03-10", "2025-03-10"),
       {480, 1, 0, 1}},
      {"two absent sessions on one day count once",
       session("2025-03-11", 0, "ABSENT") + "INSERT INTO attendance_sessions (user_id, work_date, status)"
                                            " VALUES ('E7', '2025-03-11', 'ABSENT');",
       {std::nullopt, 0, 0, 1}},
      {"a recorded leave from the 25th of the month before to the 3rd adds 3", leave("2025-02-25", "2025-03-03"),
       {std::nullopt, 0, 0, 3}},
      {"a recorded leave past both ends adds every day of the period", leave("2024-12-30", "2025-04-02"),
       {std::nullopt, 0, 0, 31}},
      {"an approved request leave adds none", leave("2025-03-03", "2025-03-07", "approved", "request"),
       {std::nullopt, 0, 0, 0}},
      {"a pending or rejected recorded leave adds none",
       leave("2025-03-03", "2025-03-07", "pending") + leave("2025-03-03", "2025-03-07", "rejected"),
       {std::nullopt, 0, 0, 0}},
      {"a recorded leave whose clamped bounds do not parse is skipped",
       leave("2025-03-0x", "2025-03-04") + leave("2025-03-30", "2025-03-31"),
       {std::nullopt, 0, 0, 2}},
      {"a recorded leave ending before it starts adds none", leave("2025-03-20", "2025-03-18"),
       {std::nullopt, 0, 0, 0}},
      {"rows outside the period and of other employees count nothing",
       session("2025-02-28", 9, "ABSENT") + session("2025-04-01", 9, "ABSENT") + evaluation("2025-02-28", 480, 9) +
           session("2025-03-04", 9, "ABSENT", "E8") + evaluation("2025-03-04", 480, 9, "ABSENT", "E8") +
           leave("2025-03-01", "2025-03-31", "approved", "admin_record", 8) + leave("2025-02-01", "2025-02-28"),
       {std::nullopt, 0, 0, 0}},
      {"both ends of the period are included",
       session("2025-03-01", 2) + evaluation("2025-03-31", 60, 1, "ABSENT"),
       {60, 1, 3, 1}},
  };
  for (const auto& c : cases) {
    // The cases share one database, so the rows of the case before must go first or they would add
    // to the next counts. The users stay, as the fixture wrote them once.
    sql("DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; DELETE FROM leave_requests;");
    sql(c.rows);
    auto attendance = attendance_of_sara();
    // A failed query ends the whole table here, since there is no block to compare. A wrong count
    // below is reported and the next case still runs. The message is built only on failure, so
    // error() is not asked of a good result.
    ASSERT_TRUE(attendance.ok()) << c.what << ": " << attendance.error();
    EXPECT_EQ(*attendance, c.expected) << c.what;
  }
}

// Two sums are pushed past the 64-bit range, and the block must still be built, with both totals
// held at the maximum.
TEST_F(StatementSnapshot, LatenessSumsSaturateInsteadOfFailing) {
  sql(evaluation("2025-03-02", 0, 0) + session("2025-03-03", 0));
  // The helper takes int, which cannot hold the largest 64-bit value, so it is set by SQL
  // afterwards. The update has no WHERE clause, so it has to run before the next evaluation is
  // inserted, or that row would be changed too.
  sql("UPDATE attendance_day_evaluations SET expected_minutes = 9223372036854775807,"
      " late_minutes = 9223372036854775807");
  // This one minute takes both sums over the limit: the maximum plus 1 for the expected minutes
  // and the same for the lateness. The session of the 3rd, a day without evaluation, then adds 5
  // more to a lateness that is already full.
  sql(evaluation("2025-03-04", 1, 1));
  sql("UPDATE attendance_sessions SET late_minutes = 5");
  auto attendance = attendance_of_sara();
  ASSERT_TRUE(attendance.ok()) << attendance.error();
  EXPECT_EQ(attendance->expected_minutes, INT64_MAX);
  EXPECT_EQ(attendance->late_minutes, INT64_MAX);
}

// A failing query must give an error and not a block with zero absences, which would look like a
// real result. The text is compared whole: the name of the query, then the message of SQLite.
TEST_F(StatementSnapshot, FailedQueryFailsTheBlock) {
  sql("DROP TABLE leave_requests");
  auto attendance = attendance_of_sara();
  ASSERT_FALSE(attendance.ok());
  EXPECT_EQ(attendance.error(), "Query recorded leave: no such table: leave_requests");
}

// The clock stands at 59 seconds past 09:05, and the statements are expected to say 09:05. The
// seconds are therefore cut off, not rounded up to 09:06. The date lies after the period, so as_of
// cannot be mistaken for its end.
engine::LocalClock fixed_clock() {
  return [] {
    DateTime time;
    time.date = Date{2025, 4, 2};
    time.hour = 9;
    time.minute = 5;
    time.second = 59;
    return time;
  };
}

// The entry has no deductions, so gross and net are equal. Fields not set here keep their
// defaults. The id 31 is also searched for as text in the test of keys given twice, so changing it
// means changing that test.
payroll::PayrollEntry entry_of_sara() {
  payroll::PayrollEntry entry;
  entry.id = 31;
  entry.period_id = 4;
  entry.user_id = 7;
  entry.user_name = "Sara";
  entry.days_present = 20;
  entry.gross_cents = 500000;
  entry.net_cents = 500000;
  return entry;
}

// The amounts follow from the id, 9 giving 9000 cents, so two deductions in a list differ in more
// than their id and a mix-up shows in the comparison.
payroll::EmployeeDeduction pending_deduction(std::int64_t id, std::int64_t uid) {
  payroll::EmployeeDeduction deduction;
  deduction.id = id;
  deduction.user_id = uid;
  deduction.amount_cents = 1000 * id;
  deduction.original_amount_cents = 1000 * id;
  deduction.reason_code = "penalty";
  deduction.status = "pending";
  deduction.created_at = "2025-03-02 10:00:00";
  return deduction;
}

// The fields are, in order, start, end, name, status and currency. Below, the employee has the
// number, the code and the department.
const StatementPeriod kMarch{kStart, kEnd, "March", "finalized", "EGP"};
const StatementEmployee kSara{7, "E7", "Floor"};

TEST_F(StatementSnapshot, BuildsThePeriodEmployeeAndAttendanceBlocks) {
  sql(session("2025-03-04", 12));
  StatementLists lists;
  // The three come in the order 9, 8, 5, and number 8 belongs to Omar. The statement must drop his
  // and keep 9 before 5, which shows that the list is filtered by employee and not sorted again.
  lists.pending_deductions = {pending_deduction(9, 7), pending_deduction(8, 8), pending_deduction(5, 7)};
  // The entry, the period, the employee and the lists are handed in, while the attendance is read
  // through the connection. That is why the session above has to be in the database before this
  // call.
  auto statement = build_statement(*connection, entry_of_sara(), kMarch, kSara, "ar", lists, fixed_clock());
  ASSERT_TRUE(statement.ok()) << statement.error();
  EXPECT_EQ(statement->entry, entry_of_sara());
  EXPECT_EQ(statement->start, kStart);
  EXPECT_EQ(statement->end, kEnd);
  EXPECT_EQ(statement->period_name, "March");
  EXPECT_EQ(statement->status, "finalized");
  EXPECT_EQ(statement->currency, "EGP");
  EXPECT_EQ(statement->employee_id, "E7");
  EXPECT_EQ(statement->department, "Floor");
  EXPECT_EQ(statement->locale, "ar");
  EXPECT_EQ(statement->as_of, "2025-04-02 09:05");
  EXPECT_EQ(statement->pending_deductions,
            (std::vector<payroll::EmployeeDeduction>{pending_deduction(9, 7), pending_deduction(5, 7)}));
  EXPECT_EQ(statement->attendance, (AttendanceContext{std::nullopt, 0, 12, 0}));
}

// White space decides only whether a name counts as blank. A name with any text in it keeps its
// outer spaces, so " Sara " is not trimmed. The two Unicode spaces take several bytes each in
// UTF-8, so a test of single ASCII characters would miss them.
TEST_F(StatementSnapshot, BlankUserNameBecomesTheEmployeeCode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "E7"},
      {" \t\n", "E7"},
      {"\u00a0\u3000", "E7"},  // Unicode white space
      {" Sara ", " Sara "},    // kept as stored
  };
  for (const auto& [stored, shown] : cases) {
    auto entry = entry_of_sara();
    entry.user_name = stored;
    auto statement = build_statement(*connection, entry, kMarch, kSara, "en", {}, fixed_clock());
    ASSERT_TRUE(statement.ok()) << statement.error();
    EXPECT_EQ(statement->entry.user_name, shown) << stored;
  }
}

// The process's time zone set to `zone` for one scope, then put back as it
// was: the other tests of this process read the local time too.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string at once, because the pointer from getenv may no longer
    // be valid after setenv changes the variable. The tzset call that follows makes the C library
    // take up the new zone.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // A variable that was not set before is removed again, not set to an empty text, since the two
  // are different states of the environment. Without the last tzset the C library could go on
  // using the zone of this scope.
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // A copy would put the old zone back a second time, at the end of its own scope, possibly in the
  // middle of another one.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty when TZ was not set at all, which differs from TZ being set to an empty text.
  std::optional<std::string> previous_;
};

// No clock is passed here, so the default one is used. Tokyo is nine hours ahead of UTC, so a time
// taken in UTC would not match, even on a machine that itself runs in UTC.
TEST_F(StatementSnapshot, AsOfIsTheLocalTimeByDefault) {
  const ScopedTimeZone tokyo("Asia/Tokyo");
  // Writes the same form as as_of, such as 2025-04-02 09:05. That is 16 characters and the closing
  // zero, which fits the 20 bytes.
  const auto minute = [](const DateTime& time) {
    char text[20];
    std::snprintf(text, sizeof text, "%s %02d:%02d", format_iso_date(time.date).c_str(), time.hour, time.minute);
    return std::string(text);
  };
  // The minute may turn while the statement is built, so the time is taken before and after. If it
  // is 10:14 before and 10:15 after, either one is right, and a single reading would make the test
  // fail now and then.
  const std::string before = minute(engine::local_now());
  auto statement = build_statement(*connection, entry_of_sara(), kMarch, kSara, "en", {});
  const std::string after = minute(engine::local_now());
  ASSERT_TRUE(statement.ok()) << statement.error();
  EXPECT_TRUE(statement->as_of == before || statement->as_of == after) << statement->as_of;
}

TEST_F(StatementSnapshot, FailedQueryFailsTheStatement) {
  sql("DROP TABLE attendance_day_evaluations");
  auto statement = build_statement(*connection, entry_of_sara(), kMarch, kSara, "en", {}, fixed_clock());
  ASSERT_FALSE(statement.ok());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The rest of the message, the table's name, is left open. The error of the attendance query
  // comes through with nothing put before it.
  EXPECT_EQ(statement.error().rfind("Query day evaluations: no such table", 0), 0u) << statement.error();
}

// A statement holding every kind of value, attendance included.
Statement full_statement() {
  Statement statement;
  statement.entry = entry_of_sara();
  statement.start = kStart;
  statement.end = kEnd;
  statement.period_name = "March";
  statement.status = "draft";
  statement.currency = "EGP";
  statement.employee_id = "E7";
  statement.department = "";
  statement.locale = "en";
  statement.as_of = "2025-04-02 09:05";
  // This loan has three fields where a real one has fifteen, and it still reads back. The reader
  // asks of a loan that it be an object and does not check its fields, unlike the deductions,
  // which are refused when one is missing.
  statement.loans = {json::parse(R"({"id":3,"note":"car","status":"closed"})")};
  statement.pending_deductions = {pending_deduction(5, 7)};
  statement.attendance = AttendanceContext{480, 1, 7, 2};
  return statement;
}

std::string text_of(const json& value) { return value.dump(); }

TEST(StatementJson, WritesTwelveKeysWithoutABlockAndThirteenWithOne) {
  auto statement = full_statement();
  auto with_block = json::parse(write_statement_json(statement));
  // With no block the key is left out altogether, not written as null.
  statement.attendance.reset();
  auto without = json::parse(write_statement_json(statement));
  std::vector<std::string> keys;
  // The order of the keys can be checked this way because this json type hands them back in the
  // order they were read, not sorted.
  for (const auto& [key, value] : with_block.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"entry", "start", "end", "period_name", "status", "currency",
                                            "employee_id", "department", "locale", "as_of", "loans",
                                            "pending_deductions", "attendance"}));
  // Removing the last key leaves the twelve expected without a block. This holds because
  // attendance is written last and its absence moves none of the others.
  keys.pop_back();
  std::vector<std::string> twelve;
  for (const auto& [key, value] : without.items()) twelve.push_back(key);
  EXPECT_EQ(twelve, keys);
  EXPECT_EQ(with_block["attendance"].dump(),
            R"({"expected_minutes":480,"evaluated_days":1,"late_minutes":7,"absent_days":2})");
}

// One name has a byte that never occurs in UTF-8, and the department is a lead byte with nothing
// after it. Writing must neither fail nor pass them on, since the stored text has to be readable
// again, as the last check shows.
TEST(StatementJson, TextThatIsNotUtf8IsWrittenAsReplacementCharacters) {
  auto statement = full_statement();
  statement.entry.user_name = "Sa\xffra";
  statement.department = "\xc3";
  const auto text = write_statement_json(statement);
  // The three bytes EF BF BD are U+FFFD in UTF-8. They stand in an ordinary literal between two
  // raw ones because escapes are not interpreted inside a raw string.
  EXPECT_NE(text.find(R"("user_name":"Sa)" "\xef\xbf\xbd" R"(ra")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("department":")" "\xef\xbf\xbd" R"(")"), std::string::npos) << text;
  EXPECT_TRUE(read_statement_json(text).ok());
}

TEST(StatementJson, ReadsBackWhatItWrote) {
  for (bool with_block : {true, false}) {
    auto statement = full_statement();
    if (!with_block) statement.attendance.reset();
    const auto text = write_statement_json(statement);
    auto read = read_statement_json(text);
    ASSERT_TRUE(read.ok()) << read.error();
    // Comparing the text written again covers every field that is written, including the order and
    // form of the values. The attendance is compared as a value too, so that an absent block is
    // seen to come back as absent.
    EXPECT_EQ(write_statement_json(*read), text);
    EXPECT_EQ(read->attendance, statement.attendance);
  }
}

// The change is made on a parsed full statement, which is then written out and read. An expected
// refusal is compared whole, so the wording and the path before it are part of what is checked.
struct ReaderCase {
  const char* what;
  std::function<void(json&)> change;
  std::string refusal;  // empty: the text reads
};

// A refusal starts with the path to the value. The statement has one loan, so a number pushed
// after it is reported as loans[1]; a bad deduction is reported without an index. The attendance
// may be missing or null, for a statement without the block. Once present, it must have
// evaluated_days, while expected_minutes may be missing or null, matching the nullopt of a period
// without evaluations.
TEST(StatementJson, ReaderAsOneTable) {
  const std::vector<ReaderCase> cases = {
      {"unknown keys at every level are skipped",
       [](json& v) {
         v["extra"] = json::array({1, 2});
         v["entry"]["extra"] = "x";
         v["attendance"]["extra"] = nullptr;
         v["pending_deductions"][0]["extra"] = 1;
       },
       ""},
      {"a missing as_of", [](json& v) { v.erase("as_of"); }, "missing field `as_of`"},
      {"a missing entry", [](json& v) { v.erase("entry"); }, "missing field `entry`"},
      {"a missing loans", [](json& v) { v.erase("loans"); }, "missing field `loans`"},
      {"a missing pending_deductions", [](json& v) { v.erase("pending_deductions"); },
       "missing field `pending_deductions`"},
      {"a missing department", [](json& v) { v.erase("department"); }, "missing field `department`"},
      {"a number for a text", [](json& v) { v["locale"] = 1; },
       "locale: invalid type: integer `1`, expected a string"},
      {"an entry of the wrong shape", [](json& v) { v["entry"]["lines"] = json::array({1}); },
       "entry: lines[0]: invalid type: integer `1`, expected struct PayrollLine"},
      {"loans not a list", [](json& v) { v["loans"] = json::object(); },
       "loans: invalid type: map, expected a sequence"},
      {"a loan that is no object", [](json& v) { v["loans"].push_back(4); },
       "loans[1]: invalid type: integer `4`, expected a map"},
      {"a deduction of the wrong shape", [](json& v) { v["pending_deductions"][0].erase("note"); },
       "pending_deductions: missing field `note`"},
      {"attendance missing", [](json& v) { v.erase("attendance"); }, ""},
      {"attendance null", [](json& v) { v["attendance"] = nullptr; }, ""},
      {"a block without evaluated_days", [](json& v) { v["attendance"].erase("evaluated_days"); },
       "attendance: missing field `evaluated_days`"},
      {"a block without expected_minutes", [](json& v) { v["attendance"].erase("expected_minutes"); }, ""},
      {"a block with a null expected_minutes", [](json& v) { v["attendance"]["expected_minutes"] = nullptr; }, ""},
      {"a block that is no object", [](json& v) { v["attendance"] = 5; },
       "attendance: invalid type: integer `5`, expected struct AttendanceContext"},
      {"a snapshot that is no object", [](json& v) { v = json::array(); },
       "invalid type: sequence, expected struct Statement"},
  };
  for (const auto& c : cases) {
    // The statement is made anew for each case, so one change does not carry over into the next.
    json value = json::parse(write_statement_json(full_statement()));
    c.change(value);
    auto read = read_statement_json(text_of(value));
    if (c.refusal.empty()) {
      EXPECT_TRUE(read.ok()) << c.what << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error(), c.refusal) << c.what;
    }
  }
}

TEST(StatementJson, KeysInAnyOrderReadTheSame) {
  const auto text = write_statement_json(full_statement());
  json reversed = json::object();
  const json value = json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  // Keys are put into the new object from last to first, and the type keeps that order, so
  // attendance now leads and entry comes last. Lists are copied as they are, so the objects inside
  // them keep their key order.
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    json item = value[*key];
    if (item.is_object()) {  // the entry and the block reversed as well
      json inner = json::object();
      std::vector<std::string> inner_keys;
      for (const auto& [k, v] : item.items()) inner_keys.push_back(k);
      for (auto k = inner_keys.rbegin(); k != inner_keys.rend(); ++k) inner[*k] = item[*k];
      item = inner;
    }
    reversed[*key] = item;
  }
  // Makes sure the reversal really changed the text. Were the two equal, the reading below would
  // prove nothing about the order of keys.
  ASSERT_NE(text_of(reversed), text);
  auto read = read_statement_json(text_of(reversed));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(write_statement_json(*read), text);
}

// The duplicates are made in the text because a json object in memory holds a key once. They sit
// in the statement, in the attendance block and in the entry. The second id has the same value as
// the first and is refused as well, so equal values are no excuse.
TEST(StatementJson, KeyGivenTwiceIsRefusedAtAnyLevel) {
  const auto text = write_statement_json(full_statement());
  const std::pair<std::string, std::string> twice[] = {
      {R"({"entry":)", R"({"as_of":"2025-01-01 00:00","entry":)"},
      {R"("evaluated_days":)", R"("evaluated_days":0,"evaluated_days":)"},
      {R"({"id":31,)", R"({"id":31,"id":31,)"},
  };
  for (const auto& [from, to] : twice) {
    std::string changed = text;
    const auto at = changed.find(from);
    // If the writer's layout changes and the piece is no longer found, the test stops here instead
    // of reading a text without a duplicate.
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    auto read = read_statement_json(changed);
    ASSERT_FALSE(read.ok()) << to;
    EXPECT_NE(read.error().find("duplicate field"), std::string::npos) << read.error();
  }
}

// Loans of Sara (7) and Omar (8), their instalments and recoveries, and
// deductions in every status; Huda (9) has none of them.
constexpr const char* kLedgerRows = R"(
INSERT INTO users (uid, user_id, name) VALUES (9, 'E9', 'Huda');
INSERT INTO employee_loans (id, user_id, principal_cents, interest_bp, installments_count, repayment_start, note,
  status, written_off_note, disbursed_at, created_at) VALUES
  (1, 7, 100000, 0, 2, '2025-01-31', 'bike / helmet', 'closed', '', '2025-01-10 09:00:00', '2025-01-10 09:00:01'),
  (2, 8, 50000, 0, 1, '2025-02-28', 'other', 'active', '', '2025-02-01 08:00:00', '2025-02-01 08:00:00'),
  (3, 7, 60000, 500, 3, '2025-02-28', 'phone', 'written_off', 'left "early"', '2025-02-01 08:00:00',
   '2025-02-01 08:00:02');
INSERT INTO loan_installments (id, loan_id, seq, due_date, amount_cents, recovered_cents, recovered_period_id)
  VALUES (1, 1, 1, '2025-01-31', 50000, 50000, 2), (2, 1, 2, '2025-02-28', 50000, 50000, NULL),
  (3, 2, 1, '2025-02-28', 50000, 0, NULL), (4, 3, 1, '2025-02-28', 21000, 21000, 3),
  (5, 3, 2, '2025-03-31', 21000, 0, NULL), (6, 3, 3, '2025-04-30', 21000, 0, NULL);
INSERT INTO loan_recoveries (id, loan_id, source, amount_cents, period_id, entry_id, note, created_at) VALUES
  (1, 1, 'manual', 50000, NULL, NULL, 'cash / receipt 4', '2025-02-15 12:00:00'),
  (2, 1, 'payroll', 50000, 2, 11, '', '2025-01-31 18:00:00'),
  (3, 3, 'payroll', 21000, 3, 12, '', '2025-02-28 18:00:00'),
  (4, 2, 'manual', 100, NULL, NULL, '', '2025-01-01 00:00:00');
INSERT INTO employee_deductions (id, user_id, amount_cents, original_amount_cents, reason_code, note, incident_date,
  status, applied_period_id, created_at) VALUES
  (1, 7, 2500, 2500, 'damage', 'cup / saucer', '2025-03-03', 'pending', NULL, '2025-03-03 10:00:00'),
  (2, 7, 1000, 1000, 'penalty', '', NULL, 'applied', 2, '2025-02-01 10:00:00'),
  (3, 8, 700, 700, 'other', '', NULL, 'pending', NULL, '2025-03-04 10:00:00'),
  (4, 7, 1500, 3000, 'advance', 'half', NULL, 'pending', NULL, '2025-03-05 10:00:00'),
  (5, 7, 900, 900, 'other', '', NULL, 'cancelled', NULL, '2025-03-06 10:00:00');
)";

// Every block of the entry filled; the name is Arabic with a quotation mark
// and a control character.
payroll::PayrollEntry full_entry() {
  // Starts from the plain entry and fills the rest. The net follows from the deductions: 500000
  // less 4000 is 496000. The one deduction line holds 2500 of them, and the golden text repeats
  // these figures as given, without adding them up again.
  payroll::PayrollEntry entry = entry_of_sara();
  entry.user_name = "\u0633\u0627\u0631\u0629 \"\u0633\" \x01";
  entry.minutes_regular = 9600;
  entry.minutes_overtime = 45;
  entry.deductions_cents = 4000;
  entry.net_cents = 496000;
  entry.lines = {
      payroll::PayrollLine{11, 31, std::nullopt, "Base pay", "earning", 500000, "monthly salary"},
      payroll::PayrollLine{12, 31, std::nullopt, "deduction:damage|cup / saucer", "deduction", 2500, "fixed"},
  };
  entry.paid_cents = 100000;
  entry.payment_status = "partial";
  entry.payments = {
      payroll::Payment{4, 31, 100000, "cash", "R/7", "2025-04-01", "first / half", "2025-04-01 10:00:00"},
  };
  // A waived deduction keeps its history: the amount is 0, and the 1500 it had before stays in its
  // own field. The lateness seen was 12 minutes, billed as 15.
  payroll::LateDeductionDetail late;
  late.session_id = 91;
  late.status = "waived";
  late.waiver_reason = "bus";
  late.pre_waiver_amount_cents = 1500;
  late.work_date = "2025-03-04";
  late.observed_minutes = 12;
  late.chargeable_minutes = 12;
  late.billed_minutes = 15;
  late.units = 1;
  late.uncapped_amount_cents = 1500;
  late.amount_cents = 0;
  late.basis = "wage";
  entry.late_deductions = {late};
  return entry;
}

class StatementLedger : public StatementSnapshot {
 protected:
  // The base constructor has already run and written users 7 and 8, to whom the loans and
  // deductions belong. The script adds only user 9 itself.
  StatementLedger() { sql(kLedgerRows); }

  // Reads the three lists without naming an employee, so Omar's rows are in them and the statement
  // has to pick out its own. The checks are EXPECT because the fatal ASSERT cannot be used in a
  // function that returns a value. After a failed read the list stays empty, and the if keeps the
  // missing result from being used.
  StatementLists lists() {
    StatementLists read;
    auto loans = payroll::list_employee_loans(*connection, std::nullopt);
    EXPECT_TRUE(loans.ok()) << loans.error();
    if (loans) read.loans = std::move(*loans);
    auto pending = payroll::list_employee_deductions(*connection, "pending");
    EXPECT_TRUE(pending.ok()) << pending.error();
    if (pending) read.pending_deductions = std::move(*pending);
    auto recoveries = list_loan_recoveries(*connection);
    EXPECT_TRUE(recoveries.ok()) << recoveries.error();
    if (recoveries) read.recoveries = std::move(*recoveries);
    return read;
  }
};

// The rows give the attendance at the end of the text. Lateness is 12 from the session of the 4th
// plus 7 from the evaluation of the 5th, 19 in all. Absence is the 10th plus 1 and 2 March, the
// part of the leave inside the period, so 3 days.
TEST_F(StatementLedger, GoldenSnapshotOfAStatementThatFillsEveryBlock) {
  sql(session("2025-03-04", 12) + evaluation("2025-03-05", 480, 7) + session("2025-03-10", 0, "ABSENT") +
      leave("2025-02-25", "2025-03-02"));
  auto statement = build_statement(*connection, full_entry(), kMarch, kSara, "ar", lists(), fixed_clock());
  ASSERT_TRUE(statement.ok()) << statement.error();
  // Loan 3 shows the sums: 500 basis points on 60000 are 3000, so 63000 is repayable in three
  // parts of 21000, and one recovered part leaves 42000. Later loans and deductions come first,
  // recoveries run from the oldest. Keys of a loan are alphabetical, those of the entry and
  // deductions are not. Slashes and Arabic letters are written as they are, while the quotation
  // mark and the control character are escaped.
  const std::string golden =
      R"({"entry":{"id":31,"period_id":4,"user_id":7,"user_name":"سارة \"س\" \u0001","days_present":20,)"
      R"("paid_leave_days":0,"unpaid_leave_days":0,"minutes_regular":9600,"minutes_overtime":45,)"
      R"("gross_cents":500000,"deductions_cents":4000,"net_cents":496000,"lines":[{"id":11,"entry_id":31,)"
      R"("item_id":null,"description":"Base pay","kind":"earning","amount_cents":500000,)"
      R"("basis":"monthly salary"},{"id":12,"entry_id":31,"item_id":null,)"
      R"("description":"deduction:damage|cup / saucer","kind":"deduction","amount_cents":2500,"basis":"fixed"}],)"
      R"("paid_cents":100000,"payment_status":"partial","payments":[{"id":4,"entry_id":31,"amount_cents":100000,)"
      R"("method":"cash","reference":"R/7","paid_at":"2025-04-01","notes":"first / half",)"
      R"("created_at":"2025-04-01 10:00:00"}],"late_deductions":[{"session_id":91,"status":"waived",)"
      R"("waiver_reason":"bus","pre_waiver_amount_cents":1500,"work_date":"2025-03-04","observed_minutes":12,)"
      R"("chargeable_minutes":12,"billed_minutes":15,"units":1,"uncapped_amount_cents":1500,"amount_cents":0,)"
      R"("basis":"wage"}]},"start":"2025-03-01","end":"2025-03-31","period_name":"March","status":"finalized",)"
      R"("currency":"EGP","employee_id":"E7","department":"Floor","locale":"ar","as_of":"2025-04-02 09:05",)"
      R"("loans":[{"created_at":"2025-02-01 08:00:02","disbursed_at":"2025-02-01 08:00:00","id":3,)"
      R"("installments":[{"amount_cents":21000,"due_date":"2025-02-28","id":4,"loan_id":3,)"
      R"("recovered_cents":21000,"recovered_period_id":3,"seq":1},{"amount_cents":21000,"due_date":"2025-03-31",)"
      R"("id":5,"loan_id":3,"recovered_cents":0,"recovered_period_id":null,"seq":2},{"amount_cents":21000,)"
      R"("due_date":"2025-04-30","id":6,"loan_id":3,"recovered_cents":0,"recovered_period_id":null,"seq":3}],)"
      R"("installments_count":3,"interest_bp":500,"note":"phone","outstanding_cents":42000,)"
      R"("principal_cents":60000,"recoveries":[{"amount_cents":21000,"created_at":"2025-02-28 18:00:00",)"
      R"("note":"","period_id":3,"source":"payroll"}],"repayment_start":"2025-02-28","status":"written_off",)"
      R"("total_repayable_cents":63000,"user_id":7,"written_off_note":"left \"early\""},)"
      R"({"created_at":"2025-01-10 09:00:01","disbursed_at":"2025-01-10 09:00:00","id":1,)"
      R"("installments":[{"amount_cents":50000,"due_date":"2025-01-31","id":1,"loan_id":1,)"
      R"("recovered_cents":50000,"recovered_period_id":2,"seq":1},{"amount_cents":50000,"due_date":"2025-02-28",)"
      R"("id":2,"loan_id":1,"recovered_cents":50000,"recovered_period_id":null,"seq":2}],"installments_count":2,)"
      R"("interest_bp":0,"note":"bike / helmet","outstanding_cents":0,"principal_cents":100000,)"
      R"("recoveries":[{"amount_cents":50000,"created_at":"2025-01-31 18:00:00","note":"","period_id":2,)"
      R"("source":"payroll"},{"amount_cents":50000,"created_at":"2025-02-15 12:00:00","note":"cash / receipt 4",)"
      R"("period_id":null,"source":"manual"}],"repayment_start":"2025-01-31","status":"closed",)"
      R"("total_repayable_cents":100000,"user_id":7,"written_off_note":""}],"pending_deductions":[{"id":4,)"
      R"("user_id":7,"amount_cents":1500,"original_amount_cents":3000,"reason_code":"advance","note":"half",)"
      R"("incident_date":null,"status":"pending","applied_period_id":null,"created_at":"2025-03-05 10:00:00"},)"
      R"({"id":1,"user_id":7,"amount_cents":2500,"original_amount_cents":2500,"reason_code":"damage",)"
      R"("note":"cup / saucer","incident_date":"2025-03-03","status":"pending","applied_period_id":null,)"
      R"("created_at":"2025-03-03 10:00:00"}],"attendance":{"expected_minutes":480,"evaluated_days":1,)"
      R"("late_minutes":19,"absent_days":3}})";
  // The comparison is byte for byte, so a new field, another key order or a space between tokens
  // changes the result.
  EXPECT_EQ(write_statement_json(*statement), golden);
}

TEST_F(StatementLedger, NoLoansAndNoPendingDeductionsGiveEmptyLists) {
  // The entry handed in below still says user 7, who has loans and pending deductions. That the
  // lists come out empty shows they are chosen by the employee given here and not by the entry.
  const StatementEmployee huda{9, "E9", ""};
  auto statement = build_statement(*connection, entry_of_sara(), kMarch, huda, "en", lists(), fixed_clock());
  ASSERT_TRUE(statement.ok()) << statement.error();
  const auto text = write_statement_json(*statement);
  // Both keys are written with an empty list and not left out, since the reader refuses a
  // statement in which either is missing.
  EXPECT_NE(text.find(R"("loans":[],"pending_deductions":[],)"), std::string::npos) << text;
}

TEST_F(StatementLedger, RecoveriesOfALoanInListOrder) {
  auto recoveries = list_loan_recoveries(*connection);
  ASSERT_TRUE(recoveries.ok()) << recoveries.error();
  // The payroll recovery of 31 January comes before the manual one of 15 February although its id
  // is higher, so time goes before id. A loan without recoveries, here the unknown 99, gives an
  // empty list.
  EXPECT_EQ(build_loan_recoveries(*recoveries, 1).dump(),
            R"([{"amount_cents":50000,"created_at":"2025-01-31 18:00:00","note":"","period_id":2,"source":"payroll"},)"
            R"({"amount_cents":50000,"created_at":"2025-02-15 12:00:00","note":"cash / receipt 4","period_id":null,)"
            R"("source":"manual"}])");
  EXPECT_EQ(build_loan_recoveries(*recoveries, 99).dump(), "[]");
}

TEST_F(StatementLedger, RecoveriesWithTheSameTimeFollowTheirIds) {
  // With one time for all four rows, only the second sorting key is left to decide.
  sql("UPDATE loan_recoveries SET created_at = '2025-02-15 12:00:00'");
  auto recoveries = list_loan_recoveries(*connection);
  ASSERT_TRUE(recoveries.ok()) << recoveries.error();
  std::vector<std::string> order;
  for (const auto& recovery : *recoveries) order.push_back(std::to_string(recovery.loan_id) + recovery.source);
  // This is the order of the ids 1, 2, 3, 4. Recovery 4 belongs to loan 2, so sorting by loan
  // instead would have put it before the one of loan 3.
  EXPECT_EQ(order, (std::vector<std::string>{"1manual", "1payroll", "3payroll", "2manual"}));
}

TEST_F(StatementLedger, ClosedAndWrittenOffLoansKeepTheirRecoveries) {
  const auto read = lists();
  const auto loans = build_statement_loans(read.loans, read.recoveries, 7);
  // The count is fatal because the lines below index into the list. It is 2 as Omar's loan is left
  // out, and neither a closed nor a written-off loan is dropped for its status.
  ASSERT_EQ(loans.size(), 2u);
  EXPECT_EQ(loans[0]["id"], 3);
  EXPECT_EQ(loans[0]["status"], "written_off");
  EXPECT_EQ(loans[0]["recoveries"].size(), 1u);
  EXPECT_EQ(loans[1]["id"], 1);
  EXPECT_EQ(loans[1]["status"], "closed");
  EXPECT_EQ(loans[1]["recoveries"].size(), 2u);
  EXPECT_TRUE(build_statement_loans(read.loans, read.recoveries, 9).empty());
}

TEST_F(StatementLedger, LoanKeysAscendAtEveryLevel) {
  const auto read = lists();
  // The lambda calls itself, so it needs a named type: with auto it could not be used inside its
  // own body. It goes through lists as well as objects, so the instalments and recoveries within a
  // loan are checked too.
  const std::function<void(const json&)> ascending = [&](const json& value) {
    if (value.is_array()) {
      for (const auto& item : value) ascending(item);
    } else if (value.is_object()) {
      std::vector<std::string> keys;
      for (const auto& [key, item] : value.items()) {
        keys.push_back(key);
        ascending(item);
      }
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << value.dump();
    }
  };
  const auto loans = build_statement_loans(read.loans, read.recoveries, 7);
  for (const auto& loan : loans) {
    ascending(loan);
    // A recovery stands inside its loan, so the number of the loan is dropped from it. Indexing
    // the first one is allowed because both of Sara's loans have a recovery in the ledger rows.
    EXPECT_FALSE(loan["recoveries"][0].contains("loan_id"));
    EXPECT_EQ(loan.size(), 15u);  // the fourteen of the loan record and recoveries
  }
}

}  // namespace
}  // namespace mt::statements
