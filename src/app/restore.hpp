// Restoring the live database from an encrypted backup while the program
// runs. The backup is decrypted and checked in a private temporary copy and
// brought to the current schema there before anything live is touched; the
// previous sealed file is kept under the next free ".bak" name; the checked
// image is copied into the open database in one online-backup step; the
// backup file itself becomes the new attendance.db.enc.
#pragma once

#include <string>
#include <string_view>

#include "app/backup.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

inline constexpr std::string_view kNotSqliteDatabase = "Invalid backup \u2014 not a SQLite database";

// The blocking part of restore_db. `src_path` naming attendance.db, its -wal
// or its -shm is refused unopened with the decryption text: opening and
// closing a descriptor of a file SQLite holds would drop this process's
// locks on it.
Result<BackupSummary> restore_worker(const std::string& data_dir, const std::string& src_path,
                                     const std::string& key_material);

// restore_db (srcPath) under the write side of DbLock.
void register_restore_commands(CommandTable& table);

}  // namespace mt
