// mt-shell-host: the shell's loopback host for end-to-end tests. It runs the
// program's own start-up (setup, dispatcher, seal) on the data folder of its
// environment ($XDG_DATA_HOME or $HOME/.local/share), serves the embedded
// interface and the bridge on 127.0.0.1 at a random port, prints
// {"port":N,"token":"..."} on one line, and runs until SIGTERM, SIGINT or
// SIGHUP. Links go nowhere: the opener only reports them on the error stream.
// File dialogs answer what the test queued with test_queue_dialog_answers
// ({"answers": [path or null, ...]}; nothing queued cancels), and
// test_dialog_requests lists what each was asked.
// Tests of the self-updater give it a service and key as arguments:
//   mt-shell-host --update-service http://127.0.0.1:N --update-public-key BASE64
// An installed update restarts it with the same arguments, and it prints its
// line again. Its scans for terminals never leave 127.0.0.0/8; tests name the
// hosts a scan tries:
//   mt-shell-host --scan-hosts 127.0.0.2,127.0.0.3
// Tests of the delivery settings put a fake messaging service in place of the
// real one; anything but a loopback origin is refused before start-up:
//   mt-shell-host --graph-origin http://127.0.0.1:N
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/request_json.hpp"
#include "scan_limits.hpp"
#include "shell/bridge.hpp"
#include "shell/loopback_host.hpp"
#include "shell/window_host.hpp"
#include "statements/whatsapp_cloud.hpp"
#include "test_dialogs.hpp"

namespace {

// The program's commands, plus those only tests call: one makes the backend
// emit an event, two fill and read the file dialogs' answers. The real window
// has none of them.
class TestHostCommands : public mt::shell::CommandSink {
 public:
  TestHostCommands(mt::shell::CommandSink& commands, mt::shell::EventEmitter& events,
                   mt::shell_host::DialogAnswers& dialogs)
      : commands_(commands), events_(events), dialogs_(dialogs) {}

  void invoke(std::string name, std::string args_json, mt::shell::Reply reply) override {
    if (name != "test_emit_event" && name != "test_queue_dialog_answers" && name != "test_dialog_requests") {
      return commands_.invoke(std::move(name), std::move(args_json), std::move(reply));
    }
    auto args = mt::parse_request_json(args_json);
    if (!args) return reply(false, mt::shell::error_text_json(mt::invalid_request_args_text(name, args.error())));
    if (!args->is_object()) return reply(false, "\"the arguments are not a JSON object\"");
    if (name == "test_dialog_requests") return reply(true, dialogs_.requests().dump());
    if (name == "test_queue_dialog_answers") {
      auto queued = dialogs_.queue(args->value("answers", mt::json()));
      return queued ? reply(true, "null") : reply(false, mt::shell::error_text_json(queued.error()));
    }
    if (!args->contains("event") || !(*args)["event"].is_string()) return reply(false, "\"event is required\"");
    events_.emit((*args)["event"].get<std::string>(), args->value("payload", mt::json()).dump());
    reply(true, "null");
  }

 private:
  mt::shell::CommandSink& commands_;
  mt::shell::EventEmitter& events_;
  mt::shell_host::DialogAnswers& dialogs_;
};

class LoopbackTestHost : public mt::shell::ShellHost {
 public:
  using ShellHost::ShellHost;

  // The shell's own plug-ins have no dialogs without a window; these answer
  // from what the test queued.
  void add_plugins() override {
    ShellHost::add_plugins();
    shell().bridge().add_plugin(mt::shell_host::make_test_dialog_plugin(dialogs_));
  }

  void run_event_loop(mt::Dispatcher& dispatcher, int termination_fd) override {
    mt::shell::DispatcherCommands program(dispatcher);
    TestHostCommands commands(program, shell().events(), dialogs_);
    shell().attach_commands(commands);
    mt::shell::LoopbackHost host(shell().bridge());
    if (auto started = host.start(); !started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
    } else {
      std::printf("{\"port\":%d,\"token\":\"%s\"}\n", host.port(), host.token().c_str());
      std::fflush(stdout);
      mt::wait_for_termination(termination_fd);
    }
    shell().close_calls();
    host.stop();
  }

 private:
  mt::shell_host::DialogAnswers dialogs_;
};

}  // namespace

int main(int argc, char** argv) {
  auto folder = mt::AppHandle::data_dir_from_environment();
  mt::shell::ShellConfig config;
  std::vector<std::uint32_t> scan_hosts;
  std::string graph_origin;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 == argc || (option != "--update-service" && option != "--update-public-key" &&
                          option != "--scan-hosts" && option != "--graph-origin")) {
      std::fprintf(stderr,
                   "usage: mt-shell-host [--update-service URL] [--update-public-key BASE64] "
                   "[--scan-hosts 127.0.0.2,...] [--graph-origin http://127.0.0.1:PORT]\n");
      return 2;
    }
    if (option == "--graph-origin") {
      if (!mt::statements::is_test_graph_origin(argv[i + 1])) {
        std::fprintf(stderr, "--graph-origin: only http://127.0.0.1:PORT is accepted\n");
        return 2;
      }
      graph_origin = argv[i + 1];
      continue;
    }
    if (option == "--scan-hosts") {
      auto hosts = mt::shell_host::parse_scan_hosts(argv[i + 1]);
      if (!hosts) {
        std::fprintf(stderr, "--scan-hosts: %s\n", hosts.error().c_str());
        return 2;
      }
      scan_hosts = std::move(*hosts);
      continue;
    }
    (option == "--update-service" ? config.updates.service_url : config.updates.public_key) = argv[i + 1];
  }
  mt::shell_host::limit_scans(std::move(scan_hosts));
  config.data_folder = folder ? *folder : std::string();
  config.open_link = [](const std::string& url) -> mt::Status {
    std::fprintf(stderr, "open %s\n", url.c_str());
    return {};
  };
  config.windowed = false;
  mt::shell::Shell shell(std::move(config));
  LoopbackTestHost host(shell);
  mt::StartOptions options;
  options.setup.log_to_stdout = false;  // standard output carries the port line alone
  options.graph_origin = std::move(graph_origin);
  return mt::start_desktop_program(host, options);
}
