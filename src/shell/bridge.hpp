// The one door between the interface and the program. A call names a command
// and carries a JSON object of arguments; names beginning "plugin:" go, after
// the permission list, to the shell's own plug-ins, every other name to the
// program's commands. After stop() the bridge refuses new calls; wait_idle()
// returns once every running call has answered.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/events.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"

namespace mt::shell {

inline constexpr std::string_view kShuttingDown = "the program is shutting down";

// A group of shell operations ("sql", "fs", ...). call() answers exactly once,
// on any thread; it runs on a thread of its own, so it may block.
struct Plugin {
  virtual ~Plugin() = default;
  virtual std::string_view group() const = 0;
  virtual void call(std::string_view operation, const nlohmann::json& args, Reply reply) = 0;
  // Called when the bridge stops taking calls: an operation that waits on the
  // user (a dialog) gives up and answers.
  virtual void stop() {}
  // Called once the last call has answered; releases what the plug-in holds open.
  virtual void shut_down() {}
};

class Bridge {
 public:
  Bridge();
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void add_plugin(std::unique_ptr<Plugin> plugin);
  void attach_commands(CommandSink* sink);
  CommandSink* commands() const { return sink_; }
  EventHub& events() { return events_; }

  // `args_json` is the request body: a JSON object (empty text counts as {}).
  void call(const CallOrigin& origin, const std::string& name, const std::string& args_json, Reply reply);

  // Refuses every later call; running ones go on.
  void stop();
  // True when no call is running.
  bool idle();
  // Blocks until no call is running, then lets every plug-in close what it holds.
  void wait_idle_and_close();

 private:
  bool enter();
  void leave();
  void call_plugin(const std::string& name, const nlohmann::json& args, Reply reply);

  CommandSink* sink_ = nullptr;
  EventHub events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopping_ = false;
  int running_ = 0;
  int plugin_threads_ = 0;
};

// The error value JSON of a plain text error.
std::string error_text_json(std::string_view text);

}  // namespace mt::shell
