/*
 * Chooses between reloading and giving up when the page's process ends, and words the log line for
 * that choice.
 */
#include "shell/web_process_recovery.hpp"

namespace mt::shell {

AfterWebProcessEnd WebProcessRecovery::on_process_end() {
  const auto now = clock_();
  const bool soon_after = previous_end_ && now - *previous_end_ < kQuietSpan;
  // Stored whatever the answer: ends at 0, 50 and 100 seconds give Reload, ShowMessage,
  // ShowMessage.
  previous_end_ = now;
  return soon_after ? AfterWebProcessEnd::ShowMessage : AfterWebProcessEnd::Reload;
}

std::string web_process_end_line(std::string_view reason, AfterWebProcessEnd after) {
  std::string line = "the web content process " + std::string(reason);
  if (after == AfterWebProcessEnd::Reload) return line + "; reloading the interface";
  return line + " again within a minute; not reloading, the window shows a message";
}

}  // namespace mt::shell
