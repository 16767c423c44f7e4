/*
 * Answers the quick queries and requests on shared state: each handler asks what the
 * CommandContext hands out and wraps the outcome as JSON. Only the database path has a failure
 * branch; an absent warning or serial becomes null.
 */
#include "dispatch/dispatch.hpp"

#include <nlohmann/json.hpp>

#include "dispatch/json_text.hpp"

namespace mt {
namespace {

// Paths are bytes here; a reply must be valid UTF-8, so bytes that do not
// decode become U+FFFD.
std::string lossy_utf8(const std::string& text) {
  // Writing replaces the bad bytes, and parsing undoes the quotes and escapes, so a valid path
  // comes back unchanged.
  const std::string quoted = compact_json_text(json(text));
  return json::parse(quoted).get<std::string>();
}

}  // namespace

void register_dispatch_commands(CommandTable& table) {
  table.add_inline("get_db_path", [](CommandContext& call) -> CommandResult {
    auto path = database_file_path(call.app());
    if (!path) return fail(path.error());
    return json(lossy_utf8(*path));
  });
  table.add_inline("get_startup_warning", [](CommandContext& call) -> CommandResult {
    auto warning = call.startup_warning().take();
    return warning ? json(*warning) : json();
  });
  table.add_inline("is_connected", [](CommandContext& call) -> CommandResult {
    return json(call.device_manager().is_connected());
  });
  table.add_inline("get_device_serial", [](CommandContext& call) -> CommandResult {
    auto serial = call.device_manager().serial();
    return serial ? json(*serial) : json();
  });
  table.add_inline("cancel_usb_import", [](CommandContext& call) -> CommandResult {
    call.canceller().cancel();
    // Null says only that cancel() was called, not that an import was running or has ended.
    return json();
  });
}

}  // namespace mt
