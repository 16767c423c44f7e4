// Discovery, template listing and the connection check through the real
// program (tools/mt-invoke started on a fake Graph API on 127.0.0.1): which
// token and account are asked for, what is never asked, and the token kept
// out of every reply and log line.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "statements/whatsapp_cloud.hpp"
#include "support/fake_http_server.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

// Each test starts the program on an empty data folder of its own, with --graph-origin naming the
// fake server, sends it commands and compares whole JSON replies and the exact URLs asked for.
// Discovery asks for the accounts and then for each account's numbers; the template list works
// from the submitted configuration, and the connection check from the saved one. Answers are tied
// to targets with route(), so a test can repeat a command without queueing again. The last tests
// leave the fixture and cover which origins may replace the real service.
extern char** environ;

namespace mt {
namespace {

using namespace mt::testing;
using Answer = FakeHttpServer::Answer;

constexpr const char* kToken = "EAAGtok3n-Secret_42";
// Compared character by character with what the client sends, so a change to the fields, their
// order or the page size in the client has to be made here and in the two helpers below.
constexpr const char* kAccountsTarget = "/v25.0/me/assigned_whatsapp_business_accounts?fields=id%2Cname&limit=100";

std::string phones_target(const std::string& account) {
  return "/v25.0/" + account +
         "/phone_numbers?fields=id%2Cdisplay_phone_number%2Cverified_name%2Cstatus%2Cquality_rating&limit=100";
}

std::string templates_target(const std::string& account) {
  return "/v25.0/" + account +
         "/message_templates?fields=name%2Clanguage%2Cstatus%2Ccategory%2Cparameter_format%2Ccomponents%2C"
         "quality_score&limit=100";
}

Answer page(const json& items) { return Answer::whole(200, json({{"data", items}}).dump()); }

// The configuration as a command receives it. A blank token is meaningful: it asks for the stored
// token to be used.
json cloud_config(const std::string& token = kToken) {
  json config = json::parse(R"({"transport": "cloud", "business_account_id": "1029384756", "phone_number_id": "5647382910",
    "access_token": "", "template_name": "payroll_statement", "template_language": "en_US",
    "default_country": "EG", "api_version": "v25.0", "employees_consented": true})");
  config["access_token"] = token;
  return config;
}

// A phone number as the service reports it; sender() below is the same number as the program
// replies with it, with the account's id and name added.
json number(const std::string& id, const std::string& display, const std::string& status = "CONNECTED",
            const std::string& quality = "GREEN") {
  return json({{"id", id}, {"display_phone_number", display}, {"verified_name", "Nile Cafe"}, {"status", status},
               {"quality_rating", quality}});
}

json sender(const std::string& id, const std::string& account, const std::string& account_name,
            const std::string& display) {
  return json({{"id", id},
               {"account_id", account},
               {"account_name", account_name},
               {"display_phone_number", display},
               {"verified_name", "Nile Cafe"},
               {"status", "CONNECTED"},
               {"quality_rating", "GREEN"}});
}

// Differs between cases only in name, language and status. The components already qualify, so a
// template dropped from a list was dropped for one of those three.
json statement_template(const std::string& name, const std::string& language = "en_US",
                        const std::string& status = "APPROVED") {
  json item = json::parse(R"({"category": "UTILITY", "components": [
      {"type": "HEADER", "format": "DOCUMENT"},
      {"type": "BODY", "text": "Hello {{1}}, your statement for {{2}} is attached."}]})");
  item["name"] = name;
  item["language"] = language;
  item["status"] = status;
  return item;
}

class Discovery : public ::testing::Test {
 protected:
  std::string data_dir() const { return temp / kDataFolderName; }

  // Keeps the text of every reply, so that the token test can search all of them at the end,
  // whichever helper made the call.
  json call(const std::string& command, json args = json::object()) {
    json reply = program.call(command, std::move(args));
    replies.push_back(reply.dump());
    return reply;
  }
  json discover(const json& config) { return call("whatsapp_discover", json{{"config", config}}); }
  json templates(const json& config) { return call("whatsapp_templates", json{{"config", config}}); }
  json check() { return call("whatsapp_check_connection"); }
  void store(const json& config) {
    // A failed ASSERT leaves only this function, not the test that called it; the test goes on and
    // may fail again further down.
    ASSERT_TRUE(call("whatsapp_save_config", json{{"config", config}}).contains("ok"));
  }

  FakeHttpServer server;
  TempDir temp;
  // Must stay below server and temp: members are built in the order they are declared, and this
  // one needs the server's address and the folder's path. Destruction runs in reverse, so the
  // program goes before the things it uses.
  Invoker program{temp.path(), {}, {"--graph-origin", server.base_url()}};
  std::vector<std::string> replies;
};

TEST_F(Discovery, ABlankTokenUsesTheStoredOneAndFindsEverySenderAccountByAccount) {
  store(cloud_config());
  server.route(kAccountsTarget, page(json::parse(R"([{"id": "111", "name": "Cairo"}, {"id": "222"}])")));
  server.route(phones_target("111"), page(json::array({number("9001", "+20 100"), number("9002", "+20 101")})));
  server.route(phones_target("222"), page(json::array({number("9003", "+20 102")})));

  // Three spaces count as no token, so the one saved above is used. The loop over the requests at
  // the end proves it by their header.
  json edited = cloud_config("   ");
  edited["has_token"] = true;  // the view's keys are accepted and dropped
  edited["legacy_linked"] = false;
  // Account 222 has no name, which becomes an empty account_name and does not drop its sender.
  EXPECT_EQ(discover(edited), json({{"ok", json::array({sender("9001", "111", "Cairo", "+20 100"),
                                                         sender("9002", "111", "Cairo", "+20 101"),
                                                         sender("9003", "222", "", "+20 102")})}}));
  // The accounts come first and then one request per account in the order listed, which also fixes
  // the order of the senders in the reply.
  EXPECT_EQ(server.targets(),
            std::vector<std::string>({kAccountsTarget, phones_target("111"), phones_target("222")}));
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kToken);
  }
}

TEST_F(Discovery, ATypedTokenIsTrimmedAndUsedWithNothingStored) {
  server.route(kAccountsTarget, page(json::array()));
  // Only blanks around the token are removed, as a paste may bring them. An account list that is
  // empty is a success with no senders, not an error.
  EXPECT_EQ(discover(cloud_config(std::string(" \t") + kToken + "\n")), json({{"ok", json::array()}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), std::string("Bearer ") + kToken);
  // A token typed for discovery is used for that call and not written to disk; only saving stores
  // it.
  EXPECT_FALSE(file_exists(data_dir() + "/payroll-whatsapp.enc"));
}

TEST_F(Discovery, RefusedBeforeAnyRequest) {
  struct Case {
    const char* what;
    std::string key;
    json value;
  };
  // Nothing is stored in this test, so the blank token has nothing to fall back on. A blank inside
  // a token cannot be trimmed away and is refused. The version becomes part of the URL path, so
  // only the full form such as v25.0 may pass.
  const std::vector<Case> cases = {
      {"no token typed and none stored", "access_token", " "},
      {"a blank inside the token", "access_token", "EAAG tok"},
      {"a version without its minor part", "api_version", "v25"},
      {"a version that is a path", "api_version", "v25.0/../x"},
  };
  for (const auto& c : cases) {
    json config = cloud_config();
    // Overwrites one key of an otherwise valid configuration, so the refusal can only come from
    // that key.
    config[c.key] = c.value;
    EXPECT_EQ(discover(config), json({{"err", "config_invalid"}})) << c.what;
    EXPECT_EQ(templates(config), json({{"err", "config_invalid"}})) << c.what;
  }
  EXPECT_TRUE(server.targets().empty());
}

TEST_F(Discovery, AnAccountIdThatIsNotDigitsFailsTheWholeDiscovery) {
  // The bad id comes second on purpose. The numbers of account 111 are still asked for, since each
  // id is checked when its turn comes, yet the sender already found is not returned: a partial
  // list would look complete.
  server.route(kAccountsTarget, page(json::parse(R"([{"id": "111", "name": "Cairo"}, {"id": "12a"}])")));
  server.route(phones_target("111"), page(json::array({number("9001", "+20 100")})));
  EXPECT_EQ(discover(cloud_config()), json({{"err", "config_invalid"}}));
  EXPECT_EQ(server.targets(), std::vector<std::string>({kAccountsTarget, phones_target("111")}));
}

TEST_F(Discovery, AServiceRefusalEndsItWithTheServiceCode) {
  // The service's own code 190 is reported, not the HTTP status 401.
  server.route(kAccountsTarget, Answer::whole(401, R"({"error": {"code": 190, "message": "bad token"}})"));
  EXPECT_EQ(discover(cloud_config()), json({{"err", "meta_190"}}));
}

TEST_F(Discovery, TemplatesAreThoseOfTheSubmittedAccountThatCanCarryAStatement) {
  // The pending template is left out, while the same name in two languages stays as two entries,
  // because a template is identified by name and language together.
  server.route(templates_target("777"),
               page(json::array({statement_template("payroll_statement"), statement_template("pending", "ar", "PENDING"),
                                 statement_template("payroll_statement", "ar")})));
  json config = cloud_config();
  config["business_account_id"] = "777";
  config["transport"] = "manual";  // discovery does not look at the transport
  EXPECT_EQ(templates(config), json({{"ok", json::parse(R"([{"name": "payroll_statement", "language": "en_US"},
    {"name": "payroll_statement", "language": "ar"}])")}}));

  // The account id goes as submitted, not trimmed: anything but digits is
  // refused before a request.
  config["business_account_id"] = " 777";
  EXPECT_EQ(templates(config), json({{"err", "config_invalid"}}));
  config["business_account_id"] = "";
  EXPECT_EQ(templates(config), json({{"err", "config_invalid"}}));
  // Only the first of the three calls reached the server; the two with a bad account id stopped
  // before it.
  EXPECT_EQ(server.targets(), std::vector<std::string>({templates_target("777")}));
}

TEST_F(Discovery, TheCheckReadsOnlyTheSavedConfiguration) {
  EXPECT_EQ(check(), json({{"err", "official_connection_required"}}));  // nothing saved: manual
  json manual = cloud_config();
  // The rest of this saved configuration is complete and valid, so the refusal comes from the
  // transport alone.
  manual["transport"] = "manual";
  store(manual);
  EXPECT_EQ(check(), json({{"err", "official_connection_required"}}));
  EXPECT_TRUE(server.targets().empty());

  store(cloud_config());
  server.route(phones_target("1029384756"), page(json::array({number("5647382910", "+20 100")})));
  server.route(templates_target("1029384756"), page(json::array({statement_template("payroll_statement")})));
  // The account name is empty because the check goes straight to the saved account id and never
  // asks for the account list, where names come from.
  EXPECT_EQ(check(), json({{"ok", json({{"sender", sender("5647382910", "1029384756", "", "+20 100")},
                                        {"template", json::parse(R"({"name": "payroll_statement", "language": "en_US"})")}})}}));
}

TEST_F(Discovery, TheCheckGivesTheClientsCodes) {
  store(cloud_config());
  struct Case {
    const char* what;
    json numbers;
    json found_templates;
    const char* code;
  };
  // The first two cases offer no templates either, yet the sender's code is the one reported,
  // because the sender is checked first.
  const std::vector<Case> cases = {
      {"sender gone", json::array({number("1", "+20 100")}), json::array(), "sender_missing"},
      {"sender red", json::array({number("5647382910", "+20 100", "CONNECTED", "RED")}), json::array(),
       "sender_unavailable"},
      {"template in another language", json::array({number("5647382910", "+20 100")}),
       json::array({statement_template("payroll_statement", "ar")}), "template_unavailable"},
  };
  for (const auto& c : cases) {
    // The same two targets are routed again in every case, so the new pages have to take the place
    // of the previous ones.
    server.route(phones_target("1029384756"), page(c.numbers));
    server.route(templates_target("1029384756"), page(c.found_templates));
    EXPECT_EQ(check(), json({{"err", c.code}})) << c.what;
  }
}

// A reply past the bounds every outside text is read within (nesting, keys)
// is answered exactly as a reply that is not JSON, and the program goes on.
TEST_F(Discovery, RepliesPastTheJsonBoundsAreAnsweredAsRepliesThatAreNotJson) {
  store(cloud_config());
  // 100,000 opening brackets and as many closing ones: well-formed JSON, but nested far too deep.
  // A parser that calls itself for each level could run out of stack on it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string many_keys = "{";
  // With "data" added below this makes 2,001 keys. Without a bound on keys it would read as a
  // valid empty list, so only the bound can turn it into an error.
  for (int key = 0; key < 2000; ++key) many_keys += "\"k" + std::to_string(key) + "\": 0, ";
  many_keys += "\"data\": []}";
  // The third body carries code 190 beside the deep part. It must not come out as meta_190,
  // because a reply past the bounds is dropped whole and not read as far as it goes.
  const std::vector<std::string> past_bounds = {deep, R"({"data": )" + deep + "}",
                                                R"({"error": {"code": 190, "message": )" + deep + "}}", many_keys};
  struct Caller {
    const char* name;
    std::vector<std::string> targets;
    std::function<json()> call;
  };
  const std::vector<Caller> callers = {
      {"discover", {kAccountsTarget}, [&] { return discover(cloud_config()); }},
      {"templates", {templates_target("1029384756")}, [&] { return templates(cloud_config()); }},
      {"check", {phones_target("1029384756"), templates_target("1029384756")}, [&] { return check(); }},
  };
  for (const int status : {200, 400}) {
    for (const auto& caller : callers) {
      for (const auto& target : caller.targets) server.route(target, Answer::whole(status, "not json"));
      // The expected answer is taken from the program itself, once for each command and status, so
      // the test holds whatever code that is and only demands that the two kinds of reply look
      // alike.
      const json not_json = caller.call();
      ASSERT_TRUE(not_json.contains("err")) << caller.name << " " << not_json;
      for (const auto& body : past_bounds) {
        for (const auto& target : caller.targets) server.route(target, Answer::whole(status, body));
        EXPECT_EQ(caller.call(), not_json) << caller.name << " " << status << " " << body.substr(0, 40);
      }
    }
  }
  // Still answering, and well.
  server.route(phones_target("1029384756"), page(json::array({number("5647382910", "+20 100")})));
  server.route(templates_target("1029384756"), page(json::array({statement_template("payroll_statement")})));
  EXPECT_TRUE(check().contains("ok"));
  EXPECT_EQ(program.finish(), 0);
}

TEST_F(Discovery, TheTokenIsInNoReplyAndNoLogLine) {
  store(cloud_config());
  server.route(kAccountsTarget, page(json::parse(R"([{"id": "111", "name": "Cairo"}])")));
  server.route(phones_target("111"), page(json::array({number("9001", "+20 100")})));
  server.route(templates_target("111"), page(json::array({statement_template("payroll_statement")})));
  // Run first with the token typed and then with it left blank, so both the submitted and the
  // stored token pass through the program.
  discover(cloud_config());
  discover(cloud_config(""));
  json account = cloud_config();
  account["business_account_id"] = "111";
  templates(account);
  check();
  // A refusal is added because error paths are where a request's details most easily end up in a
  // log.
  server.route(kAccountsTarget, Answer::whole(400, "not json"));
  discover(cloud_config());
  // The program has to end before its log and its error output are searched, or lines still to be
  // written would be missed.
  ASSERT_EQ(program.finish(), 0);

  for (const auto& reply : replies) EXPECT_EQ(reply.find(kToken), std::string::npos) << reply;
  const std::string log_text = read_file(data_dir() + "/logs/morvantatime.log");
  // An empty log would pass the search below without proving anything.
  EXPECT_FALSE(log_text.empty());
  EXPECT_EQ(log_text.find(kToken), std::string::npos);
  EXPECT_EQ(program.stderr_text.find(kToken), std::string::npos);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target.find(kToken), std::string::npos);
    EXPECT_EQ(request.body.find(kToken), std::string::npos);
  }
}

TEST(TestGraphOrigin, OnlyAPortOnTheLoopbackAddressOverPlainHttp) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:8080", true},   {"http://127.0.0.1:1", true},       {"http://127.0.0.1:65535", true},
      {"https://example.org", false},    {"https://127.0.0.1:8080", false},  {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},      {"http://127.0.0.1:0", false},      {"http://127.0.0.1:080", false},
      {"http://127.0.0.1:65536", false}, {"http://127.0.0.1:8080/", false},  {"http://localhost:8080", false},
      {"http://127.0.0.2:8080", false},  {"http://127.0.0.1:80x", false},    {"", false},
  };
  for (const auto& [origin, accepted] : cases) {
    EXPECT_EQ(statements::is_test_graph_origin(origin), accepted) << origin;
  }
}

// The exit status of `program` run with `arguments` on a data home of its own.
int run_to_end(const std::string& program, const std::vector<std::string>& arguments, const std::string& data_home) {
  // The child gets these three variables and nothing from the test's own environment, so it cannot
  // find the data folder of the user running the tests.
  std::vector<std::string> environment = {"XDG_DATA_HOME=" + data_home, "HOME=" + data_home, "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  // These pointers look into the strings of the vector above, which must not grow or change until
  // the process has been started.
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  // By convention the first argument is the program's own path; the list ends with a null pointer,
  // as the environment does.
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading from /dev/null gives end of input at once, so a host that did start would not sit
  // waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno. The result -1 cannot be mistaken
  // for an exit status, which lies between 0 and 255.
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal is reported as shells do it: signal 9 gives 137. A crash can therefore not
  // pass for the expected status 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TestGraphOrigin, BothHostsRefuseToStartOnAnyOtherOrigin) {
  const std::vector<std::string> hosts = {MT_BINARY_ROOT "/tools/mt-invoke/mt-invoke",
                                          MT_BINARY_ROOT "/tools/shell-host/mt-shell-host"};
  for (const auto& host : hosts) {
    for (const std::string origin : {"https://example.org", "http://192.168.1.5:8080", "http://127.0.0.1"}) {
      // A fresh folder for each run, so a data folder found afterwards can only have been made by
      // that run.
      TempDir home;
      EXPECT_EQ(run_to_end(host, {"--graph-origin", origin}, home.path()), 2) << host << " " << origin;
      // Refusing is not enough: the origin has to be checked before the program creates any data,
      // so a wrong option leaves nothing behind.
      EXPECT_FALSE(file_exists(home / kDataFolderName)) << host << " started on " << origin;
    }
  }
}

}  // namespace
}  // namespace mt
