/*
 * Builds the diagnostics report in memory and writes it to the chosen destination, returning that
 * path and the report's size in bytes. Folder and database path are resolved first, so either
 * failure ends the command before the report's connection is opened.
 */
#include "app/export_diagnostics.hpp"

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/chosen_destination.hpp"

namespace mt {

Result<DiagnosticsSummary> export_diagnostics(const AppHandle& app, const std::string& dest_path) {
  auto folder = resolve_app_data_dir(app);
  if (!folder) return fail(folder.error());
  // Only the failure counts; the path itself is not used.
  if (auto database = database_file_path(app); !database) return fail(database.error());

  // Declared outside the block so that the connection goes out of scope before the destination is
  // written.
  std::string report;
  {
    auto connection = open_database_connection(app);
    if (!connection) return fail(connection.error());
    report = diagnostics_report(*connection, *folder, utc_now_text());
  }

  if (auto written = write_chosen_destination(*folder, dest_path, Bytes(report.begin(), report.end()), kExportFileMode);
      !written) {
    return fail(std::string(kWriteDiagnostics) + written.error());
  }
  return DiagnosticsSummary{dest_path, report.size()};
}

void register_diagnostics_commands(CommandTable& table) {
  table.add("export_diagnostics", [](CommandContext& call) -> CommandResult {
    auto dest_path = call.required<std::string>("destPath");
    if (!dest_path) return fail(dest_path.error());
    auto summary = export_diagnostics(call.app(), *dest_path);
    if (!summary) return fail(summary.error());
    return json(*summary);
  });
}

}  // namespace mt
