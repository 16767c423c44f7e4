// The console recalculation tool: one straight pass over a plain
// attendance.db — read the command line, choose the file, connect, migrate,
// recalculate (or with --dry-run only read back) and print a report. It never
// creates a database file and takes no lock of its own; beside the running
// program it waits for the program's writes as SQLite's busy wait allows
// (PUNCHTALLY_BUSY_WAIT_MS in the environment, in milliseconds, changes how
// long), and says in plain words when the database stayed busy.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/recalculation.hpp"

namespace mt::punchtally {

struct Cli {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> user_id;
  bool dry_run = false;
  std::optional<std::string> db;
  bool verbose = false;
};

// The database path: --db, else "attendance.db" here, else the desktop
// program's data folder ($XDG_DATA_HOME, default ~/.local/share), else one of
// the two per-user folders under `home` (may be null), else "attendance.db".
std::string resolve_tool_database_path(const Cli& cli, const char* home);

// The banner that opens every run's report.
void print_banner(std::ostream& out, const std::string& path, const std::string& from, const std::string& to,
                  const std::optional<std::string>& user_id, bool dry_run);

// The detail table (with `verbose`, when there are rows) and the summary.
void print_report(std::ostream& out, const engine::RecalculateSummary& summary, bool verbose, bool dry_run);

// `text` in double quotes with quotes, backslashes and control characters
// escaped: the form in which failures are printed.
std::string debug_quoted(std::string_view text);

// The whole run; the result is the exit status.
int recalculate_main(int argc, char** argv);

}  // namespace mt::punchtally
