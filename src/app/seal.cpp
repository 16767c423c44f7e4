/*
 * Turns the live database into its sealed copy and deletes the plain files. seal_database folds
 * the log through its own connection, closes it, probes a read-only open, streams the file into
 * the sealed copy and unlinks last; each failed step returns its message before anything is
 * deleted. seal_database_on_exit only prints that message.
 */
#include "app/seal.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/sealed_database.hpp"
#include "core/data_files.hpp"
#include "core/regular_file.hpp"

namespace mt {
namespace {

// The live file read a piece at a time into the sealed copy.
Status seal_live_file(const std::string& folder, const std::string& db, const std::string& key_material) {
  constexpr std::string_view kReadDb = "Read db: ";
  auto fd = open_regular_file(db);
  if (!fd) return fail(std::string(kReadDb) + fd.error());
  Status sealed = write_sealed_database(folder, key_material, descriptor_source(*fd, std::string(kReadDb)));
  ::close(*fd);
  return sealed;
}

}  // namespace

// SQLite reports a blocked checkpoint in the first column of the row, not as an error, so a
// successful step alone is not enough.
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
    // The enclosing block closes this connection before the file is probed, read and unlinked.
    auto connection = db::Connection::open(db, db::OpenMode::ReadWrite);
    if (!connection) return std::string(kSealCheckpointFailed);
    bool folded = false;
    // With the defaults, ten failed attempts pause 50 ms each, the last included, about half a
    // second in all; zero attempts count as a failed checkpoint.
    for (int attempt = 0; attempt < options.checkpoint_attempts && !folded; ++attempt) {
      folded = options.checkpoint(*connection);
      if (!folded) std::this_thread::sleep_for(options.pause_after_failed_checkpoint);
    }
    if (!folded) return std::string(kSealCheckpointFailed);
  }
  if (!probe_read_only_open(db)) return std::string(kSealReadOnlyOpenFailed);

  if (::access(db.c_str(), F_OK) == 0) {
    if (auto sealed = seal_live_file(*folder, db, key_material); !sealed) {
      return std::string(kSealEncryptionFailed) + sealed.error();
    }
  }
  // The empty suffix stands for the database itself. The log can go because the checkpoint has
  // already folded it in, and a companion that does not exist is ignored.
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
