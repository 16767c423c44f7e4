// The delivery configuration through the real program (tools/mt-invoke): the
// sealed file on disk, the view the interface gets, and the token kept out of
// every reply and log line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/key_material.hpp"
#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// Saves and reads the delivery configuration through the running program and compares three
// things: the reply, the decrypted file and the log. Tests either save through the command or seal
// a file of their own with store(), then ask for the configuration and check the view, in which
// the token is blanked and replaced by a has_token flag. Every reply obtained through save() or
// get() is also kept as text, so that the last test can search all of its own for the token. Files
// are sealed with this machine's key material unless a test passes another key.
constexpr const char* kToken = "EAAGtok3n-Secret_42";

// A complete valid configuration that tests alter one key at a time. Its dump() is compared with
// the stored text, so the keys and their order have to match what the program writes.
json cloud_config(const std::string& token = kToken) {
  json config = json::parse(R"({"transport": "cloud", "business_account_id": "1029384756", "phone_number_id": "5647382910",
    "access_token": "", "template_name": "morvantatime_payroll", "template_language": "en_US",
    "default_country": "EG", "api_version": "v25.0", "employees_consented": true})");
  config["access_token"] = token;
  return config;
}

// Turns a configuration into the reply expected for it: the token is blanked and the two flags are
// added at the end. The parameter is a copy, so the caller's configuration keeps its token.
json view_of(json config, bool has_token, bool legacy_linked = false) {
  config["access_token"] = "";
  config["has_token"] = has_token;
  config["legacy_linked"] = legacy_linked;
  return config;
}

class WhatsAppConfigCommands : public ::testing::Test {
 protected:
  std::string data_dir() const { return temp / kDataFolderName; }
  std::string config_file() const { return data_dir() + "/payroll-whatsapp.enc"; }

  json save(const json& config) { return remember(program.call("whatsapp_save_config", json{{"config", config}})); }
  json get() { return remember(program.call("whatsapp_get_config")); }
  // Records the reply as text and hands it on unchanged. A call made directly on program bypasses
  // this list and is not searched for the token.
  json remember(json reply) {
    replies.push_back(reply.dump());
    return reply;
  }

  // Opens the file in the test process itself, which works because the key material here is the
  // same as the program's. Failures come back as text, so a comparison shows whether reading or
  // decrypting went wrong.
  std::string stored_text(const std::string& key = machine_key_material()) {
    auto sealed = read_file_bytes(config_file());
    if (!sealed) return "unreadable: " + sealed.error();
    auto plain = decrypt_database_bytes(key, *sealed);
    if (!plain) return "not opened: " + plain.error();
    return std::string(plain->begin(), plain->end());
  }

  // Start-up has created the data folder once the program answers.
  void store(const std::string& text, const std::string& key = machine_key_material()) {
    if (!started_) {
      EXPECT_TRUE(program.call("get_db_path").contains("ok"));
    }
    started_ = true;
    auto sealed = encrypt_database_bytes(key, Bytes(text.begin(), text.end()));
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(write_file_atomically(config_file(), *sealed));
  }

  // The order of these members matters: program is started on the folder of temp, and being
  // declared later it is destroyed first, while the folder still exists.
  TempDir temp;
  Invoker program{temp.path()};
  std::vector<std::string> replies;
  bool started_ = false;
};

TEST_F(WhatsAppConfigCommands, NoFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(get(), json({{"ok", json::parse(R"({"transport": "manual", "business_account_id": "", "phone_number_id": "",
    "access_token": "", "template_name": "morvantatime_payroll", "template_language": "en_US",
    "default_country": "EG", "api_version": "v25.0", "employees_consented": false, "has_token": false,
    "legacy_linked": false})")}}));
  // Asking for the configuration gives defaults without writing them, so the file appears with the
  // first successful save.
  EXPECT_FALSE(file_exists(config_file()));
}

TEST_F(WhatsAppConfigCommands, ACloudSaveIsSealedAndItsViewSavesBackWithTheToken) {
  const json saved = save(cloud_config());
  EXPECT_EQ(saved, json({{"ok", view_of(cloud_config(), true)}}));
  struct stat info {};
  ASSERT_EQ(::stat(config_file().c_str(), &info), 0);
  // Read and write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(stored_text(), cloud_config().dump());

  // The view carries no token and two keys the reader skips.
  EXPECT_EQ(save(saved["ok"]), saved);
  EXPECT_EQ(stored_text(), cloud_config().dump());
  EXPECT_EQ(get(), saved);
}

// Blanks and a tab are trimmed to nothing, which asks for the stored token. There is none, and a
// cloud configuration needs one, so the save fails before a file is made.
TEST_F(WhatsAppConfigCommands, ABlankTokenWithNothingStoredLeavesACloudConfigurationInvalid) {
  EXPECT_EQ(save(cloud_config(" \t ")), json({{"err", "config_invalid"}}));
  EXPECT_FALSE(file_exists(config_file()));
}

TEST_F(WhatsAppConfigCommands, TextsAreTrimmedAndTheCountryUpperCased) {
  json config = cloud_config("  " + std::string(kToken) + "\n");
  config["default_country"] = " eg ";
  config["business_account_id"] = " 1029384756 ";
  // The leading character is a no-break space, which is trimmed like an ordinary blank.
  config["template_name"] = "\u00a0morvantatime_payroll ";
  EXPECT_EQ(save(config), json({{"ok", view_of(cloud_config(), true)}}));
  EXPECT_EQ(stored_text(), cloud_config().dump());
}

// Each row changes one key of a valid configuration. All rows run against one program, so a save
// that passes leaves its file for the rows after it; cloud rows bring their own token and do not
// depend on that.
TEST_F(WhatsAppConfigCommands, ValidationAsOneTable) {
  struct Case {
    const char* what;
    const char* key;
    json value;
    const char* expected;  // "" when the save passes
    const char* transport = "cloud";
  };
  // The longest id accepted; one more digit gives the 33 that are refused.
  const std::string digits32(32, '7');
  const std::vector<Case> cases = {
      {"a sender id of 32 digits", "phone_number_id", digits32, ""},
      {"a sender id of 33 digits", "phone_number_id", digits32 + "7", "config_invalid"},
      {"an account id of 33 digits", "business_account_id", digits32 + "7", "config_invalid"},
      {"an account id with a letter", "business_account_id", "10293847a", "config_invalid"},
      {"no account id", "business_account_id", "", "config_invalid"},
      {"a template name of 512 characters", "template_name", std::string(512, 'p'), ""},
      {"a template name of 513 characters", "template_name", std::string(513, 'p'), "config_invalid"},
      {"a template name with an upper-case letter", "template_name", "payroll_A", "config_invalid"},
      {"a template name with a blank inside", "template_name", "pay roll", "config_invalid"},
      {"a token with a blank inside", "access_token", "EAAG tok", "config_invalid"},
      {"a token with a line feed inside", "access_token", "EAAG\ntok", "config_invalid"},
      {"a token of 4097 characters", "access_token", std::string(4097, 't'), "config_invalid"},
      {"language en_US", "template_language", "en_US", ""},
      {"language en_GB", "template_language", "en_GB", ""},
      {"language ar", "template_language", "ar", ""},
      {"language en", "template_language", "en", "config_invalid"},
      {"version v25.0", "api_version", "v25.0", ""},
      {"version v3.12", "api_version", "v3.12", ""},
      {"version 25.0", "api_version", "25.0", "config_invalid"},
      {"version v25", "api_version", "v25", "config_invalid"},
      {"version v25.0.1", "api_version", "v25.0.1", "config_invalid"},
      {"version v2500.0", "api_version", "v2500.0", "config_invalid"},
      {"version v25.100", "api_version", "v25.100", "config_invalid"},
      {"a country that names no region", "default_country", "XX", "config_invalid"},
      {"no country", "default_country", "", "config_invalid"},
      {"a manual configuration with empty ids and token", "phone_number_id", "", "", "manual"},
      {"a manual configuration whose country names no region", "default_country", "XX", "config_invalid", "manual"},
      {"a manual configuration without a country", "default_country", "", "config_invalid", "manual"},
  };
  for (const auto& c : cases) {
    json config = cloud_config();
    config["transport"] = c.transport;
    config[c.key] = c.value;
    // Runs after the row's own value is set, so a manual row about business_account_id or
    // access_token would be overwritten here. The sender id is left to the row.
    if (std::string(c.transport) == "manual") {
      config["business_account_id"] = "";
      config["access_token"] = "";
    }
    const json reply = save(config);
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(reply.contains("ok")) << c.what << ": " << reply.dump();
    } else {
      EXPECT_EQ(reply, json({{"err", c.expected}})) << c.what;
    }
  }
}

// A missing key, an unknown transport and a wrong type are refused while the argument is read,
// before the checks that answer config_invalid. No file is created.
TEST_F(WhatsAppConfigCommands, AConfigArgumentThatIsNoConfigurationIsRefusedByTheCommandLayer) {
  json missing = cloud_config();
  missing.erase("template_name");
  EXPECT_EQ(save(missing), json({{"err", "invalid args `config` for command `whatsapp_save_config`: "
                                         "missing field `template_name`"}}));
  json unknown = cloud_config();
  unknown["transport"] = "pigeon";
  EXPECT_EQ(save(unknown), json({{"err", "invalid args `config` for command `whatsapp_save_config`: unknown "
                                         "variant `pigeon`, expected one of `cloud`, `linked`, `manual`"}}));
  json wrong_kind = cloud_config();
  wrong_kind["employees_consented"] = "yes";
  EXPECT_EQ(save(wrong_kind), json({{"err", "invalid args `config` for command `whatsapp_save_config`: "
                                            "invalid type: string \"yes\", expected a boolean"}}));
  EXPECT_FALSE(file_exists(config_file()));
}

TEST_F(WhatsAppConfigCommands, StoredFilesAreReadByTheReadingRules) {
  // A stored linked configuration is still read, but shown as manual with legacy_linked set.
  // Saving linked is refused with a code of its own, although the argument reader accepts the
  // word.
  json linked = cloud_config();
  linked["transport"] = "linked";
  store(linked.dump());
  json shown = view_of(linked, true, true);
  shown["transport"] = "manual";
  EXPECT_EQ(get(), json({{"ok", shown}}));
  EXPECT_EQ(save(linked), json({{"err", "official_connection_required"}}));

  // A file without a transport is read as cloud, and a missing account id as blank. Reading
  // tolerates that blank, whereas saving a cloud configuration does not.
  json older = cloud_config();
  older.erase("transport");
  older.erase("business_account_id");
  store(older.dump());
  json older_view = view_of(cloud_config(), true);
  older_view["business_account_id"] = "";
  EXPECT_EQ(get(), json({{"ok", older_view}}));
  // Saved back as shown, it still lacks an account id.
  EXPECT_EQ(save(older_view), json({{"err", "config_invalid"}}));

  // The consent flag has no default on reading: without it the whole file is refused.
  json incomplete = cloud_config();
  incomplete.erase("employees_consented");
  store(incomplete.dump());
  EXPECT_EQ(get(), json({{"err", "config_read"}}));

  store("not json");
  EXPECT_EQ(get(), json({{"err", "config_read"}}));
}

// A save with a blank token has to open the stored file to keep its token, and fails when it
// cannot. A save that brings a token does not need the old file and replaces it, sealed with this
// machine's key.
TEST_F(WhatsAppConfigCommands, AFileSealedWithOtherKeyMaterialBlocksAllButASaveWithANewToken) {
  store(cloud_config().dump(), "another machine's identifier");
  EXPECT_EQ(get(), json({{"err", "config_read"}}));
  EXPECT_EQ(save(cloud_config("")), json({{"err", "config_read"}}));
  // The refused save must leave the old file as it was, still readable with its own key.
  EXPECT_EQ(stored_text("another machine's identifier"), cloud_config().dump());

  EXPECT_EQ(save(cloud_config("EAAGnew")), json({{"ok", view_of(cloud_config(), true)}}));
  EXPECT_EQ(stored_text(), cloud_config("EAAGnew").dump());
}

TEST_F(WhatsAppConfigCommands, AFailedWriteIsConfigSave) {
  // One answered command makes sure the data folder exists, as the mkdir below needs its parent.
  ASSERT_TRUE(program.call("get_db_path").contains("ok"));
  // Nothing can be renamed over a folder.
  ASSERT_EQ(::mkdir(config_file().c_str(), 0700), 0);
  EXPECT_EQ(save(cloud_config()), json({{"err", "config_save"}}));
  // Something that is present but unreadable is an error, and does not fall back to the defaults
  // as an absent file does.
  EXPECT_EQ(get(), json({{"err", "config_read"}}));
}

// Goes through a save, a save back, a read, a refused value and an unreadable argument, because
// each of these paths handles a configuration and could repeat it in a reply or a log line.
TEST_F(WhatsAppConfigCommands, TheTokenIsInNoReplyAndNoLogLine) {
  const json saved = save(cloud_config());
  save(saved["ok"]);
  get();
  json refused = cloud_config();
  refused["api_version"] = "25.0";
  EXPECT_EQ(save(refused), json({{"err", "config_invalid"}}));
  json unknown = cloud_config();
  unknown["transport"] = "pigeon";
  save(unknown);
  // The program has to end before its log and error output are searched, so that nothing is
  // written after the check.
  ASSERT_EQ(program.finish(), 0);

  for (const auto& reply : replies) EXPECT_EQ(reply.find(kToken), std::string::npos) << reply;
  const std::string log_text = read_file(data_dir() + "/logs/morvantatime.log");
  // An empty log would pass the search below without proving anything.
  EXPECT_FALSE(log_text.empty());
  EXPECT_EQ(log_text.find(kToken), std::string::npos);
  EXPECT_EQ(program.stderr_text.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace mt
