#include "app/seal.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/data_files.hpp"
#include "core/db_crypto.hpp"

namespace mt {

bool checkpoint_wal_truncate(db::Connection& connection) {
  auto statement = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!statement) return false;
  auto row = statement->step();
  if (!row || !*row) return false;
  return statement->int64(0) == 0;
}

bool probe_read_only_open(const std::string& path) {
  return db::Connection::open(path, db::OpenMode::ReadOnly).ok();
}

std::string seal_database(const AppHandle& app, const std::string& key_material, const SealOptions& options) {
  auto folder = resolve_app_data_dir(app);
  if (!folder) return "";
  const std::string db = *folder + "/" + std::string(kDatabaseFileName);
  {
    auto connection = db::Connection::open(db, db::OpenMode::ReadWrite);
    if (!connection) return std::string(kSealCheckpointFailed);
    bool folded = false;
    for (int attempt = 0; attempt < options.checkpoint_attempts && !folded; ++attempt) {
      folded = options.checkpoint(*connection);
      if (!folded) std::this_thread::sleep_for(options.pause_after_failed_checkpoint);
    }
    if (!folded) return std::string(kSealCheckpointFailed);
  }
  if (!probe_read_only_open(db)) return std::string(kSealReadOnlyOpenFailed);

  if (::access(db.c_str(), F_OK) == 0) {
    std::string failed(kSealEncryptionFailed);
    auto plain = read_file_bytes(db);
    if (!plain) return failed.append("Read db: ").append(plain.error());
    auto sealed = encrypt_database_bytes(key_material, *plain);
    if (!sealed) return failed.append(sealed.error());
    if (auto written = write_file_atomically(*folder + "/" + std::string(kSealedFileName), *sealed); !written) {
      return failed.append("Write enc: ").append(written.error());
    }
  }
  for (std::string_view suffix : {std::string_view(), kWalSuffix, kShmSuffix}) ::unlink((db + std::string(suffix)).c_str());
  return "";
}

void seal_database_on_exit(const AppHandle& app, const std::string& key_material) {
  const std::string line = seal_database(app, key_material);
  if (line.empty()) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace mt
