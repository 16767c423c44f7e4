/*
 * Checks session pairing through its JSON entry and straight through the library, against golden
 * request and reply files. One path builds CorePunch and SessionOptions from a request with the
 * test's own reader, the other hands the request text to compute_sessions_json, and both must give
 * the same parsed reply. Further tests cover what parse_abi_request refuses and accepts, and how
 * write_sessions_json measures and writes its output. Odd texts and extreme options must still end
 * in a well-formed reply.
 */
#include "session-core/session_abi.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mt::session_core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFixtures = fs::path(MT_SOURCE_ROOT) / "tests/fixtures/session-core";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The request stays text because the JSON entry takes text. The reply is parsed, so spacing and
// key order play no part in comparisons.
struct GoldenCase {
  std::string name;
  std::string request;
  json reply;
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".request.json";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string name = file.substr(0, file.size() - suffix.size());
    // A request without its reply file reads as empty text, on which json::parse throws, so a
    // half-finished pair cannot go unnoticed.
    cases.push_back({name, read_file(entry.path()), json::parse(read_file(kFixtures / (name + ".reply.json")))});
  }
  return cases;
}

// The test's own reading of a request, independent of the module's reader.
std::pair<std::vector<CorePunch>, SessionOptions> request_from_json(const json& request) {
  std::vector<CorePunch> punches;
  for (const auto& p : request.at("punches")) {
    punches.push_back({p.at("id").get<std::int64_t>(), p.at("user_id").get<std::string>(),
                       p.at("timestamp").get<std::string>(), p.at("punch").get<std::int64_t>()});
  }
  SessionOptions options;
  options.rounding_minutes = request.at("rounding_minutes").get<std::int64_t>();
  options.max_session_hours = request.at("max_session_hours").get<std::int64_t>();
  // Leaves the option unset when the key is absent. A key holding null would make get throw, so
  // golden requests have to omit options they do not use.
  auto optional = [&](const char* key, std::optional<std::int64_t>& out) {
    if (request.contains(key)) out = request.at(key).get<std::int64_t>();
  };
  optional("business_day_start_minutes", options.business_day_start_minutes);
  optional("business_day_end_minutes", options.business_day_end_minutes);
  optional("capture_buffer_minutes", options.capture_buffer_minutes);
  optional("max_session_minutes", options.max_session_minutes);
  return {std::move(punches), options};
}

json to_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Names every field as the golden replies do. Object keys compare in any order, but the order of
// sessions and of the records within them counts.
json sessions_to_json(const std::vector<CoreSession>& sessions) {
  json out = json::array();
  for (const auto& s : sessions) {
    json records = json::array();
    for (const auto& p : s.records) {
      records.push_back({{"id", p.id}, {"user_id", p.user_id}, {"timestamp", p.timestamp}, {"punch", p.punch}});
    }
    out.push_back({{"minutes", s.minutes ? json(*s.minutes) : json(nullptr)},
                   {"user_id", s.user_id},
                   {"session_date", s.session_date},
                   {"records", records},
                   {"check_in", to_json(s.check_in)},
                   {"check_out", to_json(s.check_out)},
                   {"overnight", s.overnight},
                   {"missing_in", s.missing_in},
                   {"missing_out", s.missing_out},
                   {"needs_admin_review", s.needs_admin_review}});
  }
  return out;
}

// The loops below would pass on an empty table, so the number of cases is checked by itself.
TEST(GoldenTable, HasTheCasesItIsMeantToHold) { EXPECT_GE(golden_cases().size(), 15u); }

TEST(GoldenTable, LibraryGivesEveryReply) {
  for (const auto& c : golden_cases()) {
    auto [punches, options] = request_from_json(json::parse(c.request));
    EXPECT_EQ(sessions_to_json(pair_punches_into_sessions(std::move(punches), options)), c.reply) << c.name;
  }
}

TEST(GoldenTable, JsonEntryGivesEveryReply) {
  for (const auto& c : golden_cases()) {
    const auto reply = compute_sessions_json(c.request);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(json::parse(*reply), c.reply) << c.name;
  }
}

// Asked for ids alone, each session's records are the ids of the records the
// full reply holds, in their order; everything else is the same.
TEST(GoldenTable, JsonEntryGivesRecordIdsWhenAsked) {
  for (const auto& c : golden_cases()) {
    json request = json::parse(c.request);
    request["records_as_ids"] = true;
    const auto reply = compute_sessions_json(request.dump());
    ASSERT_TRUE(reply) << c.name;
    json expected = c.reply;
    // Works on a copy of the golden reply and swaps only the records, so any other difference in
    // the reply still fails.
    for (auto& session : expected) {
      json ids = json::array();
      for (const auto& record : session["records"]) ids.push_back(record["id"]);
      session["records"] = ids;
    }
    EXPECT_EQ(json::parse(*reply), expected) << c.name;
    // Both an explicit false and a null must act like an absent key and bring the full records
    // back.
    for (const json& unset : {json(false), json(nullptr)}) {
      request["records_as_ids"] = unset;
      EXPECT_EQ(json::parse(*compute_sessions_json(request.dump())), c.reply) << c.name;
    }
  }
}

TEST(ParseAbiRequest, RefusesARecordsChoiceThatIsNoTruthValue) {
  // The rest of the request is valid, so the refusal can only come from this value: a number, a
  // quoted word, a cut-off literal and an array.
  for (const char* value : {"1", "\"true\"", "tru", "[]"}) {
    const std::string text =
        std::string(R"({"punches":[],"rounding_minutes":0,"max_session_hours":11,"records_as_ids":)") + value + "}";
    EXPECT_FALSE(parse_abi_request(text)) << text;
  }
}

TEST(ParseAbiRequest, RefusesEveryMalformedRequest) {
  const auto requests = json::parse(read_file(kFixtures / "malformed-requests.json"));
  // The fixture stores each malformed request as a JSON string, since it could not stand there as
  // JSON itself. The count guards against a fixture that has shrunk.
  ASSERT_GT(requests.size(), 40u);
  for (const auto& request : requests) {
    const auto text = request.get<std::string>();
    EXPECT_FALSE(parse_abi_request(text)) << text;
    EXPECT_FALSE(compute_sessions_json(text)) << text;
  }
  // Bytes that are not UTF-8 cannot sit in the fixture file.
  for (const std::string& text : {std::string("{\"punches\":[{\"id\":1,\"user_id\":\"\xff\",\"timestamp\":\"\",\"punch\":0}],"
                                             "\"rounding_minutes\":0,\"max_session_hours\":11}"),
                                 std::string("{\"punches\":[{\"id\":1,\"user_id\":\"\xc0\xaf\",\"timestamp\":\"\",\"punch\":0}],"
                                             "\"rounding_minutes\":0,\"max_session_hours\":11}"),
                                 std::string("{\"punches\":[{\"id\":1,\"user_id\":\"\xed\xa0\x80\",\"timestamp\":\"\",\"punch\":0}],"
                                             "\"rounding_minutes\":0,\"max_session_hours\":11}"),
                                 std::string("{\"punches\":[],\"rounding_minutes\":0,\"max_session_hours\":11}\0", 52)}) {
    // The first three texts break UTF-8 in different ways: FF never occurs in it, C0 AF is an
    // overlong form of "/", and ED A0 80 encodes a surrogate half.
    EXPECT_FALSE(parse_abi_request(text)) << text;
  }
}

TEST(ParseAbiRequest, AbsentOrNullOptionalKeysLeaveOptionsUnset) {
  const auto bare = parse_abi_request(R"({"punches":[],"rounding_minutes":5,"max_session_hours":9})");
  ASSERT_TRUE(bare);
  const auto options = session_options_from_request(*bare);
  EXPECT_EQ(options.rounding_minutes, 5);
  EXPECT_EQ(options.max_session_hours, 9);
  EXPECT_FALSE(options.business_day_start_minutes || options.business_day_end_minutes ||
               options.capture_buffer_minutes || options.max_session_minutes);

  const auto nulls = parse_abi_request(
      R"({"punches":[],"rounding_minutes":0,"max_session_hours":11,"business_day_start_minutes":null,)"
      R"("business_day_end_minutes":null,"capture_buffer_minutes":null,"max_session_minutes":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(session_options_from_request(*nulls).has_business_day());
  EXPECT_FALSE(session_options_from_request(*nulls).max_session_minutes);

  // The keys come in the reverse of the usual order, which must not matter. The two limits of a
  // 64-bit integer have to arrive exactly; the lowest cannot be read as a positive number and then
  // negated, as that number does not fit. A negative option passes through unchanged.
  const auto full = parse_abi_request(
      R"({"max_session_minutes":-3,"capture_buffer_minutes":60,"business_day_end_minutes":240,)"
      R"("business_day_start_minutes":540,"max_session_hours":-9223372036854775808,)"
      R"("rounding_minutes":9223372036854775807,"punches":[]})");
  ASSERT_TRUE(full);
  const auto all = session_options_from_request(*full);
  EXPECT_EQ(all.business_day_start_minutes, 540);
  EXPECT_EQ(all.business_day_end_minutes, 240);
  EXPECT_EQ(all.capture_buffer_minutes, 60);
  EXPECT_EQ(all.max_session_minutes, -3);
  EXPECT_EQ(all.max_session_hours, INT64_MIN);
  EXPECT_EQ(all.rounding_minutes, INT64_MAX);
}

TEST(ParseAbiRequest, IgnoresUnknownKeysAndTakesTheLastOfRepeatedOnes) {
  // Unknown keys may hold any value, so skipping one means stepping over nested objects, arrays
  // and numbers like 2.5e3. rounding_minutes comes as 15 and then as 0, and the 0 must win.
  const auto request = parse_abi_request(
      R"( { "punches" : [ { "id" : -1 , "source" : "manual", "user_id" : "7", "timestamp" : "2024-03-01 08:00:00",)"
      R"( "punch" : 1 , "extra" : {"a": [1, 2.5e3, true, null, "x"]} } ] , "rounding_minutes" : 15,)"
      "\n\t\"rounding_minutes\" : 0, \"max_session_hours\" : 11, \"note\": \"\" } ");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->rounding_minutes, 0);
  ASSERT_EQ(request->punches.size(), 1u);
  EXPECT_EQ(request->punches[0], (CorePunch{-1, "7", "2024-03-01 08:00:00", 1}));
}

TEST(ComputeSessionsJson, CarriesEscapedAndNonAsciiTextsThrough) {
  const auto reply = compute_sessions_json(
      R"({"punches":[{"id":9007199254740993,"user_id":"\u0645\"\\\/\b\f\n\r\t\u0001\ud83d\ude00",)"
      R"("timestamp":"2024-03-01 08:00:00","punch":-9223372036854775808}],"rounding_minutes":0,"max_session_hours":11})");
  ASSERT_TRUE(reply);
  const auto sessions = json::parse(*reply);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["user_id"], "\xd9\x85\"\\/\b\f\n\r\t\x01\xf0\x9f\x98\x80");
  EXPECT_EQ(sessions[0]["records"][0]["id"], 9007199254740993);
  EXPECT_EQ(sessions[0]["records"][0]["punch"], INT64_MIN);
}

TEST(WriteSessionsJson, MeasuresExactlyWhatItWritesAndKeepsTheOutputUtf8) {
  CoreSession session;
  session.user_id = "bad \xff\xc3 bytes \x7f";
  session.session_date = "2024-03-01";
  session.check_in = "2024-03-01 08:00:00";
  session.records.push_back({1, "bad \xff", "2024-03-01 08:00:00", 0});
  const std::vector<CoreSession> sessions = {session};
  // With a null target the call only returns the length, so the same sessions must be passed again
  // for the real write into a buffer of that size.
  std::string text(write_sessions_json(sessions, nullptr), '\0');
  EXPECT_EQ(write_sessions_json(sessions, text.data()), text.size());
  const auto parsed = json::parse(text);  // throws on ill-formed UTF-8
  // FF and the C3 that lacks its second byte each turn into one U+FFFD, the bytes EF BF BD. 7F is
  // valid and stays.
  EXPECT_EQ(parsed[0]["user_id"], "bad \xef\xbf\xbd\xef\xbf\xbd bytes \x7f");
  EXPECT_EQ(parsed[0]["check_out"], nullptr);
  EXPECT_EQ(parsed[0]["minutes"], nullptr);
}

// Texts the callers never send must still pair, with any options, into
// well-formed replies.
TEST(ComputeSessionsJson, OddTimestampTextsReturnNormallyWithAnyOptions) {
  const auto texts = json::parse(read_file(kFixtures / "odd-timestamps.json"));
  json punches = json::array();
  std::int64_t id = 0;
  for (const auto& text : texts) {
    // Each text serves as the timestamp of two punches, one of user "7" and one of a user named by
    // the text itself, so odd texts meet both shared and separate users.
    punches.push_back({{"id", ++id}, {"user_id", "7"}, {"timestamp", text}, {"punch", 0}});
    punches.push_back({{"id", ++id}, {"user_id", text}, {"timestamp", text}, {"punch", 1}});
  }
  // The sets go from plain pairing and rounding to a business day that ends past midnight, from
  // 540 to 240, and to one whose start and end are equal. The two with 64-bit limits in opposite
  // places would expose arithmetic that overflows.
  const std::vector<json> option_sets = {
      {{"rounding_minutes", 0}, {"max_session_hours", 11}},
      {{"rounding_minutes", 15}, {"max_session_hours", 11}},
      {{"rounding_minutes", 1}, {"max_session_hours", 11}, {"business_day_start_minutes", 540},
       {"business_day_end_minutes", 240}, {"capture_buffer_minutes", 60}},
      {{"rounding_minutes", INT64_MAX}, {"max_session_hours", INT64_MIN}, {"business_day_start_minutes", INT64_MIN},
       {"business_day_end_minutes", INT64_MAX}, {"capture_buffer_minutes", INT64_MAX}, {"max_session_minutes", INT64_MAX}},
      {{"rounding_minutes", INT64_MIN}, {"max_session_hours", INT64_MAX}, {"business_day_start_minutes", INT64_MAX},
       {"business_day_end_minutes", INT64_MIN}, {"capture_buffer_minutes", INT64_MIN}, {"max_session_minutes", INT64_MIN}},
      {{"rounding_minutes", 7}, {"max_session_hours", 11}, {"business_day_start_minutes", 0},
       {"business_day_end_minutes", 0}, {"capture_buffer_minutes", 720}},
  };
  for (const auto& options : option_sets) {
    json request = options;
    request["punches"] = punches;
    const auto reply = compute_sessions_json(request.dump());
    ASSERT_TRUE(reply) << options.dump();
    // Some punches may be left out of the sessions, so the total only has to lie between one and
    // the number sent.
    std::size_t records = 0;
    for (const auto& session : json::parse(*reply)) {
      EXPECT_TRUE(session["check_in"].is_string());
      records += session["records"].size();
    }
    EXPECT_GT(records, 0u);
    EXPECT_LE(records, punches.size());
  }

  // Bytes that no JSON request carries, straight into the library.
  std::vector<CorePunch> raw;
  // Each text is ill-formed UTF-8: bytes that form no character, a three-byte character cut after
  // two, and a lead byte at the very end. They serve as user id and timestamp alike.
  for (const char* text : {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1\xf0\xef",
                           "2024-03-01\xe2\x82 08:00:00", "2024-03-01 08:00\xc3"}) {
    raw.push_back({0, text, text, 0});
  }
  SessionOptions rounding;
  rounding.rounding_minutes = 15;
  const auto sessions = pair_punches_into_sessions(raw, rounding);
  std::string text(write_sessions_json(sessions, nullptr), '\0');
  write_sessions_json(sessions, text.data());
  EXPECT_TRUE(json::accept(text));  // refuses ill-formed UTF-8
}

}  // namespace
}  // namespace mt::session_core
