/*
 * Registers three commands that turn a USB export file into a preview, an analysis or an import.
 * Each handler takes its arguments from the CommandContext, calls into mt::terminal and converts
 * the returned struct to JSON, and the first failure on that path becomes the command's answer.
 * Database access is handed down as an opener instead of an open connection. Only the import takes
 * the shared database lock here, and it alone sends events while it works.
 */
#include "terminal/usb_import_commands.hpp"

#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "dispatch/dispatch.hpp"
#include "terminal/usb_import.hpp"

namespace mt {
namespace {

using terminal::ImportAnalysis;
using terminal::ImportProgress;
using terminal::ImportResult;
using terminal::UsbPreviewData;

constexpr std::string_view kProgressEvent = "usb-import-progress";

json preview_json(const UsbPreviewData& preview, std::uint32_t moved_punches) {
  // Starting from an explicit array makes a file without preview rows give [] instead of null.
  json rows = json::array();
  for (const auto& columns : preview.preview_rows) rows.push_back(columns);
  json out = json::object();
  out["file_type"] = terminal::usb_file_type_name(preview.file_type);
  out["preview_rows"] = std::move(rows);
  out["total_lines"] = preview.total_lines;
  // A bare char would be stored as a JSON number, so a tab would arrive as 9; the one-character
  // string keeps it text.
  out["delimiter"] = std::string(1, preview.delimiter);
  out["has_header"] = preview.has_header;
  out["moved_punches"] = moved_punches;
  return out;
}

json analysis_json(const ImportAnalysis& analysis) {
  json out = json::object();
  out["total_records"] = analysis.total_records;
  out["new_records"] = analysis.new_records;
  out["duplicates_skipped"] = analysis.duplicates_skipped;
  out["in_finalized_periods"] = analysis.in_finalized_periods;
  out["unknown_users"] = analysis.unknown_users;
  out["distinct_unknown_users"] = analysis.distinct_unknown_users;
  out["file_type"] = terminal::usb_file_type_name(analysis.file_type);
  return out;
}

json result_json(const ImportResult& result) {
  json out = json::object();
  out["inserted"] = result.inserted;
  out["skipped"] = result.skipped;
  out["errors"] = result.errors;
  // Both date keys are present in every answer, with null when the result holds no date.
  out["first_date"] = result.first_date ? json(*result.first_date) : json(nullptr);
  out["last_date"] = result.last_date ? json(*result.last_date) : json(nullptr);
  return out;
}

json progress_json(const ImportProgress& progress) {
  json out = json::object();
  out["current"] = progress.current;
  out["total"] = progress.total;
  out["stage"] = terminal::import_stage_name(progress.stage);
  return out;
}

// The opener refers to the AppHandle without owning it, so it must not outlive the handle. No
// connection is opened until the opener is called.
terminal::ConnectionOpener opener_for(const AppHandle& app) {
  return [&app] { return open_database_connection(app); };
}

// The terminal the file came from, when the user named one; missing, null
// or empty all mean not known.
Result<std::string> terminal_serial(const CommandContext& call) {
  // Absence gives an empty string, but a failure to read the argument is passed on as an error.
  auto serial = call.optional<std::string>("deviceSerial");
  if (!serial) return fail(serial.error());
  return serial->value_or(std::string());
}

}  // namespace

void register_usb_import_commands(CommandTable& table) {
  table.add("parse_usb_file_preview", [](CommandContext& call) -> CommandResult {
    auto path = call.required<std::string>("filePath");
    if (!path) return fail(path.error());
    auto serial = terminal_serial(call);
    if (!serial) return fail(serial.error());
    // The preview comes first, so the punches are counted only for a file that could be previewed.
    auto preview = terminal::preview_usb_file(*path);
    if (!preview) return fail(preview.error());
    auto moved = terminal::count_moved_punches(*path, opener_for(call.app()), *serial);
    if (!moved) return fail(moved.error());
    return preview_json(*preview, *moved);
  });

  table.add("analyze_usb_import", [](CommandContext& call) -> CommandResult {
    auto path = call.required<std::string>("filePath");
    if (!path) return fail(path.error());
    auto serial = terminal_serial(call);
    if (!serial) return fail(serial.error());
    // The counts hold for the moment of this call. No lock is carried over to execute_usb_import,
    // so its totals can differ.
    auto analysis = terminal::analyze_usb_file(*path, opener_for(call.app()), *serial);
    if (!analysis) return fail(analysis.error());
    return analysis_json(*analysis);
  });

  table.add("execute_usb_import", [](CommandContext& call) -> CommandResult {
    // Arguments are checked before the lock is requested, so a call without a path fails at once
    // instead of waiting behind a restore.
    auto path = call.required<std::string>("filePath");
    if (!path) return fail(path.error());
    auto serial = terminal_serial(call);
    if (!serial) return fail(serial.error());
    // A restore or re-encryption waits for the whole import, and the import
    // for them; the cancel flag is cleared only once the lock is held, so a
    // cancellation sent while waiting does not stop this import.
    std::shared_lock read(call.db_lock());
    const AppHandle& app = call.app();
    auto result = terminal::run_usb_import(*path, opener_for(app), call.canceller().flag(),
                                           [&app](const ImportProgress& progress) {
                                             app.emit(kProgressEvent, progress_json(progress));
                                           },
                                           *serial);
    if (!result) return fail(result.error());
    return result_json(*result);
  });
}

}  // namespace mt
