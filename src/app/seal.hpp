// Sealing at exit: fold the write-ahead log into attendance.db, encrypt it into
// attendance.db.enc and remove the plain files. Every failure leaves both the
// plain files and the previous attendance.db.enc as they were and prints one
// line on standard error. Runs only after the dispatcher has stopped taking
// calls and every started command has ended, so no commit can land between the
// checkpoint and the encryption, and no later re-encryption can overwrite it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

inline constexpr std::string_view kSealCheckpointFailed =
    "[MorvantaTime] WAL checkpoint failed \u2014 skipping re-encrypt; attendance.db.enc preserved";
inline constexpr std::string_view kSealReadOnlyOpenFailed =
    "[MorvantaTime] Frontend pool still open \u2014 skipping cleanup; .enc preserved";
inline constexpr std::string_view kSealEncryptionFailed =
    "[MorvantaTime] DB encryption failed \u2014 plaintext preserved: ";

// "PRAGMA wal_checkpoint(TRUNCATE)" succeeded with a first row whose busy
// column is 0.
bool checkpoint_wal_truncate(db::Connection& connection);
// A read-only connection on `path` could be opened.
bool probe_read_only_open(const std::string& path);

struct SealOptions {
  std::function<bool(db::Connection&)> checkpoint = checkpoint_wal_truncate;
  int checkpoint_attempts = 10;
  std::chrono::milliseconds pause_after_failed_checkpoint{50};
};

// The whole sequence; answers the line it would print ("" when sealed, or
// when the data folder cannot be resolved).
std::string seal_database(const AppHandle& app, const std::string& key_material, const SealOptions& options = {});

// seal_database, printing its line on standard error.
void seal_database_on_exit(const AppHandle& app, const std::string& key_material);

}  // namespace mt
