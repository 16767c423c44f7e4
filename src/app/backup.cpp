/*
 * Takes a consistent image of the live database and seals it into a file the user chose. The
 * backup_db handler resolves the data folder and hands over to backup_worker, which checks the
 * destination, calls snapshot_database and streams the image through the encryption into the
 * replacement file. The snapshot travels as an open descriptor whose file name is already gone, so
 * closing it gives the disk space back. Size and digest are gathered from the sealed pieces as
 * they pass, which spares reading the finished file again.
 */
#include "app/backup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <nlohmann/json.hpp>

#include "app/blocking_worker.hpp"
#include "app/live_files.hpp"
#include "core/atomic_file.hpp"
#include "core/chosen_destination.hpp"
#include "core/live_files.hpp"
#include "core/regular_file.hpp"

namespace mt {
namespace {

constexpr std::string_view kReadSnapshot = "Read snapshot: ";
constexpr const char* kSnapshotCacheSize = "PRAGMA cache_size = -256";  // KiB, for the source and the copy

// VACUUM INTO accepts a target that is missing or empty and fails on one with content, so the
// empty file left by create_database_temporary is a valid target.
Status vacuum_into(const std::string& database_path, const std::string& image_path) {
  auto source = db::Connection::open(database_path, db::OpenMode::ReadOnly);
  if (!source) return fail("Open snapshot source: " + source.error());
  // The copy passes over each page once: a large page cache would only be
  // filled and dropped, leaving the thread's arena holding it.
  if (auto cache = source->exec(kSnapshotCacheSize); !cache) return fail("Database snapshot: " + cache.error());
  auto statement = source->prepare("VACUUM INTO ?1");
  if (!statement) return fail("Database snapshot: " + statement.error());
  if (auto bound = statement->bind(1, image_path); !bound) return fail("Database snapshot: " + bound.error());
  if (auto done = statement->run(); !done) return fail("Database snapshot: " + done.error());
  return {};
}

Result<DatabaseSnapshot> vacuum_and_open(const std::string& database_path, const std::string& image_path) {
  if (auto vacuumed = vacuum_into(database_path, image_path); !vacuumed) return fail(vacuumed.error());
  auto fd = open_regular_file(image_path);
  if (!fd) return fail(std::string(kReadSnapshot) + fd.error());
  return DatabaseSnapshot(*fd);
}

}  // namespace

void to_json(json& out, const BackupSummary& summary) {
  out = json::object();
  out["bytes"] = summary.bytes;
  out["sha256"] = summary.sha256;
  out["path"] = summary.path;
}

// A moved-from snapshot holds -1, so the descriptor is closed once, by its last owner.
DatabaseSnapshot::~DatabaseSnapshot() {
  if (fd_ >= 0) ::close(fd_);
}

// The source reads through fd_, so this snapshot must outlive it.
PlaintextSource DatabaseSnapshot::source() { return descriptor_source(fd_, std::string(kReadSnapshot)); }

Result<DatabaseSnapshot> snapshot_database(const std::string& database_path) {
  // The image goes beside the database; a bare file name has no folder part, and the current
  // folder is used then.
  std::string folder = folder_of(database_path);
  if (folder.empty()) folder = ".";
  auto image_path = create_database_temporary(folder);
  if (!image_path) return fail("Create snapshot: " + image_path.error());
  // A failure is not returned right here: the temporary name has to go in either case, and a
  // partly written image with it.
  auto image = vacuum_and_open(database_path, *image_path);
  // The open image stays readable without its name.
  remove_database_temporary(*image_path);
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
  // The image's and the cipher's failures come worded; every other one is
  // the writing's.
  std::optional<std::string> content_failed;
  Sha256Stream digest;
  std::uint64_t bytes = 0;
  auto seal = [&](FileReplacement& out) -> Status {
    bool append_failed = false;
    auto sink = [&](const std::uint8_t* piece, std::size_t size) -> Status {
      digest.add(piece, size);
      bytes += size;
      auto appended = out.append(std::string_view(reinterpret_cast<const char*>(piece), size));
      append_failed = !appended;
      return appended;
    };
    auto sealed = encrypt_database_stream(key_material, image->source(), sink);
    // When the encryption stops on a failed append, append_failed is set, content_failed stays
    // empty and the error gets the "Write backup: " prefix below. A failed read of the image
    // leaves append_failed false, so its own text is returned without that prefix.
    if (!sealed && !append_failed) content_failed = sealed.error();
    return sealed;
  };
  if (auto written = write_chosen_destination(*folder, dest_path, seal); !written) {
    return fail(content_failed ? *content_failed : "Write backup: " + written.error());
  }
  return BackupSummary{bytes, digest.finish_hex(), dest_path};
}

void register_backup_commands(CommandTable& table) {
  table.add("backup_db", [](CommandContext& call) -> CommandResult {
    auto dest_path = call.required<std::string>("destPath");
    if (!dest_path) return fail(dest_path.error());
    auto folder = resolve_app_data_dir(call.app());
    if (!folder) return fail(folder.error());
    // The worker borrows the folder, the path and the call by reference, so they must stay alive
    // until it has run.
    return run_shared_worker(call.db_lock(), kBackupPanicked,
                             [&] { return backup_worker(*folder, *dest_path, call.key()); });
  });
}

}  // namespace mt
