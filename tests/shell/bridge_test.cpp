/*
 * Drives the bridge with a fake dialog plug-in and a fake command sink, and checks where calls go,
 * which are refused and how shutdown proceeds. Plain names reach the sink, while names of the form
 * "plugin:group|operation" go to plug-ins or the event operations. Replies come back through
 * callbacks, which the tests turn into futures.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <future>

namespace mt::shell {
namespace {

struct Answer {
  bool ok = false;
  std::string body;
};

// A dialog-like plug-in: open waits for the user until the bridge stops.
class WaitingDialogs : public Plugin {
 public:
  std::string_view group() const override { return "dialog"; }
  // Blocks its thread until stop() fulfils the promise, so the bridge must not run it on the
  // caller's thread. Both promises can be set only once, which limits an instance to one call and
  // one stop.
  void call(std::string_view, const nlohmann::json& args, Reply reply) override {
    seen_args.set_value(args.dump());
    user.get_future().wait();
    reply(true, "null");
  }
  void stop() override { user.set_value(); }
  void shut_down() override { closed = true; }

  std::promise<std::string> seen_args;
  std::promise<void> user;
  bool closed = false;
};

class RecordingCommands : public CommandSink {
 public:
  void invoke(std::string name, std::string args, Reply reply) override {
    // Recorded before the reply, because the reply releases the waiting test, which then reads the
    // list.
    calls.push_back(name + " " + args);
    reply(true, "1");
  }
  std::vector<std::string> calls;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto plugin = std::make_unique<WaitingDialogs>();
    // The raw pointer is taken before the move hands ownership to the bridge, so that tests can
    // still look at the plug-in.
    dialogs_ = plugin.get();
    bridge_.add_plugin(std::move(plugin));
    bridge_.attach_commands(&commands_);
  }

  Answer call(const std::string& name, const std::string& body, CallOrigin origin = {"main", true}) {
    std::promise<Answer> answer;
    // Capturing the local promise by reference works because the next line waits for the reply
    // before the function returns.
    bridge_.call(origin, name, body, [&](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); });
    return answer.get_future().get();
  }

  Bridge bridge_;
  WaitingDialogs* dialogs_ = nullptr;
  RecordingCommands commands_;
};

TEST_F(BridgeTest, CommandsGoToTheSinkAndPluginNamesToThePlugins) {
  EXPECT_EQ(call("get_db_path", "").body, "1");
  EXPECT_EQ(call("backup_db", R"({"destPath":"/x"})").body, "1");
  // The empty body of the first call reaches the sink as "{}".
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"get_db_path {}", R"(backup_db {"destPath":"/x"})"}));

  auto unknown = call("plugin:sql|select", "{}");  // permitted, but no such plug-in here
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, "\"plugin:sql|select is not available\"");
  // Arguments that are not an object are refused before the plug-in sees them; otherwise this call
  // would wait for a user.
  auto malformed = call("plugin:dialog|open", "[1,2]");
  EXPECT_FALSE(malformed.ok);
  auto foreign = call("plugin:dialog|open", "{}", {"main", false});
  EXPECT_FALSE(foreign.ok);
  EXPECT_NE(foreign.body.find("not allowed"), std::string::npos);
}

TEST_F(BridgeTest, ListenersAreRegisteredThroughTheEventOperations) {
  auto id = call("plugin:event|listen", R"({"event":"usb-import-progress"})");
  ASSERT_TRUE(id.ok);
  // The reply body is the listener's id as decimal text, and unlisten needs it together with the
  // event name.
  EXPECT_TRUE(bridge_.events().unlisten("usb-import-progress", std::stoull(id.body)));
  EXPECT_FALSE(call("plugin:event|listen", "{}").ok);
}

TEST_F(BridgeTest, StoppingCancelsWaitingDialogsAndRefusesNewCalls) {
  std::promise<Answer> answer;
  // Calls the bridge directly, since the call() helper would block until the dialog is answered.
  bridge_.call({"main", true}, "plugin:dialog|open", R"({"options":{"title":"Import"}})",
               [&](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); });
  // Waits until the plug-in has the call, so that stop() below meets a dialog that is already
  // open.
  EXPECT_EQ(dialogs_->seen_args.get_future().get(), R"({"options":{"title":"Import"}})");
  EXPECT_FALSE(bridge_.idle());

  bridge_.stop();
  auto cancelled = answer.get_future().get();
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.body, "null");
  auto refused = call("get_db_path", "{}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "\"the program is shutting down\"");

  // Comes after stop(), which released the dialog; waiting for idle with it still open would not
  // end.
  bridge_.wait_idle_and_close();
  EXPECT_TRUE(bridge_.idle());
  EXPECT_TRUE(dialogs_->closed);
  EXPECT_EQ(commands_.calls.size(), 0u);
}

}  // namespace
}  // namespace mt::shell
