// The window shell as the rest of the program sees it: the interface's calls
// reach the backend through a CommandSink, the backend reaches the interface
// through an EventEmitter, and the start sequence drives a Shell: plug-ins
// first, then the commands and the setup step, then run() until the window
// closes or a terminating signal arrives. When run() returns, no call is
// running and no bridge connection is open, so the database can be sealed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mt::shell {

// The answer to one call: ok with the result's JSON, or not ok with the error
// value's JSON (a string or an object), passed to the interface unchanged.
using Reply = std::function<void(bool ok, std::string json)>;

// The backend's commands. invoke may answer on any thread, at once or later,
// and must answer exactly once.
struct CommandSink {
  virtual ~CommandSink() = default;
  virtual void invoke(std::string name, std::string args_json, Reply reply) = 0;
};

// Sends a named event with a JSON payload to every listener of the interface.
struct EventEmitter {
  virtual ~EventEmitter() = default;
  virtual void emit(std::string event, std::string payload_json) = 0;
};

class Bridge;

struct ShellConfig {
  // The per-user data folder: the web view keeps its storage below it, and
  // the text-file scope excludes it.
  std::string data_folder;
};

class Shell {
 public:
  explicit Shell(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // In this order: SQL bridge, file dialogs, file system, link opener, updater.
  void add_plugins();
  // The dispatcher of the program's own commands; must outlive run().
  void attach_commands(CommandSink& sink);
  // Runs once on the main thread before the web view or its storage exist.
  // Answering an exit status ends the program with it and opens no window.
  void attach_setup(std::function<std::optional<int>()> setup);

  EventEmitter& events();
  Bridge& bridge();

  // Builds the application context on its own 8 MiB thread (the process ends
  // with status 101 when that fails), runs the event loop until the window
  // closes or SIGTERM, SIGINT or SIGHUP arrives, then refuses new calls, waits
  // for the running ones and closes every bridge connection. The exit status.
  int run();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mt::shell
