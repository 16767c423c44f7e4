// A run over several months is made a month at a time, each month in its own
// transaction: a month that fails leaves the months before it rebuilt and
// itself as it was, and the months together rebuild exactly what one run over
// the whole range would, also where a night shift, a business day or a shift
// window reaches across the end of a month.
#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "engine/attendance_engine.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::Row;
using testing::text;

class MonthlyRuns : public EngineDb {
 protected:
  Status reconcile(const std::string& from, const std::string& to,
                   const std::optional<std::string>& user = std::nullopt) {
    return reconcile_attendance_range(db(), from, to, user, [] { return at("2030-01-01 00:00:00"); });
  }

  void every_day(std::int64_t uid, std::int64_t shift_id) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) "
             "VALUES (?, ?, ?, '2023-01-01')",
             uid, weekday, shift_id);
    }
  }

  // What a run leaves, without the row ids and clock columns that differ
  // between two runs that rebuild the same thing.
  std::vector<Row> derived_rows() {
    std::vector<Row> out;
    for (const char* table : {"attendance_sessions", "attendance_day_evaluations"}) {
      for (Row row : rows(std::string("SELECT * FROM ") + table + " ORDER BY user_id, work_date")) {
        for (const char* column : {"id", "calculated_at", "updated_at", "created_at"}) row.erase(column);
        row["table"] = table;
        out.push_back(std::move(row));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void clear_derived_rows() {
    exec("DELETE FROM attendance_sessions");
    exec("DELETE FROM attendance_day_evaluations");
  }
};

TEST_F(MonthlyRuns, ASecondMonthThatFailsLeavesTheFirstRebuiltAndItselfAsBefore) {
  employee(7, "E7");
  every_day(7, shift("09:00", "17:00"));
  punch("E7", "2024-01-30 09:00:00");
  const auto january_out = punch("E7", "2024-01-30 17:00:00", 1);
  punch("E7", "2024-02-02 09:00:00");
  const auto february_out = punch("E7", "2024-02-02 17:00:00", 1);
  ASSERT_TRUE(reconcile("2024-01-01", "2024-02-29").ok());
  const auto february = [&] {
    return rows("SELECT * FROM attendance_sessions WHERE work_date >= '2024-02-01' ORDER BY id");
  };
  const auto february_days = [&] {
    return rows("SELECT * FROM attendance_day_evaluations WHERE work_date >= '2024-02-01' ORDER BY id");
  };
  const auto sessions_before = february();
  const auto days_before = february_days();

  // Both months change; February's day evaluation, the last write of its
  // month, is refused after its sessions have been written.
  exec("UPDATE attendance SET timestamp = '2024-01-30 16:00:00' WHERE id = " + std::to_string(january_out));
  exec("UPDATE attendance SET timestamp = '2024-02-02 16:00:00' WHERE id = " + std::to_string(february_out));
  for (const char* change : {"INSERT", "UPDATE"}) {
    exec(std::string("CREATE TEMP TRIGGER refuse_february_") + change + " BEFORE " + change +
         " ON attendance_day_evaluations WHEN NEW.work_date >= '2024-02-01' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  auto done = reconcile("2024-01-01", "2024-02-29");
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Persist attendance day evaluation: refused");

  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE check_out = '2024-01-30 16:00:00' "
                  "AND duration_minutes = 420"),
            1);
  EXPECT_EQ(count("SELECT actual_minutes FROM attendance_day_evaluations WHERE work_date = '2024-01-30'"), 420);
  EXPECT_EQ(february(), sessions_before);
  EXPECT_EQ(february_days(), days_before);
}

// Three months cut at both month ends: night shifts across them in both
// timestamp spellings, shift windows days long, floating sessions of a
// business day that ends after midnight, excused leave and a run of punches
// too close together that starts days before the month.
TEST_F(MonthlyRuns, MonthByMonthRebuildsWhatOneRunOverTheWholeRangeDoes) {
  employee(1, "N1");
  employee(2, "W2");
  employee(3, "U3");
  employee(4, "X4");
  employee(5, "D5");
  employee(6, "W6");
  every_day(1, shift("22:00", "06:00"));
  every_day(4, shift("09:00", "17:00"));
  const auto wide = shift("09:00", "17:00", 2000);  // its window spans more than three days
  for (const char* date : {"2024-01-30", "2024-01-31", "2024-02-01", "2024-02-02", "2024-02-28", "2024-03-01"})
    assign(2, date, wide);
  // Windows of a week: a punch between the two goes to the January shift,
  // whose midpoint is nearer.
  const auto wider = shift("09:00", "17:00", 5000);
  assign(6, "2024-01-27", wider);
  assign(6, "2024-02-01", wider);

  exec("BEGIN");
  for (Date night = Date{2024, 1, 18}; night <= Date{2024, 3, 12}; night = night.plus_days(1)) {
    const std::string day = format_iso_date(night);
    const std::string next = format_iso_date(night.plus_days(1));
    const char gap = night.day % 2 == 0 ? 'T' : ' ';
    if (day == "2024-02-01") {
      punch("N1", day + "T23:30:00");  // a lone check-in the night after the month's end
      continue;
    }
    punch("N1", day + gap + "21:5" + std::to_string(night.day % 10) + ":00");
    punch("N1", next + gap + "06:0" + std::to_string(night.day % 10) + ":00", 1);
  }
  punch("W2", "2024-01-31 08:55:00");
  punch("W2", "2024-01-31T17:10:00", 1);
  punch("W2", "2024-02-01T09:00:00");
  punch("W2", "2024-02-01 16:50:00", 1);
  punch("W2", "2024-02-02 12:00:00");
  punch("W2", "2024-02-29T23:00:00");
  punch("W2", "2024-03-01 09:05:00");
  punch("W6", "2024-01-29T12:00:00");
  punch("W6", "2024-02-01 09:00:00");
  punch("U3", "2024-01-31 20:00:00");
  punch("U3", "2024-02-01T02:30:00", 1);
  punch("U3", "2024-02-01 04:50:00");
  punch("U3", "2024-02-29T23:00:00");
  punch("U3", "2024-03-01 01:00:00", 1);
  punch("U3", "2024-03-01T01:01:00", 1);  // the same punch again
  punch("U3", "2024-03-10 10:00:00");
  insert("INSERT INTO leave_requests (user_id, start_date, end_date, status) "
         "VALUES (4, '2024-01-30', '2024-02-02', 'approved')");
  punch("X4", "2024-02-03T09:00:00");
  punch("X4", "2024-02-03T17:00:00", 1);
  // Every 90 s for days, from just before a midnight into a business day of
  // February: which of them are near-duplicates depends on the first.
  for (std::int64_t at = DateTime{Date{2024, 1, 27}, 23, 59, 0}.seconds_since_epoch();
       at <= DateTime{Date{2024, 2, 1}, 10, 0, 0}.seconds_since_epoch(); at += 90) {
    punch("D5", format_timestamp(DateTime::from_seconds_since_epoch(at)));
  }
  exec("COMMIT");

  struct Case {
    std::string from, to;
    std::optional<std::string> user;
  };
  for (const Case& c : {Case{"2024-01-20", "2024-03-10", std::nullopt}, Case{"2024-01-31", "2024-03-01", "N1"},
                        Case{"2024-01-25", "2024-02-10", "D5"}}) {
    SCOPED_TRACE(c.from + " to " + c.to + " " + c.user.value_or("everyone"));
    clear_derived_rows();
    // Inside a caller's transaction the run is one part.
    exec("BEGIN");
    auto whole = reconcile(c.from, c.to, c.user);
    exec("COMMIT");
    ASSERT_TRUE(whole.ok()) << whole.error();
    const auto in_one = derived_rows();
    ASSERT_FALSE(in_one.empty());

    clear_derived_rows();
    ASSERT_NE(sqlite3_get_autocommit(db().handle()), 0);
    auto monthly = reconcile(c.from, c.to, c.user);
    ASSERT_TRUE(monthly.ok()) << monthly.error();
    EXPECT_EQ(derived_rows(), in_one);
  }
}

// Results already right are looked at in one read transaction over the whole
// range, which writes nothing; one change sends the run back to its months.
TEST_F(MonthlyRuns, ARunOverRightResultsReadsTheWholeRangeInOneTransaction) {
  employee(7, "E7");
  every_day(7, shift("09:00", "17:00"));
  punch("E7", "2024-01-30 09:00:00");
  punch("E7", "2024-01-30 17:00:00", 1);
  punch("E7", "2024-03-04 09:00:00");
  const auto march_out = punch("E7", "2024-03-04 17:00:00", 1);
  ASSERT_TRUE(reconcile("2024-01-01", "2024-03-31").ok());
  const auto before = derived_rows();

  struct Begins {
    int count = 0;
  } begins;
  sqlite3_trace_v2(
      db().handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql != nullptr && std::string_view(sql).starts_with("BEGIN")) ++static_cast<Begins*>(context)->count;
        return 0;
      },
      &begins);
  ASSERT_TRUE(reconcile("2024-01-01", "2024-03-31").ok());
  EXPECT_EQ(begins.count, 1);
  EXPECT_EQ(derived_rows(), before);

  exec("UPDATE attendance SET timestamp = '2024-03-04 16:00:00' WHERE id = " + std::to_string(march_out));
  begins.count = 0;
  ASSERT_TRUE(reconcile("2024-01-01", "2024-03-31").ok());
  sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
  EXPECT_EQ(begins.count, 4);  // the look at the whole range, then each month
  EXPECT_EQ(count("SELECT duration_minutes FROM attendance_sessions WHERE work_date = '2024-03-04'"), 420);
  EXPECT_EQ(sqlite3_get_autocommit(db().handle()), 1);
  EXPECT_EQ(count("PRAGMA query_only"), 0);
}

}  // namespace
}  // namespace mt::engine
