#include "bin/punchtally/recalculate.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/migrations.hpp"
#include "core/text_encoding.hpp"
#include "dispatch/app_handle.hpp"
#include "engine/engine.hpp"

namespace mt::punchtally {
namespace {

constexpr const char* kAbout = "Retroactive Shift Matching & Attendance Recalculation CLI for MorvantaTime";
// Where the desktop program keeps its data folder, newest layout first.
constexpr const char* kUserDatabases[] = {
    ".local/share/com.morvanta.time/attendance.db",
    ".local/share/morvantatime/attendance.db",
};

constexpr int kStatusRejectedCommandLine = 2;
constexpr int kStatusFailure = 1;

// How long to wait for a database another program is writing to, in
// milliseconds, when not the library's default.
constexpr const char* kBusyWaitVariable = "PUNCHTALLY_BUSY_WAIT_MS";
constexpr const char* kDatabaseBusyLine =
    "The database is busy: another program (such as MorvantaTime) is writing to it. Please try again in a moment.";

constexpr std::time_t kDefaultLookBackSeconds = 30 * 24 * 3600;
constexpr std::size_t kTableWidths[] = {10, 8, 12, 19, 19, 8, 8, 15};
constexpr std::size_t kTableRuleLength = 105;

bool path_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The tool's option that `argument` names: "--name", "--name=value", "-x",
// or "-xrest" (short flags written together); null for anything else.
const CLI::Option* option_named(const CLI::App& app, const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return nullptr;
  if (argument[1] == '-') return app.get_option_no_throw(argument.substr(0, argument.find('=')));
  return app.get_option_no_throw(argument.substr(0, 2));
}

bool takes_value(const CLI::Option& option) { return option.get_items_expected_min() > 0; }

// The arguments as the parser is to read them, in its reversed order. The
// parser reads "--name=" as "--name" followed by the next argument; here a
// value written after "=" is the text after it, empty included, and never the
// next argument, for short options too ("-u=E1" is "E1"). A value option
// followed by another of the tool's options has no value: taking "--dry-run"
// as a user id would turn a dry run into a committing one.
std::vector<std::string> arguments_for_parser(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> arguments;
  const CLI::Option* awaiting = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (awaiting != nullptr) {
      if (option_named(app, argument) != nullptr) {
        throw CLI::ArgumentMismatch::TypedAtLeast(awaiting->get_name(), 1, awaiting->get_type_name());
      }
      arguments.push_back(argument);
      awaiting = nullptr;
      continue;
    }
    const CLI::Option* option = option_named(app, argument);
    const std::size_t equals = argument.find('=');
    const bool spelled_whole = option != nullptr && (argument[1] == '-' || argument.size() == 2 || equals == 2);
    if (option == nullptr || !takes_value(*option) || !spelled_whole) {
      arguments.push_back(argument);
    } else if (equals == std::string::npos) {
      arguments.push_back(argument);
      awaiting = option;
    } else {
      arguments.push_back(argument.substr(0, equals));
      arguments.push_back(argument.substr(equals + 1));
    }
  }
  std::reverse(arguments.begin(), arguments.end());
  return arguments;
}

// Parses the command line into `cli`; a status when the run ends here (help
// printed, or the parser's message on standard error).
std::optional<int> parse_command_line(int argc, char** argv, Cli& cli) {
  CLI::App app{kAbout, "punchtally"};
  // Every option and flag may be given once; a repeat is a command-line error.
  constexpr auto once = CLI::MultiOptionPolicy::Throw;
  // Plain texts, told apart from absent ones by their count: the parser
  // would store an empty value in an optional as no value at all.
  std::string from, to, user_id, db;
  CLI::Option* from_option = app.add_option("-f,--from", from, "Start date (YYYY-MM-DD, inclusive)")
                                 ->type_name("<FROM>")
                                 ->multi_option_policy(once);
  CLI::Option* to_option =
      app.add_option("-t,--to", to, "End date (YYYY-MM-DD, inclusive)")->type_name("<TO>")->multi_option_policy(once);
  CLI::Option* user_option = app.add_option("-u,--user-id", user_id, "Optional specific user ID to recalculate")
                                 ->type_name("<USER_ID>")
                                 ->multi_option_policy(once);
  app.add_flag("-d,--dry-run", cli.dry_run, "Dry run: calculate and preview results without modifying the database")
      ->multi_option_policy(once);
  CLI::Option* db_option = app.add_option("--db", db, "Path to attendance SQLite database (default: ./attendance.db)")
                               ->type_name("<DB>")
                               ->multi_option_policy(once);
  app.add_flag("-v,--verbose", cli.verbose, "Verbose output showing each individual timesheet")->multi_option_policy(once);
  try {
    app.parse(arguments_for_parser(app, argc, argv));
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, std::cout, std::cerr);
  } catch (const CLI::ParseError& error) {
    (void)app.exit(error, std::cout, std::cerr);
    return kStatusRejectedCommandLine;
  }
  const auto given = [](const CLI::Option* option, std::string& value) -> std::optional<std::string> {
    if (option->count() == 0) return std::nullopt;
    return std::move(value);
  };
  cli.from = given(from_option, from);
  cli.to = given(to_option, to);
  cli.user_id = given(user_option, user_id);
  cli.db = given(db_option, db);
  return std::nullopt;
}

std::string local_date_of(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return format_iso_date(Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string table_row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ' ';
    line += fields[i];
    // Characters, not bytes: a user number or time text may be any Unicode text.
    const std::size_t length = character_count(fields[i]);
    if (length < kTableWidths[i]) line.append(kTableWidths[i] - length, ' ');
  }
  return line;
}

std::string hours_line(std::string_view label, std::int64_t minutes) {
  char hours[64];
  std::snprintf(hours, sizeof hours, "%.2f", static_cast<double>(minutes) / 60.0);
  return std::string(label) + hours + " hrs (" + std::to_string(minutes) + " mins)";
}

// A wait set in the environment, when it is a whole number of milliseconds.
void apply_busy_wait_setting() {
  const char* text = std::getenv(kBusyWaitVariable);
  if (text == nullptr) return;
  std::int64_t milliseconds = 0;
  const std::string_view value(text);
  const auto parsed = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
  if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || milliseconds < 0) return;
  db::set_busy_wait(std::chrono::milliseconds(milliseconds));
}

// The error line as it has always read, then, for a busy database, the same
// in plain words: SQLite's "database is locked" tells a user little.
int report_failure(const std::string& error_line, const std::string& failure) {
  std::cerr << "Error: " << error_line << "\n";
  if (db::is_busy_failure(failure)) std::cerr << kDatabaseBusyLine << "\n";
  return kStatusFailure;
}

}  // namespace

void print_banner(std::ostream& out, const std::string& path, const std::string& from, const std::string& to,
                  const std::optional<std::string>& user_id, bool dry_run) {
  out << "\u2554" << repeated("\u2550", 72) << "\u2557\n"
      << "\u2551       MorvantaTime \u2014 Retroactive Attendance Recalculation              \u2551\n"
      << "\u255a" << repeated("\u2550", 72) << "\u255d\n"
      << " \U0001F4C1 Database : " << path << "\n"
      << " \U0001F4C5 Range    : " << from << " to " << to << "\n";
  if (user_id) {
    out << " \U0001F464 User ID  : " << *user_id << "\n";
  } else {
    out << " \U0001F464 Scope    : All employees\n";
  }
  if (dry_run) {
    out << " \U0001F50D Mode     : DRY RUN (Preview only \u2014 no changes written to DB)\n";
  } else {
    out << " \u26a1 Mode     : COMMIT (Overwrites timesheets in target range & logs audit)\n";
  }
  out << repeated("\u2500", 74) << "\n";
}

void print_report(std::ostream& out, const engine::RecalculateSummary& summary, bool verbose, bool dry_run) {
  if (verbose && !summary.timesheets.empty()) {
    out << "\nTimesheet Projection Details:\n"
        << table_row({"Date", "User", "Shift", "Payable Start", "Payable End", "Reg(m)", "OT(m)", "Status"}) << "\n"
        << std::string(kTableRuleLength, '-') << "\n";
    for (const auto& row : summary.timesheets) {
      out << table_row({row.work_date, row.user_id,
                        row.shift_id ? "Shift #" + std::to_string(*row.shift_id) : std::string("Unmatched"),
                        row.payable_start.value_or("N/A"),
                        row.payable_end.value_or("N/A"),
                        std::to_string(row.regular_minutes), std::to_string(row.overtime_minutes),
                        engine::timesheet_status_text(row.status)})
          << "\n";
    }
    out << "\n";
  }
  out << "Recalculation Summary:\n"
      << "  \u2022 Affected Timesheet Records : " << summary.affected_count << "\n"
      << "  \u2022 On Time (within grace)     : " << summary.on_time_count << "\n"
      << "  \u2022 Late Arrivals              : " << summary.late_count << "\n"
      << "  \u2022 Early Departures           : " << summary.early_departure_count << "\n"
      << "  \u2022 Missed / Orphan Punches    : " << summary.missed_punch_count << "\n"
      << hours_line("  \u2022 Total Regular Hours        : ", summary.total_regular_minutes) << "\n"
      << hours_line("  \u2022 Total Overtime Hours       : ", summary.total_overtime_minutes) << "\n"
      << "\n"
      << (dry_run ? "\u2705 Dry run completed successfully without DB modifications.\n"
                  : "\u2705 Timesheets successfully updated & committed.\n");
}

std::string resolve_tool_database_path(const Cli& cli, const char* home) {
  if (cli.db) return *cli.db;
  const std::string here(kDatabaseFileName);
  if (path_exists(here)) return here;
  // The desktop program's own data folder on this platform.
  if (auto folder = AppHandle::data_dir_from_environment()) {
    const std::string candidate = *folder + "/" + std::string(kDatabaseFileName);
    if (path_exists(candidate)) return candidate;
  }
  if (home != nullptr) {
    for (const char* relative : kUserDatabases) {
      const std::string candidate = (std::filesystem::path(home) / relative).string();
      if (path_exists(candidate)) return candidate;
    }
  }
  return std::string(kDatabaseFileName);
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

  apply_busy_wait_setting();
  // Read-write on an existing file only: the tool never creates a database.
  auto connection = db::Connection::open(path, db::OpenMode::ReadWrite);
  if (connection) {
    // SQLite opens lazily; reading the catalogue makes a file that is no
    // database, or may not be read, fail here rather than in the migrations.
    if (auto probe = connection->exec("SELECT COUNT(*) FROM sqlite_master"); !probe) {
      return report_failure(probe.error(), probe.error());
    }
  } else {
    return report_failure(connection.error(), connection.error());
  }

  if (auto migrated = run_migrations(*connection); !migrated) {
    return report_failure(debug_quoted("Migration error: " + migrated.error()), migrated.error());
  }

  const std::time_t now = std::time(nullptr);
  const std::string to = cli.to ? *cli.to : local_date_of(now);
  const std::string from = cli.from ? *cli.from : local_date_of(now - kDefaultLookBackSeconds);
  print_banner(std::cout, path, from, to, cli.user_id, cli.dry_run);

  // The console run never splits the range at finalized payroll periods.
  auto summary = engine::recalculate_range(*connection, from, to, cli.user_id, cli.dry_run, false,
                                           engine::kTriggerCli);
  if (!summary) {
    std::cout.flush();
    return report_failure(debug_quoted("Recalculation error: " + summary.error()), summary.error());
  }
  print_report(std::cout, *summary, cli.verbose, cli.dry_run);
  std::cout.flush();
  return 0;
}

}  // namespace mt::punchtally
