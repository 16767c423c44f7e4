// Runs long enough that the engine writes its rows several statements' worth
// at a time: the rows, their order and their ids must be those of one
// statement per row.
#include "engine/attendance_engine.hpp"
#include "engine/row_batch.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::Row;
using testing::text;

class BatchedWrites : public EngineDb {};

TEST_F(BatchedWrites, RowsGoInInOrderAcrossFullAndShortStatements) {
  exec("CREATE TABLE scratch (id INTEGER PRIMARY KEY AUTOINCREMENT, position INTEGER NOT NULL, label TEXT)");
  const RowBatchSql sql{"INSERT INTO scratch (position, label) VALUES", "(?, ?)", "", 2};
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{300}}) {
    exec("DELETE FROM scratch");
    exec("DELETE FROM sqlite_sequence WHERE name = 'scratch'");
    auto done = write_row_batches(db(), sql, count, [](std::size_t i, db::Statement& statement, int position) {
      return bind_from(statement, position, static_cast<std::int64_t>(i),
                       i % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>("row " + std::to_string(i)));
    });
    ASSERT_TRUE(done.ok()) << done.error();
    const auto written = rows("SELECT id, position, label FROM scratch ORDER BY id");
    ASSERT_EQ(written.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(text(written[i], "id"), std::to_string(i + 1));
      EXPECT_EQ(text(written[i], "position"), std::to_string(i));
      EXPECT_EQ(text(written[i], "label"), i % 3 == 0 ? "<null>" : "row " + std::to_string(i));
    }
  }
}

TEST_F(BatchedWrites, AFailingRowFailsTheWrite) {
  exec("CREATE TABLE scratch (position INTEGER NOT NULL)");
  const RowBatchSql sql{"INSERT INTO scratch (position) VALUES", "(?)", "", 1};
  auto done = write_row_batches(db(), sql, 200, [](std::size_t i, db::Statement& statement, int position) {
    return i == 150 ? bind_from(statement, position, db::null) : bind_from(statement, position, std::int64_t{1});
  });
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("NOT NULL"), std::string::npos) << done.error();
}

// Three employees on a daily shift for four months (several hundred drafts
// and evaluations), one day settled by the administrator, and a few punches
// outside the shift: the range in one run gives the same rows as the same
// range rebuilt day by day.
TEST_F(BatchedWrites, ALongRangeInOneRunMatchesRunsDayByDay) {
  const std::int64_t day_shift = shift("09:00", "17:00", 60, 30);
  const Date first{2024, 1, 1};
  const int days = 120;
  for (int e = 1; e <= 3; ++e) {
    employee(e, "E" + std::to_string(e));
    for (int weekday = 0; weekday < 7; ++weekday) {
      if (weekday == e + 2) continue;
      insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES (?, ?, ?, '2023-01-01')",
             e, weekday, day_shift);
    }
    for (int d = 0; d < days; ++d) {
      const std::string date = format_iso_date(first.plus_days(d));
      if ((d + e) % 11 == 0) continue;  // an absence now and then
      punch("E" + std::to_string(e), date + " 08:5" + std::to_string(e) + ":00");
      if ((d + e) % 7 != 0) punch("E" + std::to_string(e), date + " 17:0" + std::to_string(d % 10) + ":00", 1);
      if ((d + e) % 13 == 0) punch("E" + std::to_string(e), date + " 20:00:00", 4);  // outside the window
    }
  }
  const std::string from = format_iso_date(first), to = format_iso_date(first.plus_days(days - 1));
  auto clock = [] { return at("2030-01-01 00:00:00"); };
  auto settle = [&] {
    exec("UPDATE attendance_sessions SET review_status = 'APPROVED', reviewed_by = 'admin', "
         "reviewed_at = '2024-06-01 00:00:00' WHERE user_id = 'E2' AND work_date = '2024-02-14'");
  };
  const std::string session_columns =
      "user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, is_overnight, punch_in_id, "
      "punch_out_id, is_unscheduled, needs_admin_review, review_status, reviewed_by, scheduled_minutes";
  const std::string evaluation_columns =
      "user_id, work_date, shift_id, expected_source, expected_minutes, actual_minutes, late_minutes, "
      "early_departure_minutes, missing_minutes, status, needs_admin_review";
  auto snapshot = [&] {
    auto all = rows("SELECT " + session_columns + " FROM attendance_sessions ORDER BY user_id, work_date, check_in");
    auto evaluations =
        rows("SELECT " + evaluation_columns + " FROM attendance_day_evaluations ORDER BY user_id, work_date");
    all.insert(all.end(), evaluations.begin(), evaluations.end());
    return all;
  };

  for (Date d = first; d <= first.plus_days(days - 1); d = d.plus_days(1)) {
    auto done = reconcile_attendance_range(db(), format_iso_date(d), format_iso_date(d), std::nullopt, clock);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  settle();
  for (Date d = first; d <= first.plus_days(days - 1); d = d.plus_days(1)) {
    auto done = reconcile_attendance_range(db(), format_iso_date(d), format_iso_date(d), std::nullopt, clock);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  const std::vector<Row> day_by_day = snapshot();

  exec("DELETE FROM attendance_sessions");
  exec("DELETE FROM attendance_day_evaluations");
  auto once = reconcile_attendance_range(db(), from, to, std::nullopt, clock);
  ASSERT_TRUE(once.ok()) << once.error();
  settle();
  once = reconcile_attendance_range(db(), from, to, std::nullopt, clock);
  ASSERT_TRUE(once.ok()) << once.error();
  const std::vector<Row> in_one_run = snapshot();

  ASSERT_GT(count("SELECT COUNT(*) FROM attendance_sessions"), 300);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE review_status = 'APPROVED' AND reviewed_by = 'admin'"), 1);
  ASSERT_EQ(in_one_run.size(), day_by_day.size());
  for (std::size_t i = 0; i < in_one_run.size(); ++i) EXPECT_EQ(in_one_run[i], day_by_day[i]) << "row " << i;
}

}  // namespace
}  // namespace mt::engine
