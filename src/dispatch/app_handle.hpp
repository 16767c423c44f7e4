// The application handle every command may receive: where the per-user data
// folder is, and how to send an event to the interface. Also the helpers
// through which commands find the database file and open a connection on it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/data_files.hpp"
#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"

namespace mt {

// The failure prefix of most modules' database connections.
inline constexpr std::string_view kDbConnectionFailed = "DB connection failed: ";

class AppHandle {
 public:
  // The data folder, or the resolver's failure text (without the
  // "Failed to get app data dir: " prefix, which resolve_app_data_dir adds).
  using DataDirResolver = std::function<Result<std::string>()>;
  using EventSink = std::function<void(std::string_view name, const json& payload)>;

  AppHandle(DataDirResolver resolver, EventSink events);

  // $XDG_DATA_HOME when absolute, else $HOME/.local/share, joined with the
  // bundle identifier; read from the environment at each call.
  static Result<std::string> data_dir_from_environment();

  Result<std::string> data_dir() const { return resolver_(); }
  // Events go to the interface as a name and a JSON payload.
  void emit(std::string_view name, const json& payload) const;

 private:
  DataDirResolver resolver_;
  EventSink events_;
};

// The data folder, or "Failed to get app data dir: " + cause.
Result<std::string> resolve_app_data_dir(const AppHandle& app);
// The data folder joined with "attendance.db"; failures as above.
Result<std::string> database_file_path(const AppHandle& app);

// A new connection on attendance.db: foreign keys on, 5 s busy wait, a
// missing file is an error and is never created. A connect failure reads
// `failure_prefix` + SQLite's text (e.g. kDbConnectionFailed); a data folder
// failure passes through unchanged. Each command opens its own and drops it.
Result<db::Connection> open_database_connection(const AppHandle& app,
                                                std::string_view failure_prefix = kDbConnectionFailed);

}  // namespace mt
