// Setup: what runs once on the main thread before any command is served.
// It opens the log, claims the data folder for this one process, removes
// leftovers of interrupted writes, makes attendance.db the live database
// (from attendance.db.enc when needed), switches it to write-ahead logging
// and migrates it. Any failure ends the program, except a sealed file that
// cannot be opened: that one is kept as attendance.db.enc.bak and reported
// once through the start-up warning.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

inline constexpr std::string_view kAnotherInstance = "[MorvantaTime] Another process already owns the database";

struct SetupOptions {
  // Log lines also on standard output (not for tools that speak on it).
  bool log_to_stdout = true;
  // The schema step: run_migrations unless a test brings its own runner.
  std::function<Status(db::Connection&)> migrate;
};

// .database.lock, held with flock() from setup until the object (normally the
// process) ends. Opened close-on-exec: an inherited descriptor would keep the
// lock alive in a child after this process ended.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return fd_ >= 0; }
  void adopt(int fd);

 private:
  int fd_ = -1;
};

// Steps 1 to 13. A second instance writes kAnotherInstance on standard error
// and ends the process with status 0 without touching any database file.
Status run_startup_setup(const AppHandle& app, SharedState& state, InstanceLock& lock, const SetupOptions& options);

// Deletes ".morvantatime-<32 hex>.tmp" and ".morvantatime-db-<16 alnum>.tmp"
// (each also with one "-wal", "-shm" or "-journal") in `folder`; never fails.
void remove_stale_temp_files(const std::string& folder);
bool is_stale_temp_name(std::string_view file_name);

// Makes attendance.db usable from attendance.db.enc when the plain file is
// missing or not healthy; proves a sealed file beside a healthy plain one
// still decrypts. An unhealthy plain file is moved aside (with its -wal) to
// the first free "attendance.db.unhealthy[.N]" before it is replaced.
// attendance.db.enc itself is never changed here. Answers the path the
// unhealthy file was kept under, when one was moved. With no room for the
// plain copy it fails with kNotEnoughDiskSpace + the system's text.
inline constexpr std::string_view kNotEnoughDiskSpace = "Not enough disk space to open the database: ";

Result<std::optional<std::string>> restore_plain_database(const std::string& folder, const std::string& key_material);

// True when "PRAGMA quick_check" on a read-only connection answers exactly one
// row "ok"; false otherwise, a missing file included (which is not created).
bool database_quick_check(const std::string& path);

// mkdir -p with mode 0700 for each folder it creates.
Status create_private_folder(const std::string& path);

}  // namespace mt
