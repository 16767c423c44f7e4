// The one client of the WhatsApp Business Cloud API (the service's Graph API):
// paged lists, the check of the configured sender and template, the upload of
// a statement PDF and the template message that carries it. A command builds
// one from a checked configuration and drops it when it ends; nothing is kept
// between commands, nothing is retried, and every failure is one short code
// that the commands hand to the interface.
//
// Each request goes on a new connection, with the access token only in its
// Authorization header: never in an address, a code, a log line. Redirects
// are not followed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"
#include "statements/payroll_whatsapp.hpp"

namespace mt::statements {

// The service's public origin. Tests give a loopback origin instead; no
// setting changes it in the program.
inline constexpr std::string_view kGraphOrigin = "https://graph.facebook.com";

inline constexpr std::string_view kCloudNetwork = "network";
inline constexpr std::string_view kConnectionNetwork = "connection_network";
inline constexpr std::string_view kConnectionResponse = "connection_response";
inline constexpr std::string_view kSenderMissing = "sender_missing";
inline constexpr std::string_view kSenderUnavailable = "sender_unavailable";
inline constexpr std::string_view kTemplateUnavailable = "template_unavailable";
inline constexpr std::string_view kUploadNetwork = "upload_network";
inline constexpr std::string_view kUploadResponse = "upload_response";
inline constexpr std::string_view kSendNetwork = "send_network";
inline constexpr std::string_view kSendResponse = "send_response";

struct CloudLimits {
  std::chrono::milliseconds request{45000};  // the whole request, body included
  std::chrono::milliseconds connect{10000};
};

class CloudApiClient;

// Exactly "http://127.0.0.1:<port>", the port 1 to 65535 without leading
// zeros: the only origin a test may start the program with in place of the
// service's.
bool is_test_graph_origin(std::string_view origin);

// "network" when the origin is neither https nor loopback http. The
// configuration's ids and version go into addresses as they are: the caller
// has checked them.
Result<CloudApiClient> build_cloud_client(const WhatsAppConfig& config, std::string_view origin = kGraphOrigin,
                                          CloudLimits limits = {});

// The client of a delivery command: towards the service, or towards the test
// origin the program was started with.
Result<CloudApiClient> build_command_cloud_client(const CommandContext& call, const WhatsAppConfig& config);

// Built only by build_cloud_client, which checks the origin.
class CloudApiClient {
 public:
  const std::string& graph_address() const { return graph_address_; }    // origin "/" version
  const std::string& sender_address() const { return sender_address_; }  // graph address "/" sender id

  // `request` with the Authorization header and the client's limits; no
  // redirect followed. Fails with libcurl's text when no status arrived.
  Result<HttpResponse> send(HttpRequest request) const;

 private:
  friend Result<CloudApiClient> build_cloud_client(const WhatsAppConfig&, std::string_view, CloudLimits);
  CloudApiClient(std::string graph_address, std::string sender_address, std::string access_token,
                 CloudLimits limits)
      : graph_address_(std::move(graph_address)),
        sender_address_(std::move(sender_address)),
        access_token_(std::move(access_token)),
        limits_(limits) {}

  std::string graph_address_;
  std::string sender_address_;
  std::string access_token_;
  CloudLimits limits_;
};

// The items of every page of a Graph list below the graph address (a JSON
// array), at most 20 pages of 100; a failure at any page discards them all.
Result<json> cloud_get_paged(const CloudApiClient& client, std::string_view path, std::string_view fields);

// For a status outside 200..299: "meta_<error.code>" when the body names the
// service's error code, else "http_<status>".
std::string cloud_error_code(const HttpResponse& response);

// One phone number of a business account.
struct Sender {
  std::string id;
  std::string account_id;
  std::string account_name;
  std::string display_phone_number;
  std::string verified_name;
  std::string status;
  std::string quality_rating;
  friend bool operator==(const Sender&, const Sender&) = default;
};
json sender_json(const Sender& sender);

// A message template that can carry a statement.
struct Template {
  std::string name;
  std::string language;
  friend bool operator==(const Template&, const Template&) = default;
};
json template_json(const Template& chosen);

// A business account the token's user is assigned to.
struct BusinessAccount {
  std::string id;    // "" when missing or no text; list_phone_numbers refuses it
  std::string name;  // "" when missing or no text
};
// In the order reported.
Result<std::vector<BusinessAccount>> list_business_accounts(const CloudApiClient& client);

Result<std::vector<Sender>> list_phone_numbers(const CloudApiClient& client, std::string_view account_id,
                                               std::string_view account_name);
Result<std::vector<Template>> list_message_templates(const CloudApiClient& client, std::string_view account_id);

// The template when the service's template object can carry a statement: an
// approved utility template in en_US, en_GB or ar with one document header,
// one body with exactly the variables {{1}} and {{2}}, plain footers and no
// other component.
std::optional<Template> choose_statement_template(const json& item);

struct SenderAndTemplate {
  Sender sender;
  Template chosen;
};
Result<SenderAndTemplate> check_sender_and_template(const CloudApiClient& client, const WhatsAppConfig& config);

// The media id of the uploaded PDF.
Result<std::string> upload_statement_pdf(const CloudApiClient& client, std::string_view pdf,
                                         std::string_view file_name);

// A failed send. Uncertain: the service may have accepted the message, so
// the delivery must not be sent again without the user's decision.
struct SendFailure {
  std::string code;
  bool uncertain = false;
};

struct StatementMessage {
  std::string to;  // international number; leading "+" signs are dropped
  std::string template_name;
  std::string template_language;
  std::string media_id;
  std::string file_name;
  std::string first_text;   // fills {{1}}
  std::string second_text;  // fills {{2}}
};

// The message id.
Result<std::string, SendFailure> send_statement_template(const CloudApiClient& client,
                                                         const StatementMessage& message);

}  // namespace mt::statements
