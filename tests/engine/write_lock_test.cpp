// A run holds the write lock only from its first change to its commit, and a
// run whose reads another writer has overtaken is made again with the lock
// taken ahead. Each case holds the lock on a second connection to the file.
#include <sqlite3.h>

#include "engine/attendance_engine.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using testing::EngineDb;
using testing::text;

class RunWriteLock : public EngineDb {
 protected:
  void SetUp() override {
    EngineDb::SetUp();
    employee(7, "E7");
    const std::int64_t day_shift = shift("09:00", "17:00");
    for (int weekday = 0; weekday < 7; ++weekday) {
      insert("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) "
             "VALUES (7, ?, ?, '2024-01-01')",
             weekday, day_shift);
    }
    punch("E7", "2024-03-04 09:00:00");
    late_out = punch("E7", "2024-03-04 17:00:00", 1);
    punch("E7", "2024-03-05 20:00:00", 4);  // a floating session
    punch("E7", "2024-03-05 22:00:00", 5);
    ASSERT_TRUE(run().ok());

    auto opened = db::Connection::open(sqlite3_db_filename(db().handle(), "main"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    other.emplace(std::move(*opened));
  }

  Status run() {
    return reconcile_attendance_range(db(), "2024-03-01", "2024-03-07", std::nullopt,
                                      [] { return at("2030-01-01 00:00:00"); });
  }

  std::int64_t late_out = 0;
  std::optional<db::Connection> other;
};

TEST_F(RunWriteLock, ARunThatChangesNothingNeedsNoWriteLock) {
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  sqlite3_busy_timeout(db().handle(), 0);
  auto done = run();
  EXPECT_TRUE(done.ok()) << done.error();
  ASSERT_TRUE(other->exec("ROLLBACK").ok());

  // One change and the run needs the lock the other connection holds.
  exec("UPDATE attendance SET timestamp = '2024-03-04 16:30:00' WHERE id = " + std::to_string(late_out));
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  done = run();
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("database is locked"), std::string::npos) << done.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE check_out = '2024-03-04 17:00:00'"), 1);
  ASSERT_TRUE(other->exec("ROLLBACK").ok());
}

// The other connection holds the lock with a punch not yet committed; the
// run's first write is refused at once, and the run made again waits for the
// lock (here the wait lets the other connection commit) and sees the punch.
TEST_F(RunWriteLock, ARunOvertakenByAnotherWriterIsMadeAgainWithItsWrites) {
  exec("UPDATE attendance SET timestamp = '2024-03-04 16:30:00' WHERE id = " + std::to_string(late_out));
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(other->run("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) "
                         "VALUES ('2024-03-06 09:05:00', 'E7', 0, '', 0)")
                  .ok());
  struct Waits {
    db::Connection* other;
    int count = 0;
  } waits{&*other};
  sqlite3_busy_handler(
      db().handle(),
      [](void* context, int) {
        auto* w = static_cast<Waits*>(context);
        ++w->count;
        return w->other->exec("COMMIT").ok() ? 1 : 0;
      },
      &waits);

  auto done = run();
  sqlite3_busy_timeout(db().handle(), 5000);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(waits.count, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE check_out = '2024-03-04 16:30:00'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attendance_sessions WHERE check_in = '2024-03-06 09:05:00'"), 1);
}

}  // namespace
}  // namespace mt::engine
