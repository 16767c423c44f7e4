#include "shell/link_opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string_view>

#include "app/startup.hpp"

namespace mt::shell {
namespace {

// The program blocks its termination signals in every thread (they arrive
// through a descriptor), and a child inherits the blocked mask: the handler
// starts with them unblocked, or it could not be ended by SIGTERM or Ctrl-C.
// Naming a child setup also keeps GLib on its fork path, where the program's
// own fork handler runs as well.
void unblock_in_child(gpointer) { unblock_termination_signals(); }

Status launch_default_handler(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());
  GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  if (!handler || !G_IS_DESKTOP_APP_INFO(handler)) {
    if (handler) g_object_unref(handler);
    return fail("open " + url + ": no application is set to open " + (scheme ? scheme : "such") + " links");
  }
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  const bool launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler), &uris, nullptr,
                                                                  G_SPAWN_SEARCH_PATH, unblock_in_child, nullptr,
                                                                  nullptr, nullptr, &error);
  g_object_unref(handler);
  if (!launched) {
    std::string message = error ? error->message : "unknown failure";
    g_clear_error(&error);
    return fail("open " + url + ": " + message);
  }
  return {};
}

}  // namespace

bool link_in_scope(const std::string& url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

LinkOpener::LinkOpener() : launcher_(launch_default_handler) {}
LinkOpener::LinkOpener(Launcher launcher) : launcher_(std::move(launcher)) {}

Status LinkOpener::open(const std::string& url) const {
  if (!link_in_scope(url)) return fail("opening " + url + " is not allowed: only mailto:, tel:, http and https links");
  return launcher_(url);
}

}  // namespace mt::shell
