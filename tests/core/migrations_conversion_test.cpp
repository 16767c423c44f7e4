// Files as older programs left them, with rows in them, brought to the
// current schema: every conversion keeps or reshapes the data as intended and
// the result matches the golden schema.
#include <gtest/gtest.h>

#include "migration_fixture.hpp"

namespace mt {
namespace {

using testing::exec;
using testing::int_of;
using testing::rows_of;
using testing::text_of;

// Takes the old file through the remaining entries, then makes the checks shared by the tests
// here. The count of 59 is written by hand and is the same as for a fresh file, so an upgraded
// file must end with as many markers as a new one. It has to be changed in both places when the
// number of markers changes. The foreign key check lists rows whose parent is missing, so an empty
// result means that no conversion left an orphan.
void migrate_to_current(db::Connection& connection) {
  auto migrated = run_migrations(connection);
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  testing::expect_golden_schema(connection);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM _migrations"), 59);
  EXPECT_TRUE(rows_of(connection, "PRAGMA foreign_key_check").empty());
}

// Labels are matched without regard to case, and "Sign IN" and "OUT" count as well as the
// hyphenated forms. A label that says nothing about direction, such as "fingerprint" in row 9,
// ends as 0 here.
TEST(MigrationConversion, PunchCodesFromLabelsAndDuplicatesRemoved) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 3);
  // Row 10 repeats the user and time of row 1 with the label spelled differently. Row 11 has the
  // same time but another user, so it is no duplicate.
  exec(connection,
       "INSERT INTO attendance (id, timestamp, user_id, status, punch_label) VALUES"
       " (1, '2024-01-01 08:00:00', '1', 0, 'check-in'),"
       " (2, '2024-01-01 17:00:00', '1', 1, 'check-out'),"
       " (3, '2024-01-01 12:00:00', '1', 2, 'break-out'),"
       " (4, '2024-01-01 13:00:00', '1', 3, 'break-in'),"
       " (5, '2024-01-01 18:00:00', '1', 4, 'overtime-in'),"
       " (6, '2024-01-01 20:00:00', '1', 5, 'overtime-out'),"
       " (7, '2024-01-02 08:00:00', '1', 0, 'Sign IN'),"
       " (8, '2024-01-02 17:00:00', '1', 1, 'OUT'),"
       " (9, '2024-01-03 08:00:00', '1', 0, 'fingerprint'),"
       " (10, '2024-01-01 08:00:00', '1', 0, 'Check In'),"
       " (11, '2024-01-01 08:00:00', '2', 0, 'check-in')");
  migrate_to_current(connection);
  // Of the duplicate pair the lower id stays: 10 is gone, 1 and 11 remain.
  EXPECT_EQ(rows_of(connection, "SELECT id, punch FROM attendance ORDER BY id"),
            (std::vector<std::string>{"1|0", "2|1", "3|2", "4|3", "5|4", "6|5", "7|0", "8|1", "9|0", "11|0"}));
}

// The words morning, evening, night and on_call become the catalogue ids 1 to 4, and "off" becomes
// a NULL reference because it names no shift.
TEST(MigrationConversion, ShiftTypesBecomeCatalogueReferences) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 20);
  exec(connection,
       "INSERT INTO shift_templates (id, user_id, day_of_week, shift_type, start_time, end_time, effective_from) VALUES"
       " (11, 1, 0, 'morning', '08:00', '16:00', '2024-01-01'),"
       " (12, 1, 1, 'evening', '16:00', '00:00', '2024-01-01'),"
       " (13, 1, 2, 'night', '22:00', '06:00', '2024-01-01'),"
       " (14, 1, 3, 'on_call', '', '', '2024-01-01'),"
       " (15, 1, 4, 'off', '', '', '2024-01-01');"
       "INSERT INTO shift_assignments (id, user_id, date, shift_type, status, note, created_by) VALUES"
       " (21, 1, '2024-02-01', 'night', 'confirmed', 'swap', 'admin'),"
       " (22, 2, '2024-02-01', 'off', 'scheduled', '', '')");
  migrate_to_current(connection);
  // Start and end times stored on a template are kept. The on-call row had empty times and keeps
  // them empty; they are not filled in from the catalogue entry.
  EXPECT_EQ(rows_of(connection,
                    "SELECT id, shift_id, name, color, start_time, end_time, effective_from FROM shift_templates ORDER BY id"),
            (std::vector<std::string>{
                "11|1|||08:00|16:00|2024-01-01",
                "12|2|||16:00|00:00|2024-01-01",
                "13|3|||22:00|06:00|2024-01-01",
                "14|4|||||2024-01-01",
                "15|NULL|||||2024-01-01",
            }));
  // Assignments had no times of their own, so the night one comes out with id 3 and empty name and
  // times. Status, note and author pass through unchanged.
  EXPECT_EQ(rows_of(connection,
                    "SELECT id, user_id, date, shift_id, name, start_time, end_time, status, note, created_by"
                    " FROM shift_assignments ORDER BY id"),
            (std::vector<std::string>{"21|1|2024-02-01|3||||confirmed|swap|admin", "22|2|2024-02-01|NULL||||scheduled||"}));
}

// Version 28 is the starting point, with a loan that has rows hanging from it in two tables and a
// payroll adjustment that points at one of its instalments.
TEST(MigrationConversion, LoanRebuildKeepsInstalmentsRecoveriesAndAdjustments) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 28);
  // The loan of 120000 is split into two instalments of 60000. The adjustment uses instalment 1,
  // and that link is what blocks the delete further down.
  exec(connection,
       "INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Amal');"
       "INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start, note)"
       " VALUES (5, 1, 120000, 2, '2024-02-01', 'laptop');"
       "INSERT INTO loan_installments (id, loan_id, seq, due_date, amount_cents) VALUES"
       " (1, 5, 1, '2024-02-01', 60000), (2, 5, 2, '2024-03-01', 60000);"
       "INSERT INTO loan_recoveries (loan_id, source, amount_cents) VALUES (5, 'manual', 1000);"
       "INSERT INTO payroll_periods (id, start_date, end_date) VALUES (1, '2024-02-01', '2024-02-29');"
       "INSERT INTO payroll_adjustments (period_id, user_id, kind, calc_mode, amount_cents, loan_installment_id)"
       " VALUES (1, 1, 'deduction', 'fixed', 60000, 1)");
  migrate_to_current(connection);
  // Nothing set a status in the old file; the converted loan comes out as active.
  EXPECT_EQ(rows_of(connection, "SELECT id, user_id, principal_cents, installments_count, repayment_start, note, status"
                                " FROM employee_loans"),
            std::vector<std::string>{"5|1|120000|2|2024-02-01|laptop|active"});
  // Dropping a parent table in SQLite with foreign keys on deletes its rows first, which would
  // cascade to the instalments and recoveries. These counts show that the rebuild took none of
  // them along.
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM loan_installments WHERE loan_id = 5"), 2);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM loan_recoveries WHERE loan_id = 5"), 1);
  EXPECT_EQ(int_of(connection, "SELECT loan_installment_id FROM payroll_adjustments"), 1);
  // The references point at the rebuilt table and are enforced again.
  exec(connection, "INSERT INTO employee_loans (user_id, principal_cents, installments_count) VALUES (1, 500, 0)");
  // The current table accepts a loan with no instalments and no start date, and stores the missing
  // date as empty text, not NULL.
  EXPECT_EQ(text_of(connection, "SELECT repayment_start FROM employee_loans WHERE installments_count = 0"), "");
  // Deleting the loan would take its instalments with it, but the adjustment still refers to
  // instalment 1, so the whole delete is refused.
  EXPECT_FALSE(connection.exec("DELETE FROM employee_loans WHERE id = 5").ok());
  // The adjustments must go first. After that the same delete succeeds and removes the instalments
  // and recoveries by cascade, as the two counts below show. The loan added above has neither, so
  // zero is the right total.
  exec(connection, "DELETE FROM payroll_adjustments; DELETE FROM employee_loans WHERE id = 5");
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM loan_installments"), 0);
  EXPECT_EQ(int_of(connection, "SELECT COUNT(*) FROM loan_recoveries"), 0);
}

// A live synced punch that repeats a deleted synced one is soft-deleted too, and whatever pointed
// at it lets go. Finalized periods and manual punches are exempt.
TEST(MigrationConversion, ReimportedDuplicatesAreRetiredAndSourceIdentityKept) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 49);
  exec(connection,
       "INSERT INTO payroll_periods (start_date, end_date, status) VALUES ('2024-01-01', '2024-01-31', 'finalized');"
       "INSERT INTO attendance (id, timestamp, user_id, status, punch_label, punch, device_serial, source, deleted_at) VALUES"
       // A punch deleted by the administrator, then delivered again by the terminal.
       " (1, '2024-02-05 08:00:00', '1', 0, 'check-in', 0, 'SN1', 'sync', '2024-02-06 10:00:00'),"
       " (2, '2024-02-05 08:00:00', '1', 0, 'check-in', 0, 'SN1', 'sync', NULL),"
       // The same inside a finalized period stays as it is.
       " (3, '2024-01-10T08:00:00', '1', 0, 'check-in', 0, 'SN1', 'sync', '2024-01-11 10:00:00'),"
       " (4, '2024-01-10T08:00:00', '1', 0, 'check-in', 0, 'SN1', 'sync', NULL),"
       // A manual punch repeating a deleted one is the administrator's own.
       " (5, '2024-02-07 08:00:00', '2', 0, 'check-in', 0, '', 'sync', '2024-02-08 10:00:00'),"
       " (6, '2024-02-07 08:00:00', '2', 0, 'check-in', 0, '', 'manual', NULL),"
       " (7, '2024-02-09 17:00:00', '2', 1, 'check-out', 1, '', 'sync', NULL);"
       "INSERT INTO attendance_sessions (id, user_id, work_date, punch_in_id, punch_out_id, review_status,"
       " needs_admin_review, reviewed_by, reviewed_at, admin_notes) VALUES"
       " (1, '1', '2024-02-05', 2, 7, 'APPROVED', 0, 'admin', '2024-02-06 11:00:00', 'ok'),"
       " (2, '2', '2024-02-09', 6, 7, 'APPROVED', 0, 'admin', '2024-02-10 11:00:00', 'kept');"
       "INSERT INTO timesheets (user_id, work_date, punch_in_id, punch_out_id, status) VALUES ('1', '2024-02-05', 2, 2, 'ON_TIME')");
  migrate_to_current(connection);
  // Row 2 is now deleted and has no source time, because row 1 already holds that identity. Row 4
  // has none either, since row 3 holds it, but it stays live because January is finalized. Row 6
  // is manual and gets no source time. Times are copied as written, so row 3 keeps its "T". The
  // source user is filled in for every row.
  EXPECT_EQ(rows_of(connection, "SELECT id, deleted_at IS NOT NULL, source_timestamp, source_user_id FROM attendance ORDER BY id"),
            (std::vector<std::string>{
                "1|1|2024-02-05 08:00:00|1",
                "2|1|NULL|1",
                "3|1|2024-01-10T08:00:00|1",
                "4|0|NULL|1",
                "5|1|2024-02-07 08:00:00|2",
                "6|0|NULL|2",
                "7|0|2024-02-09 17:00:00|2",
            }));
  // Session 1 began with the retired row 2, so that reference is cleared and its approval is
  // withdrawn, with the reviewer, time and notes. Session 2 uses rows 6 and 7, both live, and
  // keeps its review.
  EXPECT_EQ(rows_of(connection, "SELECT id, punch_in_id, punch_out_id, review_status, needs_admin_review, reviewed_by,"
                                " reviewed_at, admin_notes FROM attendance_sessions ORDER BY id"),
            (std::vector<std::string>{"1|NULL|7|NONE|0|NULL|NULL|NULL", "2|6|7|APPROVED|0|admin|2024-02-10 11:00:00|kept"}));
  // The timesheet used row 2 for both ends, so both become NULL.
  EXPECT_EQ(rows_of(connection, "SELECT punch_in_id, punch_out_id FROM timesheets"), std::vector<std::string>{"NULL|NULL"});
}

// Each serial gets one registry row, taken from its latest reading by synced_at. Readings whose
// serial is empty or NULL are passed over, although rows 3 and 4 are the newest of all.
TEST(MigrationConversion, TerminalRegistryFilledFromTheLatestReadings) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 52);
  exec(connection,
       "INSERT INTO device_info (id, serial, firmware, platform, device_name, mac, ip, port, synced_at) VALUES"
       " (1, 'SN1', 'Ver 6.1', 'ZEM560', 'Front', 'aa', '10.0.0.5', 4370, '2024-01-01 08:00:00'),"
       " (2, 'SN1', NULL, NULL, NULL, NULL, '10.0.0.9', NULL, '2024-03-01 08:00:00'),"
       " (3, '', 'x', 'x', 'x', 'x', 'x', 1, '2024-03-02 08:00:00'),"
       " (4, NULL, 'y', 'y', 'y', 'y', 'y', 1, '2024-03-03 08:00:00'),"
       " (5, 'SN2', 'Ver 8', 'SpeedFace', 'Back', 'bb', '10.0.0.6', 5005, '2024-02-01 08:00:00');"
       "INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2024-03-01 08:00:00', '42', 0, 'check-in')");
  migrate_to_current(connection);
  // SN1 follows its March reading even where that is blank: the name, firmware, platform and mac
  // of the January row are not brought back, and the NULL port comes out as 4370. The time of the
  // reading becomes last_seen_at, while the sync status starts as "never".
  EXPECT_EQ(rows_of(connection,
                    "SELECT serial, device_name, firmware, platform, mac, ip, port, password, enabled, last_seen_at,"
                    " last_sync_status FROM managed_devices ORDER BY serial"),
            (std::vector<std::string>{"SN1|||||10.0.0.9|4370|0|1|2024-03-01 08:00:00|never",
                                      "SN2|Back|Ver 8|SpeedFace|bb|10.0.0.6|5005|0|1|2024-02-01 08:00:00|never"}));
  // The punch was stored without a source user; the migration copies its user_id there.
  EXPECT_EQ(text_of(connection, "SELECT source_user_id FROM attendance"), "42");
}

// The latest history row of each paid user must end up equal to the pay on the user record. Each
// user here is one case of that repair, and the name says which.
TEST(MigrationConversion, SalaryHistoryRepairedAgainstCurrentPay) {
  testing::TempDir dir;
  db::Connection connection = testing::database_at_version(dir, 56);
  // User 1 has a deleted punch in January and live ones from 2024-03-05, which shows which of them
  // sets the start date. User 4 already has a history row for today, with a rate that differs from
  // the current one.
  exec(connection,
       "INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents, synced_at) VALUES"
       " (1, '1', 'only unpaid history', 'salary', 0, 500000, '2023-01-01 00:00:00'),"
       " (2, '2', 'no history', 'hourly', 1500, 0, '2023-06-07 10:00:00'),"
       " (3, '3', 'raised', 'hourly', 2000, 0, ''),"
       " (4, '4', 'changed today', 'hourly', 3000, 0, ''),"
       " (5, '5', 'unpaid', 'hourly', 0, 0, ''),"
       " (6, '6', 'current', 'salary', 0, 700000, '');"
       "INSERT INTO attendance (timestamp, user_id, status, punch_label, deleted_at) VALUES"
       " ('2024-01-01 08:00:00', '1', 0, 'check-in', '2024-01-02 00:00:00'),"
       " ('2024-03-05T08:00:00', '1', 0, 'check-in', NULL),"
       " ('2024-04-01 08:00:00', '1', 0, 'check-in', NULL);"
       "INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason) VALUES"
       " (1, 'hourly', 0, 0, '2023-01-01', 'backfill'),"
       " (3, 'hourly', 1000, 0, '2024-01-01', 'backfill'),"
       " (4, 'hourly', 1000, 0, '2024-01-01', 'backfill'),"
       " (4, 'hourly', 2500, 0, date('now'), 'raise'),"
       " (6, 'salary', 0, 700000, '2024-01-01', 'backfill')");
  migrate_to_current(connection);
  // Taken from SQLite, whose date('now') is in UTC, as in the row stored above for user 4. The
  // local date of the machine could be another day.
  const std::string today = *text_of(connection, "SELECT date('now')");
  // User 1's zero-pay row gives way to one from the first live punch, not from synced_at. User 2
  // has no punches, so the day of synced_at is used. User 3 keeps the old rate and gains a row for
  // today. User 4's row for today is corrected from 2500 to 3000 and keeps its reason. User 5 has
  // no pay and gets no row, and user 6 already agrees.
  EXPECT_EQ(rows_of(connection, "SELECT user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason"
                                " FROM salary_history ORDER BY user_id, effective_from, id"),
            (std::vector<std::string>{
                "1|salary|0|500000|2024-03-05|",
                "2|hourly|1500|0|2023-06-07|",
                "3|hourly|1000|0|2024-01-01|backfill",
                "3|hourly|2000|0|" + today + "|",
                "4|hourly|1000|0|2024-01-01|backfill",
                "4|hourly|3000|0|" + today + "|raise",
                "6|salary|0|700000|2024-01-01|backfill",
            }));
}

}  // namespace
}  // namespace mt
