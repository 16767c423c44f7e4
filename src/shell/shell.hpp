// The window shell as the rest of the program sees it: the interface's calls
// reach the backend through a CommandSink, the backend reaches the interface
// through an EventEmitter. The program's start-up (app/startup.hpp) drives a
// Shell through a host (shell/window_host.hpp): plug-ins first, the context
// check on the start-up's large-stack thread, then, after setup, the window's
// event loop. When that loop has returned, no call is running and no bridge
// connection is open, so the database can be sealed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "shell/link_opener.hpp"
#include "shell/update_settings.hpp"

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
  // Where links go; empty means the desktop's default handler. The loopback
  // test host reports them instead.
  LinkOpener::Launcher open_link;
  // False for the loopback test host: no window, so no file dialogs either
  // (their calls answer "not available").
  bool windowed = true;
  // The self-updater's service and key: the build's, except in the loopback
  // test host, which takes test values from its arguments.
  UpdateSettings updates = build_update_settings();
};

// The application context: the policy and every embedded interface file must
// be whole before a window shows any of them. The failure names the fault.
Status check_embedded_interface();

class Shell {
 public:
  explicit Shell(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // In this order: SQL bridge, file dialogs (windowed only), file system,
  // link opener, updater.
  void add_plugins();
  // The program's commands; must stay valid until close_calls() has returned.
  void attach_commands(CommandSink& sink);

  EventEmitter& events();
  Bridge& bridge();

  // Opens the window and runs its event loop until the window closes or
  // `termination_fd` (the start-up's signal descriptor) becomes readable, then
  // close_calls(). Setup must have succeeded: the window and its storage under
  // the data folder exist only from here on. The GTK status.
  int run_window(int termination_fd);

  // Refuses new calls, waits for the running ones (their replies still reach
  // the page) and closes every bridge connection.
  void close_calls();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mt::shell
