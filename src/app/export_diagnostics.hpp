// export_diagnostics: writes the diagnostics report to a file the user chose.
// It takes no side of DbLock and reads through a connection of its own, so it
// may run beside any other command. The destination is replaced whole, never
// written through, and never one of the files the program holds
// (core/chosen_destination).
#pragma once

#include <string>

#include "core/diagnostics.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

// The whole command without argument binding.
Result<DiagnosticsSummary> export_diagnostics(const AppHandle& app, const std::string& dest_path);

// export_diagnostics (destPath).
void register_diagnostics_commands(CommandTable& table);

}  // namespace mt
