/*
 * Tests the code that works out a terminal's record widths from raw bytes. Small builders write
 * user tables and punch logs into byte vectors, and the first tests feed these straight to the
 * classifying, scoring and decoding functions. User tables are decoded first where a log is
 * scored, since a punch earns part of its score by matching a known user. The last two tests run
 * the whole probe over a connection to a simulated terminal and check the report it fills.
 */
#include "terminal/layout_probe.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "terminal/sim_harness.hpp"

namespace mt::terminal {
namespace {

using testing::SimTerminal;

// 2024-03-05 08:01:09 in the terminal's packed form.
constexpr std::uint32_t kPackedTime = ((24u * 12 + 2) * 31 + 4) * 86400 + 8 * 3600 + 1 * 60 + 9;

// Little-endian, written in place. The put helpers do not grow the buffer, so the caller must size
// it to hold the field first.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
void put_text(Bytes& b, std::size_t at, const std::string& text) { std::memcpy(&b[at], text.data(), text.size()); }

// Each record has the uid at 0, the name at 11 and the user number as text at 48; the other bytes
// stay zero. User 1 is uid 1, "Name 1", "1001".
Bytes wide_users(int count) {
  Bytes table(72 * count);
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 72 * i;
    put_u16(table, at, static_cast<std::uint16_t>(i + 1));
    put_text(table, at + 11, "Name " + std::to_string(i + 1));
    put_text(table, at + 48, std::to_string(1000 + i + 1));
  }
  return table;
}

// 40-byte punches of users 1001.., each after a separator when asked.
Bytes long_punches(int count, bool separators, int first_user = 1001) {
  Bytes table;
  for (int i = 0; i < count; ++i) {
    // A separator is 9 bytes, so a separated punch takes 49 and ten of them 490, which is no
    // longer a multiple of 40.
    if (separators) table.insert(table.end(), {0xFF, '2', '5', '5', 0, 0, 0, 0, 0});
    Bytes record(40);
    // The uid here is i + 1 whatever first_user is, so a log from 5001 on still carries uids that
    // exist in the user table.
    put_u16(record, 0, static_cast<std::uint16_t>(i + 1));
    put_text(record, 2, std::to_string(first_user + i));
    record[26] = 1;
    put_u32(record, 27, kPackedTime);
    record[31] = 0;
    table.insert(table.end(), record.begin(), record.end());
  }
  return table;
}

// Puts the data's size in front as four little-endian bytes, the form score_layout takes: 504
// bytes of data become F8 01 00 00 and then the data.
Bytes with_prefix(const Bytes& data) {
  Bytes buffer(4);
  put_u32(buffer, 0, static_cast<std::uint32_t>(data.size()));
  buffer.insert(buffer.end(), data.begin(), data.end());
  return buffer;
}

// Bytes from 0x80 up count as printable, so names in UTF-8 pass (D8 A3 is one Arabic letter). One
// control byte is enough to spoil a field, even between NULs.
TEST(ClassifyTextField, NulIgnoredControlBytesUnprintable) {
  const std::vector<std::pair<Bytes, TextFieldClass>> cases = {
      {{}, TextFieldClass::empty},
      {{0, 0, 0}, TextFieldClass::empty},
      {{'A', 0, 'b', 0x7E, ' '}, TextFieldClass::printable},
      {{0xD8, 0xA3, 0x80, 0xFF}, TextFieldClass::printable},
      {{'A', 0x1F}, TextFieldClass::unprintable},
      {{0x7F}, TextFieldClass::unprintable},
      {{0, 0x01, 0}, TextFieldClass::unprintable},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(classify_text_field(cases[i].first), cases[i].second) << i;
}

// The packed form gives each month 31 days, so a year is 12 * 31 * 86400 = 32140800 seconds. Years
// count from 2000, which makes 101 whole years the first second of 2101. The largest 32-bit value
// would fall in 2133.
TEST(IsPlausibleTerminalTime, YearMonthAndDayBounds) {
  EXPECT_TRUE(is_plausible_terminal_time(0));  // 2000-01-01
  EXPECT_TRUE(is_plausible_terminal_time(kPackedTime));
  EXPECT_TRUE(is_plausible_terminal_time(101u * 32140800 - 1));  // the last second of 2100
  EXPECT_FALSE(is_plausible_terminal_time(101u * 32140800));      // 2101
  EXPECT_FALSE(is_plausible_terminal_time(0xFFFFFFFFu));
}

// The margin is the best score less the runner-up's, and confidence depends on it as well as on
// the score: 0.95 against 0.85 is "low", while 0.85 against 0 is "high". In a tie the runner-up
// has the same score, so the margin is 0.
TEST(PickBestWidth, LaterCandidateWinsTiesAndZeroScoresGiveNoWidth) {
  struct Case {
    std::vector<WidthCandidate> candidates;
    unsigned width;
    double score, margin;
    const char* confidence;
  };
  const std::vector<Case> cases = {
      {{{28, 0.0}, {72, 1.0}}, 72, 1.0, 1.0, "high"},
      {{{28, 0.5}, {72, 0.5}}, 72, 0.5, 0.0, "low"},
      {{{28, 0.95}, {72, 0.85}}, 28, 0.95, 0.10, "low"},
      {{{28, 0.0}, {72, 0.85}}, 72, 0.85, 0.85, "high"},
      {{{8, 0.9}, {16, 0.9}, {40, 0.9}}, 40, 0.9, 0.0, "low"},
      {{{8, 0.9}, {16, 0.9}, {40, 0.2}}, 16, 0.9, 0.0, "low"},
      {{{8, 0.0}, {16, 0.0}, {40, 0.0}}, 0, 0.0, 0.0, "low"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const BestWidth best = pick_best_width(cases[i].candidates);
    EXPECT_EQ(best.width, cases[i].width);
    EXPECT_DOUBLE_EQ(best.score, cases[i].score);
    // Compared with a tolerance because 0.95 - 0.85 is not exactly 0.10 in binary floating point.
    EXPECT_NEAR(best.margin, cases[i].margin, 1e-12);
    EXPECT_EQ(width_confidence(best), cases[i].confidence);
  }
}

TEST(ScoreUserWidth, TenWideUsersAndAmbiguousTables) {
  const Bytes ten = wide_users(10);
  EXPECT_DOUBLE_EQ(score_user_width(ten, 72), 1.0);
  EXPECT_DOUBLE_EQ(score_user_width(ten, 28), 0.0);  // 720 is no multiple of 28

  // 504 zero bytes fit both widths and look alike at both: only the
  // privilege byte (not 0xFF) counts.
  const Bytes blank(504);
  // 504 is 18 * 28 and also 7 * 72, so length alone cannot decide. Both widths score the same and
  // the tie goes to 72, the later candidate, with "low" confidence.
  EXPECT_DOUBLE_EQ(score_user_width(blank, 28), 0.15);
  EXPECT_DOUBLE_EQ(score_user_width(blank, 72), 0.15);
  ProbeReport report;
  score_layout(with_prefix(blank), {}, report);
  EXPECT_EQ(report.user_rec_width, 72u);
  EXPECT_EQ(report.user_rec_confidence, "low");

  // 28-byte records: uid, name at 8, user number at 24.
  Bytes narrow(56);
  for (int i = 0; i < 2; ++i) {
    put_u16(narrow, 28 * i, static_cast<std::uint16_t>(i + 1));
    // 0xFF in the privilege byte costs both records that 0.15 share.
    narrow[28 * i + 2] = 0xFF;
    put_text(narrow, 28 * i + 8, "Ali");
  }
  // Only the first record gets a user number; the second one's, at 52, stays zero. That halves the
  // 0.20 share, so the total is 0.35 + 0.30 + 0.10 = 0.75.
  put_u32(narrow, 24, 7);
  EXPECT_DOUBLE_EQ(score_user_width(narrow, 28), 0.35 + 0.30 + 0.20 / 2);
}

TEST(ScoreAttendanceWidth, LongRecordsSkipSeparatorsAndUnknownUsersScoreSeventyPercent) {
  const auto users = decode_users_at_width(wide_users(10), 72);
  ASSERT_EQ(users.size(), 10u);
  EXPECT_DOUBLE_EQ(score_attendance_width(long_punches(10, true), users, 40), 1.0);
  EXPECT_DOUBLE_EQ(score_attendance_width(long_punches(10, false), users, 40), 1.0);
  // The uids 1 to 10 in these records are known, yet the 0.30 for a known user is lost: at this
  // width the user number text at offset 2 decides the match.
  EXPECT_DOUBLE_EQ(score_attendance_width(long_punches(10, true, 5001), users, 40), 0.70);
  EXPECT_DOUBLE_EQ(score_attendance_width(long_punches(10, true), users, 8), 0.0);  // 490 bytes
  // Only separators: no record at all.
  Bytes markers;
  for (int i = 0; i < 5; ++i) markers.insert(markers.end(), {0xFF, '2', '5', '5', 0, 0, 0, 0, 0});
  // Once the separators are skipped there is nothing to average over, and the score must come out
  // as 0.
  EXPECT_DOUBLE_EQ(score_attendance_width(markers, users, 40), 0.0);
}

TEST(ScoreAttendanceWidth, ShortRecordsMatchUsersByUidOrNumber) {
  const auto users = decode_users_at_width(wide_users(3), 72);  // uids 1..3, numbers 1001..1003
  Bytes eight(16);
  put_u16(eight, 0, 2);  // known uid
  put_u32(eight, 3, kPackedTime);
  put_u16(eight, 8, 9);  // unknown uid
  eight[10] = 7;         // status out of range
  put_u32(eight, 11, kPackedTime);
  eight[15] = 9;  // punch out of range
  // Both times are plausible and earn the full 0.40. The other three shares are met by the first
  // record only, so each is halved: 0.40 + 0.15 + 0.075 + 0.075 = 0.70.
  EXPECT_DOUBLE_EQ(score_attendance_width(eight, users, 8), 0.40 + 0.30 / 2 + 0.15 / 2 + 0.15 / 2);

  Bytes sixteen(16);
  // 1003 is a user number and not a uid, as the uids end at 3, so a full score shows that this
  // width matches by number.
  put_u32(sixteen, 0, 1003);
  put_u32(sixteen, 4, kPackedTime);
  EXPECT_DOUBLE_EQ(score_attendance_width(sixteen, users, 16), 1.0);
  EXPECT_DOUBLE_EQ(score_attendance_width({}, users, 16), 0.0);
}

TEST(LayoutHelpers, PrefixSamplesAndFreeSizes) {
  const Bytes four = {1, 2, 3, 4};
  EXPECT_EQ(without_length_prefix(four).size(), 4u);  // too short to carry a prefix
  ProbeReport report;
  // Neither width can be settled from four bytes, but the hex sample is still filled in, so a
  // report on an unknown layout has something to show.
  score_layout(four, four, report);
  EXPECT_EQ(report.user_rec_width, 0u);
  EXPECT_EQ(report.att_rec_width, 0u);
  EXPECT_EQ(report.users_sample_hex, "01020304");

  EXPECT_EQ(hex_sample({}, 96), "");
  EXPECT_EQ(hex_sample(Bytes{0x0A, 0xFF, 0x10}, 2), "0aff");
  // The limit counts bytes, not characters: 96 bytes give 192 hex digits.
  EXPECT_EQ(hex_sample(Bytes(200, 0xAB), 96).size(), 192u);

  // The lengths sit on the edges of the ranges: 8 has a shape of its own, 9 to 35 are compact, and
  // standard starts at 36.
  for (const auto& [length, shape] : std::vector<std::pair<std::size_t, std::string>>{
           {0, "zero"}, {1, "unknown"}, {7, "unknown"}, {8, "truncated8"}, {9, "compact"}, {35, "compact"},
           {36, "standard"}, {92, "standard"}})
    EXPECT_EQ(free_sizes_shape(length), shape) << length;

  const auto reply = [](std::uint16_t code, std::size_t length) { return TerminalReply{code, Bytes(length)}; };
  EXPECT_TRUE(sizes_truncate_after_prepare(reply(2000, 92), reply(2000, 8)));
  EXPECT_TRUE(sizes_truncate_after_prepare(reply(2000, 92), reply(2000, 0)));
  // The later reply is as long as the first, so its code alone makes this true. In the false cases
  // below there is no drop from 92 to 92 or from 8 to 8, and a first reply with code 1500 gives
  // nothing to compare with.
  EXPECT_TRUE(sizes_truncate_after_prepare(reply(2000, 80), reply(1501, 80)));
  EXPECT_FALSE(sizes_truncate_after_prepare(reply(2000, 92), reply(2000, 92)));
  EXPECT_FALSE(sizes_truncate_after_prepare(reply(2000, 8), reply(2000, 8)));
  EXPECT_FALSE(sizes_truncate_after_prepare(reply(1500, 92), reply(2000, 8)));
}

// Ten users of 72 bytes, one 40-byte punch each, separators in the log.
zksim::Fixture wide_terminal() {
  zksim::Fixture f = testing::small_fixture(10);
  f.separators = true;
  for (const zksim::User& u : f.users) {
    zksim::Punch p;
    p.uid = u.uid;
    p.user_id = u.user_id;
    // Adding the uid gives each punch its own second.
    p.time = kPackedTime + u.uid;
    p.status = 1;
    f.punches.push_back(p);
  }
  return f;
}

TEST(ProbeTerminalLayout, WideUsersAndSeparatedLog) {
  SimTerminal sim(wide_terminal());
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok()) << connection.error();
  const ProbeReport report = probe_terminal_layout(*connection);
  EXPECT_EQ(report.serial, "SIM0001");
  EXPECT_EQ(report.platform, "ZMM220_TFT");
  EXPECT_EQ(report.firmware, "Ver 6.60 Apr 28 2017");
  EXPECT_EQ(report.free_sizes_shape, "standard");
  EXPECT_FALSE(report.sizes_truncate_after_prepare);
  EXPECT_EQ(report.user_rec_width, 72u);
  EXPECT_EQ(report.user_rec_confidence, "high");
  EXPECT_EQ(report.att_rec_width, 40u);
  EXPECT_EQ(report.att_rec_confidence, "high");
  EXPECT_EQ(report.confidence, "high");
  EXPECT_EQ(report.users_sample_hex.size(), 192u);
  // With the length prefix still in place the sample would start with d002, the 720 bytes of ten
  // users.
  EXPECT_EQ(report.users_sample_hex.substr(0, 4), "0100");  // uid 1, prefix dropped
  EXPECT_EQ(report.att_sample_hex.substr(0, 18), "ff3235350000000000");
  // The session was renewed at the end and still answers.
  EXPECT_EQ(sim.requests(CMD_CONNECT).size(), 2u);
  EXPECT_TRUE(read_terminal_serial(*connection).ok());
}

TEST(ProbeTerminalLayout, EmptyTerminalAndDegradingFreeSizes) {
  zksim::Fixture empty = testing::small_fixture(0);
  empty.free_sizes_bytes = 8;
  {
    SimTerminal sim(empty);
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok()) << connection.error();
    const ProbeReport report = probe_terminal_layout(*connection);
    EXPECT_EQ(report.user_rec_width, 0u);
    EXPECT_EQ(report.att_rec_width, 0u);
    EXPECT_EQ(report.user_rec_confidence, "low");
    EXPECT_EQ(report.att_rec_confidence, "low");
    EXPECT_EQ(report.confidence, "low");
    EXPECT_EQ(report.free_sizes_shape, "truncated8");
    // The reply is 8 bytes long from the start, so it is short but has not shrunk.
    EXPECT_FALSE(report.sizes_truncate_after_prepare);
  }
  // A full reply first, an 8-byte one after the bulk reads.
  zksim::Fixture degrading = wide_terminal();
  // The fault must spare the first free-sizes request, or the shape below would not be "standard"
  // and there would be no drop to detect.
  zksim::Fault shrink = testing::fault(CMD_GET_FREE_SIZES, "short", 1, 1);
  shrink.bytes = 72;
  degrading.faults.push_back(shrink);
  SimTerminal sim(degrading);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok()) << connection.error();
  const ProbeReport report = probe_terminal_layout(*connection);
  EXPECT_EQ(report.free_sizes_shape, "standard");
  EXPECT_TRUE(report.sizes_truncate_after_prepare);
}

}  // namespace
}  // namespace mt::terminal
