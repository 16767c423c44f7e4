// The diagnostics report: a short plain-text description of the installation
// (version, platform, database file sizes, row counts of the main tables, the
// saved terminal connection, the last terminals seen and the last
// synchronisation events) for the user to send to support.
//
// It never fails because of the database's content: a query that fails
// leaves its section empty or its count at -1. The terminal password and the
// key material never appear in it. Lines end with a single line feed.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/db.hpp"

namespace mt {

inline constexpr std::string_view kWriteDiagnostics = "Write diagnostics: ";

// Result of export_diagnostics; JSON keys in this order.
struct DiagnosticsSummary {
  std::string path;         // the destination as the caller gave it
  std::uint64_t bytes = 0;  // length of the written report
};
void to_json(nlohmann::ordered_json& out, const DiagnosticsSummary& summary);

// "linux" and the processor architecture this program was built for, e.g.
// "x86_64" or "aarch64".
std::string_view build_os_family();
std::string_view build_architecture();

// The whole report. `data_dir` holds attendance.db and attendance.db.enc,
// whose sizes it shows; `generated_at` is the "Generated:" time
// ("YYYY-MM-DD HH:MM:SS", UTC).
std::string diagnostics_report(db::Connection& connection, const std::string& data_dir,
                               std::string_view generated_at);

}  // namespace mt
