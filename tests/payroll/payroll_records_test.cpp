// Row readers on the real tables: columns found by name whatever the order of
// the SELECT list, optional columns as none, the stored selection parsed.
#include "payroll/payroll_records.hpp"

#include <gtest/gtest.h>

#include "payroll/pay_setup_records.hpp"
#include "support/migrated_db.hpp"
#include "support/temp_dir.hpp"

namespace mt::payroll {
namespace {

class PayrollRows : public ::testing::Test {
 protected:
  PayrollRows() {
    const std::string path = temp / "payroll.db";
    testing::create_migrated_database(path);
    auto opened = db::Connection::open(path);
    EXPECT_TRUE(opened.ok());
    connection.emplace(std::move(*opened));
  }

  void sql(const std::string& statement) {
    auto done = connection->exec(statement);
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << statement;
  }

  // The first row of `query` read by `reader`.
  template <class Reader>
  auto first_row(const std::string& query, Reader reader) -> decltype(reader(std::declval<db::Statement&>())) {
    auto statement = connection->prepare(query);
    EXPECT_TRUE(statement.ok()) << statement.error();
    if (!statement) return fail(statement.error());
    auto row = statement->step();
    EXPECT_TRUE(row.ok() && *row) << query;
    return reader(*statement);
  }

  testing::TempDir temp;
  std::optional<db::Connection> connection;
};

TEST_F(PayrollRows, StoredSelectionIsAListOfIntegersOrNone) {
  using Uids = std::vector<std::int64_t>;
  using List = std::optional<Uids>;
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
  };
  for (const auto& [stored, want] : cases) EXPECT_EQ(parse_user_selection(stored), want) << stored.value_or("NULL");
}

TEST_F(PayrollRows, PeriodReadsItsColumnsAndSumsByName) {
  sql("INSERT INTO payroll_periods (id, name, start_date, end_date, generated_at, user_ids) "
      "VALUES (3, 'March', '2025-03-01', '2025-03-31', '2025-04-01 09:00:00', '[4,9]')");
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
  sql("INSERT INTO payroll_periods (id, start_date, end_date) VALUES (3, '2025-03-01', '2025-03-31')");
  sql("INSERT INTO payroll_entries (id, period_id, user_id, user_name, gross_cents, net_cents) "
      "VALUES (7, 3, 5, 'Mona', 1000, 900)");
  sql("INSERT INTO payroll_lines (id, entry_id, description, kind, amount_cents) VALUES (11, 7, 'Base', 'earning', 1000)");
  sql("INSERT INTO payments (id, entry_id, amount_cents, method, paid_at) VALUES (4, 7, 400, 'cash', '2025-04-02')");
  sql("INSERT INTO payroll_late_deductions (period_id, entry_id, user_id, work_date, observed_minutes, "
      "chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents, session_id) "
      "VALUES (3, 7, 5, '2025-03-05', 12, 12, 15, 1, 100, 100, 91)");

  auto entry = first_row("SELECT net_cents, * FROM payroll_entries", read_payroll_entry_row);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->id, 7);
  EXPECT_EQ(entry->user_name, "Mona");
  EXPECT_EQ(entry->net_cents, 900);
  EXPECT_TRUE(entry->lines.empty());
  EXPECT_EQ(entry->payment_status, "unpaid");

  auto line = first_row("SELECT basis, amount_cents, kind, description, item_id, entry_id, id FROM payroll_lines",
                        read_payroll_line_row);
  ASSERT_TRUE(line.ok()) << line.error();
  EXPECT_EQ(*line, (PayrollLine{11, 7, std::nullopt, "Base", "earning", 1000, ""}));

  auto payment = first_row("SELECT * FROM payments", read_payment_row);
  ASSERT_TRUE(payment.ok()) << payment.error();
  EXPECT_EQ(payment->amount_cents, 400);
  EXPECT_EQ(payment->reference, "");
  EXPECT_EQ(payment->created_at.size(), 19u);

  auto late = first_row("SELECT * FROM payroll_late_deductions", read_late_deduction_row);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->entry_id, 7);
  EXPECT_EQ(late->session_id, 91);
  EXPECT_EQ(late->status, "applied");
  EXPECT_EQ(late->waiver_reason, std::nullopt);
  EXPECT_EQ(late->pre_waiver_amount_cents, std::nullopt);
  EXPECT_EQ(late->billed_minutes, 15);
}

TEST_F(PayrollRows, AColumnOfTheWrongKindOrMissingFailsWithItsName) {
  auto wrong = first_row("SELECT 'EGP' AS currency, 'x' AS ot_multiplier_bp", read_payroll_settings_row);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(),
            "error occurred while decoding column \"ot_multiplier_bp\": mismatched types; expected INTEGER, found TEXT");
  auto missing = first_row("SELECT 1 AS id", read_payroll_adjustment_row);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no column found for name: period_id");
}

TEST_F(PayrollRows, SettingsRowOfAFreshFileIsTheDefaults) {
  auto settings = first_row("SELECT * FROM payroll_settings WHERE id = 1", read_payroll_settings_row);
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(*settings, PayrollSettings{});
}

}  // namespace
}  // namespace mt::payroll
