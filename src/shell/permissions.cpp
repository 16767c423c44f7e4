#include "shell/permissions.hpp"

#include <algorithm>
#include <string>

namespace mt::shell {
namespace {

// The permitted operations of window `main`, one row per group. The core row
// is the framework's default set: identity, events, images, menus and tray,
// path utilities, resources, the web view's own position and size and its
// developer tools, and window queries only. Every window-changing command,
// web view creation, the application's hide and show, logging, file-system
// commands other than whole text files, the opener's paths and reveals, and
// every dialog, SQL or updater command missing here is refused.
constexpr std::string_view kPermitted[] = {
    // core: application identity
    "plugin:app|name", "plugin:app|version", "plugin:app|identifier", "plugin:app|bundle_type",
    // core: events
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // core: images
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // core: menus and tray icons
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup", "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu", "plugin:menu|text", "plugin:menu|set_text",
    "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator", "plugin:menu|is_checked",
    "plugin:menu|set_checked", "plugin:menu|set_icon", "plugin:tray|new", "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_menu", "plugin:tray|set_tooltip",
    "plugin:tray|set_title", "plugin:tray|set_visible",
    // core: path utilities
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // core: resources
    "plugin:resources|close",
    // core: the web view's own geometry and developer tools
    "plugin:webview|webview_position", "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools",
    // core: window queries only
    "plugin:window|scale_factor", "plugin:window|inner_position", "plugin:window|outer_position",
    "plugin:window|inner_size", "plugin:window|outer_size", "plugin:window|is_fullscreen",
    "plugin:window|is_minimized", "plugin:window|is_maximized", "plugin:window|is_focused",
    "plugin:window|is_decorated", "plugin:window|is_resizable", "plugin:window|is_maximizable",
    "plugin:window|is_minimizable", "plugin:window|is_closable", "plugin:window|is_visible",
    "plugin:window|title", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|available_monitors", "plugin:window|theme",
    // file dialogs: the plug-in's default set
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
    // text files, each narrowed by the text-file scope
    "plugin:fs|read_text_file", "plugin:fs|write_text_file",
    // link opener, narrowed by its URL scope
    "plugin:opener|open_url",
    // SQL bridge: the default set plus execute
    "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close",
    // updater: the default set
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
};

}  // namespace

Status check_permission(const CallOrigin& origin, std::string_view command) {
  if (origin.window != kMainWindow || !origin.own_origin) {
    return fail(std::string(command) + " not allowed: the call does not come from window main on its own origin");
  }
  if (std::find(std::begin(kPermitted), std::end(kPermitted), command) == std::end(kPermitted)) {
    return fail(std::string(command) + " not allowed on window main");
  }
  return {};
}

}  // namespace mt::shell
