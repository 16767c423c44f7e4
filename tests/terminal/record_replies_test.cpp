// The replies of get_users and get_attendance written as text, against the
// replies as the commands built them before: a JSON value per record, written
// by the JSON library (kept here as the reference). The two must agree byte
// for byte over the simulator's fixtures, the decoder's test vectors and
// texts no decoder gives (quotes, backslashes, control characters, invalid
// UTF-8), so the interface cannot tell which wrote a reply.
#include "sim_harness.hpp"

#include "dispatch/json_text.hpp"
#include "fixture_files.hpp"
#include "terminal/record_replies.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace mt::terminal {
namespace {

using namespace mt::terminal::testing;

// --- the reference: the replies as values ---------------------------------------

json reference_user_json(const UserRecord& user) {
  // These seven keys are what users_reply_text has to match byte for byte. A key added, renamed or
  // dropped on one side only makes the comparison of a non-empty list fail.
  json out = json::object();
  out["uid"] = user.uid;
  out["user_id"] = user.user_id;
  out["name"] = user.name;
  out["privilege"] = user.privilege;
  out["password"] = user.password;
  out["group_id"] = user.group_id;
  out["card"] = user.card;
  return out;
}

// The same for one punch. status and punch are small integers and have to come out as JSON
// numbers, not as characters.
json reference_punch_json(const AttendanceRecord& record) {
  json out = json::object();
  out["timestamp"] = record.timestamp;
  out["user_id"] = record.user_id;
  out["status"] = record.status;
  out["punch"] = record.punch;
  out["punch_label"] = record.punch_label;
  out["device_serial"] = record.device_serial;
  return out;
}

// Starting from json::array() matters for an empty list: nothing is pushed and the text is still
// "[]", where a default-made value would print as "null".
template <class Record, class Form>
std::string reference_reply_text(const std::vector<Record>& records, Form form) {
  json out = json::array();
  for (const auto& record : records) out.push_back(form(record));
  return compact_json_text(out);
}

// Where two replies part, with a few bytes of each around it.
::testing::AssertionResult same_reply_text(const std::string& written, const std::string& reference) {
  if (written == reference) return ::testing::AssertionSuccess();
  // With both ends given, the search stops at the end of the shorter text. If one reply is merely
  // the start of the other, `at` is the shorter one's length.
  const auto parted = std::mismatch(written.begin(), written.end(), reference.begin(), reference.end());
  const std::size_t at = static_cast<std::size_t>(parted.first - written.begin());
  // The window starts up to 40 bytes before the difference: a difference at byte 100 shows bytes
  // 60 to 139, one at byte 10 starts at 0. `from` never passes the end of either text, so substr
  // cannot throw.
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "the replies part at byte " << at << " (written " << written.size()
                                       << " bytes, the reference " << reference.size() << ")\n  written:   "
                                       << written.substr(from, 80) << "\n  reference: " << reference.substr(from, 80);
}

void expect_same_users_reply(const std::vector<UserRecord>& users) {
  EXPECT_TRUE(same_reply_text(users_reply_text(users), reference_reply_text(users, reference_user_json)));
}

// The log written as the command writes it, against its records as values.
void expect_same_punches_reply(const PunchLog& log, std::optional<unsigned> hint, const std::string& serial) {
  // The reference decodes with the same hint, sizes, users and serial that the writer is given, so
  // a difference can only come from how the reply is produced.
  const auto records = decode_attendance_table(log.table, hint, log.sizes, log.users, serial);
  // ASSERT leaves this helper only; the test that called it carries on with its next step.
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_TRUE(same_reply_text(attendance_reply_text(log, hint, serial),
                              reference_reply_text(*records, reference_punch_json)));
}

// --- texts -----------------------------------------------------------------------

std::vector<std::string> awkward_texts() {
  // The text with a zero byte is built with its length of 10, since a plain literal would end at
  // "nul".
  std::vector<std::string> texts = {
      "",
      "Amal Hassan",
      "say \"hi\"",
      "C:\\shop\\door",
      "\\\"\\\\\"",
      "a/b",
      "\u0645\u062D\u0645\u062F \u0639\u0644\u064A",  // Arabic
      "Ren\u00E9e \U0001F600 \u20AC",
      "\x7F",
      std::string("nul\0inside", 10),
      std::string(300, 'x'),
      // Not UTF-8: the library writes U+FFFD in their place.
      "\x80",
      "\xFF\xFE",
      "name\xC3",
      "\xC0\xAF overlong",
      "\xE2\x82",
      "\xE2\x82x",
      "\xED\xA0\x80 surrogate",
      "\xF4\x90\x80\x80 past U+10FFFF",
      "end\xF0\x9F\x98",
      "\xF8\x88\x80\x80\x80",
      "ok\xE0\x80\x80ok",
      "\xC3\xA9\x80\xC3\xA9",
      "\xD9 \"\\\x01",
  };
  // Bytes 0x01 to 0x1F in one text, so that escapes follow each other directly.
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  texts.push_back(controls);
  // Each control character by itself, zero included, with a plain letter after it to show where
  // the escape ends. Building from a count and a character keeps the zero byte.
  for (int c = 0; c < 0x20; ++c) texts.push_back(std::string(1, static_cast<char>(c)) + "x");
  return texts;
}

// --- the simulator's fixtures ----------------------------------------------------------

constexpr const char* kAwkwardSerial = "SIM\"0001\\";

// The users and the punch log as get_users and get_attendance read them.
struct ReadBack {
  std::vector<UserRecord> users;
  PunchLog log;
};

// A function that returns a value cannot use ASSERT, so a failed step is recorded with EXPECT and
// an empty ReadBack returned; the caller's check of the user count then ends the test. The
// connection and the simulator are gone on return, the connection first.
ReadBack read_from_simulator(zksim::Fixture fixture) {
  SimTerminal sim(std::move(fixture));
  auto connection = sim.connect();
  EXPECT_TRUE(connection.ok()) << connection.error();
  if (!connection) return {};
  auto users = read_terminal_users(*connection, std::nullopt);
  EXPECT_TRUE(users.ok()) << users.error();
  auto log = read_terminal_punch_log(*connection);
  EXPECT_TRUE(log.ok()) << log.error();
  if (!users || !log) return {};
  return {std::move(*users), std::move(*log)};
}

// The log holds the table undecoded, so counting its punches means decoding it. The log must be
// one that decodes: callers check the user count first, which stops them after a failed read.
std::size_t punches_in(const PunchLog& log) {
  return decode_attendance_table(log.table, std::nullopt, log.sizes, log.users, kAwkwardSerial)->size();
}

// A fixture that does not parse is reported by name and replaced by an empty one, which the
// caller's counts then refuse.
zksim::Fixture fixture_file(const std::string& name) {
  std::ifstream in(fixture(name));
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto parsed = zksim::parse_fixture(text.str(), error);
  EXPECT_TRUE(parsed.has_value()) << name << ": " << error;
  return parsed ? *parsed : zksim::Fixture{};
}

TEST(TerminalReplies, TheSimulatorsFixturesReadTheSameAsTheValuesWrote) {
  struct Case {
    const char* name;
    unsigned user_width;
    unsigned punch_width;
    bool separators = false;
    bool three_packet = false;
  };
  const Case cases[] = {
      {"72-byte users, 40-byte punches", 72, 40},
      {"72-byte users, 40-byte punches with separators", 72, 40, true},
      {"72-byte users, 40-byte punches in three-packet chunks", 72, 40, false, true},
      {"28-byte users, 16-byte punches", 28, 16},
      {"28-byte users, 8-byte punches", 28, 8},
  };
  const auto texts = awkward_texts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zksim::Fixture f;
    f.session_id = 4660;
    f.user_width = c.user_width;
    f.punch_width = c.punch_width;
    f.separators = c.separators;
    f.three_packet = c.three_packet;
    // Every third user has no name, so the terminal's "NN-" name shows.
    for (std::uint16_t uid = 1; uid <= 60; ++uid) {
      zksim::User u;
      u.uid = uid;
      // For the 28-byte layout, user numbers, passwords and groups are made of digits only; the
      // awkward texts go into the names there.
      const bool numbers_only = c.user_width == 28;
      // Odd users get a plain number, even ones a text cut to 24 bytes: uid 2 becomes say "hi".
      // The cut goes by bytes and may split a letter, which gives one more kind of invalid UTF-8.
      u.user_id = numbers_only || uid % 2 ? std::to_string(1000 + uid) : texts[uid % texts.size()].substr(0, 24);
      // The steps 7, 5 and 3 pair each user with different texts in its fields: uid 2 has
      // texts[14] as its name and, in the 72-byte layout, texts[10] as its password and texts[6]
      // as its group.
      u.name = uid % 3 == 0 ? "" : texts[(uid * 7) % texts.size()];
      u.privilege = static_cast<std::uint8_t>(uid % 2 ? 0 : 14);
      u.password = numbers_only ? "12345" : texts[(uid * 5) % texts.size()].substr(0, 8);
      u.group_id = numbers_only ? std::to_string(uid % 256) : texts[(uid * 3) % texts.size()].substr(0, 7);
      // The last user carries the largest 32-bit card number, ten digits long.
      u.card = uid == 60 ? 4294967295u : 7000u * uid;
      f.users.push_back(u);
    }
    if (c.punch_width == 16) {
      // The 16-byte log keeps the user number only.
      for (auto& user : f.users) user.user_id = std::to_string(1000 + user.uid);
    }
    // The punches are generated from f.users, so changes to the user numbers have to be made
    // before this call.
    f.punches = zksim::generate_punches(3000, f.users, zksim::pack_time(2024, 1, 1, 8, 0, 0), 61);
    for (std::size_t i = 0; i < f.punches.size(); ++i) {
      // 3000 punches run through all 256 values of both bytes. The step of 7 shares no factor with
      // 256, so punch misses none and keeps changing against status: punch 37 gets status 37 and
      // punch 3.
      f.punches[i].status = static_cast<std::uint8_t>(i % 256);
      f.punches[i].punch = static_cast<std::uint8_t>((i * 7) % 256);
    }
    const ReadBack read = read_from_simulator(std::move(f));
    // The counts come before the comparisons because two empty replies are both "[]" and would
    // agree without testing anything.
    ASSERT_EQ(read.users.size(), 60u);
    ASSERT_EQ(punches_in(read.log), 3000u);
    expect_same_users_reply(read.users);
    expect_same_punches_reply(read.log, std::nullopt, kAwkwardSerial);
  }

  SCOPED_TRACE("public-client.json");
  const ReadBack read = read_from_simulator(fixture_file("public-client.json"));
  ASSERT_EQ(read.users.size(), 3u);
  ASSERT_EQ(punches_in(read.log), 4u);
  expect_same_users_reply(read.users);
  expect_same_punches_reply(read.log, std::nullopt, "SIM0001");
}

// Every name of the table is sent through both user layouts, so that names cut to either field
// width are compared too. Only the two replies are held against each other here, not the cut
// itself.
TEST(TerminalReplies, NamesOfTheSharedCutTableReadTheSameAsTheValuesWrote) {
  std::ifstream in(fixture("name_cuts.json"));
  ASSERT_TRUE(in) << fixture("name_cuts.json");
  const auto table = nlohmann::json::parse(in);
  for (const unsigned width : {28u, 72u}) {
    SCOPED_TRACE(width);
    zksim::Fixture f;
    f.session_id = 4660;
    f.user_width = width;
    std::uint16_t uid = 0;
    for (const auto& c : table.at("cases")) {
      zksim::User u;
      u.uid = ++uid;
      u.user_id = std::to_string(uid);
      u.name = c.at("name").get<std::string>();
      f.users.push_back(u);
    }
    const ReadBack read = read_from_simulator(std::move(f));
    // One user per case has to come back; a dropped one would leave its name out of the comparison
    // unnoticed.
    ASSERT_EQ(read.users.size(), table.at("cases").size());
    expect_same_users_reply(read.users);
  }
}

// --- the decoder's test vectors ------------------------------------------------------

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Fields as terminals hand them over, the decoder's vectors among them.
std::vector<std::vector<std::uint8_t>> raw_fields() {
  std::vector<std::vector<std::uint8_t>> fields = {
      {'A', 'b', 0, 'x'},
      {0xD8, 0xB3, 0xD8, 0xA7},
      {0xC7, 0xC8},
      {0xFF, 0xFE, 0x27, 0x06, 0x3D, 0xD8},
      {0xFE, 0xFF, 0x06, 0x27},
      {0xEF, 0xBB, 0xBF, 'a', 0xC3, 'b'},
      {0xE3, 0xCD, 0xE3, 0xCF, 0x20, 0xDA, 0xE1, 0xED},
      {'A', 'l', 'i', ' ', 0xD3, 0, 0, 0},
      {0xC7, 0, 0, 0, 0, 0, 0, 0},
      bytes_of("Amal \xFF Haddad Salem Ali"),
      bytes_of("Ren\u00E9e B\u00E9rang\u00E8re Dupon"),
      bytes_of("Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F \u0627\xD9"),
      bytes_of("------Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F\xF0\x9F"),
      bytes_of("\"quoted\" \\ back"),
      bytes_of("tab\there\x01\x1F\x7F"),
      {0x80, 0x81, 0xFE},
      {},
  };
  // The awkward texts join the 17 fields above, 74 in all. Their zero bytes survive, because
  // bytes_of takes the length from the string.
  for (const auto& text : awkward_texts()) fields.push_back(bytes_of(text));
  return fields;
}

// Copies at most `width` bytes. A shorter field leaves the table's zeros behind it, while one that
// fills the width has no zero after it: 300 letters in a width of 8 leave 8 letters running up to
// the next field. The caller keeps at + width inside the table.
void put_field(std::vector<std::uint8_t>& table, std::size_t at, std::size_t width,
               const std::vector<std::uint8_t>& field) {
  std::copy_n(field.begin(), std::min(width, field.size()), table.begin() + static_cast<std::ptrdiff_t>(at));
}

// Makes a zeroed table behind a four-byte size, lowest byte first, which counts the records but
// not itself. 74 records of 72 bytes are 5328, written D0 14 00 00.
std::vector<std::uint8_t> sized_table(std::size_t records, std::size_t width) {
  std::vector<std::uint8_t> table(4 + records * width, 0);
  const auto size = static_cast<std::uint32_t>(records * width);
  for (int i = 0; i < 4; ++i) table[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return table;
}

TEST(TerminalReplies, TheDecodersVectorsReadTheSameAsTheValuesWrote) {
  const auto fields = raw_fields();
  // 72-byte users: every field in the name, the password, the group and the
  // user number in turn.
  auto user_table = sized_table(fields.size(), 72);
  // Shifting the index by 1, 2 and 3 puts four different fields in each record, and over the loop
  // each field visits each place. The places do not overlap: 3 + 8 = 11, 11 + 24 = 35, 40 + 7 =
  // 47, and 48 + 24 ends the record at 72. The record's first byte is i + 1, which would wrap with
  // more than 255 fields.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = 4 + i * 72;
    user_table[at] = static_cast<std::uint8_t>(i + 1);
    user_table[at + 2] = static_cast<std::uint8_t>(i * 37);
    put_field(user_table, at + 3, 8, fields[(i + 1) % fields.size()]);
    put_field(user_table, at + 11, 24, fields[i]);
    user_table[at + 35] = 0xFF, user_table[at + 36] = 0xFF, user_table[at + 37] = 0xFF, user_table[at + 38] = 0xFF;
    put_field(user_table, at + 40, 7, fields[(i + 2) % fields.size()]);
    put_field(user_table, at + 48, 24, fields[(i + 3) % fields.size()]);
  }
  auto users = decode_user_table(user_table, 72, std::nullopt);
  ASSERT_TRUE(users.ok()) << users.error();
  // The decoder must keep all the records, or some vectors would never reach the comparison.
  ASSERT_EQ(users->size(), fields.size());

  expect_same_users_reply(*users);

  // 40-byte punches: every field as the user number; 8-byte ones named by
  // these users (or by their slot when nobody holds it), 16-byte ones by
  // their number.
  PunchLog log{sized_table(fields.size(), 40), std::nullopt, *users};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = 4 + i * 40;
    log.table[at] = static_cast<std::uint8_t>(i);
    put_field(log.table, at + 2, 24, fields[i]);
    log.table[at + 26] = static_cast<std::uint8_t>(255 - i);
    // The low four bytes of the product, lowest first, give each record a different and widely
    // spread value; record 0 stays all zero.
    for (int b = 0; b < 4; ++b) log.table[at + 27 + b] = static_cast<std::uint8_t>((i * 0x9E3779B1u) >> (8 * b));
    log.table[at + 31] = static_cast<std::uint8_t>(i % 8);
  }
  ASSERT_EQ(decode_attendance_table(log.table, 40, std::nullopt, *users, "")->size(), fields.size());
  expect_same_punches_reply(log, 40, "SN \u0645\"\\\x02");
  for (const unsigned width : {8u, 16u}) {
    SCOPED_TRACE(width);
    PunchLog narrow{sized_table(fields.size() * 2, width), std::nullopt, *users};
    // Fills everything behind the four-byte size, which has to stay as sized_table wrote it. The
    // changing shift varies the bytes, so the records hold arbitrary values in all their fields.
    for (std::size_t i = 0; i < narrow.table.size() - 4; ++i) {
      narrow.table[4 + i] = static_cast<std::uint8_t>((i * 0x9E3779B1u) >> (i % 24));
    }
    expect_same_punches_reply(narrow, width, "SN-1");
  }
}

// Builds the records directly, past the decoder, so the writers also meet texts in places where no
// table could put them, such as a timestamp or a punch label.
TEST(TerminalReplies, TextsNoDecoderGivesReadTheSameAsTheValuesWrote) {
  const auto texts = awkward_texts();
  std::vector<UserRecord> users;
  std::vector<AttendanceRecord> punches;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto text = [&](std::size_t shift) { return texts[(i + shift) % texts.size()]; };
    // The casts wrap on purpose of range: i = 24 gives 65544, stored as uid 8.
    users.push_back({static_cast<std::uint16_t>(i * 2731), text(0), text(1), static_cast<std::uint8_t>(i * 31),
                     text(2), text(3), static_cast<std::uint32_t>(i * 0x9E3779B1u)});
    punches.push_back({text(0), text(1), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(255 - i),
                       text(2), text(3)});
  }
  // The largest numbers with all texts empty: the longest digits beside the shortest strings.
  users.push_back({65535, "", "", 255, "", "", 4294967295u});
  punches.push_back({"", "", 255, 255, "", ""});
  expect_same_users_reply(users);
  expect_same_users_reply({});

  // The views are made once `punches` is complete, and it stays unchanged until the reply is
  // written.
  std::vector<PunchView> views;
  for (const auto& p : punches) {
    views.push_back({p.timestamp, p.user_id, p.status, p.punch, p.punch_label, p.device_serial});
  }
  EXPECT_TRUE(same_reply_text(attendance_reply_text(views), reference_reply_text(punches, reference_punch_json)));
  EXPECT_TRUE(same_reply_text(attendance_reply_text(std::span<const PunchView>()), "[]"));
}

}  // namespace
}  // namespace mt::terminal
