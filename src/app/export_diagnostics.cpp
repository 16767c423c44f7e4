#include "app/export_diagnostics.hpp"

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/dates.hpp"
#include "core/live_files.hpp"

namespace mt {

Result<DiagnosticsSummary> export_diagnostics(const AppHandle& app, const std::string& dest_path) {
  auto folder = resolve_app_data_dir(app);
  if (!folder) return fail(folder.error());
  if (auto database = database_file_path(app); !database) return fail(database.error());

  std::string report;
  {
    auto connection = open_database_connection(app);
    if (!connection) return fail(connection.error());
    report = diagnostics_report(*connection, *folder, utc_now_text());
  }

  // Truncating attendance.db (or its log) here would destroy the open
  // database, and the sealed copy is the only one at rest.
  if (is_live_database_file(*folder, dest_path)) return fail(std::string(kDiagnosticsDestinationIsLive));
  if (auto written = write_file_in_place(dest_path, Bytes(report.begin(), report.end())); !written) {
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
