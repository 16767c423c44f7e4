/*
 * Collects everything the report needs from an open database connection and from file sizes on
 * disk, then writes it out section by section as one string. Each query helper turns its own
 * failure into a fallback value (no rows, no device, a count of -1), so diagnostics_report has no
 * error to pass on and one unreadable table does not cost the rest of the report. The JSON form of
 * the export's summary and the platform names, fixed when the program is built, are here as well.
 */
#include "core/diagnostics.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/data_files.hpp"
#include "core/version.hpp"

namespace mt {
namespace {

constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kNone = "(none)";

// `label` is the text the report prints; `table` goes unquoted into the SQL of count_rows, so it
// must be a plain table name.
struct CountedTable {
  std::string_view label;
  std::string_view table;
};

// Report order. Counts include soft-deleted rows: the report describes the
// file, not what the pages show.
constexpr CountedTable kCountedTables[] = {
    {"attendance records", "attendance"},
    {"users", "users"},
    {"leave requests", "leave_requests"},
    {"shift templates", "shift_templates"},
    {"shift assignments", "shift_assignments"},
    {"payroll periods", "payroll_periods"},
    {"payroll entries", "payroll_entries"},
    {"payroll lines", "payroll_lines"},
    {"pay items", "pay_items"},
    {"pay item assignments", "pay_item_assignments"},
};

// It has no member for the password, so the code that writes the report can print only a fixed
// mask.
struct SavedDevice {
  std::string address;
  std::int64_t port = 0;
  std::string locale;
};

// A file that cannot be examined counts as 0 bytes, so in the report a missing file looks the same
// as an empty one.
std::uint64_t file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// NULL columns become "" or 0, so an incomplete row still gives a line: a device without name and
// port reads "serial |  | ip:0 | time".
std::string text_or_empty(const db::Statement& row, int column) { return row.optional_text(column).value_or(""); }
std::int64_t integer_or_zero(const db::Statement& row, int column) { return row.optional_int64(column).value_or(0); }

// Each row as one text through `format`; a failed query gives no rows.
template <class Format>
std::vector<std::string> query_lines(db::Connection& connection, std::string_view sql, Format format) {
  auto statement = connection.prepare(sql);
  if (!statement) return {};
  std::vector<std::string> lines;
  for (;;) {
    auto row = statement->step();
    // A failure midway also drops the lines already read, so a section shows the query's full
    // result or nothing, not an unmarked part of it.
    if (!row) return {};
    if (!*row) return lines;
    // `format` reads the statement's current row, so it has to run before the next step.
    lines.push_back(format(*statement));
  }
}

std::optional<SavedDevice> saved_device(db::Connection& connection) {
  // The password is selected with the rest but never read out: it stays in
  // the database.
  auto statement = connection.prepare("SELECT ip, port, password, locale FROM connection_config WHERE id = 1");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  // Columns count from 0 in the order of the SELECT; 2 is the password, hence the jump from 1 to
  // 3.
  return SavedDevice{text_or_empty(*statement, 0), integer_or_zero(*statement, 1), text_or_empty(*statement, 3)};
}

// The count as text: "-1" marks a table that could not be counted, while "0" is a table that is
// really empty. SQLite cannot bind a table name as a parameter, so the name is joined into the
// statement.
std::string count_rows(db::Connection& connection, std::string_view table) {
  // The table names are the fixed list above, never outside input.
  auto statement = connection.prepare("SELECT COUNT(*) FROM " + std::string(table));
  if (!statement) return "-1";
  auto row = statement->step();
  if (!row || !*row) return "-1";
  return std::to_string(statement->int64(0));
}

void append_line(std::string& report, std::string_view line) {
  report += line;
  report += '\n';
}

// "<file name>: <size> bytes".
std::string size_line(std::string_view name, std::uint64_t bytes) {
  std::string line(name);
  line += ": ";
  line += std::to_string(bytes);
  line += " bytes";
  return line;
}

}  // namespace

// ordered_json keeps keys in the order they are inserted, so the order of these assignments is the
// order in the output.
void to_json(nlohmann::ordered_json& out, const DiagnosticsSummary& summary) {
  out = nlohmann::ordered_json::object();
  out["path"] = summary.path;
  out["bytes"] = summary.bytes;
}

std::string_view build_os_family() { return "linux"; }

// The preprocessor picks one branch, so this names the build and not the machine: a 32-bit x86
// program on a 64-bit system still says "x86". A 32-bit RISC-V or big-endian 64-bit PowerPC build
// ends at "unknown".
std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "powerpc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

std::string diagnostics_report(db::Connection& connection, const std::string& data_dir,
                               std::string_view generated_at) {
  const std::uint64_t db_bytes = file_size(data_dir + "/" + std::string(kDatabaseFileName));
  const std::uint64_t enc_bytes = file_size(data_dir + "/" + std::string(kSealedFileName));

  const std::optional<SavedDevice> device = saved_device(connection);
  const std::vector<std::string> devices = query_lines(
      connection, "SELECT serial, device_name, ip, port, synced_at FROM device_info ORDER BY synced_at DESC LIMIT 10",
      [](const db::Statement& row) {
        return text_or_empty(row, 0) + std::string(kSeparator) + text_or_empty(row, 1) + std::string(kSeparator) +
               text_or_empty(row, 2) + ":" + std::to_string(integer_or_zero(row, 3)) + std::string(kSeparator) +
               text_or_empty(row, 4);
      });
  const std::vector<std::string> sync_events = query_lines(
      connection, "SELECT event, details, created_at FROM sync_log ORDER BY id DESC LIMIT 10",
      [](const db::Statement& row) {
        // The time is selected last but printed first: the line reads time, event, details.
        return text_or_empty(row, 2) + std::string(kSeparator) + text_or_empty(row, 0) + std::string(kSeparator) +
               text_or_empty(row, 1);
      });

  std::string report;
  append_line(report, "MorvantaTime diagnostics");
  // Underline lengths are written by hand to match their headings (24 characters here), so a
  // changed heading needs its number changed too.
  append_line(report, std::string(24, '='));
  append_line(report, "Generated: " + std::string(generated_at) + " UTC");
  append_line(report, "App version: " + std::string(kProgramVersion));
  append_line(report, "OS: " + std::string(build_os_family()) + " " + std::string(build_architecture()));
  append_line(report, "Machine ID: ********");
  append_line(report, "");
  append_line(report, "Database");
  append_line(report, std::string(8, '-'));
  append_line(report, size_line(kDatabaseFileName, db_bytes));
  append_line(report, size_line(kSealedFileName, enc_bytes));
  for (const CountedTable& counted : kCountedTables) {
    append_line(report, std::string(counted.label) + ": " + count_rows(connection, counted.table));
  }
  append_line(report, "");
  append_line(report, "Configuration");
  append_line(report, std::string(13, '-'));
  if (device) {
    // The mask is fixed text, printed whether or not a password is stored.
    append_line(report, "Saved device: " + device->address + ":" + std::to_string(device->port) + " (password: ********)");
    append_line(report, "Locale: " + device->locale);
  } else {
    append_line(report, "Saved device: none");
  }
  append_line(report, "");
  append_line(report, "Devices (history)");
  append_line(report, std::string(17, '-'));
  // An empty list means no rows or a failed query; both print "(none)".
  if (devices.empty()) append_line(report, kNone);
  for (const std::string& line : devices) append_line(report, line);
  append_line(report, "");
  append_line(report, "Sync log (recent)");
  append_line(report, std::string(17, '-'));
  if (sync_events.empty()) append_line(report, kNone);
  for (const std::string& line : sync_events) append_line(report, line);
  return report;
}

}  // namespace mt
