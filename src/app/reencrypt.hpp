// Bringing the sealed attendance.db.enc up to date with the live database
// while the program runs: a consistent snapshot, encrypted under the key
// material, replaces the sealed file atomically, so every failure leaves the
// previous sealed content in place.
#pragma once

#include <string>

#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

// The blocking part of reencrypt_db. Fails with the snapshot's or the
// encryption's own text, or "Write enc: " + cause.
Status reencrypt_worker(const std::string& data_dir, const std::string& key_material);

// reencrypt_db () under the write side of DbLock, although it only reads:
// two re-encryptions never overlap, and none runs beside a backup or restore.
void register_reencrypt_commands(CommandTable& table);

}  // namespace mt
