// The Cloud API client against a fake Graph API on 127.0.0.1: what each
// request carries, and the one code every kind of answer becomes.
#include "statements/whatsapp_cloud.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace mt::statements {
namespace {

using mt::testing::FakeHttpServer;
using mt::testing::RefusingPort;
using Answer = FakeHttpServer::Answer;

// Runs the listing, checking, uploading and sending calls against answers queued on the fake
// server, then compares the results and the recorded requests. A test queues its answers with
// script() in the order the client will ask for them, makes the call, and only then reads
// targets() or requests(). Table tests keep one server for all their cases, so a case must use up
// exactly the answers it queued or the next case starts on a leftover. Choosing a template needs
// no server and is tested as a plain function on JSON.
constexpr const char* kToken = "EAAGtok3n-Secret_42";
constexpr const char* kAccount = "1029384756";
constexpr const char* kSenderId = "5647382910";

// Leaves the template name and language as WhatsAppConfig starts them. Tests of the connection
// check set the name themselves and rely on the starting language matching "en_US" and not
// "en_GB".
WhatsAppConfig cloud_config() {
  WhatsAppConfig config;
  config.transport = "cloud";
  config.business_account_id = kAccount;
  config.phone_number_id = kSenderId;
  config.access_token = kToken;
  return config;
}

// One page of a Graph list; `after` given makes it say there is a next page.
Answer page(const json& items, const std::optional<std::string>& after = std::nullopt) {
  json body = json::object();
  body["data"] = items;
  // Tests whether a cursor was given, not whether it has text: page(items, "") still writes an
  // empty "after" beside "next", which the empty-cursor case needs.
  if (after) {
    body["paging"] = json::object({{"cursors", json::object({{"after", *after}})}, {"next", "https://graph/next"}});
  }
  return Answer::whole(200, body.dump());
}

// Folds success into "ok" so that one EXPECT_EQ covers both outcomes, and a test that fails prints
// the code it got.
std::string error_text(const Result<json>& result) { return result ? "ok" : result.error(); }

// Limits a service that never answers is waited out to: short, yet far above
// what connecting and sending take on loopback, even on a loaded machine.
const CloudLimits kWaitedOut{std::chrono::seconds(3), std::chrono::seconds(3)};

// GoogleTest builds this fixture anew for each TEST_F, so the queued answers and recorded requests
// of one test never reach another.
class CloudClient : public ::testing::Test {
 protected:
  // Builds a new client at each call, so the server is the only state that successive calls in a
  // test share. EXPECT is used because ASSERT returns without a value and would not compile in a
  // function that returns a client.
  CloudApiClient client(CloudLimits limits = {}) {
    auto built = build_cloud_client(cloud_config(), server.base_url(), limits);
    EXPECT_TRUE(built);
    return *built;
  }
  // The listing most paging and error tests run through; its errors carry the "connection_"
  // prefix, or the service's own code.
  Result<json> accounts() { return cloud_get_paged(client(), "me/assigned_whatsapp_business_accounts", "id,name"); }

  FakeHttpServer server;
};

TEST_F(CloudClient, OnePage) {
  server.script(page(json::parse(R"([{"id": "1", "name": "Shop"}])")));
  auto items = accounts();
  ASSERT_TRUE(items) << items.error();
  // The result is the bare "data" array, without the envelope around it.
  EXPECT_EQ(*items, json::parse(R"([{"id": "1", "name": "Shop"}])"));
  // The comma between field names travels as %2C, and the page size of 100 is sent even though the
  // caller never gives it.
  EXPECT_EQ(server.targets(),
            std::vector<std::string>{"/v25.0/me/assigned_whatsapp_business_accounts?fields=id%2Cname&limit=100"});
}

TEST_F(CloudClient, ThreePagesFollowTheCursorInOrder) {
  server.script(page(json::parse(R"([{"id": "1"}, {"id": "2"}])"), "c1"));
  // A cursor is opaque text and has to be percent-encoded: "c2 +/=" must arrive as c2%20%2B%2F%3D.
  // Sent raw, the plus could be read back as a space and the cursor would no longer match.
  server.script(page(json::parse(R"([{"id": "3"}])"), "c2 +/="));
  server.script(page(json::parse(R"([{"id": "4"}])")));
  auto items = accounts();
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(*items, json::parse(R"([{"id": "1"}, {"id": "2"}, {"id": "3"}, {"id": "4"}])"));
  const std::string base = "/v25.0/me/assigned_whatsapp_business_accounts?fields=id%2Cname&limit=100";
  // Each later request repeats the first one's fields and limit and adds only the cursor of the
  // page just before it, not those of earlier pages.
  EXPECT_EQ(server.targets(), (std::vector<std::string>{base, base + "&after=c1", base + "&after=c2%20%2B%2F%3D"}));
}

// A list is all or nothing: a page that cannot be read in full, or that promises more without a
// usable cursor, gives connection_response and no partial items.
TEST_F(CloudClient, UnusablePagesFailTheWholeList) {
  const std::string next_without_after = R"({"data": [], "paging": {"next": "https://graph/next"}})";
  const std::string data_not_array = R"({"data": {"id": "1"}})";
  struct Case {
    const char* what;
    std::vector<Answer> answers;
  };
  // The repeated cursor needs two answers: the first page gives c1, the request with after=c1 gets
  // c1 again, and going on would ask for the same page forever. The other cases fail on their
  // first page and queue one answer.
  const std::vector<Case> cases = {
      {"a 200 whose body is cut short", {Answer::cut_short(200, R"({"data": [{"id": "1"}]})", 10, "application/json")}},
      {"next without after", {Answer::whole(200, next_without_after)}},
      {"an empty cursor", {page(json::array(), "")}},
      {"a repeated cursor", {page(json::array(), "c1"), page(json::array(), "c1")}},
      {"data not an array", {Answer::whole(200, data_not_array)}},
      {"no data", {Answer::whole(200, "{}")}},
      {"an HTML body", {Answer::whole(200, "<html><body>Hello</body></html>", "text/html")}},
      {"a body that is not UTF-8", {Answer::whole(200, "{\"data\": [\"\xff\"]}")}},
  };
  for (const auto& c : cases) {
    for (const auto& answer : c.answers) server.script(answer);
    EXPECT_EQ(error_text(accounts()), "connection_response") << c.what;
  }
}

TEST_F(CloudClient, TheTwentiethPageWithNextFailsWithoutATwentyFirstRequest) {
  // Every page has its own cursor, c1 to c20, so the rule against repeated cursors cannot be what
  // ends the list; only the page cap can.
  for (int i = 1; i <= 20; ++i) server.script(page(json::array({json::object({{"id", std::to_string(i)}})}), "c" + std::to_string(i)));
  // This last page has no "next" and would end the list well. A client that asked for it would
  // therefore return "ok" and fail the check below.
  server.script(page(json::array()));
  EXPECT_EQ(error_text(accounts()), "connection_response");
  EXPECT_EQ(server.requests().size(), 20u);
}

// An integer error.code in the body wins over the HTTP status, so 190 gives meta_190 at 400 and at
// 500 alike. Without one (HTML, a code given as text, a body cut short) the status is used, as in
// http_502. A refusal cut short is still a refusal and does not become a network error.
TEST_F(CloudClient, RefusalsBecomeTheirCodes) {
  struct Case {
    const char* what;
    Answer answer;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"error code 190 at 400", Answer::whole(400, R"({"error": {"message": "x", "code": 190}})"), "meta_190"},
      {"error code 190 at 500", Answer::whole(500, R"({"error": {"code": 190}})"), "meta_190"},
      {"a 502 HTML page", Answer::whole(502, "<html>Bad Gateway</html>", "text/html"), "http_502"},
      {"a code that is no integer", Answer::whole(400, R"({"error": {"code": "190"}})"), "http_400"},
      {"a refusal cut short", Answer::cut_short(400, R"({"error": {"code": 190}})", 12, "application/json"),
       "http_400"},
  };
  for (const auto& c : cases) {
    server.script(c.answer);
    EXPECT_EQ(error_text(accounts()), c.expected) << c.what;
  }
}

TEST_F(CloudClient, ARateLimitIsNotRetried) {
  // The body's code is chosen over the status, so the result is meta_130429 and not http_429. The
  // request count below is what shows that no second attempt was made.
  server.answer(Answer::whole(429, R"({"error": {"code": 130429}})"));
  EXPECT_EQ(error_text(accounts()), "meta_130429");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CloudClient, ARedirectIsNotFollowed) {
  server.script(Answer::redirect(server.base_url() + "/elsewhere"));
  // The target of the redirect would answer with a valid empty list, so a client that followed it
  // would report "ok" instead of http_302. Not following also keeps the token from being sent on
  // to an address the service names.
  server.route("/elsewhere", page(json::array()));
  EXPECT_EQ(error_text(accounts()), "http_302");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CloudClient, NoAnswerIsANetworkFailure) {
  server.stall();
  // Uses the short limits because this call really waits until one of them runs out.
  auto held = cloud_get_paged(client(kWaitedOut), "me/assigned_whatsapp_business_accounts", "id");
  EXPECT_EQ(error_text(held), "connection_network");

  RefusingPort refusing;
  // Building the client succeeds though nothing listens on the port: the origin is checked here,
  // but a connection is only tried by the first request.
  auto refused = build_cloud_client(cloud_config(), refusing.base_url());
  ASSERT_TRUE(refused);
  EXPECT_EQ(error_text(cloud_get_paged(*refused, "me/assigned_whatsapp_business_accounts", "id")),
            "connection_network");
}

TEST_F(CloudClient, OnlyHttpsOrLoopbackOriginsAreTaken) {
  EXPECT_TRUE(build_cloud_client(cloud_config(), kGraphOrigin));
  // Plain http is taken for the loopback address only, since every request carries the token. The
  // error is the bare "network", without the "connection_" prefix that the listing calls add.
  auto plain = build_cloud_client(cloud_config(), "http://graph.facebook.com");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "network");
  // This host merely begins with the loopback address. It must be refused, so comparing the start
  // of the origin's text is not enough.
  EXPECT_FALSE(build_cloud_client(cloud_config(), "http://127.0.0.1.example.com"));
  auto built = build_cloud_client(cloud_config(), kGraphOrigin);
  EXPECT_EQ(built->graph_address(), "https://graph.facebook.com/v25.0");
  // The sender address is the versioned Graph address followed by phone_number_id; uploads and
  // messages are posted below it.
  EXPECT_EQ(built->sender_address(), "https://graph.facebook.com/v25.0/5647382910");
}

TEST_F(CloudClient, PhoneNumbersBecomeSenders) {
  // The second entry has a number as its display text, a null status and no name or rating. Each
  // of these becomes an empty string, so odd descriptive fields do not cost the user the whole
  // list.
  server.script(page(json::parse(R"([
    {"id": "111", "display_phone_number": "+20 10 1234 5678", "verified_name": "Shop", "status": "CONNECTED",
     "quality_rating": "GREEN"},
    {"id": "222", "display_phone_number": 5, "status": null}])")));
  auto senders = list_phone_numbers(client(), kAccount, "Main account");
  ASSERT_TRUE(senders) << senders.error();
  ASSERT_EQ(senders->size(), 2u);
  // The account id and name are not in the service's reply; they are copied from the arguments so
  // that a sender can be traced to its account.
  EXPECT_EQ(sender_json((*senders)[0]), json::parse(R"({"id": "111", "account_id": "1029384756",
    "account_name": "Main account", "display_phone_number": "+20 10 1234 5678", "verified_name": "Shop",
    "status": "CONNECTED", "quality_rating": "GREEN"})"));
  EXPECT_EQ((*senders)[1], (Sender{"222", kAccount, "Main account", "", "", "", ""}));
  EXPECT_EQ(server.targets().at(0),
            "/v25.0/1029384756/phone_numbers?fields=id%2Cdisplay_phone_number%2Cverified_name%2Cstatus%2C"
            "quality_rating&limit=100");
}

TEST_F(CloudClient, ASenderIdThatIsNotAllDigitsFailsTheWholeList) {
  // Unlike the descriptive fields, the id has no fallback: a letter in it, a JSON number instead
  // of text, or no id at all fails the list, even when another entry is good. The id later becomes
  // part of a request path.
  for (const char* items : {R"([{"id": "111"}, {"id": "22a"}])", R"([{"id": 111}])", R"([{"name": "x"}])"}) {
    server.script(page(json::parse(items)));
    auto senders = list_phone_numbers(client(), kAccount, "");
    ASSERT_FALSE(senders) << items;
    EXPECT_EQ(senders.error(), "connection_response") << items;
  }
}

TEST_F(CloudClient, AnAccountIdThatIsNotDigitsMakesNoRequest) {
  // The account id is put into the URL path, so it is checked first and gives config_invalid, not
  // a connection code. An empty id counts as not being digits.
  auto senders = list_phone_numbers(client(), "10293a", "");
  ASSERT_FALSE(senders);
  EXPECT_EQ(senders.error(), "config_invalid");
  auto templates = list_message_templates(client(), "");
  ASSERT_FALSE(templates);
  EXPECT_EQ(templates.error(), "config_invalid");
  EXPECT_TRUE(server.requests().empty());
}

// A template that qualifies; each case changes one thing.
json statement_template() {
  // The text uses {{1}} and {{2}}, the two values a statement message fills in, and the header is
  // a DOCUMENT because the PDF travels there.
  return json::parse(R"({"name": "payroll_statement", "language": "en_US", "status": "APPROVED",
    "category": "UTILITY", "components": [
      {"type": "HEADER", "format": "DOCUMENT"},
      {"type": "BODY", "text": "Hello {{1}}, your statement for {{2}} is attached."},
      {"type": "FOOTER", "text": "MorvantaTime"}]})");
}

TEST(ChooseStatementTemplate, TemplateCasesAsOneTable) {
  struct Case {
    const char* what;
    std::string change;  // a JSON merge patch
    bool qualifies;
  };
  // A merge patch replaces an array whole, so a case that touches "components" must list all of
  // them, while {"status": "PENDING"} leaves the rest alone. Variables count by kind, so {{1}}
  // twice is fine, but a third one, a missing one or leftover braces are not. A parameter_format
  // that is not text is treated as if absent.
  const std::vector<Case> cases = {
      {"the template as it is", "{}", true},
      {"{{1}} twice and {{2}} once", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}} {{2}} {{1}}"}]})", true},
      {"a third variable", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}} {{2}} {{3}}"}]})", false},
      {"only {{1}}", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}}"}]})", false},
      {"a stray closing brace pair", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}} {{2}} }}"}]})", false},
      {"parameter_format POSITIONAL", R"({"parameter_format": "POSITIONAL"})", true},
      {"parameter_format NAMED", R"({"parameter_format": "NAMED"})", false},
      {"parameter_format not a text", R"({"parameter_format": 3})", true},
      {"buttons", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"}, {"type": "BODY", "text": "{{1}}{{2}}"},
        {"type": "BUTTONS", "buttons": []}]})", false},
      {"two headers", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "HEADER", "format": "DOCUMENT"}, {"type": "BODY", "text": "{{1}}{{2}}"}]})", false},
      {"two bodies", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}}{{2}}"}, {"type": "BODY", "text": "{{1}}{{2}}"}]})", false},
      {"an IMAGE header", R"({"components": [{"type": "HEADER", "format": "IMAGE"},
        {"type": "BODY", "text": "{{1}}{{2}}"}]})", false},
      {"no header", R"({"components": [{"type": "BODY", "text": "{{1}}{{2}}"}]})", false},
      {"a component without a type", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}}{{2}}"}, {"text": "x"}]})", false},
      {"a footer containing {{", R"({"components": [{"type": "HEADER", "format": "DOCUMENT"},
        {"type": "BODY", "text": "{{1}}{{2}}"}, {"type": "FOOTER", "text": "{{3}}"}]})", false},
      {"language en", R"({"language": "en"})", false},
      {"language en_GB", R"({"language": "en_GB"})", true},
      {"language ar", R"({"language": "ar"})", true},
      {"status PENDING", R"({"status": "PENDING"})", false},
      {"status approved in lower case", R"({"status": "approved"})", false},
      {"category MARKETING", R"({"category": "MARKETING"})", false},
      {"quality RED", R"({"quality_score": {"score": "RED"}})", false},
      {"quality GREEN", R"({"quality_score": {"score": "GREEN"}})", true},
      {"components not an array", R"({"components": {}})", false},
  };
  for (const auto& c : cases) {
    // Each case patches a fresh copy, so a change cannot leak into the next case.
    json item = statement_template();
    item.merge_patch(json::parse(c.change));
    const auto chosen = choose_statement_template(item);
    EXPECT_EQ(chosen.has_value(), c.qualifies) << c.what;
    if (chosen) {
      EXPECT_EQ(chosen->name, "payroll_statement") << c.what;
    }
  }
  // A missing name does not disqualify a template: it is still chosen, with an empty name.
  json nameless = statement_template();
  nameless.erase("name");
  EXPECT_EQ(choose_statement_template(nameless), (Template{"", "en_US"}));
}

TEST_F(CloudClient, TemplateListsKeepTheQualifyingOnesInOrder) {
  json second = statement_template();
  second["name"] = "payroll_ar";
  second["language"] = "ar";
  json marketing = statement_template();
  marketing["category"] = "MARKETING";
  // One template is dropped from the first page and one is kept from the second, so filtering has
  // to work across pages and keep the service's order.
  server.script(page(json::array({statement_template(), marketing}), "c1"));
  server.script(page(json::array({second})));
  auto templates = list_message_templates(client(), kAccount);
  ASSERT_TRUE(templates) << templates.error();
  EXPECT_EQ(*templates, (std::vector<Template>{{"payroll_statement", "en_US"}, {"payroll_ar", "ar"}}));
  EXPECT_EQ(template_json(templates->at(1)), json::parse(R"({"name": "payroll_ar", "language": "ar"})"));
  EXPECT_EQ(server.targets().at(0),
            "/v25.0/1029384756/message_templates?fields=name%2Clanguage%2Cstatus%2Ccategory%2Cparameter_format%2C"
            "components%2Cquality_score&limit=100");
}

TEST_F(CloudClient, CheckSenderAndTemplate) {
  const auto sender = [](const char* id, const char* status, const char* quality) {
    return json::object({{"id", id}, {"status", status}, {"quality_rating", quality}});
  };
  // Only the name is set here; the language compared is the one the configuration starts with.
  WhatsAppConfig config = cloud_config();
  config.template_name = "payroll_statement";
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    const char* expected;
  };
  json other_language = statement_template();
  other_language["language"] = "en_GB";
  // The sender is checked before the templates are asked for, so cases that fail on the sender
  // queue a single answer. The first case puts another sender in front to show that the match is
  // by id and not by position. A refused template list passes on the service's code instead of
  // becoming template_unavailable.
  const std::vector<Case> cases = {
      {"the pair is there",
       {page(json::array({sender("1", "CONNECTED", "GREEN"), sender(kSenderId, "CONNECTED", "GREEN")})),
        page(json::array({statement_template()}))},
       "ok"},
      {"no such sender", {page(json::array({sender("1", "CONNECTED", "GREEN")}))}, "sender_missing"},
      {"connected but rated RED", {page(json::array({sender(kSenderId, "CONNECTED", "RED")}))}, "sender_unavailable"},
      {"not connected", {page(json::array({sender(kSenderId, "PENDING", "GREEN")}))}, "sender_unavailable"},
      {"the right name in another language",
       {page(json::array({sender(kSenderId, "CONNECTED", "GREEN")})), page(json::array({other_language}))},
       "template_unavailable"},
      {"the template list refused",
       {page(json::array({sender(kSenderId, "CONNECTED", "GREEN")})), Answer::whole(400, R"({"error": {"code": 100}})")},
       "meta_100"},
  };
  for (const auto& c : cases) {
    for (const auto& answer : c.answers) server.script(answer);
    auto checked = check_sender_and_template(client(), config);
    EXPECT_EQ(checked ? "ok" : checked.error(), c.expected) << c.what;
    if (checked) {
      EXPECT_EQ(checked->sender.id, kSenderId);
      // The reply above holds no account id, so this value can only come from the configuration.
      EXPECT_EQ(checked->sender.account_id, kAccount);
      EXPECT_EQ(checked->chosen, (Template{"payroll_statement", "en_US"}));
    }
  }
}

// The PDF bytes are built with an explicit length of 18 because they contain a NUL; without it the
// text would end after 9 bytes. The NUL and the 0xff byte show that the file is sent as binary,
// unchanged.
TEST_F(CloudClient, UploadSendsTwoPartsInOrderAndAnswersTheMediaId) {
  // Over a megabyte libcurl first asks whether to go on ("Expect:
  // 100-continue"), as it would with a real statement of many pages.
  const std::string pdf = std::string("%PDF-1.7\n\0\xff binary", 18) + std::string(1100000, 'x');
  server.script(Answer::whole(200, R"({"id": "media-77"})"));
  auto media = upload_statement_pdf(client(), pdf, "statement-march.pdf");
  ASSERT_TRUE(media) << media.error();
  EXPECT_EQ(*media, "media-77");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v25.0/5647382910/media");
  EXPECT_EQ(request.header("expect"), "100-continue");
  const std::string type = request.header("content-type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // Inside a multipart body each delimiter is two dashes followed by the boundary from the header;
  // the last one has two more dashes after it.
  const std::string boundary = "--" + type.substr(type.find('=') + 1);
  const std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"messaging_product\"\r\n\r\n"
                               "whatsapp\r\n" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"statement-march.pdf\""
                               "\r\nContent-Type: application/pdf\r\n\r\n" + pdf + "\r\n" + boundary + "--\r\n";
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, over a megabyte each,
  // when they differ.
  EXPECT_TRUE(request.body == expected);
}

TEST_F(CloudClient, UploadFailures) {
  struct Case {
    const char* what;
    Answer answer;
    const char* expected;
  };
  // A 200 without a usable media id is a failure, because the message that follows has to name
  // that id. The service's code is passed on as it is, while the client's own codes begin with
  // "upload_".
  const std::vector<Case> cases = {
      {"no id", Answer::whole(200, R"({"ok": true})"), "upload_response"},
      {"an empty id", Answer::whole(200, R"({"id": ""})"), "upload_response"},
      {"not JSON", Answer::whole(200, "<html></html>", "text/html"), "upload_response"},
      {"a refusal", Answer::whole(400, R"({"error": {"code": 131053}})"), "meta_131053"},
      {"a dropped connection", Answer::dropped(), "upload_network"},
  };
  for (const auto& c : cases) {
    server.script(c.answer);
    auto media = upload_statement_pdf(client(), "%PDF-1.7", "s.pdf");
    EXPECT_EQ(media ? "ok" : media.error(), c.expected) << c.what;
  }
}

StatementMessage message(const std::string& to) {
  // The quotes in the name and the en dash in the period must survive JSON encoding; text pasted
  // into a body unescaped would break on them.
  return StatementMessage{to, "payroll_statement", "ar", "media-77", "statement-march.pdf", "Amal \"Al-Sayed\"",
                          "01/03/2025 \u2013 31/03/2025"};
}

TEST_F(CloudClient, SendPostsTheTemplateMessage) {
  // Two ids come back for one message; the first is the one returned.
  server.script(Answer::whole(200, R"({"messages": [{"id": "wamid.1"}, {"id": "wamid.2"}]})"));
  server.script(Answer::whole(200, R"({"messages": [{"id": "wamid.3"}]})"));
  auto sent = send_statement_template(client(), message("+201012345678"));
  ASSERT_TRUE(sent) << sent.error().code;
  EXPECT_EQ(*sent, "wamid.1");
  // All leading plus signs are dropped, not just one: "++201012345678" goes out as "201012345678".
  auto plussed = send_statement_template(client(), message("++201012345678"));
  ASSERT_TRUE(plussed);
  EXPECT_EQ(*plussed, "wamid.3");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v25.0/5647382910/messages");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  const json expected = json::parse(R"({"messaging_product": "whatsapp", "recipient_type": "individual",
    "to": "201012345678", "type": "template", "template": {"name": "payroll_statement", "language": {"code": "ar"},
    "components": [
      {"type": "header", "parameters": [{"type": "document",
        "document": {"id": "media-77", "filename": "statement-march.pdf"}}]},
      {"type": "body", "parameters": [{"type": "text", "text": "Amal \"Al-Sayed\""},
        {"type": "text", "text": "01/03/2025 \u2013 31/03/2025"}]}]}})");
  EXPECT_EQ(json::parse(requests[0].body), expected);
  // Both sides are parsed and written out again, so spacing cannot make them differ.
  EXPECT_EQ(json::parse(requests[0].body).dump(), expected.dump());  // keys in this order
  EXPECT_EQ(json::parse(requests[1].body)["to"], "201012345678");
}

TEST_F(CloudClient, SendFailuresSayWhetherTheMessageMayHaveGone) {
  struct Case {
    const char* what;
    Answer answer;
    const char* code;
    bool uncertain;
  };
  // "uncertain" is false only where the service clearly refused, here the 400 with its own code. A
  // 200 that cannot be read, a 503 or a lost connection may all follow a message that was
  // accepted, and a caller that simply sent again could deliver it twice.
  const std::vector<Case> cases = {
      {"200 with messages []", Answer::whole(200, R"({"messages": []})"), "send_response", true},
      {"200 with a message without id", Answer::whole(200, R"({"messages": [{}]})"), "send_response", true},
      {"200 cut short", Answer::cut_short(200, R"({"messages": [{"id": "wamid.1"}]})", 9, "application/json"),
       "send_response", true},
      {"400 naming 131026", Answer::whole(400, R"({"error": {"code": 131026}})"), "meta_131026", false},
      {"503", Answer::whole(503, "Service Unavailable", "text/plain"), "http_503", true},
      {"a connection dropped after the request", Answer::dropped(), "send_network", true},
  };
  for (const auto& c : cases) {
    server.script(c.answer);
    auto sent = send_statement_template(client(), message("+201012345678"));
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error().code, c.code) << c.what;
    EXPECT_EQ(sent.error().uncertain, c.uncertain) << c.what;
  }
  // The message went out; its answer is held past the limit.
  server.script(Answer::whole(200, R"({"messages": [{"id": "wamid.1"}]})").held());
  // Takes as long as the short limit, since the answer is held back after the request has been
  // received.
  auto late = send_statement_template(client(kWaitedOut), message("+201012345678"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, "send_network");
  EXPECT_TRUE(late.error().uncertain);

  // Nothing left the machine, but the send is still counted as possibly
  // delivered: the client cannot tell a refusal from a lost answer.
  RefusingPort refusing;
  auto refused = send_statement_template(*build_cloud_client(cloud_config(), refusing.base_url()),
                                         message("+201012345678"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "send_network");
  EXPECT_TRUE(refused.error().uncertain);
}

TEST_F(CloudClient, EveryRequestCarriesTheTokenInItsHeaderAlone) {
  // The sender has no quality_rating and still passes the check below: only a rating such as RED
  // blocks it, not a missing one.
  server.script(page(json::array({json::object({{"id", kSenderId}, {"status", "CONNECTED"}})}), "c1"));
  server.script(page(json::array()));
  server.script(page(json::array({statement_template()})));
  server.script(Answer::whole(200, R"({"id": "media-77"})"));
  server.script(Answer::whole(200, R"({"messages": [{"id": "wamid.1"}]})"));
  WhatsAppConfig config = cloud_config();
  config.template_name = "payroll_statement";
  // Uses the first three answers: two pages of senders, though the first already holds the right
  // one, and then the templates.
  EXPECT_TRUE(check_sender_and_template(client(), config));
  EXPECT_TRUE(upload_statement_pdf(client(), "%PDF", "s.pdf"));
  EXPECT_TRUE(send_statement_template(client(), message("+201012345678")));
  const auto requests = server.requests();
  // Two sender pages, one template list, one upload and one message. The exact count makes sure
  // the loop below looks at every kind of request.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer " + std::string(kToken)) << request.target;
    EXPECT_EQ(request.target.find(kToken), std::string::npos);
    EXPECT_EQ(request.body.find(kToken), std::string::npos);
  }
}

}  // namespace
}  // namespace mt::statements
