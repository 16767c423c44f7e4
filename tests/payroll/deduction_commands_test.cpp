// Standalone deductions through the running program, the ledger inspected by
// SQL after each call.
#include <gtest/gtest.h>

#include "support/program_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Sends deductions as JSON to the running program's create, list and cancel commands, then
// compares each reply and the stored employee_deductions rows with what is expected. A reply holds
// either "ok" or "err", and the refusals are matched on their whole text. The fixture inserts two
// employees before each test body runs. States left behind by a payroll run, such as an applied or
// partly taken deduction, are written straight into the table by SQL, and the next command then
// has to respect them.
json deduction(std::int64_t uid, std::int64_t cents, const std::string& reason) {
  return json{{"user_id", uid}, {"amount_cents", cents}, {"reason_code", reason}};
}

class Deductions : public ProgramFixture {
 protected:
  // Deductions refer to the integer uid, not the text user_id, so the tests send 5 and 6 and never
  // '105' or '106'.
  Deductions() { sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona'), (6, '106', 'Omar')"); }

  json create(const json& input) { return program.call("deduction_create", json{{"input", input}}); }

  // Uses EXPECT and a -1 fallback because ASSERT macros cannot be used in a function that returns
  // a value; a failed create is reported here and the caller goes on with an id of -1.
  std::int64_t create_id(const json& input) {
    const json reply = create(input);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"]["id"].get<std::int64_t>() : -1;
  }

  // Counts rows whatever their status or employee, so 0 means that nothing at all was stored.
  std::int64_t rows() { return count("SELECT COUNT(*) FROM employee_deductions"); }
};

TEST_F(Deductions, RefusalsComeBeforeAnyWriteInTheirOrder) {
  struct Case {
    json input;
    std::string error;
  };
  // Inputs with two faults fix the order of the checks: uid 0 with amount 0 reports the employee,
  // and amount 0 with "Damage" reports the amount. Reasons match by exact case, so "Damage" is not
  // "damage". Uid 99 passes every input check and fails only at the insert, because no users row
  // has it.
  const std::vector<Case> cases = {
      {deduction(0, 0, "penalty"), "Deduction requires a valid employee"},
      {deduction(-3, 500, "penalty"), "Deduction requires a valid employee"},
      {deduction(5, 0, "Damage"), "Deduction amount must be greater than zero"},
      {deduction(5, -1, "penalty"), "Deduction amount must be greater than zero"},
      {deduction(5, 500, "Damage"),
       "Unknown deduction reason 'Damage' (expected one of: penalty, damage, advance, other)"},
      {deduction(5, 500, ""), "Unknown deduction reason '' (expected one of: penalty, damage, advance, other)"},
      {deduction(99, 500, "penalty"), "Insert deduction: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create(c.input), json({{"err", c.error}})) << c.input.dump();
  }
  EXPECT_EQ(rows(), 0);
}

TEST_F(Deductions, ARecordedDeductionIsPendingWithBothAmountsAndReadsBackInFieldOrder) {
  json input = deduction(5, 5000, "advance");
  input["note"] = "  broken till  ";
  input["incident_date"] = "last Tuesday";
  const json reply = create(input);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& row = reply["ok"];
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this comparison relies on the json type keeping its
  // keys in the order they were written.
  for (const auto& item : row.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "amount_cents", "original_amount_cents", "reason_code",
                                            "note", "incident_date", "status", "applied_period_id", "created_at"}));
  EXPECT_EQ(row["user_id"], 5);
  EXPECT_EQ(row["amount_cents"], 5000);
  EXPECT_EQ(row["original_amount_cents"], 5000);
  EXPECT_EQ(row["reason_code"], "advance");
  EXPECT_EQ(row["note"], "broken till");
  EXPECT_EQ(row["incident_date"], "last Tuesday");  // informative only: never checked
  EXPECT_EQ(row["status"], "pending");
  EXPECT_EQ(row["applied_period_id"], nullptr);
  // The value depends on the clock, so only its length is checked: "YYYY-MM-DD HH:MM:SS" is 19
  // characters.
  EXPECT_EQ(row["created_at"].get<std::string>().size(), 19u);

  const std::string id = std::to_string(row["id"].get<std::int64_t>());
  // In SQLite, joining NULL with || makes the whole result NULL, hence the COALESCE around the
  // period of a pending row.
  EXPECT_EQ(text("SELECT amount_cents || '/' || original_amount_cents || '/' || status || '/' || "
                 "COALESCE(applied_period_id, 'null') || '/' || note FROM employee_deductions WHERE id = " + id),
            "5000/5000/pending/null/broken till");
}

TEST_F(Deductions, ABlankOrMissingNoteIsStoredEmptyAndAMissingDateNull) {
  json blanks = deduction(5, 100, "penalty");
  blanks["note"] = " \t  ";
  const std::int64_t first = create_id(blanks);
  const std::int64_t second = create_id(deduction(5, 200, "other"));
  for (std::int64_t id : {first, second}) {
    // The brackets make an empty note visible, and a NULL note would turn the whole text into
    // NULL, so "[]" proves an empty string. typeof gives the word 'null' for a missing date, which
    // joins without trouble.
    EXPECT_EQ(text("SELECT '[' || note || ']' || typeof(incident_date) FROM employee_deductions WHERE id = " +
                   std::to_string(id)),
              "[]null");
  }
}

TEST_F(Deductions, ASoftDeletedEmployeeStillGetsADeduction) {
  // The users row stays in place with only deleted_at set, so the foreign key that refused uid 99
  // still holds for uid 6.
  sql("UPDATE users SET deleted_at = datetime('now') WHERE uid = 6");
  EXPECT_GT(create_id(deduction(6, 300, "damage")), 0);
}

TEST_F(Deductions, ListingIsNewestFirstAndFiltersByExactStatus) {
  // The three are created back to back and may share one created_at second, so the expected c, b,
  // a cannot rest on that column alone. Employees alternate to show that the list is not grouped
  // by them.
  const std::int64_t a = create_id(deduction(5, 100, "penalty"));
  const std::int64_t b = create_id(deduction(6, 200, "damage"));
  const std::int64_t c = create_id(deduction(5, 300, "other"));
  sql("UPDATE employee_deductions SET status = 'applied', applied_period_id = 7 WHERE id = " + std::to_string(b));

  auto ids = [&](const json& args) {
    const json reply = program.call("deduction_list", args);
    std::vector<std::int64_t> listed;
    // An error reply has to be reported here: the empty list returned for it would otherwise pass
    // as the correct answer for "cancelled", which also expects no rows.
    if (!reply.contains("ok")) {
      ADD_FAILURE() << reply.dump();
      return listed;
    }
    for (const auto& row : reply["ok"]) listed.push_back(row["id"].get<std::int64_t>());
    return listed;
  };
  const std::vector<std::int64_t> all = {c, b, a};
  // A null, an empty and an absent status all mean no filter.
  EXPECT_EQ(ids(json{{"status", nullptr}}), all);
  EXPECT_EQ(ids(json{{"status", ""}}), all);
  EXPECT_EQ(ids(json::object()), all);
  EXPECT_EQ(ids(json{{"status", "pending"}}), (std::vector<std::int64_t>{c, a}));
  EXPECT_EQ(ids(json{{"status", "applied"}}), (std::vector<std::int64_t>{b}));
  // A known status with no rows gives an empty list, whereas the unknown spelling "Pending" below
  // is refused with an error.
  EXPECT_EQ(ids(json{{"status", "cancelled"}}), (std::vector<std::int64_t>{}));

  EXPECT_EQ(program.call("deduction_list", json{{"status", "Pending"}}),
            json({{"err", "Unknown deduction status 'Pending'"}}));
  const json applied = program.call("deduction_list", json{{"status", "applied"}});
  EXPECT_EQ(applied["ok"][0]["applied_period_id"], 7);
}

TEST_F(Deductions, OnlyAPendingDeductionCanBeCancelledAndItKeepsWhatIsLeft) {
  const std::int64_t pending = create_id(deduction(5, 5000, "penalty"));
  const std::int64_t applied = create_id(deduction(5, 700, "penalty"));
  // A run took 3000 of the first and all of the second.
  sql("UPDATE employee_deductions SET amount_cents = 2000 WHERE id = " + std::to_string(pending));
  sql("UPDATE employee_deductions SET status = 'applied', applied_period_id = 3 WHERE id = " +
      std::to_string(applied));
  // The inner ORDER BY is there to give group_concat its rows by id, so two snapshots can be
  // compared as text. COALESCE matters here too: group_concat skips NULL values, so a row without
  // a period would vanish from the snapshot.
  const std::string snapshot_query =
      "SELECT group_concat(id || ':' || amount_cents || ':' || original_amount_cents || ':' || status || ':' || "
      "COALESCE(applied_period_id, '-'), ' ') FROM (SELECT * FROM employee_deductions ORDER BY id)";

  EXPECT_EQ(program.call("deduction_cancel", json{{"id", pending}}), json({{"ok", nullptr}}));
  // Cancelling changes the status alone: the 2000 still open is neither cleared nor put back to
  // the original 5000.
  EXPECT_EQ(text("SELECT amount_cents || ':' || original_amount_cents || ':' || status FROM employee_deductions "
                 "WHERE id = " + std::to_string(pending)),
            "2000:5000:cancelled");

  // Taken after the one successful cancel, so any later difference can come only from the three
  // refused calls.
  const std::string before = text(snapshot_query);
  const json refused = json({{"err", "Deduction not found or already applied/cancelled"}});
  // An already cancelled, an applied and an unknown id share one message, so a caller cannot tell
  // them apart from the reply.
  EXPECT_EQ(program.call("deduction_cancel", json{{"id", pending}}), refused);
  EXPECT_EQ(program.call("deduction_cancel", json{{"id", applied}}), refused);
  EXPECT_EQ(program.call("deduction_cancel", json{{"id", 999}}), refused);
  EXPECT_EQ(text(snapshot_query), before);
}

}  // namespace
}  // namespace mt::payroll
