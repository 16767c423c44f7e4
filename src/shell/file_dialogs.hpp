// Open and save dialogs through GTK's native file chooser (the desktop
// portal where one runs). Filters and a proposed name come from the call; a
// cancelled dialog answers null.
#pragma once

#include <functional>
#include <memory>

#include "shell/bridge.hpp"

namespace mt::shell {

// "dialog": open and save. `parent` answers the window to attach the dialog
// to (a GtkWindow*, or null); it is called on the main thread.
std::unique_ptr<Plugin> make_dialog_plugin(std::function<void*()> parent);

}  // namespace mt::shell
