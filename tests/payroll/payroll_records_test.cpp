// Row readers on the real tables: columns found by name whatever the order of
// the SELECT list, optional columns as none, the stored selection parsed.
#include "payroll/payroll_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "payroll/pay_setup_records.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

// Checks how payroll records are read from two sources. The PayrollRows tests insert rows into a
// migrated database and pass one result row through first_row to a reader; the PayrollArguments
// tests need no database and hand JSON straight to the readers of command arguments. Both kinds of
// reader return either the record or an error text. Several tests compare that text word for word,
// so rewording a message breaks them.
class PayrollRows : public testing::MigratedDatabaseTest {
 protected:
  PayrollRows() : MigratedDatabaseTest("payroll.db") {}

  // The first row of `query` read by `reader`.
  template <class Reader>
  auto first_row(const std::string& query, Reader reader) -> decltype(reader(std::declval<db::Statement&>())) {
    auto statement = connection->prepare(query);
    // EXPECT and not ASSERT: a fatal googletest check returns without a value, which a function
    // with a result cannot do. The error is returned by hand instead, and the ASSERT in the
    // calling test stops it there.
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    EXPECT_TRUE(row.ok() && *row) << query;
    return reader(*statement);
  }
};

TEST_F(PayrollRows, StoredSelectionIsAListOfIntegersOrNone) {
  using Uids = std::vector<std::int64_t>;
  using List = std::optional<Uids>;
  // An empty list and none are different answers: "[]" is a selection naming no one, while none
  // stands for a text that is NULL or cannot be used. One bad element spoils the whole list,
  // whether a fraction, a quoted number or 9223372036854775808, which is one above the largest
  // 64-bit signed integer. The last case nests 100000 brackets, so depth alone must not bring the
  // parser down.
  const std::pair<std::optional<std::string>, List> cases[] = {
      {"[4,9]", List(Uids{4, 9})},
      {"[]", List(Uids{})},
      {" [ -3 ] ", List(Uids{-3})},
      {std::nullopt, std::nullopt},
      {"oops", std::nullopt},
      {"4", std::nullopt},
      {"[4.5]", std::nullopt},
      {"[\"4\"]", std::nullopt},
      {"[9223372036854775808]", std::nullopt},
      {"{\"a\":1}", std::nullopt},
      {std::string(100000, '[') + std::string(100000, ']'), std::nullopt},  // written by hand through SQL
  };
  // The text is cut to 40 characters so that a failure of the 200000-character case stays
  // readable.
  for (const auto& [stored, want] : cases) EXPECT_EQ(parse_user_selection(stored), want) << stored.value_or("NULL").substr(0, 40);
}

TEST_F(PayrollRows, PeriodReadsItsColumnsAndSumsByName) {
  // Status, currency and finalized_at are left out, so the draft, EGP and none expected below come
  // from the table's defaults.
  sql("INSERT INTO payroll_periods (id, name, start_date, end_date, generated_at, user_ids) "
      "VALUES (3, 'March', '2025-03-01', '2025-03-31', '2025-04-01 09:00:00', '[4,9]')");
  // The sums stand before p.* in the result. A reader going by position would take 16 for the id;
  // going by name it finds 3.
  auto period = first_row(
      "SELECT 16 AS paid_cents, 2 AS employees, 300 AS net_cents, 50 AS deductions_cents, 350 AS gross_cents, "
      "p.* FROM payroll_periods p WHERE id = 3",
      read_payroll_period_row);
  ASSERT_TRUE(period.ok()) << period.error();
  EXPECT_EQ(period->id, 3);
  EXPECT_EQ(period->name, "March");
  EXPECT_EQ(period->status, "draft");
  EXPECT_EQ(period->currency, "EGP");
  EXPECT_EQ(period->finalized_at, std::nullopt);
  EXPECT_EQ(period->user_ids, (std::optional<std::vector<std::int64_t>>({4, 9})));
  EXPECT_EQ(period->employees, 2);
  EXPECT_EQ(period->gross_cents, 350);
  EXPECT_EQ(period->paid_cents, 16);
}

TEST_F(PayrollRows, EntryRowsAndTheirListsReadByName) {
  // Parents go in first: period 3, then entry 7, then the rows that carry their ids, so no foreign
  // key can refuse an insert.
  sql("INSERT INTO payroll_periods (id, start_date, end_date) VALUES (3, '2025-03-01', '2025-03-31')");
  sql("INSERT INTO payroll_entries (id, period_id, user_id, user_name, gross_cents, net_cents) "
      "VALUES (7, 3, 5, 'Mona', 1000, 900)");
  sql("INSERT INTO payroll_lines (id, entry_id, description, kind, amount_cents) VALUES (11, 7, 'Base', 'earning', 1000)");
  sql("INSERT INTO payments (id, entry_id, amount_cents, method, paid_at) VALUES (4, 7, 400, 'cash', '2025-04-02')");
  sql("INSERT INTO payroll_late_deductions (period_id, entry_id, user_id, work_date, observed_minutes, "
      "chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, session_id) "
      "VALUES (3, 7, 5, '2025-03-05', 12, 12, 15, 1, 100, 100, 91)");

  // Here net_cents comes first and again within the star, which moves the table's own columns one
  // place along; the id must still read as 7.
  auto entry = first_row("SELECT net_cents, * FROM payroll_entries", read_payroll_entry_row);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->id, 7);
  EXPECT_EQ(entry->user_name, "Mona");
  EXPECT_EQ(entry->net_cents, 900);
  // A line and a payment of 400 are stored for this entry, yet the list is empty and the status
  // unpaid: the row reader looks at its own row and does not consult the other tables.
  EXPECT_TRUE(entry->lines.empty());
  EXPECT_EQ(entry->payment_status, "unpaid");

  auto line = first_row("SELECT basis, amount_cents, kind, description, item_id, entry_id, id FROM payroll_lines",
                        read_payroll_line_row);
  ASSERT_TRUE(line.ok()) << line.error();
  // The insert gave no item_id and no basis: the first reads as none, the second as an empty text.
  EXPECT_EQ(*line, (PayrollLine{11, 7, std::nullopt, "Base", "earning", 1000, ""}));

  auto payment = first_row("SELECT * FROM payments", read_payment_row);
  ASSERT_TRUE(payment.ok()) << payment.error();
  EXPECT_EQ(payment->amount_cents, 400);
  EXPECT_EQ(payment->reference, "");
  // The database fills in the time of the insert, so only its length can be fixed: "2025-04-02
  // 09:00:00" has 19 characters.
  EXPECT_EQ(payment->created_at.size(), 19u);

  auto late = first_row("SELECT * FROM payroll_late_deductions", read_late_deduction_row);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->entry_id, 7);
  EXPECT_EQ(late->session_id, 91);
  EXPECT_EQ(late->status, "applied");
  EXPECT_EQ(late->waiver_reason, std::nullopt);
  EXPECT_EQ(late->pre_waiver_amount_cents, std::nullopt);
  // Billed 15 differs from the observed and chargeable 12, so a mix-up of the minute columns would
  // show.
  EXPECT_EQ(late->billed_minutes, 15);
}

TEST_F(PayrollRows, AColumnOfTheWrongKindOrMissingFailsWithItsName) {
  // The query offers just two columns, so the expected text also fixes the order of reading:
  // ot_multiplier_bp has to be reached before any column that is absent. The adjustment below
  // likewise has to miss period_id first.
  auto wrong = first_row("SELECT 'EGP' AS currency, 'x' AS ot_multiplier_bp", read_payroll_settings_row);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "error occurred while decoding column \"ot_multiplier_bp\": mismatched types; expected INTEGER, found TEXT");
  auto missing = first_row("SELECT 1 AS id", read_payroll_adjustment_row);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no column found for name: period_id");
}

TEST_F(PayrollRows, SettingsRowOfAFreshFileIsTheDefaults) {
  // Ties the row a migrated database starts with to the defaults of the struct; a default changed
  // in one place has to change in the other.
  auto settings = first_row("SELECT * FROM payroll_settings WHERE id = 1", read_payroll_settings_row);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(*settings, PayrollSettings{});
}

// ---- argument records --------------------------------------------------------

json adjustment_json() {
  // Built anew on each call, so a test may erase or add fields without touching the next one's
  // input.
  return json::parse(R"({"id":0,"period_id":0,"user_id":5,"label":"Bonus","kind":"earning","calc_mode":"fixed",)"
                     R"("amount_cents":1000,"rate_bp":0})");
}

TEST(PayrollArguments, AdjustmentsNeedEveryFieldAndSkipOthers) {
  auto read = read_payroll_adjustments_json(json::array({adjustment_json()}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->at(0), (PayrollAdjustment{0, 0, 5, "Bonus", "earning", "fixed", 1000, 0}));

  for (const char* field : {"id", "period_id", "rate_bp", "label"}) {
    json missing = adjustment_json();
    missing.erase(field);
    // The faulty adjustment follows a good one, so a single bad element must refuse the whole
    // list.
    auto refused = read_payroll_adjustments_json(json::array({adjustment_json(), missing}));
    ASSERT_FALSE(refused.ok()) << field;
    EXPECT_EQ(refused.error(), "missing field `" + std::string(field) + "`");
  }
  json extra = adjustment_json();
  extra["deduction_id"] = 4;
  EXPECT_TRUE(read_payroll_adjustment_json(extra).ok());
  EXPECT_EQ(read_payroll_adjustments_json(nullptr).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_payroll_adjustments_json(json::array({json::array()})).error(),
            "invalid type: sequence, expected struct PayrollAdjustment");
}

TEST(PayrollArguments, PaymentInputsNeedEveryFieldWhileEmptyTextsPass) {
  const json payment = json::parse(
      R"({"entry_id":7,"amount_cents":1250,"method":"cash","reference":"","paid_at":"2025-04-02","notes":""})");
  auto read = read_payment_input(payment);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->reference, "");
  // An empty text is a value and passes; a field that is absent or null is refused, each with its
  // own message.
  for (const char* field : {"reference", "notes"}) {
    json missing = payment;
    missing.erase(field);
    EXPECT_EQ(read_payment_input(missing).error(), "missing field `" + std::string(field) + "`");
  }
  json null_reference = payment;
  null_reference["reference"] = nullptr;
  EXPECT_EQ(read_payment_input(null_reference).error(), "invalid type: null, expected a string");

  const json bulk = json::parse(R"({"entry_ids":[7,8],"method":"cash","reference":"r","paid_at":"2025-04-02","notes":""})");
  auto bulk_read = read_bulk_payment_input(bulk);
  ASSERT_TRUE(bulk_read.ok()) << bulk_read.error();
  EXPECT_EQ(bulk_read->entry_ids, (std::vector<std::int64_t>{7, 8}));
  // 8.0 is refused although it is whole, because a JSON number with a fraction part is a float.
  // The bare 7 fails for not being a list.
  for (const char* ids : {"[7,8.0]", "[7,\"8\"]", "[9223372036854775808]", "null", "7"}) {
    json refused = bulk;
    refused["entry_ids"] = json::parse(ids);
    EXPECT_FALSE(read_bulk_payment_input(refused).ok()) << ids;
  }

  const json waiver = json::parse(R"({"period_id":3,"session_id":91,"user_id":5,"status":"waived","reason":"bus"})");
  EXPECT_TRUE(read_lateness_override_input(waiver).ok());
  json no_reason = waiver;
  no_reason.erase("reason");
  EXPECT_EQ(read_lateness_override_input(no_reason).error(), "missing field `reason`");
}

TEST(PayrollArguments, PaySetupInputsFollowTheirOptionalFields) {
  const json item = json::parse(
      R"({"name":"Transport","kind":"earning","calc_mode":"fixed","amount_cents":1250,"rate_bp":0,"active":1})");
  auto created = read_pay_item_input(item);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created->id, std::nullopt);
  json with_null_id = item;
  // For the optional id, null and absence mean the same: none.
  with_null_id["id"] = nullptr;
  EXPECT_EQ(read_pay_item_input(with_null_id)->id, std::nullopt);
  json with_id = item;
  with_id["id"] = 4;
  EXPECT_EQ(read_pay_item_input(with_id)->id, 4);
  json active_true = item;
  // The flag is an integer, 1 in the valid input, and a JSON boolean is not converted.
  active_true["active"] = true;
  EXPECT_EQ(read_pay_item_input(active_true).error(), "invalid type: boolean `true`, expected i64");

  const json assignment = json::parse(
      R"({"user_id":5,"pay_item_id":4,"amount_cents":null,"effective_from":"2025-03-01"})");
  auto assigned = read_pay_item_assignment_input(assignment);
  ASSERT_TRUE(assigned.ok()) << assigned.error();
  // The amount is null while the rate and the end date are absent; all three read as none.
  EXPECT_EQ(assigned->amount_cents, std::nullopt);
  EXPECT_EQ(assigned->rate_bp, std::nullopt);
  EXPECT_EQ(assigned->effective_to, std::nullopt);

  const json salary = json::parse(R"({"user_id":5,"pay_mode":"salary","hourly_rate_cents":0,)"
                                  R"("monthly_salary_cents":900000,"effective_from":"2025-06-01","reason":""})");
  EXPECT_TRUE(read_salary_history_input(salary).ok());
  json no_reason = salary;
  no_reason.erase("reason");
  EXPECT_EQ(read_salary_history_input(no_reason).error(), "missing field `reason`");

  const json deduction = json::parse(R"({"user_id":5,"amount_cents":5000,"reason_code":"penalty"})");
  auto deducted = read_deduction_input(deduction);
  ASSERT_TRUE(deducted.ok()) << deducted.error();
  // The note behaves unlike the optional date: left out, it becomes an empty text, but an explicit
  // null is refused.
  EXPECT_EQ(deducted->note, "");
  EXPECT_EQ(deducted->incident_date, std::nullopt);
  json null_note = deduction;
  null_note["note"] = nullptr;
  EXPECT_EQ(read_deduction_input(null_note).error(), "invalid type: null, expected a string");
}

TEST(PayrollArguments, SettingsMayLeaveOutTheFixedAmountOnly) {
  // Written out and read back, the defaults must come out equal, so the writer has to produce each
  // field the reader insists on.
  const json settings = json(PayrollSettings{});
  auto read = read_payroll_settings_json(settings);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, PayrollSettings{});

  json no_fixed = settings;
  no_fixed.erase("late_deduction_fixed_cents");
  auto without = read_payroll_settings_json(no_fixed);
  ASSERT_TRUE(without.ok()) << without.error();
  // Absence gives 0 for this field alone among those tried: null is still refused, and a missing
  // rounding is an error.
  EXPECT_EQ(without->late_deduction_fixed_cents, 0);

  json null_fixed = settings;
  null_fixed["late_deduction_fixed_cents"] = nullptr;
  EXPECT_FALSE(read_payroll_settings_json(null_fixed).ok());
  json no_rounding = settings;
  no_rounding.erase("rounding");
  EXPECT_EQ(read_payroll_settings_json(no_rounding).error(), "missing field `rounding`");
}

}  // namespace
}  // namespace mt::payroll
