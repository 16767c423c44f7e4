#include "app/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/blocking_worker.hpp"
#include "app/live_files.hpp"
#include "core/atomic_file.hpp"
#include "core/chosen_destination.hpp"
#include "core/live_files.hpp"

namespace mt {
namespace {

Result<Bytes> vacuum_into(const std::string& database_path, const std::string& image_path) {
  auto source = db::Connection::open(database_path, db::OpenMode::ReadOnly);
  if (!source) return fail("Open snapshot source: " + source.error());
  auto statement = source->prepare("VACUUM INTO ?1");
  if (!statement) return fail("Database snapshot: " + statement.error());
  if (auto bound = statement->bind(1, image_path); !bound) return fail("Database snapshot: " + bound.error());
  if (auto done = statement->run(); !done) return fail("Database snapshot: " + done.error());
  auto image = read_file_bytes(image_path);
  if (!image) return fail("Read snapshot: " + image.error());
  return image;
}

}  // namespace

void to_json(json& out, const BackupSummary& summary) {
  out = json::object();
  out["bytes"] = summary.bytes;
  out["sha256"] = summary.sha256;
  out["path"] = summary.path;
}

Result<Bytes> snapshot_database(const std::string& database_path) {
  std::string folder = folder_of(database_path);
  if (folder.empty()) folder = ".";
  auto image_path = create_database_temporary(folder);
  if (!image_path) return fail("Create snapshot: " + image_path.error());
  auto image = vacuum_into(database_path, *image_path);
  ::unlink(image_path->c_str());
  return image;
}

Result<BackupSummary> backup_worker(const std::string& data_dir, const std::string& dest_path,
                                    const std::string& key_material) {
  const std::string database = join_path(data_dir, kDatabaseFileName);
  struct stat info {};
  if (::lstat(database.c_str(), &info) != 0) return fail("No database file to back up");

  auto folder = canonical_path(data_dir);
  if (!folder) return fail("Backup directory: " + folder.error());
  // Judged before the snapshot, so a refused place answers at once; the write
  // judges it again.
  if (auto destination = check_chosen_destination(*folder, dest_path); !destination) {
    return fail("Backup destination: " + destination.error());
  }

  auto image = snapshot_database(database);
  if (!image) return fail(image.error());
  auto sealed = encrypt_database_bytes(key_material, *image);
  if (!sealed) return fail(sealed.error());
  if (auto written = write_chosen_destination(*folder, dest_path, *sealed); !written) {
    return fail("Write backup: " + written.error());
  }
  return BackupSummary{sealed->size(), sha256_hex(*sealed), dest_path};
}

void register_backup_commands(CommandTable& table) {
  table.add("backup_db", [](CommandContext& call) -> CommandResult {
    auto dest_path = call.required<std::string>("destPath");
    if (!dest_path) return fail(dest_path.error());
    auto folder = resolve_app_data_dir(call.app());
    if (!folder) return fail(folder.error());
    return run_shared_worker(call.db_lock(), kBackupPanicked,
                             [&] { return backup_worker(*folder, *dest_path, call.key()); });
  });
}

}  // namespace mt
