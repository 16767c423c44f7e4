/*
 * Checks how the client for remote configuration turns replies into results, using a local HTTP
 * server whose answers each test sets. The address comes from an environment variable read by the
 * calls under test, so an ApiUrl must be in place before them and outlive them. The three readers
 * never report an error: a reply they cannot use gives a fixed fallback, and the tests compare
 * against that. The last tests cover a refused connection and a service that never answers.
 */
#include "core/admin_api.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_http_server.hpp"

namespace mt {
namespace {

using json = nlohmann::ordered_json;
using mt::testing::FakeHttpServer;
using mt::testing::RefusingPort;

// The fallback has this single key, while a reply that was understood yields all four, with nulls
// where needed. A comparison therefore also tells which path was taken.
const json kNotBlocked = json::parse(R"({"blocked":false})");

// Sets MORVANTA_API_URL for one test and puts the old value back.
class ApiUrl {
 public:
  // No value removes the variable, while an empty string sets it to empty; the code under test
  // treats the two differently.
  explicit ApiUrl(std::optional<std::string> value) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    if (const char* old = std::getenv(kApiUrlVariable)) saved_ = old;
    if (value) {
      ::setenv(kApiUrlVariable, value->c_str(), 1);
    } else {
      ::unsetenv(kApiUrlVariable);
    }
  }
  ~ApiUrl() {
    if (saved_) {
      ::setenv(kApiUrlVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kApiUrlVariable);
    }
  }

 private:
  // Empty if the variable was not set before, in which case the destructor removes it again.
  std::optional<std::string> saved_;
};

// An object of 2000 keys and then `last`.
std::string many_keys(const std::string& last) {
  // With `last` the object has 2001 keys. The tested key comes at the end, so a reader that
  // stopped early and kept what it had would miss it too.
  std::string text = "{";
  for (int key = 0; key < 2000; ++key) text += "\"k" + std::to_string(key) + "\":0,";
  return text + last + "}";
}

class RemoteConfig : public ::testing::Test {
 protected:
  // Must stay above url, which is initialised from its address; on the way out the variable is
  // restored before the server goes away.
  FakeHttpServer server;
  ApiUrl url{server.base_url()};
};

TEST_F(RemoteConfig, VersionCheckReadsTheReplyOrFallsBack) {
  struct Case {
    int status;
    std::string body;
    json expected;
  };
  // The HTTP status plays no part: a 500 with usable JSON counts. The flag must be a real boolean,
  // and a wrong type in an optional field such as reason rejects the whole reply. Results have a
  // fixed key order, whatever order the reply used, and unknown keys are dropped. Nesting of 60
  // arrays inside the object passes, 65 does not.
  const std::vector<Case> cases = {
      {200, R"({"blocked":true})",
       json::parse(R"({"blocked":true,"reason":null,"min_version":null,"max_version":null})")},
      {200, R"({"max_version":"3.0.9","blocked":true,"reason":"Upgrade","min_version":null,"extra":[1]})",
       json::parse(R"({"blocked":true,"reason":"Upgrade","min_version":null,"max_version":"3.0.9"})")},
      {500, R"({"blocked":true,"reason":"down"})",
       json::parse(R"({"blocked":true,"reason":"down","min_version":null,"max_version":null})")},
      {200, R"({"blocked":false})",
       json::parse(R"({"blocked":false,"reason":null,"min_version":null,"max_version":null})")},
      {200, R"({"reason":"no flag"})", kNotBlocked},
      {200, R"({"blocked":"true"})", kNotBlocked},
      {200, R"({"blocked":true,"reason":7})", kNotBlocked},
      {200, R"([true])", kNotBlocked},
      {200, "", kNotBlocked},
      {500, "<html><body>Internal Server Error</body></html>", kNotBlocked},
      // Past the bounds of every outside text: read as no JSON at all.
      {200, R"({"blocked":true,"reason":)" + std::string(100000, '[') + std::string(100000, ']') + "}", kNotBlocked},
      {200, R"({"blocked":true,"extra":)" + std::string(65, '[') + std::string(65, ']') + "}", kNotBlocked},
      {200, many_keys(R"("blocked":true)"), kNotBlocked},
      // The bounds themselves are generous.
      {200, R"({"blocked":true,"extra":)" + std::string(60, '[') + std::string(60, ']') + "}",
       json::parse(R"({"blocked":true,"reason":null,"min_version":null,"max_version":null})")},
  };
  for (const Case& c : cases) {
    server.reply(c.status, c.body);
    // The body is cut to 80 characters in the message, since one of them holds 200,000 brackets.
    EXPECT_EQ(check_kill_switch("morvantatime", "v3.0.0"), c.expected) << c.status << " " << c.body.substr(0, 80);
  }
  EXPECT_EQ(server.targets().back(), "/api/config/check?product=morvantatime&version=v3.0.0");
}

TEST_F(RemoteConfig, FlagsAreReadAllOrNothing) {
  struct Case {
    std::string body;
    json expected;
  };
  // A valid flag placed before each faulty one: an empty result then shows that one bad entry
  // discards the good one as well. Its extra note must not appear in the output.
  const std::string good = R"({"key":"a","enabled":true,"rollout_pct":0,"note":"x"})";
  // The percentage must be a whole number that fits 32 unsigned bits: 4294967296 is 2^32, one too
  // many, and 50.0 and 1e2 fail for being written as floating point. There is no cap at 100, so
  // 150 passes through.
  const std::vector<Case> cases = {
      {R"({"flags":[)" + good + R"(,{"rollout_pct":150,"enabled":false,"key":"b"}]})",
       json::parse(R"([{"key":"a","enabled":true,"rollout_pct":0},{"key":"b","enabled":false,"rollout_pct":150}])")},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":true}]})", json::array()},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":true,"rollout_pct":-1}]})", json::array()},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":true,"rollout_pct":50.0}]})", json::array()},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":true,"rollout_pct":1e2}]})", json::array()},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":true,"rollout_pct":4294967296}]})", json::array()},
      {R"({"flags":[)" + good + R"(,{"key":"b","enabled":"yes","rollout_pct":5}]})", json::array()},
      {R"({"flags":{"key":"a"}})", json::array()},
      {R"({"announcements":[]})", json::array()},
      {"not json", json::array()},
  };
  for (const Case& c : cases) {
    server.reply(200, c.body);
    EXPECT_EQ(fetch_feature_flags("morvantatime"), c.expected) << c.body;
  }
  EXPECT_EQ(server.targets().back(), "/api/config/flags?product=morvantatime");
}

TEST_F(RemoteConfig, AnnouncementsAreReadAllOrNothingAndNeverFiltered) {
  struct Case {
    std::string body;
    json expected;
  };
  // A missing body becomes null, but a missing severity or a numeric id empties the whole list.
  // The entry for product "other" stays although "morvantatime" was asked for, so choosing by
  // product is left to the caller.
  const std::vector<Case> cases = {
      {R"({"announcements":[{"id":"1","product":"other","title":"T","severity":"info"},)"
       R"({"severity":"warn","body":"B","title":"U","product":"morvantatime","id":"2"}]})",
       json::parse(R"([{"id":"1","product":"other","title":"T","body":null,"severity":"info"},)"
                   R"({"id":"2","product":"morvantatime","title":"U","body":"B","severity":"warn"}])")},
      {R"({"announcements":[{"id":"1","product":"p","title":"T","severity":"info"},)"
       R"({"id":"2","product":"p","title":"U","body":"B"}]})",
       json::array()},
      {R"({"announcements":[{"id":1,"product":"p","title":"T","severity":"info"}]})", json::array()},
      {R"({"flags":[]})", json::array()},
  };
  for (const Case& c : cases) {
    server.reply(200, c.body);
    EXPECT_EQ(fetch_announcements("morvantatime"), c.expected) << c.body;
  }
  EXPECT_EQ(server.targets().back(), "/api/config/announcements?product=morvantatime");
}

TEST(RemoteConfigAddress, IsTheVariableVerbatimElseTheDefault) {
  FakeHttpServer server;
  // One flag, so a size of 1 below proves the reply came from this server and not from the
  // fallback.
  server.reply(200, R"({"flags":[{"key":"k","enabled":true,"rollout_pct":1}]})");
  {
    // The address is joined as it stands, so the slash at its end shows up doubled in the request.
    ApiUrl url(server.base_url() + "/");
    EXPECT_EQ(fetch_feature_flags("prod-1").size(), 1u);
    EXPECT_EQ(server.targets().back(), "//api/config/flags?product=prod-1");
  }
  {
    // Set but empty is not the same as unset: the empty address is used, the request has no host
    // to go to, and the fallback comes back.
    ApiUrl url{std::string()};
    EXPECT_EQ(api_base_url(), "");
    EXPECT_EQ(check_kill_switch("morvantatime", "v3.0.0"), kNotBlocked);
  }
  std::string built_in;
  {
    // Reads the default with the variable removed; the last block compares against it.
    ApiUrl url(std::nullopt);
    built_in = api_base_url();
  }
  EXPECT_EQ(built_in.rfind("https://", 0), 0u) << built_in;
  {
    // The byte 0xff never occurs in valid UTF-8.
    ApiUrl url(std::string("http://127.0.0.1:1/\xff"));
    EXPECT_EQ(api_base_url(), built_in) << "not UTF-8 counts as unset";
  }
}

TEST(RemoteConfigTransport, RefusedConnectionGivesTheFallbacks) {
  // Gives an address where connecting is refused, so the failure comes before any HTTP exchange.
  RefusingPort refusing;
  ApiUrl url(refusing.base_url());
  EXPECT_EQ(check_kill_switch("morvantatime", "v3.0.0"), kNotBlocked);
  EXPECT_EQ(fetch_feature_flags("morvantatime"), json::array());
  EXPECT_EQ(fetch_announcements("morvantatime"), json::array());
  // The three readers hide the cause behind their fallbacks; only this lower call returns the
  // error text.
  auto direct = fetch_admin_json(refusing.base_url() + "/api/config/flags?product=x");
  ASSERT_FALSE(direct.ok());
  EXPECT_NE(direct.error().find("connect"), std::string::npos) << direct.error();
}

// The one slow test of the suite: it proves the 10-second limit.
TEST(RemoteConfigTransport, StalledServiceIsCutOffAfterTenSeconds) {
  FakeHttpServer server;
  server.stall();
  ApiUrl url(server.base_url());
  // A steady clock, so a change of the system time during the wait cannot distort the result.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check_kill_switch("morvantatime", "v3.0.0"), kNotBlocked);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves half a second of tolerance under the limit and rules out an early
  // failure; the upper one leaves room for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::seconds(30));
  // One request only: a timeout is not followed by a second try.
  EXPECT_EQ(server.targets().size(), 1u);
}

}  // namespace
}  // namespace mt
