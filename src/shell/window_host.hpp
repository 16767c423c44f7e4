// The shell as the program's start-up host: the start-up (app/startup.hpp)
// adds the shell's plug-ins, checks the embedded interface on its large-stack
// thread, runs setup, then hands the event loop to the host. Calls of the
// interface go to the program's dispatcher (names beginning "plugin:" to the
// shell's plug-ins), and the program's events reach the page.
#pragma once

#include "app/startup.hpp"
#include "shell/shell.hpp"

namespace mt::shell {

// The program's dispatcher as the shell's command sink. A reply carries the
// command's result JSON, or its error value as error_to_json writes it.
class DispatcherCommands : public CommandSink {
 public:
  explicit DispatcherCommands(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
  void invoke(std::string name, std::string args_json, Reply reply) override;

 private:
  Dispatcher& dispatcher_;
};

// What every host of the shell shares: the plug-ins, the context check and
// the events. The event loop is the subclass's.
class ShellHost : public Host {
 public:
  explicit ShellHost(Shell& shell) : shell_(shell) {}

  void add_plugins() override;
  Status build_context() override;
  AppHandle::EventSink event_sink() override;

 protected:
  Shell& shell() { return shell_; }

 private:
  Shell& shell_;
};

// The native window: its GTK loop ends when the window closes or a
// termination signal arrives; the shell's calls are over before the start-up
// closes the dispatcher and seals.
class WindowHost : public ShellHost {
 public:
  using ShellHost::ShellHost;
  void run_event_loop(Dispatcher& dispatcher, int termination_fd) override;
  void show_startup_failure(const std::string& text, int termination_fd) override;
};

}  // namespace mt::shell
