/*
 * Brings a database file up to the current schema in two layers. Numbered entries come first:
 * those whose version is not yet in _migrations run in list order, each in its own transaction
 * together with the row that records it. Then come steps that inspect the file itself on each run:
 * missing users columns are added, two marker tables hold back data changes already made, and
 * absent triggers are created. The order matters, because the later steps work on tables that must
 * exist by then. Errors travel up as text prefixed with the failing step, and the first one ends
 * the run, except in the grace defaults, which report nothing.
 */
#include "core/migrations.hpp"

#include <cstdint>
#include <set>

#include "core/migration_files.hpp"

namespace mt {
namespace {

// Version and description of every entry; the SQL of each lives in
// src/core/migrations/vNNN_*.sql. Versions 7, 13, 29 and 51 were never
// released and stay absent. A change to the schema is a new entry at the end.
struct Entry {
  // Key to both the SQL text and the row in _migrations, so renumbering an entry makes existing
  // files run it again.
  int version;
  // Stored beside the version but not read back here; rewording it does not rerun the entry or
  // alter rows already recorded.
  const char* description;
};

// Entries run in the order written, with no sorting by version. A repeated version would fail on
// the primary key of _migrations when its second copy is recorded.
constexpr Entry kEntries[] = {
    {1, "initial schema"},
    {2, "connection config"},
    {3, "add locale to connection config"},
    {4, "dedup attendance + add unique constraint"},
    {5, "add device_serial, source, approved, note, corrected_by, deleted_at to attendance"},
    {6, "app settings"},
    {8, "users profile columns + soft delete"},
    {9, "scheduler tables - shift templates and assignments"},
    {10, "leave requests + configurable shift start"},
    {11, "configurable overtime threshold"},
    {12, "users.user_id index for join/upsert performance"},
    {14, "configurable weekly hours conflict cap"},
    {15, "shift-centric staffing targets per shift type"},
    {16, "per-device learned layout profiles (probe-and-learn)"},
    {17, "payroll: pay mode, pay items, assignments, periods"},
    {18, "payroll: run adjustments + per-run employee selection"},
    {19, "device capabilities: unsupported write commands"},
    {20, "configurable grace periods, punch rounding"},
    {21, "free-form shifts: catalog + per-day name/color/times"},
    {22, "two-way user sync: origin + pending-push dirty tracking"},
    {23, "payroll: salary history with effective dating"},
    {24, "payroll: per-entry payment tracking"},
    {25, "payroll: standalone employee deductions ledger"},
    {26, "payroll: deduction linkage + partial-consumption restore"},
    {27, "payroll: employee loans \u2014 principal, EMI schedule, recoveries"},
    {28, "payroll: link adjustment lines to loan installments"},
    {30, "loans: allow open-balance (installments_count >= 0)"},
    {31, "flexible shifts: core hours + flex bands"},
    {32, "app_settings: time_format"},
    {33, "timesheets, shift matching rules and recalculate audit log"},
    {34, "expand timesheets.status for shift-centric SSoT"},
    {35, "raw_clock_logs audit table + timesheets reconciliation columns"},
    {36, "attendance_sessions derived table + shift tolerance"},
    {37, "unscheduled fallback pairing columns + admin review workflow + settings"},
    {38, "auto-checkout hours threshold + migrate unscheduled sessions to auto-approved"},
    {39, "lunch deduction minutes for auto/unscheduled sessions"},
    {40, "late/early/overtime minutes stored in attendance_sessions"},
    {41, "admin punch-edit audit log + split-session merge gap threshold"},
    {42, "align fallback auto-checkout split threshold with the 11h session cap"},
    {43, "protect attendance covered by finalized payroll periods"},
    {44, "protect attendance soft deletion in finalized payroll periods"},
    {45, "configurable automatic lateness deductions and payroll audit details"},
    {46, "versioned lateness policies, progressive bands, scopes, and waivers"},
    {47, "expected work time overrides, grace defaults, and daily attendance evaluations"},
    {48, "absence treatment and audit metadata"},
    {49, "ignore soft-deleted attendance rows in duplicate protection"},
    {50, "preserve source attendance identity across soft deletes and corrections"},
    {52, "configurable shop-day boundaries and capture buffer"},
    {53, "multi-device registry, identity mappings, and source user identity"},
    {54, "employee expected arrival time"},
    {55, "optional fixed employee work schedules"},
    {56, "fixed employee schedule weekdays"},
    {57, "repair missing effective-dated employee pay records"},
    {58, "simplify automatic lateness deductions"},
    {59, "fixed amount per started lateness block"},
    {60, "audited lateness waivers after payroll finalization"},
    {61, "payroll WhatsApp statement outbox"},
    {62, "per-recipient WhatsApp permission"},
    {63, "recalculation runs and shift timing changes, for whether a day is settled"},
};

// Columns of `users` that every start makes sure of, whatever the file's
// history; they are appended in this order after the numbered entries.
struct ProfileColumn {
  const char* name;
  // Pasted after the name in ALTER TABLE. SQLite accepts an added NOT NULL column only with a
  // default that is not null, hence the DEFAULT '' on those.
  const char* definition;
};

constexpr ProfileColumn kProfileColumns[] = {
    {"deleted_at", "TEXT"},
    {"email", "TEXT NOT NULL DEFAULT ''"},
    {"phone", "TEXT NOT NULL DEFAULT ''"},
    {"department", "TEXT NOT NULL DEFAULT ''"},
    {"title", "TEXT NOT NULL DEFAULT ''"},
    {"hire_date", "TEXT"},
    {"notes", "TEXT NOT NULL DEFAULT ''"},
};

// The guards keep punches of finalized payroll periods frozen. Punch dates
// are read with "T" taken as a blank, so both stored timestamp forms count.
struct Guard {
  // Must equal the name inside the CREATE TRIGGER text: install_guards looks this one up, and on a
  // mismatch the next run would try to create the same trigger again and fail.
  const char* name;
  // Put directly in front of the database's error, so it carries its own colon and blank.
  const char* failure;
  const char* sql;
};

// Both ends of a period count as frozen, since BETWEEN is inclusive. The update guard tests the
// old and the new date, so a punch can be moved neither out of a finalized period nor into one; an
// update that sets none of its four listed columns passes. Changing the text of a guard under the
// same name reaches only files that do not have it yet.
constexpr Guard kGuards[] = {
    {"attendance_finalized_insert_guard", "Install attendance insert guard: ",
     "CREATE TRIGGER attendance_finalized_insert_guard\n"
     "BEFORE INSERT ON attendance\n"
     "WHEN EXISTS (\n"
     "  SELECT 1 FROM payroll_periods\n"
     "  WHERE status = 'finalized'\n"
     "    AND date(replace(NEW.timestamp, 'T', ' ')) BETWEEN start_date AND end_date)\n"
     "BEGIN\n"
     "  SELECT RAISE(ABORT, 'Attendance belongs to a finalized payroll period');\n"
     "END"},
    {"attendance_finalized_update_guard_v44", "Install attendance update guard: ",
     "CREATE TRIGGER attendance_finalized_update_guard_v44\n"
     "BEFORE UPDATE OF timestamp, punch, user_id, deleted_at ON attendance\n"
     "WHEN EXISTS (\n"
     "  SELECT 1 FROM payroll_periods\n"
     "  WHERE status = 'finalized'\n"
     "    AND (date(replace(OLD.timestamp, 'T', ' ')) BETWEEN start_date AND end_date\n"
     "      OR date(replace(NEW.timestamp, 'T', ' ')) BETWEEN start_date AND end_date))\n"
     "BEGIN\n"
     "  SELECT RAISE(ABORT, 'Attendance belongs to a finalized payroll period');\n"
     "END"},
    {"attendance_finalized_delete_guard", "Install attendance delete guard: ",
     "CREATE TRIGGER attendance_finalized_delete_guard\n"
     "BEFORE DELETE ON attendance\n"
     "WHEN EXISTS (\n"
     "  SELECT 1 FROM payroll_periods\n"
     "  WHERE status = 'finalized'\n"
     "    AND date(replace(OLD.timestamp, 'T', ' ')) BETWEEN start_date AND end_date)\n"
     "BEGIN\n"
     "  SELECT RAISE(ABORT, 'Attendance belongs to a finalized payroll period');\n"
     "END"},
};

// A version without a file yields empty text, which splits into no statements, so apply_entry
// would merely record it. A new entry therefore needs its SQL file in the same build.
std::string_view sql_of(int version) {
  for (const MigrationFile& file : migration_files()) {
    if (file.version == version) return file.sql;
  }
  return {};
}

// Pieces of an entry's SQL: split at every ";" with no regard to quotes (no
// entry has a ";" inside a statement), trimmed, empty pieces dropped.
std::vector<std::string_view> split_statements(std::string_view sql) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  std::vector<std::string_view> pieces;
  while (!sql.empty()) {
    const std::size_t end = sql.find(';');
    // Without a further semicolon `end` is npos, so this takes all that is left and the next line
    // empties `sql`, which ends the loop.
    std::string_view piece = sql.substr(0, end);
    sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
    const std::size_t first = piece.find_first_not_of(kBlank);
    if (first == std::string_view::npos) continue;
    // The search from the back cannot miss, as a non-blank was just found. For "  ab " the first
    // is at 2 and the last at 3, giving length 2.
    piece = piece.substr(first, piece.find_last_not_of(kBlank) - first + 1);
    pieces.push_back(piece);
  }
  return pieces;
}

// First column of the first row, or 0 when there is no row. An empty `parameter` means that the
// query has no placeholder, and nothing is bound.
Result<std::int64_t> count_of(db::Connection& connection, std::string_view sql, std::string_view parameter = {}) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (!parameter.empty()) {
    if (auto bound = statement->bind(1, parameter); !bound) return fail(bound.error());
  }
  auto row = statement->step();
  if (!row) return fail(row.error());
  return *row ? statement->int64(0) : 0;
}

Result<bool> has_column(db::Connection& connection, std::string_view table, std::string_view column) {
  auto statement = connection.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(table, column); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  return *row && statement->int64(0) > 0;
}

// Collects the recorded versions as a set, not just the highest, so that an entry missing in the
// middle is still noticed as pending.
Result<std::set<std::int64_t>> applied_versions(db::Connection& connection) {
  auto statement = connection.prepare("SELECT version FROM _migrations ORDER BY version");
  if (!statement) return fail(statement.error());
  std::set<std::int64_t> versions;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    versions.insert(statement->int64(0));
  }
  return versions;
}

// A row that points at nothing, described for the failure text.
Result<std::string> first_foreign_key_violation(db::Connection& connection) {
  auto statement = connection.prepare("PRAGMA foreign_key_check");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // Empty text means that no violation was found, as distinct from a failed check. Otherwise the
  // first three columns (table, rowid, referenced table) give a text such as "FOREIGN KEY
  // constraint failed: orders row 12 references users".
  if (!*row) return std::string();
  return "FOREIGN KEY constraint failed: " + statement->text(0) + " row " + statement->text(1) + " references " +
         statement->text(2);
}

// Runs one entry and records it in the same transaction, so that the schema change and its row in
// _migrations are committed together. Every failure returns before the commit and names the
// version.
Status apply_entry(db::Connection& connection, const Migration& migration) {
  const std::string version = std::to_string(migration.version);
  // Immediate takes the write lock at the start, so another writer shows up as a failure to begin
  // and not halfway through the entry.
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
  if (!transaction) return fail("Migration v" + version + " begin: " + transaction.error());
  for (std::string_view piece : split_statements(migration.sql)) {
    if (auto done = connection.exec(piece); !done) return fail("Migration v" + version + ": " + done.error());
  }
  // Entries run with enforcement off (a table rebuild would otherwise cascade
  // its drop into the rows that reference it), so references are checked here.
  auto violation = first_foreign_key_violation(connection);
  // The check covers the whole database, not only the tables the entry touched, so a dangling
  // reference that was there before stops the entry too.
  if (!violation) return fail("Migration v" + version + ": " + violation.error());
  if (!violation->empty()) return fail("Migration v" + version + ": " + *violation);
  if (auto recorded = connection.run("INSERT INTO _migrations (version, description) VALUES (?1, ?2)",
                                     static_cast<std::int64_t>(migration.version), migration.description);
      !recorded) {
    return fail("Record migration v" + version + ": " + recorded.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return fail("Migration v" + version + " commit: " + committed.error());
  }
  return {};
}

// Works out what is missing by version and runs it in list order. A file that has 1 to 60 gets 61,
// 62 and 63; one that has 63 but lacks 62 still gets 62.
Status apply_pending_entries(db::Connection& connection, const std::vector<Migration>& migrations) {
  if (auto created = connection.exec(
          "CREATE TABLE IF NOT EXISTS _migrations (\n"
          "  version INTEGER PRIMARY KEY,\n"
          "  description TEXT,\n"
          "  applied_at TEXT DEFAULT (datetime('now'))\n"
          ")");
      !created) {
    return fail("Create migrations table: " + created.error());
  }
  auto applied = applied_versions(connection);
  if (!applied) return fail("Read migrations: " + applied.error());

  // No file bookkept by an earlier migration mechanism can reach this
  // program, so there is nothing to import before the list runs.
  std::vector<const Migration*> pending;
  for (const Migration& migration : migrations) {
    if (!applied->contains(migration.version)) pending.push_back(&migration);
  }
  // Leaving here keeps the connection's foreign_keys setting as it came; it is switched only when
  // there is work.
  if (pending.empty()) return {};

  // Set outside any transaction: SQLite ignores the switch inside one.
  if (auto off = connection.exec("PRAGMA foreign_keys = OFF"); !off) {
    return fail("Migration v" + std::to_string(pending.front()->version) + " begin: " + off.error());
  }
  Status outcome;
  // Later entries may build on earlier ones, so the first failure stops the loop. Entries already
  // committed stay recorded, and the next run resumes at the one that failed.
  for (const Migration* migration : pending) {
    outcome = apply_entry(connection, *migration);
    if (!outcome) break;
  }
  // Switched back on before the outcome is looked at, so that a failed entry does not leave the
  // connection without enforcement. If both fail, the entry's error is the one reported.
  auto on = connection.exec("PRAGMA foreign_keys = ON");
  if (!outcome) return outcome;
  if (!on) return fail("Enable foreign keys: " + on.error());
  return {};
}

// Checks each column by itself, so a file that has some of them gets just the rest, and a repeated
// run changes nothing.
Status ensure_profile_columns(db::Connection& connection) {
  for (const ProfileColumn& column : kProfileColumns) {
    const std::string name = column.name;
    auto present = has_column(connection, "users", name);
    if (!present) return fail("Check column " + name + ": " + present.error());
    if (*present) continue;
    // Names and definitions cannot be bound as parameters in ALTER TABLE; both come from the
    // constant table above, not from input.
    if (auto added = connection.exec("ALTER TABLE users ADD COLUMN " + name + " " + column.definition); !added) {
      return fail("Add column " + name + ": " + added.error());
    }
  }
  auto present = has_column(connection, "users", "updated_at");
  if (!present) return fail("Check column updated_at: " + present.error());
  if (*present) return {};
  // No default: SQLite cannot add a column whose default is the current time.
  if (auto added = connection.exec("ALTER TABLE users ADD COLUMN updated_at TEXT"); !added) {
    return fail("Add column updated_at: " + added.error());
  }
  // Gives the rows that were there before the column a first value. Rows inserted later get none
  // from the schema, so whatever inserts them has to set it.
  if (auto filled = connection.exec("UPDATE users SET updated_at = datetime('now') WHERE updated_at IS NULL");
      !filled) {
    return fail("Backfill updated_at: " + filled.error());
  }
  return {};
}

// The row with id 1 is the marker. A count that fails, for instance because the table is absent,
// reads as not set, and the caller goes on with its work.
bool marker_set(db::Connection& connection, const std::string& table) {
  auto count = count_of(connection, "SELECT COUNT(*) FROM " + table + " WHERE id = 1");
  return count && *count != 0;
}

// Once per file: employees with an expected work time and start time follow
// a fixed schedule.
Status backfill_employee_schedules(db::Connection& connection) {
  if (marker_set(connection, "employee_schedule_migration")) return {};
  auto present = has_column(connection, "users", "expected_work_minutes");
  if (!present) return fail("Check expected work column: " + present.error());
  if (*present) {
    // Rewrites the flag of every user, which is why the marker must hold it to one run: a later
    // one would undo flags set since. With 480 minutes and a start of '09:00' the flag becomes 1;
    // with 480 and an empty start it becomes 0.
    if (auto filled = connection.exec(
            "UPDATE users SET expected_schedule_enabled = CASE\n"
            "  WHEN expected_work_minutes IS NOT NULL AND expected_start_time IS NOT NULL\n"
            "       AND expected_start_time <> '' THEN 1\n"
            "  ELSE 0 END");
        !filled) {
      return fail("Backfill employee schedule flags: " + filled.error());
    }
  }
  // Recorded last, so that a failed update leaves the marker unset and the next run tries again.
  // It is also recorded when the column is absent and nothing was updated.
  if (auto recorded = connection.exec("INSERT OR IGNORE INTO employee_schedule_migration (id) VALUES (1)");
      !recorded) {
    return fail("Record employee schedule migration: " + recorded.error());
  }
  return {};
}

// Once per file: the old grace defaults of 5 and 15 minutes become 10 and 10
// in stored rows, while the column defaults stay. Best effort by design: a
// file that lacks a table simply keeps its values.
void apply_grace_defaults(db::Connection& connection) {
  if (marker_set(connection, "expected_work_defaults_migration")) return;
  auto settings = has_column(connection, "app_settings", "late_grace_minutes");
  if (settings && *settings) {
    (void)connection.exec("UPDATE app_settings SET late_grace_minutes = 10 WHERE late_grace_minutes = 5");
    (void)connection.exec(
        "UPDATE app_settings SET early_leave_grace_minutes = 10 WHERE early_leave_grace_minutes = 15");
  }
  auto shifts = has_column(connection, "shift_defs", "grace_period_in_mins");
  if (shifts && *shifts) {
    (void)connection.exec("UPDATE shift_defs SET grace_period_in_mins = 10 WHERE grace_period_in_mins = 5");
    (void)connection.exec("UPDATE shift_defs SET grace_period_out_mins = 10 WHERE grace_period_out_mins = 15");
  }
  (void)connection.exec("INSERT OR IGNORE INTO expected_work_defaults_migration (id) VALUES (1)");
}

// A trigger already present under one of these names stays as it is.
Status install_guards(db::Connection& connection) {
  for (const Guard& guard : kGuards) {
    auto count = count_of(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1",
                          guard.name);
    if (!count) return fail(guard.failure + count.error());
    if (*count != 0) continue;
    if (auto created = connection.exec(guard.sql); !created) return fail(guard.failure + created.error());
  }
  return {};
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Each entry owns a copy of its SQL.
const std::vector<Migration>& migration_list() {
  static const std::vector<Migration> list = [] {
    std::vector<Migration> entries;
    for (const Entry& entry : kEntries) {
      entries.push_back({entry.version, entry.description, std::string(sql_of(entry.version))});
    }
    return entries;
  }();
  return list;
}

Status run_migrations(db::Connection& connection) { return run_migrations(connection, migration_list()); }

// The guards come last because a trigger needs its table to exist. SQLite also drops a table's
// triggers along with the table, so if an entry rebuilds attendance, they are put back in the same
// run.
Status run_migrations(db::Connection& connection, const std::vector<Migration>& migrations) {
  if (auto applied = apply_pending_entries(connection, migrations); !applied) return applied;
  if (auto columns = ensure_profile_columns(connection); !columns) return columns;
  if (auto schedules = backfill_employee_schedules(connection); !schedules) return schedules;
  // Has no status to test: a failure in here must not keep the file from opening.
  apply_grace_defaults(connection);
  return install_guards(connection);
}

// Runs the numbered entries alone, without the column checks, the data changes or the guards that
// run_migrations adds after them.
Status apply_migration_entries(db::Connection& connection, const std::vector<Migration>& migrations) {
  return apply_pending_entries(connection, migrations);
}

}  // namespace mt
