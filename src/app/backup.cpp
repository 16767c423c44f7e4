#include "app/backup.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "core/atomic_file.hpp"
#include "core/os_error.hpp"
#include "core/panic.hpp"

namespace mt {
namespace {

constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxSnapshotNameAttempts = 65536;

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(last_os_error_text());
  return std::string(resolved);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Creates an empty ".morvantatime-db-<16>.tmp" in `folder` with create-new
// semantics; the name of the file made.
Result<std::string> create_snapshot_file(const std::string& folder) {
  for (int attempt = 0; attempt < kMaxSnapshotNameAttempts; ++attempt) {
    std::uint8_t random[16];
    if (auto drawn = random_bytes(random, sizeof random); !drawn) return fail(drawn.error());
    std::string path = join(folder, std::string(kSnapshotPrefix));
    for (std::uint8_t b : random) path.push_back(kRandomAlphabet[b % kRandomAlphabet.size()]);
    path += ".tmp";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return fail(last_os_error_text());
  }
  return fail("too many temporary files exist");
}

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
  auto image_path = create_snapshot_file(folder);
  if (!image_path) return fail("Create snapshot: " + image_path.error());
  auto image = vacuum_into(database_path, *image_path);
  ::unlink(image_path->c_str());
  return image;
}

Result<BackupSummary> backup_worker(const std::string& data_dir, const std::string& dest_path,
                                    const std::string& key_material) {
  const std::string database = join(data_dir, std::string(kDatabaseFileName));
  struct stat info {};
  if (::lstat(database.c_str(), &info) != 0) return fail("No database file to back up");

  auto folder = canonical(data_dir);
  if (!folder) return fail("Backup directory: " + folder.error());

  std::string destination;
  if (auto resolved = canonical(dest_path)) {
    destination = *resolved;
  } else {
    auto dest_folder = canonical(folder_of(dest_path));
    if (!dest_folder) return fail("Backup destination: " + dest_folder.error());
    destination = join(*dest_folder, name_of(dest_path));
  }

  for (const char* live : {"attendance.db", "attendance.db.enc", "attendance.db-wal", "attendance.db-shm"}) {
    const std::string joined = join(*folder, live);
    auto resolved = canonical(joined);
    if ((resolved ? *resolved : joined) == destination) return fail(std::string(kBackupDestinationIsLive));
  }

  auto image = snapshot_database(database);
  if (!image) return fail(image.error());
  auto sealed = encrypt_database_bytes(key_material, *image);
  if (!sealed) return fail(sealed.error());
  if (auto written = write_file_atomically(dest_path, *sealed); !written) {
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
    std::shared_lock read_side(call.db_lock());
    try {
      auto summary = backup_worker(*folder, *dest_path, call.key());
      if (!summary) return fail(summary.error());
      return json(*summary);
    } catch (...) {
      const PanicReport report = describe_panic(std::current_exception());
      log_panic(report);
      return fail("Backup task panicked: " + report.message);
    }
  });
}

}  // namespace mt
