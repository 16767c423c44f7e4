// A prepared statement batch through the running program (tools/mt-invoke)
// started on a fake Graph API on 127.0.0.1: four employees (uids 7 to 10,
// "Employee A" to "Employee D", each with a number of their own) under a
// saved cloud configuration whose employees agreed, a batch of January 2025
// prepared for them, and permission granted to each. The fake answers the
// sender and template check; uploads and sends are scripted by each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "payroll/payroll_period_fixture.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

inline constexpr const char* kSendToken = "EAAGtok3n-Secret_42";
inline constexpr const char* kSendAccount = "1029384756";
inline constexpr const char* kSendSender = "5647382910";
inline constexpr const char* kMediaTarget = "/v25.0/5647382910/media";
inline constexpr const char* kMessagesTarget = "/v25.0/5647382910/messages";
inline constexpr std::array<std::int64_t, 4> kRecipientUids = {7, 8, 9, 10};

inline std::string phones_check_target() {
  return std::string("/v25.0/") + kSendAccount +
         "/phone_numbers?fields=id%2Cdisplay_phone_number%2Cverified_name%2Cstatus%2Cquality_rating&limit=100";
}

inline std::string templates_check_target() {
  return std::string("/v25.0/") + kSendAccount +
         "/message_templates?fields=name%2Clanguage%2Cstatus%2Ccategory%2Cparameter_format%2Ccomponents%2C"
         "quality_score&limit=100";
}

// The local number of employee `uid` as typed, and as the batch holds it.
inline std::string local_phone(std::int64_t uid) { return "0100 123 45" + std::to_string(uid + 10); }
inline std::string international_phone(std::int64_t uid) { return "+2010012345" + std::to_string(uid + 10); }

inline json sending_config() {
  return json{{"transport", "cloud"},
              {"business_account_id", kSendAccount},
              {"phone_number_id", kSendSender},
              {"access_token", kSendToken},
              {"template_name", "morvantatime_payroll"},
              {"template_language", "en_US"},
              {"default_country", "EG"},
              {"api_version", "v25.0"},
              {"employees_consented", true}};
}

// The fake service, up before the program is started on it.
struct FakeGraphService {
  FakeHttpServer server;
};

class StatementSending : public FakeGraphService, public PayrollPeriods {
 protected:
  using Answer = FakeHttpServer::Answer;

  StatementSending() : PayrollPeriods(std::vector<std::string>{"--graph-origin", server.base_url()}) {
    const char* names[] = {"Employee A", "Employee B", "Employee C", "Employee D"};
    for (std::size_t i = 0; i < kRecipientUids.size(); ++i) {
      employee(kRecipientUids[i], names[i], "salary", 0, 310000);
      phone(kRecipientUids[i], local_phone(kRecipientUids[i]));
    }
    save_config(sending_config());
    server.route(phones_check_target(),
                 Answer::whole(200, json{{"data", json::array({json{{"id", kSendSender},
                                                                    {"display_phone_number", "+20 100 000 0001"},
                                                                    {"verified_name", "Nile Cafe"},
                                                                    {"status", "CONNECTED"},
                                                                    {"quality_rating", "GREEN"}}})}}
                                        .dump()));
    json statement_template = json::parse(R"({"name": "morvantatime_payroll", "language": "en_US",
      "status": "APPROVED", "category": "UTILITY", "components": [{"type": "HEADER", "format": "DOCUMENT"},
      {"type": "BODY", "text": "Hello {{1}}, your statement for {{2}} is attached."}]})");
    server.route(templates_check_target(),
                 Answer::whole(200, json{{"data", json::array({statement_template})}}.dump()));
    batch = prepare();
    for (const std::int64_t uid : kRecipientUids) {
      const json granted = consent(uid, true);
      EXPECT_TRUE(granted.contains("ok")) << granted.dump();
    }
  }

  void phone(std::int64_t uid, const std::string& text) {
    sql("UPDATE users SET phone = '" + text + "' WHERE uid = " + std::to_string(uid));
  }

  void save_config(const json& config) {
    const json saved = program.call("whatsapp_save_config", json{{"config", config}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  }

  // A fresh batch of January 2025 for everyone.
  json prepare() {
    const json source{{"kind", "preview"},
                      {"start_date", "2025-01-01"},
                      {"end_date", "2025-01-31"},
                      {"adjustments", json::array()},
                      {"user_ids", nullptr}};
    const json reply = program.call("whatsapp_prepare", json{{"source", source}, {"locale", "en"}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  std::string batch_id() const { return batch["id"].get<std::string>(); }

  json send() { return program.call("whatsapp_send_batch", json{{"batchId", batch_id()}}); }

  json consent(std::int64_t uid, bool consented) {
    return program.call("whatsapp_set_consent",
                        json{{"batchId", batch_id()}, {"userId", uid}, {"consented", consented}});
  }

  static const json& recipient(const json& batch, std::int64_t uid) {
    static const json none;
    for (const auto& one : batch["recipients"]) {
      if (one["user_id"] == uid) return one;
    }
    ADD_FAILURE() << "no recipient " << uid << " in " << batch.dump();
    return none;
  }

  std::string delivery_of(std::int64_t uid) const {
    const json& one = recipient(batch, uid);
    return one.is_object() && one["delivery_id"].is_string() ? one["delivery_id"].get<std::string>() : "";
  }

  // "status|error_code|provider_id" of the delivery row of `uid`, NULL as "".
  std::string row(std::int64_t uid) {
    return text("SELECT status || '|' || COALESCE(error_code, '') || '|' || COALESCE(provider_id, '') "
                "FROM payroll_whatsapp_deliveries WHERE id = '" +
                delivery_of(uid) + "'");
  }

  // The requests that reached the fake from request `from` on, a letter
  // each: P the sender check, T the template check, U an upload, S a send.
  std::string requests_since(std::size_t from) const {
    std::string letters;
    const auto targets = server.targets();
    for (std::size_t i = from; i < targets.size(); ++i) {
      const std::string& target = targets[i];
      if (target == phones_check_target()) letters += 'P';
      else if (target == templates_check_target()) letters += 'T';
      else if (target == kMediaTarget) letters += 'U';
      else if (target == kMessagesTarget) letters += 'S';
      else letters += '?';
    }
    return letters;
  }

  std::size_t request_count() const { return server.targets().size(); }

  // Ends the program and looks for the token in its log file and standard
  // error, which hold every run on this data folder so far.
  void expect_no_token_logged() {
    ASSERT_EQ(program.finish(), 0);
    const std::string log_text = read_file(data_dir() + "/logs/morvantatime.log");
    EXPECT_FALSE(log_text.empty());
    EXPECT_EQ(log_text.find(kSendToken), std::string::npos);
    EXPECT_EQ(program.stderr_text.find(kSendToken), std::string::npos);
    for (const auto& request : server.requests()) {
      EXPECT_EQ(request.target.find(kSendToken), std::string::npos);
      EXPECT_EQ(request.body.find(kSendToken), std::string::npos);
    }
  }

  std::string data_dir() const { return temp / kDataFolderName; }

  json batch;
};

inline FakeHttpServer::Answer uploaded(int n) {
  return FakeHttpServer::Answer::whole(200, json{{"id", "media-" + std::to_string(n)}}.dump());
}

inline FakeHttpServer::Answer accepted(int n) {
  return FakeHttpServer::Answer::whole(
      200, json{{"messages", json::array({json{{"id", "wamid." + std::to_string(n)}}})}}.dump());
}

inline FakeHttpServer::Answer refused(int status, int provider_code) {
  return FakeHttpServer::Answer::whole(status, json{{"error", {{"code", provider_code}}}}.dump());
}

}  // namespace mt::testing
