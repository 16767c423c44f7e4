// The life of the desktop program, from the first line of main() to the
// sealed database:
//
//   1. the panic hook           5. the command table and the dispatcher
//   2. the key material         6. the context, built on an 8 MiB thread
//   3. the shared state         7. setup (ends the program on failure)
//   4. the shell's plug-ins     8. the event loop, then, once it has ended:
//                                  refuse calls, wait for started commands, seal
//
// A Host supplies the shell's parts: the window shell fills them, and a
// headless host (and tools/mt-invoke) stands in without a window.
// SIGTERM, SIGINT and SIGHUP are blocked in every thread and delivered through
// a descriptor the event loop watches, so they end the loop normally and the
// seal runs; nothing is done inside a signal handler.
#pragma once

#include <functional>
#include <string>

#include "app/setup.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt {

class Host {
 public:
  virtual ~Host() = default;

  // The shell's plug-ins, in order: SQL bridge, file dialogs, file system,
  // link opener, updater.
  virtual void add_plugins() {}
  // Builds the application context; runs on a thread of its own with an 8 MiB
  // stack. A failure ends the program with status 101.
  virtual Status build_context() { return {}; }
  // Where the data folder is and where events go.
  virtual AppHandle::DataDirResolver data_dir_resolver() { return &AppHandle::data_dir_from_environment; }
  virtual AppHandle::EventSink event_sink() { return {}; }
  // Tells the user why start-up failed (setup's text) before the program
  // ends; returns once they have seen it or `termination_fd` is readable.
  virtual void show_startup_failure(const std::string& text, int termination_fd) {}
  // Serves calls through `dispatcher` until the loop ends: the window closes,
  // input ends, or `termination_fd` becomes readable (a termination signal).
  // Setup has succeeded before this is called.
  virtual void run_event_loop(Dispatcher& dispatcher, int termination_fd) = 0;
};

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every
// thread it starts). A program whose libraries start threads while they load
// links mt_early_signal_mask, which calls this before any of them runs.
void block_termination_signals();
// Unblocks them again; async-signal-safe, for a new child process before it
// runs its program: a child would otherwise inherit the blocked mask and could
// not be ended by SIGTERM or Ctrl-C. Every fork of the program calls it in the
// child once start-up has begun.
void unblock_termination_signals();

// Returns once `termination_fd` (run_event_loop's) is readable.
void wait_for_termination(int termination_fd);

// Waits for a termination signal and nothing else.
class HeadlessHost : public Host {
 public:
  void run_event_loop(Dispatcher& dispatcher, int termination_fd) override;
};

struct StartOptions {
  SetupOptions setup;
  // The messaging service's origin for tests ("http://127.0.0.1:<port>" of a
  // fake); empty: the service's own. The hosts accept nothing else.
  std::string graph_origin;
};

// Every command of the program, in registration order.
CommandTable build_command_table();

// Runs the program; answers the exit status once the loop has ended and the
// database is sealed. Fatal failures end the process here.
int start_desktop_program(Host& host, const StartOptions& options = {});

}  // namespace mt
