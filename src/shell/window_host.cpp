/*
 * Connects the shell to the program's dispatcher and start-up. A command arrives as a name and
 * JSON text, is parsed and checked for duplicates, and goes to the dispatcher, whose result or
 * error returns through the reply as JSON text. run_event_loop attaches the command sink before it
 * runs the window, so calls from the page find it.
 */
#include "shell/window_host.hpp"

#include <nlohmann/json.hpp>

#include "core/request_json.hpp"
#include "dispatch/json_text.hpp"
#include "shell/bridge.hpp"
#include "shell/failure_window.hpp"

namespace mt::shell {

void DispatcherCommands::invoke(std::string name, std::string args_json, Reply reply) {
  // No text at all counts as an empty object, so a command without arguments need not send {}.
  auto args = args_json.empty() ? Result<NotedJson>(NotedJson{json::object(), std::nullopt})
                                 : parse_request_json_noting_duplicates(args_json);
  if (!args && args.error() == kRequestNotJson) {
    return reply(false, error_text_json("the arguments of " + name + " are not JSON"));
  }
  if (!args) return reply(false, error_text_json(invalid_request_args_text(name, args.error())));
  if (args->duplicate) return reply(false, error_text_json(duplicate_args_text(name, *args->duplicate)));
  // The callback captures a copy of the reply because the outcomes below use the original.
  const auto outcome = dispatcher_.dispatch(name, std::move(args->value), [reply](DispatchResult result) {
    if (result) {
      reply(true, reply_text(std::move(*result)));
    } else {
      reply(false, compact_json_text(error_to_json(result.error())));
    }
  });
  if (outcome == Dispatcher::Outcome::NotFound) reply(false, error_text_json(command_not_found_text(name)));
  if (outcome == Dispatcher::Outcome::Closed) reply(false, error_text_json(kShuttingDown));
}

void ShellHost::add_plugins() { shell_.add_plugins(); }

Status ShellHost::build_context() { return check_embedded_interface(); }

AppHandle::EventSink ShellHost::event_sink() {
  return [&events = shell_.events()](std::string_view name, const json& payload) {
    events.emit(std::string(name), compact_json_text(payload));
  };
}

void WindowHost::run_event_loop(Dispatcher& dispatcher, int termination_fd) {
  DispatcherCommands commands(dispatcher);
  shell().attach_commands(commands);
  shell().run_window(termination_fd);
}

void WindowHost::show_startup_failure(const std::string& text, int termination_fd) {
  show_startup_failure_window(text, termination_fd);
}

}  // namespace mt::shell
