#include "core/sqlite_restore.hpp"

#include <sqlite3.h>

#include "core/db.hpp"
#include "core/migrations.hpp"

namespace mt {

Status validate_backup_database(const std::string& copy_path) {
  auto connection = db::Connection::open(copy_path, db::OpenMode::ReadWrite);
  if (!connection) return fail(std::string(kInvalidBackupDatabase) + connection.error());
  Status outcome = [&]() -> Status {
    auto passes = db::quick_check_passes(*connection);
    if (!passes) return fail(std::string(kInvalidBackupDatabase) + passes.error());
    if (!*passes) return fail(std::string(kIntegrityCheckFailed));
    if (auto migrated = run_migrations(*connection); !migrated) {
      return fail(std::string(kInvalidBackupDatabase) + std::string(kCannotUpgradeSchema) + migrated.error());
    }
    return {};
  }();
  // The copy is read again by the online backup right after: let go of it
  // first. A failed close changes nothing of what the checks found.
  (void)connection->close();
  return outcome;
}

Status restore_into_live_database(const std::string& source_path, const std::string& live_path) {
  auto source = db::Connection::open(source_path, db::OpenMode::ReadOnly);
  if (!source) return fail(std::string(kInvalidBackupDatabase) + source.error());
  auto live = db::Connection::open(live_path, db::OpenMode::Create);
  if (!live) return fail(std::string(kWriteDb) + live.error());

  Status copied;
  // The copy rewrites the live file: it waits its turn behind the program's
  // writers that hold no DbLock (the interface's own connection).
  live->hold_writer_lock();
  sqlite3_backup* backup = sqlite3_backup_init(live->handle(), "main", source->handle(), "main");
  if (backup == nullptr) {
    copied = fail(std::string(kWriteDb) + sqlite3_errstr(sqlite3_errcode(live->handle())));
  } else {
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
      copied = fail(std::string(kWriteDb) + sqlite3_errstr(step));
    } else if (finish != SQLITE_OK) {
      copied = fail(std::string(kWriteDb) + sqlite3_errstr(finish));
    }
  }
  live->release_writer_lock_when_idle();

  auto source_closed = source->close();
  auto live_closed = live->close();
  if (!copied) return copied;
  if (!source_closed) return fail(std::string(kReadBackup) + source_closed.error());
  if (!live_closed) return fail(std::string(kWriteDb) + live_closed.error());
  return {};
}

}  // namespace mt
