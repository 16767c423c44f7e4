// The schema a fresh file receives, compared with the hand-written golden
// description, and the behaviour of its guards and unique indexes.
#include <gtest/gtest.h>

#include "migration_fixture.hpp"

namespace mt {
namespace {

using testing::exec;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

// Gives each test a new file taken through the full migration list.
class FreshSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    auto migrated = run_migrations(connection_);
    ASSERT_TRUE(migrated.ok()) << migrated.error();
  }
  testing::TempDir dir_;
  // Must stay below dir_: members are initialised in order of declaration, and this initialiser
  // uses the folder.
  db::Connection connection_ = testing::open_database(dir_);
};

TEST_F(FreshSchema, MatchesTheGoldenDescription) { testing::expect_golden_schema(connection_); }

TEST_F(FreshSchema, HoldsTheSeedRowsAndMarkers) {
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM _migrations"), 59);
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM app_settings"), 0);
  // SELECT * ties this line to the order and number of columns, so a new settings column changes
  // the expected text.
  EXPECT_EQ(rows_of(connection_, "SELECT * FROM payroll_settings"),
            std::vector<std::string>{"1|EGP|15000|1|1|1|0|0|excess|1|ceil|wage|0|10000|0|0"});
  // An evening shift that ends at 00:00 counts as overnight, like the night shift that ends at
  // 06:00.
  EXPECT_EQ(rows_of(connection_,
                    "SELECT id, name, start_time, end_time, color, target, sort_order, is_overnight, tolerance_minutes,"
                    " grace_period_in_mins, grace_period_out_mins FROM shift_defs ORDER BY id"),
            (std::vector<std::string>{
                "1|Morning|08:00|16:00|success|3|1|0|60|10|10",
                "2|Evening|16:00|00:00|info|2|2|1|60|10|10",
                "3|Night|22:00|06:00|warning|2|3|1|60|10|10",
                "4|On-call|08:00|20:00|danger|1|4|0|60|10|10",
            }));
  // The one-time step changed stored values only; a new shift still gets 5 and 15.
  exec(connection_, "INSERT INTO shift_defs (name, start_time, end_time) VALUES ('Late', '12:00', '20:00')");
  EXPECT_EQ(rows_of(connection_, "SELECT grace_period_in_mins, grace_period_out_mins FROM shift_defs WHERE name = 'Late'"),
            std::vector<std::string>{"5|15"});
  EXPECT_EQ(rows_of(connection_, "SELECT id, name, enabled, retired FROM lateness_policies"),
            std::vector<std::string>{"1|Default lateness policy|1|0"});
  // The one published version starts in 1970 and has no end, so later dates find a policy without
  // any set-up.
  EXPECT_EQ(rows_of(connection_, "SELECT id, policy_id, version, status, effective_from, effective_to FROM lateness_policy_versions"),
            std::vector<std::string>{"1|1|1|published|1970-01-01|NULL"});
  // One band runs from minute 1 with no upper limit, so there is no gap in the minutes of lateness
  // it covers.
  EXPECT_EQ(rows_of(connection_,
                    "SELECT version_id, sort_order, from_minute, to_minute, interval_minutes, rounding, mode,"
                    " fixed_amount_cents, rate_bp FROM lateness_policy_bands"),
            std::vector<std::string>{"1|0|1|NULL|1|floor|wage|0|10000"});
  EXPECT_EQ(rows_of(connection_, "SELECT policy_id, scope_type, scope_id, effective_from FROM lateness_policy_assignments"),
            std::vector<std::string>{"1|company|NULL|1970-01-01"});
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM employee_schedule_migration WHERE id = 1"), 1);
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM expected_work_defaults_migration WHERE id = 1"), 1);
  // SQLite keeps this switch per connection, so this shows that the connection which ran the
  // migrations is left with enforcement on.
  EXPECT_EQ(int_of(connection_, "PRAGMA foreign_keys"), 1);
}

// A finalized January and a draft February, each with punches stored before
// January was finalized.
class FinalizedPeriodGuard : public FreshSchema {
 protected:
  void SetUp() override {
    // Creates the tables that the statements below fill.
    FreshSchema::SetUp();
    // The order matters: once January is finalized, the guard would refuse the insert of punch 1.
    exec(connection_,
         "INSERT INTO payroll_periods (start_date, end_date) VALUES ('2025-01-01', '2025-01-31'), ('2025-02-01', '2025-02-28');"
         "INSERT INTO attendance (id, timestamp, user_id, status, punch_label, punch) VALUES"
         " (1, '2025-01-15 09:00:00', '7', 1, 'check-in', 0),"
         " (2, '2025-02-10 09:00:00', '7', 1, 'check-in', 0);"
         "UPDATE payroll_periods SET status = 'finalized' WHERE start_date = '2025-01-01'");
  }
};

// Tries each statement against the same two punches, one in finalized January and one in draft
// February, and expects the guard's own message from those it refuses.
TEST_F(FinalizedPeriodGuard, RefusesChangesInsideAFinalizedPeriodOnly) {
  struct Case {
    const char* sql;
    bool refused;
  };
  // A move is refused when either the old or the new day is finalized, which is why both
  // directions are listed. INSERT OR IGNORE of a punch that already exists is refused, not quietly
  // skipped. Setting punch to its own value is refused as well, so naming the column is enough,
  // while approval, notes and source fields stay open to change. Both timestamp forms, with a
  // space and with "T", are covered.
  const Case cases[] = {
      {"INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2025-01-20 08:00:00', '7', 1, 'check-in')", true},
      {"INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2025-01-31T23:59:00', '7', 1, 'check-in')", true},
      {"INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('2025-01-15 09:00:00', '7', 1, 'check-in', 0)", true},
      {"INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2025-02-01 00:00:00', '7', 1, 'check-in')", false},
      {"INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2025-02-20T08:00:00', '7', 1, 'check-in')", false},
      {"UPDATE attendance SET timestamp = '2025-02-03 09:00:00' WHERE id = 1", true},
      {"UPDATE attendance SET timestamp = '2025-01-03 09:00:00' WHERE id = 2", true},
      {"UPDATE attendance SET deleted_at = datetime('now') WHERE id = 1", true},
      {"UPDATE attendance SET punch = punch WHERE id = 1", true},
      {"UPDATE attendance SET user_id = '8' WHERE id = 1", true},
      {"UPDATE attendance SET approved = 1, note = 'checked' WHERE id = 1", false},
      {"UPDATE attendance SET corrected_by = 'admin', source_user_id = '9' WHERE id = 1", false},
      {"UPDATE attendance SET deleted_at = datetime('now') WHERE id = 2", false},
      {"DELETE FROM attendance WHERE id = 1", true},
      {"DELETE FROM attendance WHERE id = 2", false},
  };
  for (const Case& c : cases) {
    // The savepoint gives every case the same starting rows. It also needs a refusal to undo only
    // its own statement: if the guard rolled back the whole transaction, the savepoint would be
    // gone and the clean-up below would fail.
    exec(connection_, "SAVEPOINT probe");
    auto done = connection_.exec(c.sql);
    if (c.refused) {
      ASSERT_FALSE(done.ok()) << c.sql;
      EXPECT_EQ(done.error(), kFinalizedAttendanceMessage) << c.sql;
    } else {
      EXPECT_TRUE(done.ok()) << c.sql << "\n" << done.error();
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to end it.
    exec(connection_, "ROLLBACK TO probe; RELEASE probe");
  }
  // Confirms that the allowed statements were undone too and did not leak from one case into the
  // next.
  EXPECT_EQ(rows_of(connection_, "SELECT id, timestamp, deleted_at FROM attendance ORDER BY id"),
            (std::vector<std::string>{"1|2025-01-15 09:00:00|NULL", "2|2025-02-10 09:00:00|NULL"}));
}

TEST_F(FreshSchema, DuplicateProtectionFollowsSoftDeletesAndSourceIdentity) {
  // A repeat of this delivery is skipped without an error, so the tests below tell stored from
  // ignored by the number of changed rows.
  const char* kDelivered =
      "INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial,"
      " source_timestamp, source_user_id) VALUES ('2025-03-01 08:00:00', '5', 1, 'check-in', 0, 'SN1',"
      " '2025-03-01 08:00:00', '5')";
  exec(connection_, kDelivered);
  EXPECT_EQ(connection_.changes(), 1);
  // The administrator moves the punch: the terminal's copy is still recognised.
  exec(connection_, "UPDATE attendance SET timestamp = '2025-03-01 08:05:00' WHERE id = 1");
  // The move changed timestamp but not source_timestamp, and the latter still matches the
  // delivery.
  exec(connection_, kDelivered);
  EXPECT_EQ(connection_.changes(), 0);
  // Soft-deleted: the same delivery stays ignored, but a live punch with the
  // same four values may be stored again.
  exec(connection_, "UPDATE attendance SET deleted_at = datetime('now'), timestamp = '2025-03-01 08:00:00' WHERE id = 1");
  exec(connection_, kDelivered);
  EXPECT_EQ(connection_.changes(), 0);
  // A plain INSERT, unlike the delivery, so that a conflict comes back as an error.
  const char* kManual =
      "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source)"
      " VALUES ('2025-03-01 08:00:00', '5', 1, 'check-in', 0, 'SN1', 'manual')";
  exec(connection_, kManual);
  // A manual punch carries no source identity, so only the live-duplicate
  // index can ever stop it.
  exec(connection_, "UPDATE attendance SET deleted_at = datetime('now') WHERE source = 'manual'");
  exec(connection_, kManual);
  // One delivered and one manual row, both soft-deleted, and one live manual row.
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM attendance"), 3);
  // The third manual insert meets a live row with the same values, which the unique index does not
  // allow.
  auto second_live = connection_.exec(kManual);
  ASSERT_FALSE(second_live.ok());
  EXPECT_NE(second_live.error().find("UNIQUE constraint failed"), std::string::npos) << second_live.error();
}

// Enforcement is seen through its effects: a changed key is carried to the rows that refer to it,
// and a deleted parent takes its children along.
TEST_F(FreshSchema, ReferencesAreEnforcedAfterTheRunner) {
  exec(connection_,
       "INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Amal');"
       "INSERT INTO managed_devices (serial) VALUES ('SN1');"
       "INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid) VALUES ('SN1', 1, '1', 1);"
       "INSERT INTO device_sync_runs (device_serial) VALUES ('SN1');"
       "UPDATE users SET uid = 2 WHERE uid = 1");
  // The mapping was stored with 1 and follows the user's new uid.
  EXPECT_EQ(int_of(connection_, "SELECT canonical_uid FROM device_user_mappings"), 2);
  // The one statement empties both tables that refer to the device by its serial.
  exec(connection_, "DELETE FROM managed_devices");
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM device_user_mappings"), 0);
  EXPECT_EQ(int_of(connection_, "SELECT COUNT(*) FROM device_sync_runs"), 0);
}

}  // namespace
}  // namespace mt
