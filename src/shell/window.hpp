// The native window `main`: a GTK window holding one web view on
// app://localhost, served from the embedded interface. The page never leaves
// our origin (other navigations, new windows and drops are refused), and
// /ipc answers only requests of that page.
#pragma once

#include <string>
#include <string_view>

namespace mt::shell {

class Bridge;

// The web view's preferred language for a locale name: "ar_EG.UTF-8" gives
// "ar-EG"; C, POSIX or nothing give "en-US".
std::string preferred_language(std::string_view locale);

// Opens the window on `application` (a GtkApplication*) with its storage
// under `data_folder`; answers the GtkWindow*. Calls go to `bridge`, whose
// events reach the page until close_main_window.
void* open_main_window(void* application, Bridge& bridge, const std::string& data_folder);
void close_main_window(Bridge& bridge);

}  // namespace mt::shell
