// The settings and salary-history reads through the running program.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/program_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Runs payroll commands against the program and compares its JSON replies, which hold either "ok"
// with the data or "err" with a message. The tests arrange rows directly in the database with
// sql(), then read them back through a command, and use count() to check that nothing was stored.
// Most go through program.call; the duplicate-key test writes raw request lines with send and
// reads the replies with next.
class PayrollReads : public ProgramFixture {};

TEST_F(PayrollReads, SettingsOfAFreshFileAndOfAMissingRowAreTheDefaultsInFieldOrder) {
  const json defaults = json::parse(
      R"({"currency":"EGP","ot_multiplier_bp":15000,"unpaid_leave_deduct":1,"rounding":1,)"
      R"("late_deduction_enabled":1,"late_deduction_apply_hourly":0,"late_deduction_interval_minutes":1,)"
      R"("late_deduction_mode":"wage","late_deduction_fixed_cents":0,"late_deduction_rate_bp":10000})");

  const json fresh = program.call("payroll_get_settings");
  ASSERT_TRUE(fresh.contains("ok")) << fresh.dump();
  EXPECT_EQ(fresh["ok"], defaults);
  // The names are also compared as a list, which pins the order of the fields as well as their
  // values.
  EXPECT_EQ(keys_of(fresh["ok"]), keys_of(defaults));

  // With the row gone, the same defaults have to come from the program rather than from the table.
  sql("DELETE FROM payroll_settings");
  const json missing = program.call("payroll_get_settings");
  EXPECT_EQ(missing, json({{"ok", defaults}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_settings"), 0);  // nothing written
}

TEST_F(PayrollReads, SettingsAnswerTheStoredRow) {
  // The update relies on a fresh database already holding the row with id 1. Each value set
  // differs from its default, so a reply built from defaults would fail.
  sql("UPDATE payroll_settings SET currency = 'USD', ot_multiplier_bp = 20000, late_deduction_mode = 'fixed', "
      "late_deduction_fixed_cents = 250 WHERE id = 1");
  const json reply = program.call("payroll_get_settings");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["currency"], "USD");
  EXPECT_EQ(reply["ok"]["ot_multiplier_bp"], 20000);
  EXPECT_EQ(reply["ok"]["late_deduction_mode"], "fixed");
  EXPECT_EQ(reply["ok"]["late_deduction_fixed_cents"], 250);
}

TEST_F(PayrollReads, SettingsWithoutTheDatabaseFileFailToConnect) {
  // The file is removed while the program is running. An already open SQLite handle could go on
  // reading an unlinked file, so the expected error requires the command to open the database when
  // it is called.
  ASSERT_EQ(::unlink(database_path().c_str()), 0);
  const json reply = program.call("payroll_get_settings");
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(reply["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << reply.dump();
}

TEST_F(PayrollReads, SalaryHistoryIsTheEmployeesRecordsOldestFirst) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona'), (6, '106', 'Omar')");
  // Clears the table so that the count of three below depends only on the rows inserted here.
  sql("DELETE FROM salary_history");
  // The rows go in out of date order, with another employee's between them, so neither insertion
  // order nor a missing filter on the user would pass.
  sql("INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, "
      "reason) VALUES (5, 'salary', 0, 900000, '2025-06-01', 'raise'), "
      "(6, 'hourly', 5000, 0, '2025-01-01', 'other employee'), "
      "(5, 'hourly', 4000, 0, '2024-01-15', 'hired'), "
      "(5, 'salary', 0, 800000, '2024-09-01', '')");

  const json reply = program.call("salary_history_get", json{{"userId", 5}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& rows = reply["ok"];
  // Stops the test here on a wrong count, since the lines below index up to rows[2].
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0]["effective_from"], "2024-01-15");
  EXPECT_EQ(rows[1]["effective_from"], "2024-09-01");
  EXPECT_EQ(rows[2]["effective_from"], "2025-06-01");
  EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"id", "user_id", "pay_mode", "hourly_rate_cents",
                                                        "monthly_salary_cents", "effective_from", "reason",
                                                        "created_at"}));
  EXPECT_EQ(rows[0]["pay_mode"], "hourly");
  EXPECT_EQ(rows[0]["hourly_rate_cents"], 4000);
  EXPECT_EQ(rows[2]["monthly_salary_cents"], 900000);
  EXPECT_EQ(rows[2]["reason"], "raise");
  // The insert gives no created_at, so the value is filled in elsewhere; 19 characters is the
  // length of "YYYY-MM-DD HH:MM:SS".
  EXPECT_EQ(rows[0]["created_at"].get<std::string>().size(), 19u);
  for (const auto& row : rows) EXPECT_EQ(row["user_id"], 5);

  // An id without records gets an empty list, not an error.
  EXPECT_EQ(program.call("salary_history_get", json{{"userId", 4242}}), json({{"ok", json::array()}}));
}

TEST_F(PayrollReads, SalaryHistoryNeedsAnIntegerUserId) {
  const json missing = program.call("salary_history_get");
  ASSERT_TRUE(missing.contains("err")) << missing.dump();
  EXPECT_EQ(missing["err"].get<std::string>().rfind("invalid args `userId` for command `salary_history_get`: ", 0), 0u);
  // A numeric string is not converted to an integer.
  const json text = program.call("salary_history_get", json{{"userId", "5"}});
  ASSERT_TRUE(text.contains("err")) << text.dump();
}

// Any command's arguments: a key given twice is refused before the command
// runs, naming the argument it lies under.
TEST_F(PayrollReads, AKeyGivenTwiceIsRefusedNamingItsArgument) {
  // The line is written as text because a JSON object built in the test would keep only one of the
  // two userId keys.
  program.send(R"({"cmd":"salary_history_get","args":{"userId":1,"userId":2},"id":1})");
  EXPECT_EQ(program.next(), json::parse(R"({"id":1,"err":"invalid args `userId` for command `salary_history_get`: )"
                                        R"(duplicate field `userId`"})"));

  // The employee exists, so the refusal can't come from an unknown user.
  sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona')");
  // Here the repeated key lies inside the input object: the error names `input` as the argument
  // and `reason` as the duplicate field.
  program.send(R"({"cmd":"create_leave_request","id":2,"args":{"input":{"user_id":5,"leave_type":"annual",)"
               R"("start_date":")" + day(3) + R"(","end_date":")" + day(3) + R"(","reason":"a","reason":"b"}}})");
  EXPECT_EQ(program.next(), json::parse(R"({"id":2,"err":"invalid args `input` for command `create_leave_request`: )"
                                        R"(duplicate field `reason`"})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM leave_requests"), 0);

  // In the line's own frame it is a malformed request.
  program.send(R"({"cmd":"payroll_get_settings","cmd":"salary_history_get","args":{}})");
  // The repeated key is outside args, so the message names no command or argument, and the reply
  // has no id, as the request gave none.
  EXPECT_EQ(program.next(), json::parse(R"({"err":"invalid request: duplicate field `cmd`"})"));
}

}  // namespace
}  // namespace mt::payroll
