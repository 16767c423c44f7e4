// Saving the payroll settings through the running program: every check in
// its order with its text, the row written or left alone, and the answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "support/program_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

// Valid settings that differ from the defaults in every field.
json valid_settings() {
  // The keys must stay in the column order of kStoredRow, because row_text() joins the values in
  // the order it meets them and the two texts are compared directly.
  return json::parse(
      R"({"currency":"USD","ot_multiplier_bp":20000,"unpaid_leave_deduct":0,"rounding":5,)"
      R"("late_deduction_enabled":0,"late_deduction_apply_hourly":1,"late_deduction_interval_minutes":15,)"
      R"("late_deduction_mode":"fixed","late_deduction_fixed_cents":250,"late_deduction_rate_bp":500})");
}

// Reads the ten saved columns of row 1 as one text in the form that row_text() builds. A new
// setting has to be added here and in valid_settings() at the same position.
constexpr const char* kStoredRow =
    "SELECT currency || '|' || ot_multiplier_bp || '|' || unpaid_leave_deduct || '|' || rounding || '|' || "
    "late_deduction_enabled || '|' || late_deduction_apply_hourly || '|' || late_deduction_interval_minutes || '|' || "
    "late_deduction_mode || '|' || late_deduction_fixed_cents || '|' || late_deduction_rate_bp "
    "FROM payroll_settings WHERE id = 1";

// Five columns of the same row that a save must leave alone; they are filled with marker values
// and read back after saving.
constexpr const char* kUnusedColumns =
    "SELECT late_deduction_threshold_minutes || '|' || late_deduction_threshold_mode || '|' || "
    "late_deduction_rounding || '|' || late_deduction_max_daily_cents || '|' || late_deduction_max_period_bp "
    "FROM payroll_settings WHERE id = 1";

// Builds the text expected from kStoredRow. For valid_settings() it is
// "USD|20000|0|5|0|1|15|fixed|250|500".
std::string row_text(const json& settings) {
  std::string text;
  for (const auto& item : settings.items()) {
    if (!text.empty()) text += "|";
    // dump() would put quotes around a string, which the database text does not have, so strings
    // are taken raw and only the numbers are dumped.
    text += item.value().is_string() ? item.value().get<std::string>() : item.value().dump();
  }
  return text;
}

class SaveSettings : public ProgramFixture {};

// One edit to otherwise valid settings and its expected outcome. The edit may touch several
// fields, for rules that involve a mode or for two faults at once.
struct SettingsCase {
  const char* what;
  std::function<void(json&)> change;
  std::optional<std::string> refusal;  // none: saved
};

TEST_F(SaveSettings, EachFieldIsCheckedInOrderAndARefusalWritesNothing) {
  // Must match the values that the UPDATE in the loop writes. Each of the ten differs from
  // valid_settings(), so any field saved despite a refusal changes this text.
  const std::string untouched = "EGP|15000|1|1|1|0|1|wage|0|10000";
  // Limits are tried on both sides where that matters. The currency length counts bytes, not
  // letters: 8 pass and 9 fail, and in UTF-8 three Arabic letters take 6 bytes while five take 10.
  // Blanks alone are refused although they are short enough, yet " EGP " is accepted and stored
  // with its blanks.
  const std::vector<SettingsCase> cases = {
      {"8 bytes", [](json& s) { s["currency"] = "ABCDEFGH"; }, std::nullopt},
      {"blanks around", [](json& s) { s["currency"] = " EGP "; }, std::nullopt},
      {"9 bytes", [](json& s) { s["currency"] = "ABCDEFGHI"; }, "Invalid currency code"},
      {"blanks only", [](json& s) { s["currency"] = "  "; }, "Invalid currency code"},
      {"5 Arabic letters, 10 bytes", [](json& s) { s["currency"] = "جنيهم"; }, "Invalid currency code"},
      {"3 Arabic letters, 6 bytes", [](json& s) { s["currency"] = "جنم"; }, std::nullopt},
      {"ot 0", [](json& s) { s["ot_multiplier_bp"] = 0; }, std::nullopt},
      {"ot 1000000", [](json& s) { s["ot_multiplier_bp"] = 1000000; }, std::nullopt},
      {"ot 1000001", [](json& s) { s["ot_multiplier_bp"] = 1000001; }, "Overtime multiplier out of range"},
      {"ot -1", [](json& s) { s["ot_multiplier_bp"] = -1; }, "Overtime multiplier out of range"},
      {"unpaid 2", [](json& s) { s["unpaid_leave_deduct"] = 2; }, "Invalid unpaid-leave deduction flag"},
      {"rounding 0", [](json& s) { s["rounding"] = 0; }, "Rounding must be between 1 and 100 minor units"},
      {"rounding 101", [](json& s) { s["rounding"] = 101; }, "Rounding must be between 1 and 100 minor units"},
      {"enabled 2", [](json& s) { s["late_deduction_enabled"] = 2; }, "Invalid lateness deduction flag"},
      {"hourly 2", [](json& s) { s["late_deduction_apply_hourly"] = 2; }, "Invalid lateness deduction flag"},
      {"interval 0", [](json& s) { s["late_deduction_interval_minutes"] = 0; },
       "Lateness interval must be between 1 and 240 minutes"},
      {"interval 241", [](json& s) { s["late_deduction_interval_minutes"] = 241; },
       "Lateness interval must be between 1 and 240 minutes"},
      {"interval 240", [](json& s) { s["late_deduction_interval_minutes"] = 240; }, std::nullopt},
      {"mode Wage", [](json& s) { s["late_deduction_mode"] = "Wage"; }, "Invalid lateness deduction mode"},
      {"fixed -1 in wage mode",
       [](json& s) {
         // The fixed amount is checked even in wage mode, so a negative value cannot be stored for
         // a later change of mode.
         s["late_deduction_mode"] = "wage";
         s["late_deduction_fixed_cents"] = -1;
       },
       "Invalid lateness deduction amount or rate"},
      {"rate 1000001", [](json& s) { s["late_deduction_rate_bp"] = 1000001; },
       "Invalid lateness deduction amount or rate"},
      {"rate 1000000 in percentage mode",
       [](json& s) {
         // The largest accepted rate, 1000000, passes in percentage mode too; one more is refused
         // by the case before.
         s["late_deduction_mode"] = "percentage";
         s["late_deduction_rate_bp"] = 1000000;
       },
       std::nullopt},
      {"ot -1 and interval 0: the first only",
       [](json& s) {
         // Both fields are out of range, but the reply carries only the multiplier's text:
         // checking stops at the first fault.
         s["ot_multiplier_bp"] = -1;
         s["late_deduction_interval_minutes"] = 0;
       },
       "Overtime multiplier out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the row back before each case, as the accepted ones overwrite it; without this the
    // comparison with `untouched` would depend on the order of the cases.
    sql("UPDATE payroll_settings SET currency = 'EGP', ot_multiplier_bp = 15000, unpaid_leave_deduct = 1, "
        "rounding = 1, late_deduction_enabled = 1, late_deduction_apply_hourly = 0, "
        "late_deduction_interval_minutes = 1, late_deduction_mode = 'wage', late_deduction_fixed_cents = 0, "
        "late_deduction_rate_bp = 10000 WHERE id = 1");
    // A new copy for each case, so one edit never carries over into the next.
    json settings = valid_settings();
    c.change(settings);
    const json reply = program.call("payroll_save_settings", json{{"settings", settings}});
    if (c.refusal) {
      EXPECT_EQ(reply, json({{"err", *c.refusal}}));
      EXPECT_EQ(text(kStoredRow), untouched);
    } else {
      // A successful save answers with the settings just as they were sent, and the row holds the
      // same values.
      EXPECT_EQ(reply, json({{"ok", settings}}));
      EXPECT_EQ(text(kStoredRow), row_text(settings));
    }
  }
}

TEST_F(SaveSettings, ASaveWritesTheTenValuesOnlyAndReadsBack) {
  // None of these markers is touched by the command, so they have to come back unchanged as
  // "7|other|floor|11|13". The table has a single row, which makes a WHERE unnecessary.
  sql("UPDATE payroll_settings SET late_deduction_threshold_minutes = 7, late_deduction_threshold_mode = 'other', "
      "late_deduction_rounding = 'floor', late_deduction_max_daily_cents = 11, late_deduction_max_period_bp = 13");
  json settings = valid_settings();
  // The blanks show whether the value is trimmed on its way in or out; the reply, and the later
  // read, must keep them.
  settings["currency"] = " EGP ";
  settings["late_deduction_mode"] = "percentage";

  const json saved = program.call("payroll_save_settings", json{{"settings", settings}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(saved["ok"].dump(), settings.dump());  // as received, in field order, blanks kept
  EXPECT_EQ(text(kUnusedColumns), "7|other|floor|11|13");
  // Reading the settings through the program returns what was saved, so both commands agree on
  // names, types and values.
  EXPECT_EQ(program.call("payroll_get_settings"), json({{"ok", settings}}));

  // The same values again: the same answer, the same row.
  EXPECT_EQ(program.call("payroll_save_settings", json{{"settings", settings}}), saved);
  // Neither save added a row: the settings stay a single record that is overwritten.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_settings"), 1);
}

// With the table emptied there is nothing to update, so the save has to insert. kStoredRow reads
// id 1 only, so a row under another id would not be found.
TEST_F(SaveSettings, AMissingRowIsCreatedAsRowOne) {
  sql("DELETE FROM payroll_settings");
  const json reply = program.call("payroll_save_settings", json{{"settings", valid_settings()}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(text(kStoredRow), row_text(valid_settings()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_settings WHERE id = 1"), 1);
}

TEST_F(SaveSettings, ALeftOutFixedAmountSavesZeroAndALeftOutRoundingIsAnArgumentError) {
  // Stores a non-zero amount first. The zero found after the save then proves that a left-out
  // amount is written as 0 and does not keep the old 250.
  sql("UPDATE payroll_settings SET late_deduction_fixed_cents = 250");
  json settings = valid_settings();
  settings.erase("late_deduction_fixed_cents");
  const json saved = program.call("payroll_save_settings", json{{"settings", settings}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  // The reply includes the field although the input had none, so callers see the value that was
  // really stored.
  EXPECT_EQ(saved["ok"]["late_deduction_fixed_cents"], 0);
  EXPECT_EQ(count("SELECT late_deduction_fixed_cents FROM payroll_settings"), 0);

  json no_rounding = valid_settings();
  no_rounding.erase("rounding");
  // The first save left "USD" in the row. A different currency here makes a partial write visible,
  // since the last check expects "USD" to be still there.
  no_rounding["currency"] = "SAR";
  EXPECT_EQ(program.call("payroll_save_settings", json{{"settings", no_rounding}}),
            json({{"err", "invalid args `settings` for command `payroll_save_settings`: missing field `rounding`"}}));
  EXPECT_EQ(text("SELECT currency FROM payroll_settings"), "USD");
}

// The connection comes before any check: a bad value on a missing file
// reports the connection.
TEST_F(SaveSettings, TheConnectionFailsBeforeAnyCheck) {
  ASSERT_EQ(::unlink(database_path().c_str()), 0);
  json settings = valid_settings();
  // With a working connection this value gives "Overtime multiplier out of range"; here the
  // connection error has to come instead.
  settings["ot_multiplier_bp"] = -1;
  const json reply = program.call("payroll_save_settings", json{{"settings", settings}});
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  // Only the beginning of the message is fixed; what follows the prefix is not compared.
  EXPECT_EQ(reply["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << reply.dump();
}

}  // namespace
}  // namespace mt::payroll
