/*
 * Tests the shell's command calls and event delivery without opening a window. A small command
 * table stands in for the real commands, and a call goes through DispatcherCommands into the
 * dispatcher and comes back as a success flag with a JSON text. The event test pushes events into
 * a host's sink and looks at the messages a registered target receives.
 */
#include "shell/window_host.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <utility>

#include "shell/bridge.hpp"

namespace mt::shell {
namespace {

using Answer = std::pair<bool, std::string>;

// A dispatcher with a few commands of each outcome behind the shell's sink.
struct Program {
  Program() : state("key"), dispatcher(table(), AppHandle([]() -> Result<std::string> { return std::string("/d"); }, {}), state, 2) {}

  static CommandTable table() {
    CommandTable table;
    table.add("echo", [](CommandContext& call) -> CommandResult { return call.args(); });
    table.add("refuse_text", [](CommandContext&) -> CommandResult { return fail(std::string("no such employee")); });
    table.add("refuse_typed", [](CommandContext&) -> CommandResult {
      return fail(AppErrorDto::database_error("disk I/O error"));
    });
    return table;
  }

  // Turns the callback reply into a return value by waiting on a future. The callback refers to
  // the local promise, which works because get() holds this frame until an answer is set; a
  // command that gave no answer would hang the test.
  Answer call(const std::string& name, const std::string& args) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    DispatcherCommands commands(dispatcher);
    commands.invoke(name, args, [&answer](bool ok, std::string body) { answer.set_value({ok, std::move(body)}); });
    return future.get();
  }

  // Declared before dispatcher, so it is built before the dispatcher receives it and destroyed
  // after it.
  SharedState state;
  Dispatcher dispatcher;
};

// Errors are JSON too, so a plain text arrives inside quotes. Empty arguments count as {}, and a
// key repeated within one object is refused under the name of its top-level argument: the doubled
// reason is reported for `input`. Sibling objects may share a key, as k does in the last case.
TEST(DispatcherCommands, RepliesCarryResultsAndErrorValuesAsTheDispatcherGivesThem) {
  Program program;
  const std::pair<std::pair<const char*, const char*>, Answer> cases[] = {
      {{"echo", R"({"b":1,"a":[true,null]})"}, {true, R"({"b":1,"a":[true,null]})"}},
      {{"echo", ""}, {true, "{}"}},
      {{"refuse_text", "{}"}, {false, R"("no such employee")"}},
      {{"refuse_typed", "{}"}, {false, R"({"type":"DatabaseError","message":"disk I/O error"})"}},
      {{"missing", "{}"}, {false, R"("Command missing not found")"}},
      {{"echo", "{not json"}, {false, R"("the arguments of echo are not JSON")"}},
      {{"echo", R"({"userId":1,"userId":2})"},
       {false, R"("invalid args `userId` for command `echo`: duplicate field `userId`")"}},
      {{"echo", R"({"input":{"reason":"a","note":"","reason":"b"}})"},
       {false, R"("invalid args `input` for command `echo`: duplicate field `reason`")"}},
      {{"echo", R"({"a":{"k":1},"b":[{"k":1},{"k":2}]})"}, {true, R"({"a":{"k":1},"b":[{"k":1},{"k":2}]})"}},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(program.call(call.first, call.second), expected) << call.first;
}

TEST(DispatcherCommands, AClosedDispatcherAnswersThatTheProgramIsShuttingDown) {
  Program program;
  program.dispatcher.close_and_wait();
  EXPECT_EQ(program.call("echo", "{}"), Answer(false, error_text_json(kShuttingDown)));
}

// The shared part of the shell's hosts, without an event loop.
struct LoopLessHost : ShellHost {
  using ShellHost::ShellHost;
  void run_event_loop(Dispatcher&, int) override {}
};

TEST(ShellHost, ProgramEventsReachTheShellsListeners) {
  ShellConfig config;
  config.data_folder = "/nonexistent";
  Shell shell(std::move(config));
  LoopLessHost host(shell);
  const auto sink = host.event_sink();

  auto& events = static_cast<EventHub&>(shell.events());
  std::vector<std::string> delivered;
  events.add_target([&delivered](const std::string& message) { delivered.push_back(message); });
  const auto id = events.listen("usb-import-progress");
  sink("usb-import-progress", json{{"current", 1}, {"stage", "reading"}});
  // Nobody listens for this event, so one message is expected in all.
  sink("other", json(nullptr));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(delivered[0]),
            nlohmann::json::parse(R"({"event":"usb-import-progress","id":)" + std::to_string(id) +
                                  R"(,"payload":{"current":1,"stage":"reading"}})"));
}

}  // namespace
}  // namespace mt::shell
