#include "shell/window_host.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"

namespace mt::shell {
namespace {

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

void DispatcherCommands::invoke(std::string name, std::string args_json, Reply reply) {
  json args = args_json.empty() ? json::object() : json::parse(args_json, nullptr, false);
  if (args.is_discarded()) return reply(false, error_text_json("the arguments of " + name + " are not JSON"));
  const auto outcome = dispatcher_.dispatch(name, std::move(args), [reply](CommandResult result) {
    if (result) {
      reply(true, dump(*result));
    } else {
      reply(false, dump(error_to_json(result.error())));
    }
  });
  if (outcome == Dispatcher::Outcome::NotFound) reply(false, error_text_json(command_not_found_text(name)));
  if (outcome == Dispatcher::Outcome::Closed) reply(false, error_text_json(kShuttingDown));
}

void ShellHost::add_plugins() { shell_.add_plugins(); }

Status ShellHost::build_context() { return check_embedded_interface(); }

AppHandle::EventSink ShellHost::event_sink() {
  return [&events = shell_.events()](std::string_view name, const json& payload) {
    events.emit(std::string(name), dump(payload));
  };
}

void WindowHost::run_event_loop(Dispatcher& dispatcher, int termination_fd) {
  DispatcherCommands commands(dispatcher);
  shell().attach_commands(commands);
  shell().run_window(termination_fd);
}

}  // namespace mt::shell
