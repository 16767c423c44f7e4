/*
 * Checks the binary form of the session call against the golden JSON replies. A request is encoded
 * here word by word, run through CompactSessionsCall, and the reply's 32-bit words are decoded and
 * compared session by session with the expected JSON. The call has to run first, then give its
 * reply length, then fill a buffer of that size. A request with rounding or one cut short must be
 * refused.
 */
#include "session-core/compact_abi.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/dates.hpp"

namespace mt::session_core {
namespace compact_abi_test {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCompactFixtures = fs::path(MT_SOURCE_ROOT) / "tests/fixtures/session-core";

json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Writes the low 32 bits, least significant byte first: 300 becomes 2C 01 00 00, and -1 becomes
// four FF bytes.
void append_word(std::string& out, std::int64_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(word >> shift));
}

// The compact request for a JSON one, built here apart from the module's reader.
std::string compact_request(const json& request) {
  // Users are numbered in the order they first appear, so punches by "7", "9", "7" give the
  // indexes 0, 1, 0.
  const json& punches = request.at("punches");
  std::vector<std::string> users;
  std::vector<std::size_t> user_of;
  for (const auto& punch : punches) {
    const auto user = punch.at("user_id").get<std::string>();
    auto at = std::find(users.begin(), users.end(), user);
    if (at == users.end()) at = users.insert(users.end(), user);
    user_of.push_back(static_cast<std::size_t>(at - users.begin()));
  }
  std::string out;
  append_word(out, static_cast<std::int64_t>(punches.size()));
  append_word(out, request.at("rounding_minutes").get<std::int64_t>());
  append_word(out, request.at("max_session_hours").get<std::int64_t>());
  const char* optional[] = {"business_day_start_minutes", "business_day_end_minutes", "capture_buffer_minutes",
                            "max_session_minutes"};
  // Bit i says that option i was given. An absent option still takes a word holding 0, and only
  // the bit tells it from a real 0.
  std::int64_t present = 0;
  for (int i = 0; i < 4; ++i) {
    if (request.contains(optional[i]) && !request.at(optional[i]).is_null()) present |= std::int64_t{1} << i;
  }
  append_word(out, present);
  for (const char* key : optional) {
    append_word(out, request.contains(key) && !request.at(key).is_null() ? request.at(key).get<std::int64_t>() : 0);
  }
  append_word(out, static_cast<std::int64_t>(users.size()));
  // All texts are joined into one block, and the words hold offsets into it. Users "7" and "12"
  // give 0, 1, 3, so text k runs from offset k to offset k+1. The timestamps go on in the same
  // block, starting at 3.
  std::string text;
  append_word(out, 0);
  for (const auto& user : users) {
    text += user;
    append_word(out, static_cast<std::int64_t>(text.size()));
  }
  for (const std::size_t user : user_of) append_word(out, static_cast<std::int64_t>(user));
  append_word(out, static_cast<std::int64_t>(text.size()));
  for (const auto& punch : punches) {
    text += punch.at("timestamp").get<std::string>();
    append_word(out, static_cast<std::int64_t>(text.size()));
  }
  return out + text;
}

// memcpy reads the words in the machine's own byte order and avoids a misaligned access.
std::vector<std::int32_t> words_of(const std::vector<unsigned char>& bytes) {
  std::vector<std::int32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

bool ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every golden request without rounding and with ASCII texts: the compact
// reply names the same sessions, in the same order, as the JSON reply.
TEST(CompactSessionsCall, AnswersEveryGoldenCaseAsTheJsonCall) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kCompactFixtures)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".request.json";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const json request = read_json(entry.path());
    // dump writes non-ASCII characters as they are by default, so the test on its text also
    // catches requests that spelled them as escapes.
    if (request.at("rounding_minutes").get<std::int64_t>() != 0 || !ascii(request.dump())) continue;
    const json reply = read_json(kCompactFixtures / (file.substr(0, file.size() - suffix.size()) + ".reply.json"));
    SCOPED_TRACE(file);

    CompactSessionsCall call;
    const std::string bytes = compact_request(request);
    ASSERT_TRUE(call.run(bytes, nullptr));
    std::vector<unsigned char> out(call.reply_length());
    call.write_reply(out.data());
    const auto words = words_of(out);
    ASSERT_EQ(static_cast<std::size_t>(words.at(0)), reply.size());
    // Two words lead, then five per session, then the member list; three sessions put it at word
    // 17. A session's words are its start in that list, its member count, its flags, its minutes
    // and its date. Each member is an index into the request's punches, not a punch id.
    const std::size_t members_at = 2 + 5 * reply.size();
    for (std::size_t s = 0; s < reply.size(); ++s) {
      const json& expected = reply[s];
      const std::int32_t* session = &words.at(2 + 5 * s);
      const std::int32_t flags = session[2];
      json ids = json::array();
      for (std::int32_t k = 0; k < session[1]; ++k) {
        ids.push_back(request.at("punches").at(static_cast<std::size_t>(words.at(members_at + session[0] + k))).at("id"));
      }
      json expected_ids = json::array();
      for (const auto& record : expected.at("records")) expected_ids.push_back(record.at("id"));
      EXPECT_EQ(ids, expected_ids) << s;
      EXPECT_EQ((flags & 1) != 0, !expected.at("check_out").is_null()) << s;
      EXPECT_EQ((flags & 2) != 0, expected.at("missing_out").get<bool>()) << s;
      EXPECT_EQ((flags & 4) != 0, expected.at("needs_admin_review").get<bool>()) << s;
      EXPECT_EQ((flags & 8) != 0, expected.at("overnight").get<bool>()) << s;
      if (!expected.at("minutes").is_null()) {
        EXPECT_EQ(session[3], expected.at("minutes").get<std::int64_t>()) << s;
      }
      const std::string check_in = expected.at("check_in").get<std::string>();
      // INT32_MIN stands for a date that is simply the first ten characters of the check-in; other
      // values count days since the epoch.
      const std::string date = session[4] == INT32_MIN ? check_in.substr(0, 10)
                                                       : format_iso_date(Date::from_days_since_epoch(session[4]));
      EXPECT_EQ(date, expected.at("session_date").get<std::string>()) << s;
    }
    ++compared;
  }
  // Keeps the test from passing when the filters leave little or nothing to compare.
  EXPECT_GE(compared, 10);
}

TEST(CompactSessionsCall, RefusesRoundingAndRequestsCutShort) {
  const json request = {{"punches", {{{"id", 1}, {"user_id", "7"}, {"timestamp", "2024-03-01 08:00:00"}, {"punch", 0}}}},
                        {"rounding_minutes", 0},
                        {"max_session_hours", 11}};
  const std::string good = compact_request(request);
  CompactSessionsCall call;
  EXPECT_TRUE(call.run(good, nullptr));
  json rounded = request;
  rounded["rounding_minutes"] = 15;
  EXPECT_FALSE(CompactSessionsCall().run(compact_request(rounded), nullptr));
  // The request is 76 bytes, 14 words and 20 characters of text, so steps of three cut it between
  // words, inside words and inside the text.
  for (std::size_t cut = 0; cut + 1 < good.size(); cut += 3) {
    EXPECT_FALSE(CompactSessionsCall().run(std::string_view(good).substr(0, cut), nullptr)) << cut;
  }
}

}  // namespace compact_abi_test
}  // namespace mt::session_core
