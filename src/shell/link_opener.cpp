#include "shell/link_opener.hpp"

#include <gio/gio.h>

#include <string_view>

namespace mt::shell {
namespace {

Status launch_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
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
