/*
 * Finds the data folder and builds on it step by step: folder, database path, open connection.
 * Each step hands a failure of the one before to its caller, and the prefix naming the data folder
 * is added once, in resolve_app_data_dir.
 */
#include "dispatch/app_handle.hpp"

#include <cstdlib>

namespace mt {
namespace {

constexpr std::string_view kNoDataDir = "Failed to get app data dir: ";

}  // namespace

AppHandle::AppHandle(DataDirResolver resolver, EventSink events)
    : resolver_(std::move(resolver)), events_(std::move(events)) {}

Result<std::string> AppHandle::data_dir_from_environment() {
  std::string base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An empty or relative value counts as unset, so HOME is tried next.
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return fail("unknown path: neither XDG_DATA_HOME nor HOME is an absolute path");
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now, so "/data/" and "/data" lead to the same folder.
  return base + "/" + std::string(kBundleIdentifier);
}

void AppHandle::emit(std::string_view name, const json& payload) const {
  // An empty sink drops the event; calling an empty std::function would throw.
  if (events_) events_(name, payload);
}

Result<std::string> resolve_app_data_dir(const AppHandle& app) {
  auto folder = app.data_dir();
  if (!folder) return fail(std::string(kNoDataDir) + folder.error());
  return folder;
}

Result<std::string> database_file_path(const AppHandle& app) {
  auto folder = resolve_app_data_dir(app);
  if (!folder) return folder;
  return *folder + "/" + std::string(kDatabaseFileName);
}

Result<db::Connection> open_database_connection(const AppHandle& app, std::string_view failure_prefix) {
  auto path = database_file_path(app);
  // Passed on without failure_prefix, because this text already carries the data folder prefix.
  if (!path) return fail(path.error());
  auto connection = db::Connection::open(*path, db::OpenMode::ReadWrite);
  if (!connection) return fail(std::string(failure_prefix) + connection.error());
  return connection;
}

}  // namespace mt
