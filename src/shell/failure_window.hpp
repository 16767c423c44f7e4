// What the user sees when start-up fails before the interface can load: a
// small native window, titled with the program's name, holding the failure
// text as plain text (never markup) that can be selected and copied.
#pragma once

#include <string>

namespace mt::shell {

// Shows `text` and returns once the window is closed or `termination_fd`
// becomes readable. Returns at once when no display can be opened.
void show_startup_failure_window(const std::string& text, int termination_fd);

}  // namespace mt::shell
