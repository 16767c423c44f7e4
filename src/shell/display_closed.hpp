// The end of the window's display. When the X server or the compositor goes
// away under a running window, the event loop must end as it does when the
// window closes, so that the start-up still seals the database; toolkits
// otherwise end the process on the spot.
#pragma once

#include <functional>

namespace mt::shell {

// From now on, the loss of the default display (its closed signal, or on X11
// a broken connection) calls `end_loop` on the main thread instead of ending
// the process. Called once the display is open; `end_loop` may run more than
// once. An empty function, once the loop has ended, leaves the loss doing
// nothing more.
void end_loop_when_display_closes(std::function<void()> end_loop);

}  // namespace mt::shell
