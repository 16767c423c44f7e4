// What the window does when the process that draws and runs its page ends
// (a crash, its memory limit, or ended from outside). The page then shows a
// frozen picture that no longer answers, so the window loads the interface
// again and the interface tells the user. A page that dies again soon after
// would otherwise reload in a loop: a second end within a minute of the one
// before makes the window give up and show a plain message instead.
//
// No GTK here: the window (shell/window.cpp) feeds in the ends it is told of.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mt::shell {

enum class AfterWebProcessEnd { Reload, ShowMessage };

class WebProcessRecovery {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kQuietSpan{60};

  explicit WebProcessRecovery(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Called once per end of the page's process; the answer counts from the
  // previous end, whatever was done then.
  AfterWebProcessEnd on_process_end();

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> previous_end_;
};

// The address the window reloads: the interface with the flag that makes it
// say it was reloaded (ui/src/lib/shell/recovery_notice.ts reads it).
inline constexpr std::string_view kRecoveredPageAddress = "app://localhost/index.html?recovered=1";

// The dictionary key of the message shown when the window gives up.
inline constexpr std::string_view kStoppedAgainKey = "app.window_stopped.again";

// The log line for an end: `reason` is "crashed", "exceeded its memory limit"
// or "was ended by the program".
std::string web_process_end_line(std::string_view reason, AfterWebProcessEnd after);

}  // namespace mt::shell
