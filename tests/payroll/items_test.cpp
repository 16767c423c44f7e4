// The pay item catalogue and item assignments through the running program,
// the tables inspected after each call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "support/program_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Drives the commands that save, list and delete pay items and their assignments to employees, and
// looks into the tables after the calls to confirm what was or was not written. The item tests
// come first; the assignment tests derive from the same fixture and add two employees and two
// items, whose ids they then use. Rows that the commands would not create themselves, such as
// assignments to a missing item or finalized payroll, are inserted by SQL.
json item_input(const std::string& name, const std::string& kind = "earning", const std::string& mode = "fixed") {
  return json{{"name", name},          {"kind", kind}, {"calc_mode", mode},
              {"amount_cents", 1500}, {"rate_bp", 0}, {"active", 1}};
}

class PayItems : public ProgramFixture {
 protected:
  json save_item(const json& input) { return program.call("payroll_save_item", json{{"input", input}}); }
  // Reports a failed save and returns -1 rather than stopping, since ASSERT cannot be used in a
  // function that returns a value; this also lets the constructor of the derived fixture call it.
  std::int64_t saved_id(const json& input) {
    const json reply = save_item(input);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"]["id"].get<std::int64_t>() : -1;
  }
};

TEST_F(PayItems, RefusalsNameTheirCauseAndWriteNothing) {
  struct Case {
    const char* what;
    json input;
    std::string refusal;
  };
  // The two negative inputs put the bad value in the field that the calc_mode does not name, a
  // rate on a fixed item and an amount on a percentage item, so both fields have to be checked
  // whatever the mode.
  json negative_rate = item_input("Tea");
  negative_rate["rate_bp"] = -1;
  json negative_amount = item_input("Tea", "deduction", "percentage");
  negative_amount["amount_cents"] = -1;
  // Everything but the id is valid, so this input gets past the field checks and is refused for
  // the id alone.
  json unknown_id = item_input("Tea");
  unknown_id["id"] = 999;
  const std::vector<Case> cases = {
      {"blank name", item_input("  "), "Item name is required"},
      {"kind with a capital", item_input("Tea", "Earning"), R"(Invalid item kind: "Earning")"},
      {"calc mode hourly", item_input("Tea", "earning", "hourly"), R"(Invalid item calc_mode: "hourly")"},
      {"negative rate of a fixed item", negative_rate, "Item amounts cannot be negative"},
      {"negative amount of a percentage item", negative_amount, "Item amounts cannot be negative"},
      {"unknown id", unknown_id, "Pay item not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save_item(c.input), json({{"err", c.refusal}}));
    // Counted inside the loop so that a stray write is reported under the case that caused it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_items"), 0);
  }

  // A JSON true is not accepted where the command takes a number. This refusal comes from reading
  // the arguments, before the item's own checks, and only its start is compared: rfind from
  // position 0 returns 0 when the text begins with that prefix.
  json flag = item_input("Tea");
  flag["active"] = true;
  const json argument = save_item(flag);
  ASSERT_TRUE(argument.contains("err")) << argument.dump();
  EXPECT_EQ(argument["err"].get<std::string>().rfind("invalid args `input` for command `payroll_save_item`: ", 0), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_items"), 0);
}

TEST_F(PayItems, ANewItemIsStoredAsSentAndAnsweredAsReadBack) {
  // The spaces must survive: a name made only of blanks is refused, but a name with text in it is
  // not trimmed, unlike the note of a deduction.
  json without_id = item_input(" Tea ");
  without_id["active"] = 7;  // stored as received
  const json created = save_item(without_id);
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const json& item = created["ok"];
  EXPECT_EQ(keys_of(item), (std::vector<std::string>{"id", "name", "kind", "calc_mode", "amount_cents", "rate_bp",
                                                     "active", "created_at", "updated_at"}));
  EXPECT_EQ(item["name"], " Tea ");
  EXPECT_EQ(item["active"], 7);
  EXPECT_EQ(item["amount_cents"], 1500);
  const std::string id = std::to_string(item["id"].get<std::int64_t>());
  EXPECT_EQ(text("SELECT name FROM pay_items WHERE id = " + id), " Tea ");
  // Matching the reply against the table shows that the timestamp answered is the stored one.
  EXPECT_EQ(text("SELECT created_at FROM pay_items WHERE id = " + id), item["created_at"]);

  // An explicit null id creates a new item just as a missing id does.
  json null_id = item_input("Coffee");
  null_id["id"] = nullptr;
  const json second = save_item(null_id);
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_NE(second["ok"]["id"], item["id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_items"), 2);
}

TEST_F(PayItems, AnUpdateKeepsCreatedAtAndMovesUpdatedAt) {
  const auto id = saved_id(item_input("Tea"));
  // Both timestamps are moved far back because the save and the update may fall within the same
  // second, and a refreshed updated_at would then look unchanged.
  sql("UPDATE pay_items SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
  json change = item_input("Tea allowance", "deduction", "percentage");
  change["id"] = id;
  // Zero is allowed, since only negative amounts are refused. An update has to write it, not take
  // it as "not given" and keep the earlier 1500.
  change["amount_cents"] = 0;
  change["rate_bp"] = 250;
  change["active"] = 0;
  const json updated = save_item(change);
  ASSERT_TRUE(updated.contains("ok")) << updated.dump();
  EXPECT_EQ(updated["ok"]["id"], id);
  EXPECT_EQ(updated["ok"]["name"], "Tea allowance");
  EXPECT_EQ(updated["ok"]["kind"], "deduction");
  EXPECT_EQ(updated["ok"]["rate_bp"], 250);
  EXPECT_EQ(updated["ok"]["active"], 0);
  EXPECT_EQ(updated["ok"]["created_at"], "2020-01-01 00:00:00");
  EXPECT_NE(updated["ok"]["updated_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(text("SELECT updated_at FROM pay_items"), updated["ok"]["updated_at"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_items"), 1);
}

TEST_F(PayItems, TheListIsEveryItemByName) {
  // Saved out of alphabetical order, so a list in insertion order would fail. The inactive item
  // must be listed as well.
  saved_id(item_input("Zeta"));
  json inactive = item_input("Alpha", "deduction");
  inactive["active"] = 0;
  saved_id(inactive);
  saved_id(item_input("Mid", "earning", "per_hour"));
  const json reply = program.call("payroll_list_items");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  std::vector<std::string> names;
  for (const auto& item : reply["ok"]) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
  EXPECT_EQ(reply["ok"][0]["active"], 0);

  sql("DELETE FROM pay_items");
  // An empty catalogue is an empty array, not null or an error.
  EXPECT_EQ(program.call("payroll_list_items"), json({{"ok", json::array()}}));
}

TEST_F(PayItems, DeletingTakesTheItemsAssignmentsAndLeavesStoredPayrollAlone) {
  sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona'), (6, '106', 'Omar')");
  const auto tea = saved_id(item_input("Tea"));
  const auto bonus = saved_id(item_input("Bonus"));
  const std::string t = std::to_string(tea);
  const std::string b = std::to_string(bonus);
  // Four assignments: two of Tea, one of Bonus, and one pointing at item 999, which does not
  // exist.
  sql("INSERT INTO pay_item_assignments (user_id, pay_item_id, effective_from) VALUES (5, " + t +
      ", '2025-01-01'), (6, " + t + ", '2025-01-01'), (5, " + b + ", '2025-01-01'), (5, 999, '2025-01-01')");
  sql("INSERT INTO payroll_periods (id, start_date, end_date, status) VALUES (1, '2025-01-01', '2025-01-31', "
      "'finalized')");
  sql("INSERT INTO payroll_entries (id, period_id, user_id, gross_cents, net_cents) VALUES (1, 1, 5, 1500, 1500)");
  // The payroll line keeps its own description and amount beside the item id, which is why it can
  // outlive the item.
  sql("INSERT INTO payroll_lines (entry_id, item_id, description, amount_cents) VALUES (1, " + t +
      ", 'Tea', 1500)");

  // Item 999 is missing but has an assignment, so this shows that a refused delete leaves the
  // assignments of that id untouched.
  EXPECT_EQ(program.call("payroll_delete_item", json{{"itemId", 999}}), json({{"err", "Pay item not found"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments WHERE pay_item_id = 999"), 1);

  EXPECT_EQ(program.call("payroll_delete_item", json{{"itemId", tea}}), json({{"ok", nullptr}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_items WHERE id = " + t), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments WHERE pay_item_id = " + t), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments"), 2);  // Bonus's and the orphan
  // The line still carries the id of the deleted item: deleting neither clears the reference nor
  // changes the totals stored in the entry.
  EXPECT_EQ(text("SELECT item_id || '|' || description || '|' || amount_cents FROM payroll_lines"), t + "|Tea|1500");
  EXPECT_EQ(text("SELECT gross_cents || '|' || net_cents FROM payroll_entries"), "1500|1500");

  EXPECT_EQ(program.call("payroll_delete_item", json{{"itemId", tea}}), json({{"err", "Pay item not found"}}));
}

// ---- assignments -----------------------------------------------------------

class Assignments : public PayItems {
 protected:
  // The base fixture is complete before this body runs, so items can already be saved through the
  // program. The soft-deleted employee and the inactive item are set up for the contrast the tests
  // draw: the first cannot be assigned anything, the second still can.
  Assignments() {
    sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona')");
    sql("INSERT INTO users (uid, user_id, name, deleted_at) VALUES (6, '106', 'Omar', '2025-01-01 00:00:00')");
    transport = saved_id(item_input("Transport"));
    json inactive = item_input("Bonus");
    inactive["active"] = 0;
    bonus = saved_id(inactive);
  }

  // Without an end date the key is left out altogether, which makes the assignment open-ended.
  // Both overrides are left out too, and tests that need them add them to the result.
  json assignment(std::int64_t uid, std::int64_t item, const std::string& from,
                  const std::optional<std::string>& to = std::nullopt) {
    json input{{"user_id", uid}, {"pay_item_id", item}, {"effective_from", from}};
    if (to) input["effective_to"] = *to;
    return input;
  }

  std::int64_t transport = 0;
  std::int64_t bonus = 0;
};

TEST_F(Assignments, SavesInTurnKeepEachEmployeesDatesApart) {
  struct Step {
    const char* what;
    json input;
    std::optional<std::string> refusal;  // none: saved
  };
  // Zero is a valid override, distinct from null or absent, and only negative values are refused.
  json zero_amount = assignment(5, transport, "2026-03-01");
  zero_amount["amount_cents"] = 0;
  zero_amount["rate_bp"] = 0;
  // Both negative inputs start on 2026-04-01, inside the open-ended assignment from 2026-03-01
  // that the step before them saves. Getting the negative refusal therefore also shows that this
  // check comes ahead of the overlap check.
  json negative_amount = assignment(5, transport, "2026-04-01");
  negative_amount["amount_cents"] = -1;
  json negative_rate = assignment(5, transport, "2026-04-01");
  negative_rate["rate_bp"] = -1;
  const std::string overlap = "Assignment dates overlap an existing assignment for this employee and pay item";
  // The steps build on each other, so their order matters. The open-ended first row blocks
  // 2025-06-01 until the third step re-saves it to end on 2025-05-31. Both ends count as covered:
  // a start on 2025-05-31 still collides, while 2025-06-01 is free. Bonus repeats this from the
  // other side, where an end on 2025-05-31 meets its start and 2025-05-30 does not. Dates are kept
  // apart per item, so Bonus may overlap Transport.
  const std::vector<Step> steps = {
      {"open-ended from 2025-01-01", assignment(5, transport, "2025-01-01"), std::nullopt},
      {"from 2025-06-01 overlaps the open end", assignment(5, transport, "2025-06-01"), overlap},
      {"the first re-saved to end 2025-05-31", assignment(5, transport, "2025-01-01", "2025-05-31"), std::nullopt},
      {"from the first's last day", assignment(5, transport, "2025-05-31", "2025-12-31"), overlap},
      {"from 2025-06-01 is now apart", assignment(5, transport, "2025-06-01", "2025-12-31"), std::nullopt},
      {"an inactive item, from 2025-05-31", assignment(5, bonus, "2025-05-31"), std::nullopt},
      {"ending on that start day", assignment(5, bonus, "2025-05-01", "2025-05-31"), overlap},
      {"ending the day before", assignment(5, bonus, "2025-05-01", "2025-05-30"), std::nullopt},
      {"a soft-deleted employee", assignment(6, transport, "2027-01-01"), "Assignment employee not found"},
      {"an unknown employee", assignment(404, transport, "2027-01-01"), "Assignment employee not found"},
      {"an unknown item", assignment(5, 999, "2027-01-01"), "Assignment pay item not found"},
      {"one day", assignment(5, transport, "2026-01-01", "2026-01-01"), std::nullopt},
      {"ending before it starts", assignment(5, transport, "2026-02-02", "2026-02-01"),
       "effective_to must be on or after effective_from"},
      {"overrides of 0", zero_amount, std::nullopt},
      {"a negative amount", negative_amount, "Assignment overrides cannot be negative"},
      {"a negative rate", negative_rate, "Assignment overrides cannot be negative"},
      {"no such start date", assignment(5, transport, "2025-02-30"), R"(Invalid effective_from: "2025-02-30")"},
      {"no such end date", assignment(5, transport, "2028-01-01", "2028-13-01"),
       R"(Invalid effective_to: "2028-13-01")"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The count is taken anew for each step because it grows as the steps succeed; a refusal must
    // leave it as it was.
    const auto rows_before = count("SELECT COUNT(*) FROM pay_item_assignments");
    const json reply = program.call("payroll_save_assignment", json{{"input", step.input}});
    if (step.refusal) {
      EXPECT_EQ(reply, json({{"err", *step.refusal}}));
      EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments"), rows_before);
      continue;
    }
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const json& saved = reply["ok"];
    EXPECT_EQ(saved["effective_from"], step.input["effective_from"]);
    // An input without an end date is expected back with an explicit null.
    EXPECT_EQ(saved["effective_to"], step.input.value("effective_to", json(nullptr)));
    EXPECT_EQ(saved["item_name"], saved["pay_item_id"] == transport ? "Transport" : "Bonus");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments WHERE id = " + saved["id"].dump() +
                    " AND effective_from = '" + saved["effective_from"].get<std::string>() + "'"),
              1);
  }
  // The first row carries the end date from its re-save, and none of the refused steps changed it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments WHERE pay_item_id = " + std::to_string(transport) +
                  " AND effective_from = '2025-01-01' AND effective_to = '2025-05-31'"),
            1);
  // Seven steps are saved, but one of them edits the first row, which leaves 6: four of Transport
  // and two of Bonus.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments"), 6);
}

TEST_F(Assignments, ReSavingTheSameStartEditsTheRowInPlace) {
  json first = assignment(5, transport, "2025-01-01");
  first["amount_cents"] = 700;
  first["rate_bp"] = 30;
  const json saved = program.call("payroll_save_assignment", json{{"input", first}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(keys_of(saved["ok"]), (std::vector<std::string>{"id", "user_id", "pay_item_id", "amount_cents", "rate_bp",
                                                            "effective_from", "effective_to", "item_name"}));
  EXPECT_EQ(saved["ok"]["amount_cents"], 700);

  // No id is sent: the same employee, item and start date are what identify the row. The save
  // replaces the row rather than merging into it, so the earlier 700 and 30 are both cleared, one
  // by a null and the other by a missing key.
  json again = assignment(5, transport, "2025-01-01", "2025-03-31");
  again["amount_cents"] = nullptr;  // rate_bp left out: NULL as well
  const json resaved = program.call("payroll_save_assignment", json{{"input", again}});
  ASSERT_TRUE(resaved.contains("ok")) << resaved.dump();
  EXPECT_EQ(resaved["ok"]["id"], saved["ok"]["id"]);
  EXPECT_EQ(resaved["ok"]["amount_cents"], nullptr);
  EXPECT_EQ(resaved["ok"]["rate_bp"], nullptr);
  // A single row matching all three conditions shows that the new values were stored and not just
  // answered.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments WHERE amount_cents IS NULL AND rate_bp IS NULL AND "
                  "effective_to = '2025-03-31'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments"), 1);
}

TEST_F(Assignments, DeletingTwiceFindsNothingTheSecondTime) {
  const json saved = program.call("payroll_save_assignment", json{{"input", assignment(5, transport, "2025-01-01")}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  // Kept as JSON so that it goes back exactly as it was received.
  const json id = saved["ok"]["id"];
  EXPECT_EQ(program.call("payroll_delete_assignment", json{{"assignmentId", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pay_item_assignments"), 0);
  EXPECT_EQ(program.call("payroll_delete_assignment", json{{"assignmentId", id}}),
            json({{"err", "Assignment not found"}}));
}

TEST_F(Assignments, TheListLeavesOutOrphansAndOrdersByItemNameThenEmployee) {
  const std::string t = std::to_string(transport);
  const std::string b = std::to_string(bonus);
  // Inserted in mixed order. The fixture adds no users rows for 9, 7 and 2, yet their assignments
  // are expected in the list: only a missing pay item, here 999, drops a row.
  sql("INSERT INTO pay_item_assignments (user_id, pay_item_id, amount_cents, effective_from, effective_to) VALUES "
      "(9, " + t + ", 100, '2025-01-01', NULL), (5, 999, NULL, '2025-01-01', NULL), "
      "(7, " + b + ", NULL, '2025-01-01', '2025-02-01'), (5, " + t + ", NULL, '2025-01-01', NULL), "
      "(2, " + b + ", 50, '2025-03-01', NULL)");
  const json reply = program.call("payroll_list_assignments");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  std::vector<std::string> order;
  for (const auto& row : reply["ok"]) {
    order.push_back(row["item_name"].get<std::string>() + "/" + row["user_id"].dump());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Bonus/2", "Bonus/7", "Transport/5", "Transport/9"}));
  // Position 1 is Bonus/7 and position 3 is Transport/9. The missing override is listed as null
  // and not filled in with the item's own 1500.
  EXPECT_EQ(reply["ok"][1]["effective_to"], "2025-02-01");
  EXPECT_EQ(reply["ok"][1]["amount_cents"], nullptr);
  EXPECT_EQ(reply["ok"][3]["amount_cents"], 100);
}

// Every command of the module opens its connection before it checks
// anything, so a missing file is what a bad input on it reports.
TEST_F(Assignments, TheConnectionFailsBeforeAnyCheck) {
  // Must succeed before the calls below mean anything, since with the file in place they would
  // reach the usual checks. It works only because each command opens the database afresh: on POSIX
  // a handle that was already open would go on working after the unlink.
  ASSERT_EQ(::unlink(database_path().c_str()), 0);
  // The blank name, the unknown ids and the impossible date would each earn a refusal of their
  // own, so a connection error in their place shows which step runs first.
  const std::vector<std::pair<std::string, json>> calls = {
      {"payroll_list_items", json::object()},
      {"payroll_save_item", json{{"input", item_input("  ")}}},
      {"payroll_delete_item", json{{"itemId", 999}}},
      {"payroll_list_assignments", json::object()},
      {"payroll_save_assignment", json{{"input", assignment(5, transport, "2025-02-30")}}},
      {"payroll_delete_assignment", json{{"assignmentId", 999}}},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    const json reply = program.call(command, args);
    ASSERT_TRUE(reply.contains("err")) << reply.dump();
    // Only the prefix is compared, because what follows it is the detail of the failure.
    EXPECT_EQ(reply["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << reply.dump();
  }
}

}  // namespace
}  // namespace mt::payroll
