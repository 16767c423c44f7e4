// The loopback host's open and save dialogs. Nobody sits at a headless
// browser, so a test says beforehand what the next dialogs answer (a path, or
// null for a cancelled one) and reads afterwards what each was asked: its
// title, filters and proposed path, settled as the window's dialogs settle it
// (shell/dialog_proposal). A dialog with nothing queued is cancelled.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "shell/bridge.hpp"

namespace mt::shell_host {

class DialogAnswers {
 public:
  // `answers` is a JSON array of paths and nulls, answered in that order
  // after the ones already waiting.
  Status queue(const nlohmann::json& answers);
  // Records the request and takes the next answer (null when none waits).
  nlohmann::json answer(const std::string& operation, const nlohmann::json& options);
  // Every request so far, oldest first: [{"operation": "save", "options": {...}}, ...].
  nlohmann::json requests() const;

 private:
  mutable std::mutex mutex_;
  std::deque<nlohmann::json> answers_;
  nlohmann::json requests_ = nlohmann::json::array();
};

// "dialog": open and save, answered from `answers`, which must outlive it.
std::unique_ptr<shell::Plugin> make_test_dialog_plugin(DialogAnswers& answers);

}  // namespace mt::shell_host
