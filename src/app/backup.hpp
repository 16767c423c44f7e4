// Consistent images of the live database and encrypted backups of them.
//
// snapshot_database copies the database with "VACUUM INTO" through a fresh
// read-only connection, so the image holds every committed change, those
// still in the write-ahead log included, while other connections go on.
// backup_db seals such an image into a user-chosen file, never one of the
// files the program holds (core/chosen_destination). The image is read and
// sealed a piece at a time: no command holds a whole copy of the database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/live_files.hpp"
#include "core/db_crypto.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

// Result of backup_db and restore_db; JSON keys in this order.
struct BackupSummary {
  std::uint64_t bytes = 0;  // size of the backup file written or read
  std::string sha256;       // of exactly those bytes, lowercase hex
  std::string path;         // the path argument as the caller gave it
};
void to_json(json& out, const BackupSummary& summary);

// An image taken by snapshot_database: a file without a name (its name is
// gone once it is open), read from its first byte on and removed when this
// is dropped.
class DatabaseSnapshot {
 public:
  explicit DatabaseSnapshot(int fd) : fd_(fd) {}
  DatabaseSnapshot(DatabaseSnapshot&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DatabaseSnapshot& operator=(DatabaseSnapshot&&) = delete;
  ~DatabaseSnapshot();

  // The image from where the last read ended, as the plaintext of a sealed
  // container; fails with "Read snapshot: " + the cause.
  PlaintextSource source();

 private:
  int fd_ = -1;
};

// Blocks: call it from a worker, never from the delivering thread.
Result<DatabaseSnapshot> snapshot_database(const std::string& database_path);

// The blocking part of backup_db.
Result<BackupSummary> backup_worker(const std::string& data_dir, const std::string& dest_path,
                                    const std::string& key_material);

// backup_db (destPath) under the read side of DbLock.
void register_backup_commands(CommandTable& table);

}  // namespace mt
