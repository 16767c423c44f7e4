// The database half of a restore: checking a decrypted backup image that lies
// in a private temporary file (and bringing it to the current schema there),
// then copying it into the open live database with SQLite's online backup,
// which other connections observe as one atomic change.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt {

inline constexpr std::string_view kInvalidBackupDatabase = "Invalid backup database: ";
inline constexpr std::string_view kIntegrityCheckFailed = "Invalid backup \u2014 database integrity check failed";
inline constexpr std::string_view kCannotUpgradeSchema = "cannot upgrade schema: ";
inline constexpr std::string_view kWriteDb = "Write db: ";
inline constexpr std::string_view kReadBackup = "Read backup: ";

// Opens the copy read-write (never creating it), requires "PRAGMA
// quick_check" to answer exactly "ok", then runs the migrations on it. The
// connection is closed before the result is given. Failures:
//   "Invalid backup database: " + cause      (open, or the check cannot run)
//   "Invalid backup — database integrity check failed"
//   "Invalid backup database: cannot upgrade schema: " + runner's text
Status validate_backup_database(const std::string& copy_path);

// Copies every page of `source_path` (opened read-only) into `live_path`
// (created when missing) in one online-backup step. The destination's busy
// wait decides how long a competing writer is waited for. Failures:
//   "Invalid backup database: " + cause      (source cannot be opened)
//   "Write db: " + cause or SQLite's description of the result code
//   "Read backup: " + cause                  (closing the source)
// An unfinished copy is rolled back by SQLite: the live content stays.
Status restore_into_live_database(const std::string& source_path, const std::string& live_path);

}  // namespace mt
