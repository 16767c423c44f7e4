#include "bin/punchtally/recalculate.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/db.hpp"
#include "core/migrations.hpp"

namespace mt::punchtally {
namespace {

constexpr const char* kAbout = "Retroactive Shift Matching & Attendance Recalculation CLI for MorvantaTime";
constexpr const char* kDefaultDatabase = "attendance.db";
// Where the desktop program keeps its data folder, newest layout first.
constexpr const char* kUserDatabases[] = {
    ".local/share/com.morvanta.time/attendance.db",
    ".local/share/morvantatime/attendance.db",
};

constexpr int kStatusRejectedCommandLine = 2;
constexpr int kStatusFailure = 1;

bool path_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Parses the command line into `cli`; a status when the run ends here (help
// printed, or the parser's message on standard error).
std::optional<int> parse_command_line(int argc, char** argv, Cli& cli) {
  CLI::App app{kAbout, "punchtally"};
  app.add_option("-f,--from", cli.from, "Start date (YYYY-MM-DD, inclusive)")->type_name("<FROM>");
  app.add_option("-t,--to", cli.to, "End date (YYYY-MM-DD, inclusive)")->type_name("<TO>");
  app.add_option("-u,--user-id", cli.user_id, "Optional specific user ID to recalculate")->type_name("<USER_ID>");
  app.add_flag("-d,--dry-run", cli.dry_run, "Dry run: calculate and preview results without modifying the database");
  app.add_option("--db", cli.db, "Path to attendance SQLite database (default: ./attendance.db)")->type_name("<DB>");
  app.add_flag("-v,--verbose", cli.verbose, "Verbose output showing each individual timesheet");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::ParseError& error) {
    (void)app.exit(error, std::cout, std::cerr);
    return kStatusRejectedCommandLine;
  }
  return std::nullopt;
}

}  // namespace

std::string resolve_tool_database_path(const Cli& cli, const char* home) {
  if (cli.db) return *cli.db;
  if (path_exists(kDefaultDatabase)) return kDefaultDatabase;
  if (home != nullptr) {
    for (const char* relative : kUserDatabases) {
      const std::string candidate = (std::filesystem::path(home) / relative).string();
      if (path_exists(candidate)) return candidate;
    }
  }
  return kDefaultDatabase;
}

std::string debug_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

int recalculate_main(int argc, char** argv) {
  Cli cli;
  if (auto status = parse_command_line(argc, argv, cli)) return *status;

  const std::string path = resolve_tool_database_path(cli, std::getenv("HOME"));
  if (!path_exists(path)) {
    std::cerr << "\u26a0\ufe0f  Database file not found at: " << path << "\n"
              << "   Please specify --db <path-to-attendance.db>\n";
    return kStatusFailure;
  }

  // Read-write on an existing file only: the tool never creates a database.
  auto connection = db::Connection::open(path, db::OpenMode::ReadWrite);
  if (connection) {
    // SQLite opens lazily; reading the catalogue makes a file that is no
    // database, or may not be read, fail here rather than in the migrations.
    if (auto probe = connection->exec("SELECT COUNT(*) FROM sqlite_master"); !probe) {
      std::cerr << "Error: " << probe.error() << "\n";
      return kStatusFailure;
    }
  } else {
    std::cerr << "Error: " << connection.error() << "\n";
    return kStatusFailure;
  }

  if (auto migrated = run_migrations(*connection); !migrated) {
    std::cerr << "Error: " << debug_quoted("Migration error: " + migrated.error()) << "\n";
    return kStatusFailure;
  }
  return 0;
}

}  // namespace mt::punchtally
