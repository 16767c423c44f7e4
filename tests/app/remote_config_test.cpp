/*
 * Runs the remote configuration commands through the real program against a local fake server,
 * whose address is handed over in the environment, and checks both the request paths and the
 * answers.
 */
#include "app/remote_config.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

TEST(RemoteConfigCommands, AskTheServiceNamedByTheEnvironment) {
  FakeHttpServer server;
  TempDir temp;
  Invoker program(temp.path(), {{"MORVANTA_API_URL", server.base_url()}});

  server.reply(200, R"({"blocked":true,"reason":"Please update"})");
  // The service sent neither version limit; both still appear in the answer, as null.
  EXPECT_EQ(program.call("check_kill_switch_cmd", json{{"product", "morvantatime"}, {"version", "v3.0.0"}}),
            json::parse(R"({"ok":{"blocked":true,"reason":"Please update","min_version":null,"max_version":null}})"));
  EXPECT_EQ(server.targets().back(), "/api/config/check?product=morvantatime&version=v3.0.0");

  server.reply(200, R"({"flags":[{"key":"beta","enabled":true,"rollout_pct":25}]})");
  EXPECT_EQ(program.call("fetch_feature_flags_cmd", json{{"product", "morvantatime"}}),
            json::parse(R"({"ok":[{"key":"beta","enabled":true,"rollout_pct":25}]})"));
  // The server still answers with the flags body, which has no announcements in it, and that
  // yields an empty list rather than an error.
  EXPECT_EQ(program.call("fetch_announcements_cmd", json{{"product", "morvantatime"}}), json::parse(R"({"ok":[]})"));

  EXPECT_EQ(program.call("check_kill_switch_cmd", json{{"product", "morvantatime"}}),
            json({{"err", "invalid args `version` for command `check_kill_switch_cmd`: "
                          "command check_kill_switch_cmd missing required key version"}}));
  EXPECT_EQ(program.call("fetch_announcements_cmd", json{{"product", 3}}).contains("err"), true);
  // Three well-formed calls made three requests; the missing version and the numeric product were
  // refused before any was sent.
  EXPECT_EQ(server.targets().size(), 3u) << "argument failures ask nothing";
  EXPECT_EQ(program.finish(), 0);
}

}  // namespace
}  // namespace mt
