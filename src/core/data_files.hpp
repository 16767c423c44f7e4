// The names of what the program keeps in its per-user data folder, in one
// place: the folder itself, the live database and its companions, the sealed
// copy and the copies start-up keeps aside, the instance lock, the log and
// the web view's storage. Code that builds one of these paths takes the name
// from here; texts that mention a file by name are wordings, not names.
#pragma once

#include <array>
#include <string_view>

namespace mt {

// The program's identifier, which is also the data folder's name.
inline constexpr std::string_view kBundleIdentifier = "com.morvantatech.morvantatime";

// The live database, which exists only while the program runs.
inline constexpr std::string_view kDatabaseFileName = "attendance.db";
// SQLite's companions of a database file, named by suffix.
inline constexpr std::string_view kWalSuffix = "-wal";
inline constexpr std::string_view kShmSuffix = "-shm";
inline constexpr std::string_view kJournalSuffix = "-journal";
// The encrypted copy that is the only one at rest.
inline constexpr std::string_view kSealedFileName = "attendance.db.enc";
// Where an unreadable sealed file is kept (".1", ".2", ... after the first).
inline constexpr std::string_view kSealedBackupName = "attendance.db.enc.bak";
// Where a live file that failed its health check is kept (".1", ... likewise).
inline constexpr std::string_view kUnhealthyDatabaseName = "attendance.db.unhealthy";
// Prefix of the private temporaries that hold database images beside the
// database (snapshots, restore candidates).
inline constexpr std::string_view kSnapshotPrefix = ".morvantatime-db-";

// The single-instance lock.
inline constexpr std::string_view kDatabaseLockName = ".database.lock";
// The log's folder and file.
inline constexpr std::string_view kLogFolderName = "logs";
inline constexpr std::string_view kLogFileName = "morvantatime.log";
// The web view's own storage (local storage, cache) of the window.
inline constexpr std::string_view kWebViewDataFolder = "webview/data";
inline constexpr std::string_view kWebViewCacheFolder = "webview/cache";

// The four live database files, in the order the checks try them.
inline constexpr std::array<std::string_view, 4> kLiveDatabaseFiles = {
    "attendance.db", "attendance.db.enc", "attendance.db-wal", "attendance.db-shm"};
// The files SQLite holds open and locks while the program runs.
inline constexpr std::array<std::string_view, 3> kOpenDatabaseFiles = {
    "attendance.db", "attendance.db-wal", "attendance.db-shm"};

// Every file of the data folder the running program holds: the live
// database files, the instance lock and the log (a path below the folder).
inline constexpr std::array<std::string_view, 6> kProgramHeldFiles = {
    "attendance.db", "attendance.db.enc", "attendance.db-wal", "attendance.db-shm", ".database.lock",
    "logs/morvantatime.log"};

static_assert(kLiveDatabaseFiles[0] == kDatabaseFileName && kLiveDatabaseFiles[1] == kSealedFileName &&
              kLiveDatabaseFiles[2].substr(kDatabaseFileName.size()) == kWalSuffix &&
              kLiveDatabaseFiles[3].substr(kDatabaseFileName.size()) == kShmSuffix);
static_assert(kProgramHeldFiles[0] == kLiveDatabaseFiles[0] && kProgramHeldFiles[1] == kLiveDatabaseFiles[1] &&
              kProgramHeldFiles[2] == kLiveDatabaseFiles[2] && kProgramHeldFiles[3] == kLiveDatabaseFiles[3] &&
              kProgramHeldFiles[4] == kDatabaseLockName &&
              kProgramHeldFiles[5].substr(0, kLogFolderName.size()) == kLogFolderName &&
              kProgramHeldFiles[5].substr(kLogFolderName.size() + 1) == kLogFileName);
static_assert(kOpenDatabaseFiles[0] == kLiveDatabaseFiles[0] && kOpenDatabaseFiles[1] == kLiveDatabaseFiles[2] &&
              kOpenDatabaseFiles[2] == kLiveDatabaseFiles[3]);

}  // namespace mt
