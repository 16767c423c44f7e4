// The schema migration runner: a numbered list of SQL entries applied in order,
// each in its own transaction and recorded in `_migrations`, then the code steps
// that every start runs (profile columns of `users`, two one-time backfills and
// the guard triggers of `attendance`). Shared by both programs and by restore.
// Running it again on a current file writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt {

struct Migration {
  int version;
  std::string description;  // stored in `_migrations`, never compared
  std::string sql;          // statements separated by ";"
};

// The text with which the guard triggers refuse a change to a punch dated in
// a finalized payroll period; callers see it as the database error.
inline constexpr std::string_view kFinalizedAttendanceMessage = "Attendance belongs to a finalized payroll period";

// The program's list, in order.
const std::vector<Migration>& migration_list();

// Brings the database on `connection` to the current schema; fails with the
// runner's text (e.g. "Migration v12: " + cause). The connection must not be
// inside a transaction; it leaves with foreign-key enforcement on.
Status run_migrations(db::Connection& connection);
// The same with another list (tests add failing entries).
Status run_migrations(db::Connection& connection, const std::vector<Migration>& migrations);

// Only the numbered entries of `migrations`, without the code steps: a file in
// the state an older program left it. Tests build such files with it.
Status apply_migration_entries(db::Connection& connection, const std::vector<Migration>& migrations);

}  // namespace mt
