#include "app/setup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/live_files.hpp"
#include "app/log_file.hpp"
#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"
#include "core/log.hpp"
#include "core/migrations.hpp"
#include "core/os_error.hpp"
#include "core/version.hpp"
#include "terminal/interrupted_sync_runs.hpp"

namespace mt {
namespace {

constexpr std::string_view kAppTarget = "app_lib";
constexpr std::string_view kCryptoTarget = "app_lib::db_crypto";
constexpr std::string_view kDecryptWarningHead =
    "Database decryption failed \u2014 the previous data was preserved as `attendance.db.enc.bak`. Error: ";
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr std::string_view kDamagedDatabaseWarningHead =
    "The database could not be opened (the program may not have closed properly), so the last saved state was "
    "loaded \u2014 recent changes may be missing. The damaged file was kept as ";

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void write_stderr_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// First 16 bytes are the SQLite header, and the quick check passes.
bool is_healthy_database(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[16];
  std::size_t done = 0;
  while (done < sizeof header) {
    const ssize_t n = ::read(fd, header + done, sizeof header - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != sizeof header || std::string_view(header, sizeof header) != kSqliteHeader) return false;
  return database_quick_check(path);
}

bool is_disk_full_text(const std::string& text) {
  return text == os_error_text(ENOSPC) || text == os_error_text(EDQUOT);
}

// Keeps an unhealthy live file (and its log) instead of writing over it: it may
// hold the only copy of recent work. Answers the path it was kept under.
Result<std::string> move_unhealthy_aside(const std::string& folder) {
  const std::string db = folder + "/" + std::string(kDatabaseFileName);
  std::string target;
  for (unsigned long k = 0;; ++k) {
    target = folder + "/" + std::string(kUnhealthyDatabaseName) + (k == 0 ? "" : "." + std::to_string(k));
    if (!exists_no_follow(target) && !exists_no_follow(target + std::string(kWalSuffix))) break;
  }
  if (::rename(db.c_str(), target.c_str()) != 0) return fail("Move unhealthy db: " + last_os_error_text());
  const std::string wal(kWalSuffix);
  if (exists_no_follow(db + wal) && ::rename((db + wal).c_str(), (target + wal).c_str()) != 0) {
    return fail("Move unhealthy db: " + last_os_error_text());
  }
  ::unlink((db + std::string(kShmSuffix)).c_str());
  const std::string name = target.substr(folder.size() + 1);
  log::warn(kAppTarget, "attendance.db failed its health check and was moved to " + name +
                            " before attendance.db.enc was restored");
  return target;
}

Status copy_new_file(const std::string& source, const std::string& target) {
  auto content = read_file_bytes(source);
  if (!content) return fail(content.error());
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error_text());
  std::size_t done = 0;
  while (done < content->size()) {
    const ssize_t n = ::write(fd, content->data() + done, content->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = last_os_error_text();
      ::close(fd);
      ::unlink(target.c_str());
      return fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string error = last_os_error_text();
    ::unlink(target.c_str());
    return fail(error);
  }
  return {};
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class Predicate>
bool all_of(std::string_view text, std::size_t count, Predicate predicate) {
  if (text.size() != count) return false;
  for (char c : text) {
    if (!predicate(c)) return false;
  }
  return true;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

void InstanceLock::adopt(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status create_private_folder(const std::string& path) {
  if (path.empty()) return fail(os_error_text(ENOENT));
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

bool is_stale_temp_name(std::string_view name) {
  for (std::string_view side : {kWalSuffix, kShmSuffix, kJournalSuffix}) {
    if (name.ends_with(side)) {
      name.remove_suffix(side.size());
      break;
    }
  }
  if (!name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  if (name.starts_with(kSnapshotPrefix)) return all_of(name.substr(kSnapshotPrefix.size()), 16, is_ascii_alnum);
  if (name.starts_with(kTemporaryPrefix)) return all_of(name.substr(kTemporaryPrefix.size()), 32, is_hex);
  return false;
}

void remove_stale_temp_files(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_stale_temp_name(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::unlink(path.c_str()) != 0) {
      log::warn(kCryptoTarget, "Failed to remove stale database temporary file: " + last_os_error_text());
    }
  }
  ::closedir(dir);
}

bool database_quick_check(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  if (!connection) return false;
  auto passes = db::quick_check_passes(*connection);
  return passes && *passes;
}

Result<std::optional<std::string>> restore_plain_database(const std::string& folder, const std::string& key_material) {
  const std::string db = folder + "/" + std::string(kDatabaseFileName);
  const std::string enc = folder + "/" + std::string(kSealedFileName);
  const bool healthy = is_healthy_database(db);
  if (!exists(enc)) return std::optional<std::string>();

  auto sealed = read_file_bytes(enc);
  if (!sealed) return fail("Read enc: " + sealed.error());
  auto plain = decrypt_database_bytes(key_material, *sealed);
  if (!plain) return fail(plain.error());
  if (healthy) return std::optional<std::string>();  // the sealed file still opens; the live file stays in use

  std::optional<std::string> kept;
  if (exists_no_follow(db)) {
    auto moved = move_unhealthy_aside(folder);
    if (!moved) return fail(moved.error());
    kept = *moved;
  }
  if (auto written = write_file_atomically(db, *plain); !written) {
    // Nothing failed to decrypt: there is no room for the plain copy.
    if (is_disk_full_text(written.error())) return fail(std::string(kNotEnoughDiskSpace) + written.error());
    return fail("Write db: " + written.error());
  }
  ::unlink((db + std::string(kWalSuffix)).c_str());
  ::unlink((db + std::string(kShmSuffix)).c_str());
  return kept;
}

namespace {

// Before any command is served, so before the interface can start a pass:
// what is still running was left so by an earlier process. The program
// starts all the same when this fails; the terminal then shows its stale
// state until its next pass.
void close_sync_runs_of_ended_process(db::Connection& connection) {
  auto closed = terminal::close_interrupted_sync_runs(connection);
  if (!closed) {
    log::warn(kAppTarget, "Failed to close interrupted sync runs: " + closed.error());
    return;
  }
  if (closed->runs > 0 || closed->terminals > 0) {
    log::info(kAppTarget, "Closed " + std::to_string(closed->runs) + " interrupted sync runs of " +
                              std::to_string(closed->terminals) + " terminals");
  }
}

}  // namespace

Status run_startup_setup(const AppHandle& app, SharedState& state, InstanceLock& lock, const SetupOptions& options) {
  // The log comes first, so that every later step can leave its line.
  auto log_home = resolve_app_data_dir(app);
  if (!log_home) return fail(log_home.error());
  const std::string log_folder = *log_home + "/" + std::string(kLogFolderName);
  if (auto installed = install_log_file(log_folder, options.log_to_stdout); !installed) return installed;
  log::info(kAppTarget, "MorvantaTime starting (version " + std::string(kProgramVersion) + ")");
  // The data folder, private to the user, created on the first start.
  auto folder = resolve_app_data_dir(app);
  if (!folder) return fail("Failed to resolve app data dir: " + folder.error());
  if (auto created = create_private_folder(*folder); !created) {
    return fail("Failed to create app data dir: " + created.error());
  }
  // One program per data folder: a second start says so and ends quietly
  // rather than open the database twice.
  const std::string lock_path = *folder + "/" + std::string(kDatabaseLockName);
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Failed to lock app database: " + last_os_error_text());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      write_stderr_line(std::string(kAnotherInstance));
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return fail("Failed to lock app database: " + os_error_text(error));
  }
  lock.adopt(fd);
  // Relative paths (SQLite's companions, temporaries) resolve inside the
  // data folder.
  if (::chdir(folder->c_str()) != 0) return fail("Failed to set CWD: " + last_os_error_text());
  // Temporaries a crash left behind hold database images; nobody reads them.
  remove_stale_temp_files(*folder);
  // The live database comes from the sealed one; an unreadable sealed file
  // is kept aside and the interface is warned once.
  auto restored = restore_plain_database(*folder, state.encryption_key.material());
  if (!restored && restored.error().starts_with(kNotEnoughDiskSpace)) {
    // The sealed file is intact and nothing is copied: going on would start
    // on an empty database that the exit seal would then write over it.
    write_stderr_line("[MorvantaTime] " + restored.error());
    return fail(restored.error());
  }
  if (restored && *restored) state.startup_warning.set(std::string(kDamagedDatabaseWarningHead) + **restored);
  if (!restored) {
    const std::string& cause = restored.error();
    write_stderr_line("[MorvantaTime] DB decrypt failed (preserved as attendance.db.enc.bak): " + cause);
    const std::string enc = *folder + "/" + std::string(kSealedFileName);
    if (exists(enc)) {
      if (auto copied = copy_new_file(enc, next_free_backup_name(*folder)); !copied) {
        // Going on would promise a preserved copy that does not exist, and the
        // exit seal would then overwrite the only one.
        write_stderr_line("[MorvantaTime] Failed to back up .enc: Backup enc: " + copied.error());
        return fail("Backup enc: " + copied.error());
      }
    }
    state.startup_warning.set(std::string(kDecryptWarningHead) + cause);
  }
  // A first start has no database yet: an empty file that the migrations fill.
  const std::string db_path = *folder + "/" + std::string(kDatabaseFileName);
  if (!exists(db_path)) {
    const int created = ::open(db_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (created < 0) return fail("Create DB file: " + last_os_error_text());
    ::close(created);
  }
  // The schema brought up to date, in write-ahead mode so that commands on
  // their own connections read while another writes.
  {
    auto connection = db::Connection::open(db_path, db::OpenMode::ReadWrite);
    if (!connection) return fail("DB connect for migrations: " + connection.error());
    (void)connection->exec("PRAGMA journal_mode=WAL");
    Status migrated = options.migrate ? options.migrate(*connection) : run_migrations(*connection);
    if (!migrated) return migrated;
    log::info(kAppTarget, "Database migrations complete");
    close_sync_runs_of_ended_process(*connection);
  }
  return {};
}

}  // namespace mt
