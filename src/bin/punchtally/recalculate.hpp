// The console recalculation tool: one straight pass over a plain
// attendance.db — read the command line, choose the file, connect, migrate.
// It never creates a database file and takes no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mt::punchtally {

struct Cli {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> user_id;
  bool dry_run = false;
  std::optional<std::string> db;
  bool verbose = false;
};

// The database path: --db, else "attendance.db" here, else one of the two
// per-user folders under `home` (may be null), else "attendance.db".
std::string resolve_tool_database_path(const Cli& cli, const char* home);

// `text` in double quotes with quotes, backslashes and control characters
// escaped: the form in which failures are printed.
std::string debug_quoted(std::string_view text);

// The whole run; the result is the exit status.
int recalculate_main(int argc, char** argv);

}  // namespace mt::punchtally
