// mt-shell-host: the shell's loopback host for end-to-end tests. It serves the
// embedded interface and the bridge on 127.0.0.1 at a random port, prints
// {"port":N,"token":"..."} on one line, and runs until SIGTERM or SIGINT.
// Links go nowhere: the opener only reports them on the error stream.
//
//   mt-shell-host --database FILE --data-folder DIR
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/bridge.hpp"
#include "shell/loopback_host.hpp"
#include "shell/plugins.hpp"
#include "shell/stand_in_commands.hpp"

namespace {

// The program's commands, plus one for tests to make the backend emit an event.
class TestHostCommands : public mt::shell::CommandSink {
 public:
  TestHostCommands(mt::shell::CommandSink& commands, mt::shell::EventEmitter& events)
      : commands_(commands), events_(events) {}

  void invoke(std::string name, std::string args_json, mt::shell::Reply reply) override {
    if (name != "test_emit_event") return commands_.invoke(std::move(name), std::move(args_json), std::move(reply));
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("event")) return reply(false, "\"event is required\"");
    events_.emit(args["event"].get<std::string>(), args.value("payload", nlohmann::json()).dump());
    reply(true, "null");
  }

 private:
  mt::shell::CommandSink& commands_;
  mt::shell::EventEmitter& events_;
};

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string database = argument(argc, argv, "--database");
  const std::string data_folder = argument(argc, argv, "--data-folder");
  if (database.empty() || data_folder.empty()) {
    std::fprintf(stderr, "usage: mt-shell-host --database FILE --data-folder DIR\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  using namespace mt::shell;
  Bridge bridge;
  bridge.add_plugin(make_app_plugin());
  bridge.add_plugin(make_window_plugin(configured_window_query));
  bridge.add_plugin(make_sql_plugin(bridge));
  bridge.add_plugin(make_text_file_plugin(TextFileScope::for_current_user(data_folder)));
  bridge.add_plugin(make_opener_plugin(LinkOpener([](const std::string& url) -> mt::Status {
    std::fprintf(stderr, "open %s\n", url.c_str());
    return {};
  })));
  bridge.add_plugin(make_updater_plugin());
  StandInCommands stand_in(database);
  TestHostCommands commands(stand_in, bridge.events());
  bridge.attach_commands(&commands);

  LoopbackHost host(bridge);
  if (auto started = host.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("{\"port\":%d,\"token\":\"%s\"}\n", host.port(), host.token().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  bridge.stop();
  bridge.wait_idle_and_close();
  host.stop();
  return 0;
}
