/*
 * Talks to the WhatsApp Cloud API: lists accounts, phone numbers and templates, checks the
 * configured sender and template, uploads a statement PDF and sends it. build_cloud_client fixes
 * the origin, version, sender and token, and requests then go out through CloudApiClient::send,
 * which adds the token and the limits. Lists are gathered page by page in cloud_get_paged and
 * narrowed by the functions above it. A send needs the media id that upload_statement_pdf
 * returned. Failures come back as short codes, and a failed send also says whether the message may
 * have gone out anyway.
 */
#include "statements/whatsapp_cloud.hpp"

#include <nlohmann/json.hpp>

#include "core/request_json.hpp"

namespace mt::statements {
namespace {

// With 100 items asked for per page, this bounds a list at about 2000 items. A longer list fails
// instead of being returned cut short.
constexpr int kMaxPages = 20;
constexpr std::string_view kPageSize = "100";
constexpr std::string_view kAssignedAccounts = "me/assigned_whatsapp_business_accounts";
constexpr std::string_view kAccountFields = "id,name";
// Members left out of these lists may be absent from the answer and would then read as "", so a
// field that code below depends on has to be named here. Without `status`, for instance, no sender
// would count as connected.
constexpr std::string_view kPhoneNumberFields = "id,display_phone_number,verified_name,status,quality_rating";
constexpr std::string_view kTemplateFields = "name,language,status,category,parameter_format,components,quality_score";
constexpr std::string_view kConnected = "CONNECTED";
constexpr std::string_view kRed = "RED";
constexpr std::string_view kPdfType = "application/pdf";
constexpr std::string_view kJsonContentType = "Content-Type: application/json";

// Redirects are not followed, so a 3xx answer arrives here and counts as a failure.
bool is_success(long status) { return status >= 200 && status <= 299; }

// http on loopback serves tests; anything else must be https.
bool is_allowed_origin(std::string_view origin) {
  if (origin.starts_with("https://")) return true;
  for (const std::string_view loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (origin.starts_with(loopback)) {
      // The character after the host is checked so that a longer host name which merely begins
      // with "localhost" is refused.
      const std::string_view rest = origin.substr(loopback.size());
      if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
    }
  }
  return false;
}

// A body cut short counts as no JSON, as does one that is not UTF-8 JSON or
// passes the bounds of every outside text.
std::optional<json> body_json(const HttpResponse& response) {
  if (!response.complete) return std::nullopt;
  auto parsed = parse_request_json(response.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Gives nullptr for a value that is no object as well as for a missing key, so lookups can be
// chained on outside data. The pointer leads into `object`, which must outlive it.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// The member's text, or "" when it is missing or no text.
std::string text_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Tells a missing member from an empty text, which text_of reports alike.
bool has_text(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string();
}

std::string code(std::string_view text) { return std::string(text); }

// Removes every {{1}} and {{2}} in one pass from the start.
std::string without_variables(std::string_view text) {
  std::string rest;
  // Text that closes up around a removed variable is not scanned again: "{{{{1}}1}}" leaves
  // "{{1}}", whose braces then make is_statement_body refuse the body.
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view ahead = text.substr(at, 5);
    if (ahead == "{{1}}" || ahead == "{{2}}") {
      at += 5;
    } else {
      rest.push_back(text[at++]);
    }
  }
  return rest;
}

bool is_statement_body(const std::string& text) {
  // Both variables must occur, because send_statement_template supplies exactly two body texts.
  // Either may repeat, but braces left over after removing them, as from "{{3}}", would need a
  // value the message does not carry.
  if (text.find("{{1}}") == std::string::npos || text.find("{{2}}") == std::string::npos) return false;
  const std::string rest = without_variables(text);
  return rest.find("{{") == std::string::npos && rest.find("}}") == std::string::npos;
}

// Accepts just the shape send_statement_template can fill: one document header, one body with the
// two variables and, if present, footers without variables. Other component types, buttons among
// them, rule the template out.
bool has_statement_components(const json& components) {
  if (!components.is_array()) return false;
  int headers = 0;
  int bodies = 0;
  for (const json& component : components) {
    if (!has_text(component, "type")) return false;
    const std::string type = text_of(component, "type");
    if (type == "HEADER") {
      // The count is raised before the comparison, so a second header fails here even if it is a
      // document header too.
      if (++headers > 1 || text_of(component, "format") != "DOCUMENT") return false;
    } else if (type == "BODY") {
      if (++bodies > 1 || !is_statement_body(text_of(component, "text"))) return false;
    } else if (type == "FOOTER") {
      if (text_of(component, "text").find("{{") != std::string::npos) return false;
    } else {
      return false;
    }
  }
  return headers == 1 && bodies == 1;
}

bool is_template_language(std::string_view language) {
  return language == "en_US" || language == "en_GB" || language == "ar";
}

}  // namespace

// Takes the request by value and overwrites its timeouts and redirect setting, so values set by a
// caller have no effect. Headers are appended, which keeps the content type of a JSON request.
Result<HttpResponse> CloudApiClient::send(HttpRequest request) const {
  request.headers.push_back("Authorization: Bearer " + access_token_);
  request.timeout = limits_.request;
  request.connect_timeout = limits_.connect;
  // A redirect would resend the request, token included, to an address the service names; its 3xx
  // answer is returned to the caller instead.
  request.follow_redirects = false;
  return http_send(request);
}

Result<CloudApiClient> build_cloud_client(const WhatsAppConfig& config, std::string_view origin, CloudLimits limits) {
  // The origin is checked before a client holding the token exists; a refused one is reported with
  // the network code.
  if (!is_allowed_origin(origin)) return fail(code(kCloudNetwork));
  // The slash is added here, so the origin is expected without one at its end. List requests build
  // on the first address, uploads and sends on the second, which adds the phone number id.
  std::string graph = std::string(origin) + "/" + config.api_version;
  std::string sender = graph + "/" + config.phone_number_id;
  return CloudApiClient(std::move(graph), std::move(sender), config.access_token, limits);
}

// Stricter than is_allowed_origin: one loopback host, a port without leading zeros and nothing
// after it.
bool is_test_graph_origin(std::string_view origin) {
  constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
  constexpr std::size_t kMaxPortDigits = 5;
  constexpr long kMaxPort = 65535;
  if (origin.substr(0, kLoopbackPrefix.size()) != kLoopbackPrefix) return false;
  const std::string_view port = origin.substr(kLoopbackPrefix.size());
  // Five digits at most keep the sum below 100000, so `value` cannot overflow; "70000" gets
  // through here and is refused by the final comparison.
  if (port.empty() || port.size() > kMaxPortDigits || port.front() == '0') return false;
  long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxPort;
}

Result<CloudApiClient> build_command_cloud_client(const CommandContext& call, const WhatsAppConfig& config) {
  const std::string& test_origin = call.graph_origin();
  // An empty test origin selects the real service. The view is needed only during the call, since
  // build_cloud_client copies it into its addresses.
  return build_cloud_client(config, test_origin.empty() ? kGraphOrigin : std::string_view(test_origin));
}

// Joins the `data` arrays of successive pages in the order received. A failure on any page fails
// the whole list, so a caller does not mistake a part for the whole.
Result<json> cloud_get_paged(const CloudApiClient& client, std::string_view path, std::string_view fields) {
  json items = json::array();
  std::string cursor;
  for (int requests = 0;; ++requests) {
    // Reached after twenty pages when the last one still announced another. It also ends a run of
    // cursors that repeats over more than one step.
    if (requests == kMaxPages) return fail(code(kConnectionResponse));
    HttpRequest request;
    request.url = client.graph_address() + "/" + std::string(path) + "?fields=" + percent_encode(fields) +
                  "&limit=" + std::string(kPageSize);
    if (!cursor.empty()) request.url += "&after=" + percent_encode(cursor);
    auto response = client.send(std::move(request));
    if (!response) return fail(code(kConnectionNetwork));
    if (!is_success(response->status)) return fail(cloud_error_code(*response));
    const auto page = body_json(*response);
    if (!page) return fail(code(kConnectionResponse));
    const json* data = member(*page, "data");
    if (data == nullptr || !data->is_array()) return fail(code(kConnectionResponse));
    for (const json& item : *data) items.push_back(item);

    const json* paging = member(*page, "paging");
    // The missing `next` member marks the last page, even if a cursor is present.
    if (paging == nullptr || !has_text(*paging, "next")) return items;
    const json* cursors = member(*paging, "cursors");
    const json* after = cursors == nullptr ? nullptr : member(*cursors, "after");
    if (after == nullptr || !after->is_string()) return fail(code(kConnectionResponse));
    std::string next = after->get<std::string>();
    // An empty cursor would ask for the first page again and an unchanged one for the page just
    // read, adding the same items twice.
    if (next.empty() || next == cursor) return fail(code(kConnectionResponse));
    cursor = std::move(next);
  }
}

// Prefers the service's own number: a body with error code 100 gives "meta_100". A body that is
// cut short, is not JSON or has no integer there falls back to the status, such as "http_503".
std::string cloud_error_code(const HttpResponse& response) {
  if (const auto body = body_json(response)) {
    const json* error = member(*body, "error");
    const json* number = error == nullptr ? nullptr : member(*error, "code");
    if (number != nullptr && number->is_number_integer()) return "meta_" + number->dump();
  }
  return "http_" + std::to_string(response.status);
}

json sender_json(const Sender& sender) {
  json object = json::object();
  object["id"] = sender.id;
  object["account_id"] = sender.account_id;
  object["account_name"] = sender.account_name;
  object["display_phone_number"] = sender.display_phone_number;
  object["verified_name"] = sender.verified_name;
  object["status"] = sender.status;
  object["quality_rating"] = sender.quality_rating;
  return object;
}

json template_json(const Template& chosen) {
  json object = json::object();
  object["name"] = chosen.name;
  object["language"] = chosen.language;
  return object;
}

Result<std::vector<BusinessAccount>> list_business_accounts(const CloudApiClient& client) {
  auto items = cloud_get_paged(client, kAssignedAccounts, kAccountFields);
  if (!items) return fail(items.error());
  std::vector<BusinessAccount> accounts;
  // Entries without an id or name are kept with "". The id is checked later, when
  // list_phone_numbers or list_message_templates is about to put it in a path.
  for (const json& item : *items) accounts.push_back({text_of(item, "id"), text_of(item, "name")});
  return accounts;
}

Result<std::vector<Sender>> list_phone_numbers(const CloudApiClient& client, std::string_view account_id,
                                               std::string_view account_name) {
  // Checked before any request because the id becomes part of the path.
  if (!is_numeric_id(account_id)) return fail(code(kConfigInvalid));
  auto items = cloud_get_paged(client, std::string(account_id) + "/phone_numbers", kPhoneNumberFields);
  if (!items) return fail(items.error());
  std::vector<Sender> senders;
  senders.reserve(items->size());
  for (const json& item : *items) {
    // The id becomes a path segment of later requests.
    if (!has_text(item, "id") || !is_numeric_id(text_of(item, "id"))) return fail(code(kConnectionResponse));
    // The account id and name come from the caller, as the requested fields do not include them.
    senders.push_back(Sender{text_of(item, "id"), std::string(account_id), std::string(account_name),
                             text_of(item, "display_phone_number"), text_of(item, "verified_name"),
                             text_of(item, "status"), text_of(item, "quality_rating")});
  }
  return senders;
}

Result<std::vector<Template>> list_message_templates(const CloudApiClient& client, std::string_view account_id) {
  if (!is_numeric_id(account_id)) return fail(code(kConfigInvalid));
  auto items = cloud_get_paged(client, std::string(account_id) + "/message_templates", kTemplateFields);
  if (!items) return fail(items.error());
  std::vector<Template> templates;
  for (const json& item : *items) {
    // Templates that cannot carry a statement are dropped silently, so an empty list is a success
    // and not an error.
    if (auto chosen = choose_statement_template(item)) templates.push_back(std::move(*chosen));
  }
  return templates;
}

// Returns the name and language of a template that can carry a statement, or nothing. Status,
// category and language must be present and match, while a missing parameter format or quality
// score does not count against it.
std::optional<Template> choose_statement_template(const json& item) {
  if (text_of(item, "status") != "APPROVED" || text_of(item, "category") != "UTILITY") return std::nullopt;
  // The message gives its body texts by position, without names, so a template that declares
  // another format is refused.
  if (has_text(item, "parameter_format") && text_of(item, "parameter_format") != "POSITIONAL") return std::nullopt;
  if (const json* quality = member(item, "quality_score"); quality != nullptr && has_text(*quality, "score") &&
                                                            text_of(*quality, "score") == kRed) {
    return std::nullopt;
  }
  if (!has_text(item, "language") || !is_template_language(text_of(item, "language"))) return std::nullopt;
  const json* components = member(item, "components");
  if (components == nullptr || !has_statement_components(*components)) return std::nullopt;
  return Template{text_of(item, "name"), text_of(item, "language")};
}

// Confirms that the configured sender and template are usable now. The sender is settled first, so
// an unusable one costs no template request and its code is the one reported.
Result<SenderAndTemplate> check_sender_and_template(const CloudApiClient& client, const WhatsAppConfig& config) {
  // No account name is known here, so the returned sender carries an empty one.
  auto senders = list_phone_numbers(client, config.business_account_id, "");
  if (!senders) return fail(senders.error());
  // Points into `senders`, which is not changed afterwards; the sender is copied out on return.
  const Sender* sender = nullptr;
  for (const Sender& candidate : *senders) {
    if (candidate.id == config.phone_number_id) {
      sender = &candidate;
      break;
    }
  }
  if (sender == nullptr) return fail(code(kSenderMissing));
  if (sender->status != kConnected || sender->quality_rating == kRed) return fail(code(kSenderUnavailable));
  auto templates = list_message_templates(client, config.business_account_id);
  if (!templates) return fail(templates.error());
  for (const Template& candidate : *templates) {
    // Name and language are compared together, since one template name can exist in several
    // languages.
    if (candidate.name == config.template_name && candidate.language == config.template_language) {
      return SenderAndTemplate{*sender, candidate};
    }
  }
  return fail(code(kTemplateUnavailable));
}

Result<std::string> upload_statement_pdf(const CloudApiClient& client, std::string_view pdf,
                                         std::string_view file_name) {
  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = client.sender_address() + "/media";
  // The first part is a plain form field, with no file name or type; the second carries the PDF
  // bytes under the name given.
  request.form = {
      HttpFormPart{"messaging_product", "whatsapp", "", ""},
      HttpFormPart{"file", std::string(pdf), std::string(file_name), std::string(kPdfType)},
  };
  auto response = client.send(std::move(request));
  if (!response) return fail(code(kUploadNetwork));
  if (!is_success(response->status)) return fail(cloud_error_code(*response));
  const auto body = body_json(*response);
  // A success status without an id is still a failure, because send_statement_template would have
  // no media to refer to.
  if (!body || text_of(*body, "id").empty()) return fail(code(kUploadResponse));
  return text_of(*body, "id");
}

Result<std::string, SendFailure> send_statement_template(const CloudApiClient& client,
                                                         const StatementMessage& message) {
  // Leading plus signs are dropped for the `to` member: "+123" is sent as "123". A text that is
  // empty or all plus signs becomes "".
  const auto first_not_plus = message.to.find_first_not_of('+');
  json document = json::object();
  document["id"] = message.media_id;
  document["filename"] = message.file_name;
  json header = json::object();
  header["type"] = "header";
  // json::array is spelled out because a bare braced list can be read as an object or a copy, and
  // the service expects a list even for one parameter.
  header["parameters"] = json::array({json::object({{"type", "document"}, {"document", document}})});
  json body = json::object();
  body["type"] = "body";
  // Order matters: the first text fills {{1}} and the second {{2}}.
  body["parameters"] = json::array({json::object({{"type", "text"}, {"text", message.first_text}}),
                                    json::object({{"type", "text"}, {"text", message.second_text}})});
  json content = json::object();
  content["name"] = message.template_name;
  content["language"] = json::object({{"code", message.template_language}});
  content["components"] = json::array({header, body});
  json payload = json::object();
  payload["messaging_product"] = "whatsapp";
  payload["recipient_type"] = "individual";
  payload["to"] = first_not_plus == std::string::npos ? std::string() : message.to.substr(first_not_plus);
  payload["type"] = "template";
  payload["template"] = content;

  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = client.sender_address() + "/messages";
  request.headers.emplace_back(kJsonContentType);
  // A name read from a foreign database may not be UTF-8: it goes as U+FFFD
  // rather than failing the send.
  request.body = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  auto response = client.send(std::move(request));
  // The request may have reached the service before the connection failed.
  if (!response) return fail(SendFailure{code(kSendNetwork), true});
  if (is_success(response->status)) {
    // The service has accepted the request, so an answer without a message id leaves the outcome
    // unknown: the failure carries true, as after a lost connection.
    const auto answer = body_json(*response);
    const json* messages = answer ? member(*answer, "messages") : nullptr;
    if (messages == nullptr || !messages->is_array() || messages->empty() || text_of(messages->front(), "id").empty()) {
      return fail(SendFailure{code(kSendResponse), true});
    }
    return text_of(messages->front(), "id");
  }
  // A 5xx answer does not show whether the message was processed, so it is flagged as possibly
  // sent. Other failure statuses, 4xx included, are reported as not sent.
  const bool server_failure = response->status >= 500 && response->status <= 599;
  return fail(SendFailure{cloud_error_code(*response), server_failure});
}

}  // namespace mt::statements
