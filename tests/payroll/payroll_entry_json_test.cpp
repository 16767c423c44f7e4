/*
 * Pins the JSON form of payroll entries and employee deductions in both directions. A hand-filled
 * entry and a golden text describe the same data: the writer must turn the first into the second
 * byte for byte, and the reader must turn the text back into an equal entry. Most reader tests
 * parse the golden text, change one spot through a small function and then check either the value
 * read or the exact error. Deductions are written one at a time but read as a list. A change to
 * the form therefore has to be made in the entry, the golden text and the expected errors
 * together.
 */
#include "payroll/payroll_entry_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/request_json.hpp"
#include "dispatch/json_text.hpp"

namespace mt::payroll {
namespace {

// Must stay in step with kGoldenEntry field by field. The values are picked for the form and not
// for their arithmetic: the two lines add up to 311250 while gross_cents is 310000, so the writer
// has to copy totals and not work them out.
PayrollEntry golden_entry() {
  PayrollEntry entry;
  entry.id = 7;
  entry.period_id = 3;
  entry.user_id = 5;
  entry.user_name = "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9 \"Sara\" \x01";  // Arabic letters, a quotation mark, U+0001
  entry.days_present = 20;
  entry.paid_leave_days = 1;
  entry.unpaid_leave_days = 0;
  entry.minutes_regular = 9600;
  // A negative count shows that the sign survives writing and reading.
  entry.minutes_overtime = -30;
  entry.gross_cents = 310000;
  entry.deductions_cents = 6000;
  entry.net_cents = 304000;
  // One line without an item and one with item 2 cover both forms of the optional, null and a
  // number.
  entry.lines = {PayrollLine{11, 7, std::nullopt, "Base pay", "earning", 310000, "monthly salary"},
                 PayrollLine{12, 7, 2, "Transport", "earning", 1250, "fixed"}};
  entry.paid_cents = 1250;
  entry.payment_status = "partial";
  entry.payments = {Payment{4, 7, 1250, "cash", "", "2025-04-02", "", "2025-04-02 10:00:00"}};
  // pre_waiver_amount_cents, uncapped_amount_cents and amount_cents are left at their defaults,
  // which the golden text shows as null, 0 and 0.
  LateDeductionDetail late;
  late.entry_id = 7;  // never written
  late.session_id = 91;
  late.status = "waived";
  late.waiver_reason = "bus";
  late.work_date = "2025-03-05";
  late.observed_minutes = 12;
  late.chargeable_minutes = 12;
  late.billed_minutes = 15;
  late.units = 1;
  late.basis = "waived";
  entry.late_deductions = {late};
  return entry;
}

constexpr const char* kGoldenEntry =
    R"({"id":7,"period_id":3,"user_id":5,"user_name":"سارة \"Sara\" \u0001","days_present":20,)"
    R"("paid_leave_days":1,"unpaid_leave_days":0,"minutes_regular":9600,"minutes_overtime":-30,)"
    R"("gross_cents":310000,"deductions_cents":6000,"net_cents":304000,)"
    R"("lines":[{"id":11,"entry_id":7,"item_id":null,"description":"Base pay","kind":"earning",)"
    R"("amount_cents":310000,"basis":"monthly salary"},{"id":12,"entry_id":7,"item_id":2,"description":"Transport",)"
    R"("kind":"earning","amount_cents":1250,"basis":"fixed"}],"paid_cents":1250,"payment_status":"partial",)"
    R"("payments":[{"id":4,"entry_id":7,"amount_cents":1250,"method":"cash","reference":"","paid_at":"2025-04-02",)"
    R"("notes":"","created_at":"2025-04-02 10:00:00"}],)"
    R"("late_deductions":[{"session_id":91,"status":"waived","waiver_reason":"bus","pre_waiver_amount_cents":null,)"
    R"("work_date":"2025-03-05","observed_minutes":12,"chargeable_minutes":12,"billed_minutes":15,"units":1,)"
    R"("uncapped_amount_cents":0,"amount_cents":0,"basis":"waived"}]})";

// Comparing text and not parsed values makes key order, explicit nulls and escaping part of what
// is checked.
TEST(PayrollEntryJson, WritesTheGoldenBytes) {
  EXPECT_EQ(compact_json_text(write_payroll_entry_json(golden_entry())), kGoldenEntry);
}

TEST(PayrollEntryJson, AnEntryWithoutListsWritesThreeEmptyArrays) {
  const std::string text = compact_json_text(write_payroll_entry_json(PayrollEntry{}));
  // The fragment runs up to the closing brace, so it also fixes late_deductions as the last key,
  // next to the defaults 0 and "unpaid".
  EXPECT_NE(text.find(R"("lines":[],"paid_cents":0,"payment_status":"unpaid","payments":[],"late_deductions":[]})"),
            std::string::npos)
      << text;
}

TEST(PayrollEntryJson, InvalidUtf8IsWrittenAsTheReplacementCharacter) {
  PayrollEntry entry;
  // Neither 0xFF nor 0xFE can occur in UTF-8. Each of the two bytes becomes its own U+FFFD (EF BF
  // BD), so two marks are expected. The letter i is no hex digit and therefore ends the second
  // escape.
  entry.user_name = "Al\xff\xfei";  // cut bytes from a terminal
  const std::string text = compact_json_text(write_payroll_entry_json(entry));
  EXPECT_NE(text.find("\"user_name\":\"Al\xef\xbf\xbd\xef\xbf\xbdi\""), std::string::npos) << text;
}

TEST(EmployeeDeductionJson, WritesEveryFieldInOrderWithNullsForEmptyOptionals) {
  // The initializer is positional: 2000 is the amount still open and 5000 the original one, and
  // the two nullopt values are incident_date and applied_period_id.
  EmployeeDeduction deduction{9, 5, 2000, 5000, "penalty", "late twice", std::nullopt, "pending", std::nullopt,
                              "2025-03-01 08:00:00"};
  EXPECT_EQ(compact_json_text(write_employee_deduction_json(deduction)),
            R"({"id":9,"user_id":5,"amount_cents":2000,"original_amount_cents":5000,"reason_code":"penalty",)"
            R"("note":"late twice","incident_date":null,"status":"pending","applied_period_id":null,)"
            R"("created_at":"2025-03-01 08:00:00"})");
}

}  // namespace
}  // namespace mt::payroll

namespace mt::payroll {
namespace {

// The golden entry as a JSON value with one change made by `edit`.
json edited(const std::function<void(json&)>& edit) {
  // Parsing anew on every call keeps one case's change from reaching the next.
  json value = json::parse(kGoldenEntry);
  edit(value);
  return value;
}

TEST(PayrollEntryJson, ReadsTheGoldenBytesBackEqual) {
  auto read = read_payroll_entry_json(json::parse(kGoldenEntry));
  ASSERT_TRUE(read.ok()) << read.error();
  PayrollEntry want = golden_entry();
  want.late_deductions[0].entry_id = 0;  // not part of the form
  EXPECT_EQ(*read, want);

  // A default entry has three empty lists, so this shows that the reader takes empty arrays,
  // although it refuses a list that is null or absent.
  auto empty = read_payroll_entry_json(write_payroll_entry_json(PayrollEntry{}));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, PayrollEntry{});
}

TEST(PayrollEntryJson, ReaderRefusesWhatIsMissingOrOfTheWrongKind) {
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    // The whole message is compared, including the path in front that says where in the entry the
    // reader stopped.
    std::string cause;
  };
  // A wrong value is reported with its own path, such as payments[0].amount_cents, but a missing
  // key with the path of the object that lacks it, such as lines[0], and with no path at the top
  // level. Amounts must be JSON integers: 1250.0 and 1e3 are whole numbers but parse as floating
  // point and are refused. 9223372036854775808 is one above the largest int64_t, so it is an
  // integer of the right kind with a value out of range.
  const Case cases[] = {
      {"lines null", [](json& e) { e["lines"] = nullptr; }, "lines: invalid type: null, expected a sequence"},
      {"lines one object", [](json& e) { e["lines"] = e["lines"][0]; }, "lines: invalid type: map, expected a sequence"},
      {"no late_deductions", [](json& e) { e.erase("late_deductions"); }, "missing field `late_deductions`"},
      {"no payments", [](json& e) { e.erase("payments"); }, "missing field `payments`"},
      {"no paid_cents", [](json& e) { e.erase("paid_cents"); }, "missing field `paid_cents`"},
      {"no payment_status", [](json& e) { e.erase("payment_status"); }, "missing field `payment_status`"},
      {"amount 1250.0", [](json& e) { e["payments"][0]["amount_cents"] = 1250.0; },
       "payments[0].amount_cents: invalid type: floating point `1250.0`, expected i64"},
      {"amount \"1250\"", [](json& e) { e["lines"][1]["amount_cents"] = "1250"; },
       "lines[1].amount_cents: invalid type: string \"1250\", expected i64"},
      {"amount 1e3", [](json& e) { e["net_cents"] = json::parse("1e3"); },
       "net_cents: invalid type: floating point `1000.0`, expected i64"},
      {"amount 2^63", [](json& e) { e["gross_cents"] = json::parse("9223372036854775808"); },
       "gross_cents: invalid value: integer `9223372036854775808`, expected i64"},
      {"amount true", [](json& e) { e["late_deductions"][0]["units"] = true; },
       "late_deductions[0].units: invalid type: boolean `true`, expected i64"},
      {"name null", [](json& e) { e["user_name"] = nullptr; }, "user_name: invalid type: null, expected a string"},
      {"line without kind", [](json& e) { e["lines"][0].erase("kind"); }, "lines[0]: missing field `kind`"},
      {"late without status", [](json& e) { e["late_deductions"][0].erase("status"); },
       "late_deductions[0]: missing field `status`"},
      {"positional array", [](json& e) { e = json::array({7, 3, 5}); },
       "invalid type: sequence, expected struct PayrollEntry"},
  };
  for (const auto& c : cases) {
    auto read = read_payroll_entry_json(edited(c.edit));
    // Stops at the first case that is read without an error, since there would be no error text to
    // compare.
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error(), c.cause) << c.what;
  }
}

// Snapshots are read from their text with the strict parse, which refuses a
// key given twice before the reader runs.
TEST(PayrollEntryJson, ATextRepeatingAKeyIsRefused) {
  std::string text = kGoldenEntry;
  // Inserting at size() - 1 lands just before the closing brace, which gives the top-level object
  // a second net_cents.
  text.insert(text.size() - 1, R"(,"net_cents":1)");
  auto parsed = parse_strict_json(text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "duplicate field `net_cents`");

  // The unchanged text passes the same parse, so the refusal above comes from the repeated key
  // alone.
  auto golden = parse_strict_json(kGoldenEntry);
  ASSERT_TRUE(golden.ok()) << golden.error();
  EXPECT_TRUE(read_payroll_entry_json(*golden).ok());
}

TEST(PayrollEntryJson, ReaderToleratesWhatTheFormAllows) {
  auto negative = read_payroll_entry_json(edited([](json& e) { e["lines"][0]["amount_cents"] = -1250; }));
  ASSERT_TRUE(negative.ok()) << negative.error();
  EXPECT_EQ(negative->lines[0].amount_cents, -1250);

  // Unknown keys are skipped at the top level and inside a line, whatever value they hold.
  auto extra = read_payroll_entry_json(edited([](json& e) {
    e["bonus_note"] = json{{"deep", json::array({1, nullptr})}};
    e["lines"][0]["extra"] = nullptr;
  }));
  EXPECT_TRUE(extra.ok()) << extra.error();

  // An absent item_id reads the same as null.
  auto no_item = read_payroll_entry_json(edited([](json& e) { e["lines"][1].erase("item_id"); }));
  ASSERT_TRUE(no_item.ok()) << no_item.error();
  EXPECT_EQ(no_item->lines[1].item_id, std::nullopt);

  auto late = read_payroll_entry_json(edited([](json& e) {
    json& row = e["late_deductions"][0];
    // A late row's entry_id counts as an unknown key: the 77 is dropped and the field keeps its
    // default 0.
    row["entry_id"] = 77;
    row.erase("session_id");
    row.erase("waiver_reason");
    row.erase("pre_waiver_amount_cents");
  }));
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->late_deductions[0].entry_id, 0);
  EXPECT_EQ(late->late_deductions[0].session_id, std::nullopt);
  EXPECT_EQ(late->late_deductions[0].waiver_reason, std::nullopt);

  // The status is taken as free text; the reader does not hold it against a list of known words.
  auto weird = read_payroll_entry_json(edited([](json& e) { e["payment_status"] = "weird"; }));
  ASSERT_TRUE(weird.ok()) << weird.error();
  EXPECT_EQ(weird->payment_status, "weird");

  // Any key order and whitespace.
  json reversed = json::object();
  const json golden = json::parse(kGoldenEntry);
  std::vector<std::string> keys;
  // Inserting each key at the front turns the order round, and the reader must find fields by name
  // for the result to match.
  for (const auto& item : golden.items()) keys.insert(keys.begin(), item.key());
  for (const auto& key : keys) reversed[key] = golden[key];
  // dump(2) adds line breaks and indentation inside the text, and the added characters put
  // whitespace around it.
  auto reordered = read_payroll_entry_json(json::parse(" \n" + reversed.dump(2) + "\t"));
  ASSERT_TRUE(reordered.ok()) << reordered.error();
  EXPECT_EQ(reordered->user_name, golden_entry().user_name);
}

TEST(EmployeeDeductionJson, ReadsAListWithTheFormsDefaults) {
  // The second object has its keys in another order and leaves out original_amount_cents,
  // incident_date and applied_period_id, the three fields that may be absent.
  const json list = json::parse(
      R"([{"id":9,"user_id":5,"amount_cents":2000,"original_amount_cents":5000,"reason_code":"penalty","note":"",)"
      R"("incident_date":"2025-03-02","status":"pending","applied_period_id":null,"created_at":"2025-03-01 08:00:00"},)"
      R"({"created_at":"2025-03-01 08:00:00","status":"applied","note":"n","reason_code":"other","amount_cents":7,)"
      R"("user_id":6,"id":10}])");
  auto read = read_employee_deduction_json(list);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].original_amount_cents, 5000);
  EXPECT_EQ((*read)[0].incident_date, "2025-03-02");
  EXPECT_EQ((*read)[1].original_amount_cents, 0);  // absent
  EXPECT_EQ((*read)[1].applied_period_id, std::nullopt);
  EXPECT_EQ((*read)[1].incident_date, std::nullopt);
  EXPECT_EQ(compact_json_text(write_employee_deduction_json((*read)[0])), compact_json_text(list[0]));

  json null_original = list;
  // Absent and null differ here: a missing original amount reads as 0, but an explicit null is
  // refused. Unlike the entry reader's errors, this message names neither the field nor the
  // position in the list.
  null_original[0]["original_amount_cents"] = nullptr;
  auto refused = read_employee_deduction_json(null_original);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "invalid type: null, expected i64");

  json no_note = list;
  // note has no default, so leaving it out of one element refuses the whole list.
  no_note[1].erase("note");
  EXPECT_EQ(read_employee_deduction_json(no_note).error(), "missing field `note`");
  EXPECT_FALSE(read_employee_deduction_json(json::object()).ok());  // one object is no list
}

}  // namespace
}  // namespace mt::payroll
