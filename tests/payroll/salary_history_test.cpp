// Adding effective-dated pay records through the running program: the
// checks in their order, the upsert, and the employee's pay columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/program_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Drives the running program's salary_history_add command and checks both its JSON reply and the
// rows left in the database. Each test builds its input with record(), sends it through add(),
// then compares the reply with what user_pay() and count() read by plain SQL. The fixture's
// constructor first seeds one active and one soft-deleted employee and empties salary_history, so
// the row counts are exact. A successful reply holds the stored record under "ok" and a refusal
// holds its text under "err". The last test deletes the database file before its call.
json record(std::int64_t uid, const std::string& mode, std::int64_t hourly, std::int64_t monthly,
            const std::string& from, const std::string& reason = "") {
  return json{{"user_id", uid},
              {"pay_mode", mode},
              {"hourly_rate_cents", hourly},
              {"monthly_salary_cents", monthly},
              {"effective_from", from},
              {"reason", reason}};
}

// User 5 is the active employee and starts at "hourly|1|0"; user 6 has a deletion time and counts
// as not found. The tests rely on these two uids, and 404 must stay unused.
class AddSalaryHistory : public ProgramFixture {
 protected:
  AddSalaryHistory() {
    // The starting rate of 1 cent differs from every rate the tests send, so a write that should
    // not have happened shows up in user_pay().
    sql("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents) VALUES (5, '105', 'Mona', 'hourly', 1)");
    // No pay columns are given here, so the table's defaults apply; the refusal test reads them
    // back as "hourly|0|0".
    sql("INSERT INTO users (uid, user_id, name, deleted_at) VALUES (6, '106', 'Omar', '2025-01-01 00:00:00')");
    // Empties the table after the inserts, so the later counts include only records added by the
    // test itself.
    sql("DELETE FROM salary_history");
  }

  json add(const json& input) { return program.call("salary_history_add", json{{"input", input}}); }

  // Joins the three pay columns into one text, such as "hourly|5000|0". In SQL a NULL in one of
  // them makes the whole result NULL, so a match also shows that all three are set.
  std::string user_pay(std::int64_t uid) {
    return text("SELECT pay_mode || '|' || hourly_rate_cents || '|' || monthly_salary_cents FROM users WHERE uid = " +
                std::to_string(uid));
  }
};

TEST_F(AddSalaryHistory, RefusalsComeInOrderAndWriteNothing) {
  struct Case {
    const char* what;
    json input;
    std::string refusal;
  };
  // The cases before the last have one fault each. The last has a bad mode, a negative rate, an
  // impossible date and an unknown uid together, and must be answered with the mode's text alone,
  // which shows that the mode is checked first.
  const std::vector<Case> cases = {
      {"mode with a capital", record(5, "Hourly", 5000, 0, "2025-01-01"), "Invalid pay mode"},
      {"no such day", record(5, "hourly", 5000, 0, "2025-02-30"), R"(Invalid effective date: "2025-02-30")"},
      {"a time part", record(5, "hourly", 5000, 0, "2025-03-01T00:00:00"),
       R"(Invalid effective date: "2025-03-01T00:00:00")"},
      {"negative hourly rate", record(5, "hourly", -1, 0, "2025-01-01"), "Rates cannot be negative"},
      {"negative monthly rate", record(5, "salary", 0, -1, "2025-01-01"), "Rates cannot be negative"},
      {"soft-deleted employee", record(6, "hourly", 5000, 0, "2025-01-01"), "User not found"},
      {"unknown employee", record(404, "hourly", 5000, 0, "2025-01-01"), "User not found"},
      {"bad mode and bad date: the mode", record(404, "Salary", -1, 0, "2025-02-30"), "Invalid pay mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole reply, so an additional key beside "err" would fail too.
    EXPECT_EQ(add(c.input), json({{"err", c.refusal}}));
    // The cases share one database without a reset, so a row written by an earlier case would
    // still be counted here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM salary_history"), 0);
    EXPECT_EQ(user_pay(5), "hourly|1|0");
    EXPECT_EQ(user_pay(6), "hourly|0|0");
  }
}

// The employee's pay columns follow the order of the calls, not of the effective dates: after
// January, June and March the row holds March's 5500.
TEST_F(AddSalaryHistory, EveryRecordCopiesItsPayOntoTheEmployeeWhateverItsDate) {
  const json first = add(record(5, "hourly", 5000, 0, "2025-01-01", "hired"));
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(user_pay(5), "hourly|5000|0");
  // This reply is kept because its id is compared again after the same date is sent a second time.
  const json june = add(record(5, "hourly", 6000, 0, "2025-06-01"));
  ASSERT_TRUE(june.contains("ok")) << june.dump();
  EXPECT_EQ(user_pay(5), "hourly|6000|0");

  // Back-dated: the employee's row takes it all the same.
  const json march = add(record(5, "hourly", 5500, 0, "2025-03-01"));
  ASSERT_TRUE(march.contains("ok")) << march.dump();
  EXPECT_EQ(user_pay(5), "hourly|5500|0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM salary_history WHERE user_id = 5"), 3);

  // The same day again replaces mode, rates and reason, keeping id and created_at.
  sql("UPDATE salary_history SET created_at = '2020-01-01 00:00:00' WHERE effective_from = '2025-06-01'");
  const json again = add(record(5, "hourly", 6500, 0, "2025-06-01", "raise"));
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  // The same id shows that the existing row was updated. Deleting and inserting again would also
  // lose the creation time set by hand just before.
  EXPECT_EQ(again["ok"]["id"], june["ok"]["id"]);
  EXPECT_EQ(again["ok"]["created_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(again["ok"]["hourly_rate_cents"], 6500);
  EXPECT_EQ(again["ok"]["reason"], "raise");
  EXPECT_EQ(user_pay(5), "hourly|6500|0");
  // Four calls used three different dates, so three rows remain; the second 2025-06-01 record took
  // over the row of the first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM salary_history WHERE user_id = 5"), 3);
}

TEST_F(AddSalaryHistory, BothRatesAreStoredAndAnsweredWhateverTheMode) {
  const json salaried = add(record(5, "salary", 5000, 900000, "2025-01-01", "contract"));
  ASSERT_TRUE(salaried.contains("ok")) << salaried.dump();
  const json& entry = salaried["ok"];
  // The vectors are compared element by element, so the order of the keys counts as well as their
  // names.
  EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"id", "user_id", "pay_mode", "hourly_rate_cents",
                                                     "monthly_salary_cents", "effective_from", "reason",
                                                     "created_at"}));
  EXPECT_EQ(entry["user_id"], 5);
  EXPECT_EQ(entry["pay_mode"], "salary");
  EXPECT_EQ(entry["hourly_rate_cents"], 5000);
  EXPECT_EQ(entry["monthly_salary_cents"], 900000);
  EXPECT_EQ(entry["effective_from"], "2025-01-01");
  EXPECT_EQ(entry["reason"], "contract");
  // No WHERE is needed, as this is still the only row in the table; the zero-rate record comes
  // later.
  EXPECT_EQ(text("SELECT created_at FROM salary_history"), entry["created_at"]);
  EXPECT_EQ(user_pay(5), "salary|5000|900000");

  // Zero is the lowest accepted rate: it is stored and copied to the employee, while -1 is refused
  // in the first test.
  const json zero = add(record(5, "hourly", 0, 0, "2025-02-01"));
  ASSERT_TRUE(zero.contains("ok")) << zero.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM salary_history WHERE effective_from = '2025-02-01' AND "
                  "hourly_rate_cents = 0 AND monthly_salary_cents = 0"),
            1);
  EXPECT_EQ(user_pay(5), "hourly|0|0");
}

// An empty reason is accepted, since record() sends one by default, but a missing key is not. The
// error names the argument, the command and the field, and nothing is stored.
TEST_F(AddSalaryHistory, EveryFieldIsRequired) {
  json input = record(5, "hourly", 5000, 0, "2025-01-01");
  input.erase("reason");
  EXPECT_EQ(add(input),
            json({{"err", "invalid args `input` for command `salary_history_add`: missing field `reason`"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM salary_history"), 0);
}

TEST_F(AddSalaryHistory, TheConnectionFailsBeforeAnyCheck) {
  // The unlink must succeed, or the program would still find its database and the test would prove
  // nothing.
  ASSERT_EQ(::unlink(database_path().c_str()), 0);
  // The capital in "Hourly" would give "Invalid pay mode" if the input were checked first, so the
  // connection error proves the order.
  const json reply = add(record(5, "Hourly", 5000, 0, "2025-01-01"));
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(reply["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << reply.dump();
}

}  // namespace
}  // namespace mt::payroll
