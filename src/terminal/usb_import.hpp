// Import of terminal USB export files into the database: the analysis of
// what an import would do, and the import itself, which writes punches into
// `attendance` or users into `users` 2000 rows to a transaction, reports its
// progress and stops between two lines when asked to.
//
// Three rules keep an import from harming stored data:
// - a punch dated inside a finalized payroll period is skipped, because the
//   table's guard would otherwise abort the whole batch around it and lose
//   punches of open periods;
// - a user line whose employee number is already stored, or came with an
//   earlier line of the same file, is skipped as a duplicate, so no two
//   employees share one number; a new number becomes an employee under the
//   next free uid, whatever the file's uid (its terminal's slot) is;
// - a punch whose time is not real never parses (usb_export_file);
// - a punch the table already holds is skipped as a duplicate: a terminal's
//   export repeats what the network sync or an earlier import read from it,
//   and a punch the administrator corrected or deleted since must not come
//   back. It is held when any row, live or deleted, from any source, keeps
//   the line's moment, terminal user number and code as its source
//   identity, or a live row (one added by hand, say) has them now.
// The analysis applies the same rules, so its counts match the import's.
//
// A file names no terminal, so the user may say which one it came from. Its
// identity mappings then file each punch under the employee the line's user
// number is linked to, as the network sync files that terminal's punches:
// the employee's number in `user_id`, the file's in `source_user_id`, the
// terminal still "USB_IMPORT". A punch of a terminal not named keeps the
// file's number and no source number; the next network sync of its terminal
// files it (see insert_mapped_attendance in the interface).
//
// These functions do no locking; the caller holds the shared side of the
// database lock around `run_usb_import`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/db.hpp"
#include "core/result.hpp"
#include "terminal/usb_export_file.hpp"

namespace mt::terminal {

inline constexpr std::size_t kUsbImportBatchSize = 2000;
inline constexpr std::string_view kUnknownFileFormat = "Unknown file format";

struct ImportAnalysis {
  std::uint32_t total_records = 0;       // valid data lines
  std::uint32_t new_records = 0;         // valid lines the import would write
  std::uint32_t duplicates_skipped = 0;  // users or punches already stored
  std::uint32_t in_finalized_periods = 0;  // punches dated in a finalized payroll period: left out
  std::uint32_t unknown_users = 0;       // punches whose user is not known; attendance files only; advisory
  std::uint32_t distinct_unknown_users = 0;  // the different users those punches name
  UsbFileType file_type = UsbFileType::unknown;
};

struct ImportResult {
  std::uint32_t inserted = 0;
  std::uint32_t skipped = 0;  // valid lines not written: already stored, duplicate or frozen
  std::uint32_t errors = 0;   // valid lines lost in batches that failed to write
  // The first and last dates ("YYYY-MM-DD") of the punches written: the
  // days whose attendance the import changed. None when it wrote none.
  std::optional<std::string> first_date, last_date;
};

enum class ImportStage { starting, inserting, complete, cancelled };
// "starting", "inserting", "complete" or "cancelled".
std::string_view import_stage_name(ImportStage stage);

struct ImportProgress {
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  ImportStage stage = ImportStage::starting;
};

// Receives every progress event; it cannot fail the import.
using ImportProgressSink = std::function<void(const ImportProgress&)>;
// Opens the command's own database connection.
using ConnectionOpener = std::function<Result<db::Connection>()>;

// The terminal an attendance file came from: empty when not known. A serial
// that names no registered terminal is refused with kUnknownTerminal and the
// serial.
inline constexpr std::string_view kUnknownTerminal = "Terminal not registered: ";

// Reads the file and counts what an import would do. An empty file gives all
// zeros and "unknown" without opening the database.
Result<ImportAnalysis> analyze_usb_file(const std::string& path, const ConnectionOpener& open_connection,
                                        std::string_view terminal_serial = {});
Result<ImportAnalysis> analyze_usb_file_lines(db::Connection& connection, const UsbFileLines& file,
                                              std::string_view terminal_serial = {});

// What naming a terminal for an attendance file changes before it is
// imported: how many of its punches the terminal's mappings file under an
// employee whose number is not the line's own. No terminal, or a file that
// holds no punches, moves none and opens no database; an unregistered
// terminal is refused as the import refuses it.
Result<std::uint32_t> count_moved_punches(const std::string& path, const ConnectionOpener& open_connection,
                                          std::string_view terminal_serial);

// The whole import of one file: clears `cancel`, reads the file (an empty one
// gives errors 1 and no event), opens the connection, then imports. Events:
// one "starting", "inserting" every 2000 valid lines, one closing
// "complete" or "cancelled". An unknown file fails with "Unknown file format"
// after its starting and closing events.
// An unregistered terminal fails after those two events as well.
Result<ImportResult> run_usb_import(const std::string& path, const ConnectionOpener& open_connection,
                                    std::atomic<bool>& cancel, const ImportProgressSink& progress,
                                    std::string_view terminal_serial = {});
// The import from the starting event on, over a connection already open.
Result<ImportResult> import_usb_file_lines(db::Connection& connection, const UsbFileLines& file,
                                           std::atomic<bool>& cancel, const ImportProgressSink& progress,
                                           std::string_view terminal_serial = {});

// The employee numbers the users table already holds, soft-deleted
// employees included.
struct KnownUsers {
  std::unordered_set<std::string> user_ids;
};
// Fails with "DB query failed: " and the database's text.
Result<KnownUsers> load_known_users(db::Connection& connection);

// Each writes its rows in one transaction, whole or not at all. Attendance
// answers the rows actually written (a stored punch changes nothing) and
// files them under the file's numbers; users answer the rows written, each
// under the next free uid (a stored number changes nothing).
Result<std::uint32_t> insert_usb_attendance_batch(db::Connection& connection,
                                                  std::span<const UsbAttendanceRow> batch);
Result<std::uint32_t> insert_usb_user_batch(db::Connection& connection, std::span<const UsbUserRow> batch);

}  // namespace mt::terminal
