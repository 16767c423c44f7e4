/*
 * Checks that punches and user records come through a terminal's binary tables unchanged, in both
 * directions. The larger tests fill a zksim::Fixture, move it into a SimTerminal, connect and read
 * it back through read_terminal_attendance or read_terminal_users; the smaller ones build bytes by
 * hand and call the decoders directly. The writing tests encode a UserRecord, compare the bytes at
 * fixed offsets and often decode them again. Since the simulator takes the fixture over, expected
 * values have to be held apart from it before that move.
 */
#include "sim_harness.hpp"

#include "fixture_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace mt::terminal {
namespace {

using namespace mt::terminal::testing;

// 100 000 punches a minute and a second apart from 2024-01-01 08:00:00, over
// fifty users, with the timestamps they must decode to.
struct PunchLog {
  // Moved into the simulator by the test; after that only `expected` may be read.
  zksim::Fixture fixture;
  std::vector<AttendanceRecord> expected;
};

// Users are pushed before punches, because each punch takes its uid and user id from f.users by
// index. One loop pass adds both the punch and its expected record, so entry i of one list answers
// entry i of the other. Separators, counts and chunking are left for the caller to set.
PunchLog punch_log(unsigned width) {
  PunchLog log;
  auto& f = log.fixture;
  f.session_id = 4660;
  f.punch_width = width;
  for (std::uint16_t uid = 1; uid <= 50; ++uid) {
    zksim::User u;
    u.uid = uid;
    u.user_id = std::to_string(5000 + uid);  // differs from the uid, so the 8-byte lookup shows
    u.name = "U" + std::to_string(uid);
    f.users.push_back(u);
  }
  const DateTime start{{2024, 1, 1}, 8, 0, 0};
  for (std::size_t i = 0; i < 100000; ++i) {
    // The 61-second step changes minute and second together: i = 1 gives 08:01:01 and i = 60 gives
    // 09:01:00. The last punch falls on 2024-03-11 at 22:25:39, so the log also crosses two month
    // ends and a leap day.
    const DateTime at = DateTime::from_seconds_since_epoch(start.seconds_since_epoch() + std::int64_t(i) * 61);
    zksim::Punch p;
    p.uid = f.users[i % 50].uid;
    p.user_id = f.users[i % 50].user_id;
    p.time = zksim::pack_time(at.date.year, at.date.month, at.date.day, at.hour, at.minute, at.second);
    // Cycles of 4 and 7 share no factor, so any 28 punches in a row hold every pairing of status
    // and punch code, including code 6, which has no label of its own.
    p.status = static_cast<std::uint8_t>(i % 4);
    p.punch = static_cast<std::uint8_t>(i % 7);
    f.punches.push_back(p);
    // The label comes from punch_label_of itself, so this log cannot show a wrong label text; the
    // PunchLabels test does that. The serial must equal the one the test passes to the reader.
    log.expected.push_back({format_timestamp(at), p.user_id, p.status, p.punch, punch_label_of(p.punch), "SN-9"});
  }
  return log;
}

TEST(TerminalRecords, HundredThousandPunchesAtEveryWidth) {
  struct Case {
    const char* name;
    unsigned width;
    // Without a hint the reader has to find the width from the counts or from the table's own
    // shape.
    std::optional<unsigned> hint;
    bool separators;
    // Left empty, the fixture's own count stands. A count of 1 makes size / records 4000000 for
    // the plain 40-byte log, which is no width, so the hint has to win.
    std::optional<std::uint32_t> records_count;  // 0: counts give nothing
    bool three_packet = false;
  };
  // The 16-byte log is 1600000 bytes, which 40 and 8 divide as well, so only a reader that tries
  // 16 ahead of them returns 100000 records. With a 9-byte separator before each 40-byte punch the
  // log is 4900000 bytes, also a multiple of 16, so the separator has to be noticed before that
  // rule applies.
  const Case cases[] = {
      {"8 by counts", 8, std::nullopt, false, std::nullopt},
      {"16 by multiple of 16", 16, std::nullopt, false, 0},
      {"16 by hint", 16, 16, false, 0},
      {"40 by counts", 40, std::nullopt, false, std::nullopt},
      {"40 by hint over wrong counts", 40, 40, false, 1},
      {"40 by separator, honest counts", 40, std::nullopt, true, std::nullopt},
      {"40 by separator, counts give nothing", 40, std::nullopt, true, 0},
      {"40 by counts, three-packet chunks", 40, std::nullopt, false, std::nullopt, true},
      {"8 by counts, three-packet chunks", 8, std::nullopt, false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the fixture is moved away below. The switches must be set
    // before that move.
    auto log = punch_log(c.width);
    log.fixture.separators = c.separators;
    log.fixture.records_count = c.records_count;
    log.fixture.three_packet = c.three_packet;
    SimTerminal sim(std::move(log.fixture));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto punches = read_terminal_attendance(*connection, c.hint, "SN-9");
    ASSERT_TRUE(punches.ok()) << punches.error();
    ASSERT_EQ(punches->size(), log.expected.size());
    // Through EXPECT_TRUE a mismatch reports just false, without printing elements of two very
    // long lists.
    EXPECT_TRUE(*punches == log.expected);
  }
}

// The size field and the real length are separate arguments, so a test can state one and append
// the records itself. The field is little-endian: 8000 is written as 40 1F 00 00.
std::vector<std::uint8_t> table_of(std::uint32_t size, std::size_t length, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> t(4 + length, fill);
  for (int i = 0; i < 4; ++i) t[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return t;
}

TEST(TerminalRecords, AttendanceWidthFromCounts) {
  struct Case {
    // 8000 is a multiple of 16 and of 40 too. The 1000 records expected for a count of 2000
    // therefore show that an unusable quotient leads to 8 bytes, not to the multiple-of-16 rule
    // used when the counts give nothing.
    std::uint32_t records;
    std::size_t decoded;
  };
  // 8000 bytes: 200 records -> 40 bytes; 1000 -> 8; 2000 (quotient 4) -> 8.
  const Case cases[] = {{200, 200}, {1000, 1000}, {2000, 1000}};
  for (const auto& c : cases) {
    const auto table = table_of(8000, 8000);
    const auto punches = decode_attendance_table(table, std::nullopt, TerminalSizes{0, c.records, 0, 0}, {}, "");
    ASSERT_TRUE(punches.ok()) << punches.error();
    EXPECT_EQ(punches->size(), c.decoded) << c.records;
  }
}

TEST(TerminalRecords, SeparatorWithTooLittleLeftEndsTheLog) {
  std::vector<std::uint8_t> records;
  const std::uint8_t separator[9] = {0xFF, '2', '5', '5', 0, 0, 0, 0, 0};
  records.insert(records.end(), separator, separator + 9);
  records.resize(records.size() + 40, 0);
  records.insert(records.end(), separator, separator + 9);
  records.resize(records.size() + 39, 0);  // 48 bytes from the second separator
  // A length of 0 makes the four size bytes alone, and the records follow. The field states all 97
  // bytes (49 + 48), so it is the short second record that ends the log, not the stated size.
  auto table = table_of(static_cast<std::uint32_t>(records.size()), 0);
  table.insert(table.end(), records.begin(), records.end());
  EXPECT_EQ(decode_attendance_table(table, std::nullopt, std::nullopt, {}, "")->size(), 1u);
}

TEST(TerminalRecords, UserWidthRules) {
  struct Case {
    const char* name;
    unsigned width;
    std::size_t users;
    std::optional<unsigned> hint;
    bool counts_fail;
    unsigned expected_width;
  };
  // 2016 is both 72 x 28 and 28 x 72, so the hint fits the size and still has to yield to the
  // counts. 1400 is no multiple of 72, which rules that hint out. 504 is 18 x 28 but also 7 x 72,
  // so with no counts only the hint can tell the two apart.
  const Case cases[] = {
      {"2016 bytes, counts say 72 users, hint 72", 28, 72, 72, false, 28},
      {"1400 bytes, hint 72 dropped", 28, 50, 72, false, 28},
      {"504 bytes, hint 28, counts failing", 28, 18, 28, true, 28},
      {"72-byte users by counts", 72, 10, std::nullopt, false, 72},
      {"hint alone settles", 72, 10, 72, true, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zksim::Fixture f;
    f.session_id = 4660;
    f.user_width = c.width;
    for (std::size_t i = 0; i < c.users; ++i) {
      zksim::User u;
      u.uid = static_cast<std::uint16_t>(i + 1);
      u.user_id = std::to_string(700 + i);
      u.name = "N" + std::to_string(i);
      u.group_id = "3";
      f.users.push_back(u);
    }
    // With the size query failing the reader gets no counts, and the hint is left to decide.
    if (c.counts_fail) f.faults = {fault(CMD_GET_FREE_SIZES, "code", 2)};
    SimTerminal sim(std::move(f));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto users = read_terminal_users(*connection, c.hint);
    ASSERT_TRUE(users.ok()) << users.error();
    // The number of records the table holds at the width the reader should choose. In the first
    // row 72 x 28 / 28 gives 72 users; following the hint would give 28.
    ASSERT_EQ(users->size(), c.users * c.width / c.expected_width);
    // The second record starts one whole width into the table, so a wrong width shifts its fields
    // and shows here.
    EXPECT_EQ((*users)[1].user_id, "701");
    EXPECT_EQ((*users)[1].name, "N1");
    EXPECT_EQ((*users)[1].group_id, "3");
  }
}

// The values fit the narrower layout, with numeric ids, names of at most five bytes and groups 0
// to 8, so both widths must give the same records. The tables are 84000 and 216000 bytes long.
TEST(TerminalRecords, ThreeThousandUsersInThreePacketChunks) {
  for (const unsigned width : {28u, 72u}) {
    SCOPED_TRACE(width);
    zksim::Fixture f;
    f.session_id = 4660;
    f.user_width = width;
    f.three_packet = true;
    std::vector<UserRecord> expected;
    for (std::uint16_t uid = 1; uid <= 3000; ++uid) {
      zksim::User u;
      u.uid = uid;
      u.user_id = std::to_string(100000 + uid);
      u.name = "N" + std::to_string(uid);
      u.group_id = std::to_string(uid % 9);
      u.card = 7000u + uid;
      f.users.push_back(u);
      expected.push_back({uid, u.user_id, u.name, 0, "", u.group_id, u.card});
    }
    SimTerminal sim(std::move(f));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto users = read_terminal_users(*connection, width);
    ASSERT_TRUE(users.ok()) << users.error();
    EXPECT_TRUE(*users == expected);
    EXPECT_TRUE(sim.warnings().empty());
  }
}

TEST(TerminalRecords, UserFieldsAndNames) {
  zksim::Fixture f;
  f.session_id = 4660;
  f.user_width = 72;
  zksim::User arabic;
  arabic.uid = 1;
  arabic.user_id = "42";
  arabic.name_bytes = {0xE3, 0xCD, 0xE3, 0xCF, 0x20, 0xDA, 0xE1, 0xED};  // Windows-1256
  arabic.privilege = 14;
  arabic.password = "9876";
  arabic.group_id = "7";
  arabic.card = 123456789;
  zksim::User utf8 = arabic;
  utf8.uid = 2;
  // The copy still carries the Windows-1256 bytes; they are dropped so that the record is written
  // from `name`.
  utf8.name_bytes.clear();
  utf8.name = "  سارة  ";
  zksim::User nameless = arabic;
  nameless.uid = 3;
  nameless.user_id = "1024";
  // A name of spaces alone is empty once trimmed, and the reader then makes one from the user id:
  // "NN-" and "1024".
  nameless.name_bytes = {' ', ' '};
  f.users = {arabic, utf8, nameless};
  SimTerminal sim(std::move(f));
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto users = read_terminal_users(*connection, 72);
  ASSERT_TRUE(users.ok()) << users.error();
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ((*users)[0], (UserRecord{1, "42", "محمد علي", 14, "9876", "7", 123456789}));
  EXPECT_EQ((*users)[1].name, "سارة");
  EXPECT_EQ((*users)[2].name, "NN-1024");
}

TEST(TerminalRecords, TwentyEightByteUserLayout) {
  std::vector<std::uint8_t> r(28, 0);
  // Numbers are little-endian: 34 12 is uid 0x1234, and 00 04 at offset 24 is 1024. Bytes 8 to 15,
  // the name, stay zero, hence the "NN-1024" expected below.
  r[0] = 0x34, r[1] = 0x12, r[2] = 3;
  r[3] = '1', r[4] = '2';
  r[16] = 0x10;                       // card 16
  r[21] = 9;                          // group
  r[24] = 0x00, r[25] = 0x04;         // user id 1024
  const auto user = decode_terminal_record(r, 28);
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(*user, (UserRecord{0x1234, "1024", "NN-1024", 3, "12", "9", 16}));
}

TEST(TerminalRecords, TerminalTexts) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Text ends at the first zero, so the 'x' is lost. A byte order mark settles the encoding: after
  // one, a broken sequence becomes U+FFFD and the text is not tried again as Windows-1256. D83D is
  // the first half of a surrogate pair with no second half.
  const Case cases[] = {
      {{'A', 'b', 0, 'x'}, "Ab"},
      {{0xD8, 0xB3, 0xD8, 0xA7}, "سا"},                          // valid UTF-8 stays
      {{0xC7, 0xC8}, "اب"},                                      // Windows-1256
      {{0xFF, 0xFE, 0x27, 0x06, 0x3D, 0xD8}, "ا\xEF\xBF\xBD"},   // UTF-16LE, lone surrogate
      {{0xFE, 0xFF, 0x06, 0x27}, "ا"},                           // UTF-16BE
      {{0xEF, 0xBB, 0xBF, 'a', 0xC3, 'b'}, "a\xEF\xBF\xBD" "b"},   // BOM, then broken UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(decode_terminal_text(c.bytes), c.text);
}

// A writer that cuts a UTF-8 name at the field's width leaves part of the
// last letter; the name still reads as UTF-8, without it.
TEST(TerminalRecords, NamesCutInsideALetter) {
  struct Name {
    const char* label;
    // 8 and 24 bytes are the name fields of the 28-byte and 72-byte user records.
    std::size_t width;
    // Together with the cut part and the zero this must not exceed `width`, since the unsigned
    // subtraction that sizes the front padding would wrap.
    std::string whole;   // whole letters that fit
    std::string letter;  // the letter the field's end falls in
  };
  const Name names[] = {
      {"Arabic", 24, "Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F \u0627", "\u0644"},
      {"Latin", 24, "Ren\u00E9e B\u00E9rang\u00E8re", "\u00E9"},
      {"Arabic", 8, "\u0645\u062D", "\u0645"},
      {"Latin", 8, "Jos\u00E9", "\u00E1"},
      {"euro sign", 8, "Ana", "\u20AC"},
      {"emoji", 8, "Ana", "\U0001F600"},
      {"emoji", 24, "Ahmad Abdulrahman", "\U0001F600"},
  };
  for (const auto& name : names) {
    // From one byte up to one short of the whole letter: an emoji of four bytes is cut after 1, 2
    // and 3.
    for (std::size_t part = 1; part < name.letter.size(); ++part) {
      // With the zero, the writer has kept the last byte as a terminator, so the cut falls one
      // byte earlier and must still count as a full field.
      for (const bool zero : {false, true}) {
        // Padded at the front so that the cut letter (and the zero) end the field.
        const std::string kept =
            std::string(name.width - name.whole.size() - part - (zero ? 1 : 0), '-') + name.whole;
        std::string field = kept + name.letter.substr(0, part);
        if (zero) field.push_back('\0');
        ASSERT_EQ(field.size(), name.width);
        SCOPED_TRACE(std::string(name.label) + " in " + std::to_string(name.width) + ", " + std::to_string(part) +
                     " bytes of the letter" + (zero ? ", then a zero" : ""));
        EXPECT_EQ(decode_terminal_text(std::vector<std::uint8_t>(field.begin(), field.end())), kept);
      }
    }
  }

  const auto bytes_of = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const std::string arabic = "Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F";  // 19 bytes
  auto with_room = bytes_of(arabic + "\xD9");  // 20 of 24 bytes: the field was not full
  // The zeros after the lone D9 show that the writer had space for the rest of the letter. That is
  // no cut, so the whole text is read as Windows-1256 and each two-byte letter turns into two
  // characters.
  with_room.resize(24, 0);
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // A lead byte at the end is dropped only when the field is full and what precedes it is valid
  // UTF-8. The full Windows-1256 name ends in ED, which could open a UTF-8 letter, but its first
  // bytes, E3 CD, are already invalid. "Ali " with D3 leaves three bytes free, so D3 is a letter
  // and is kept.
  const Case cases[] = {
      {"valid name filling the field", bytes_of("Ren\u00E9e B\u00E9rang\u00E8re Dupon"),
       "Ren\u00E9e B\u00E9rang\u00E8re Dupon"},
      {"invalid byte mid-field", bytes_of("Amal \xFF Haddad Salem Ali"), "Amal \u06D2 Haddad Salem Ali"},
      {"Windows-1256 filling the field", {0xE3, 0xCD, 0xE3, 0xCF, 0x20, 0xDA, 0xE1, 0xED},
       "\u0645\u062D\u0645\u062F \u0639\u0644\u064A"},
      {"short Windows-1256 ending in a lead byte", {'A', 'l', 'i', ' ', 0xD3, 0, 0, 0}, "Ali \u0633"},
      {"one Windows-1256 letter", {0xC7, 0, 0, 0, 0, 0, 0, 0}, "\u0627"},
      {"unfinished letter with room left", with_room,
       "Dr \u0638\u2026\u0637\u00AD\u0638\u2026\u0637\u00AF \u0637\u00B9\u0637\u00A8\u0637\u00AF\u0638"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_terminal_text(c.bytes), c.text) << c.label;
}

TEST(TerminalRecords, PackedTimes) {
  EXPECT_EQ(format_timestamp(decode_terminal_time(0)), "2000-01-01 00:00:00");
  // Packed time counts 31 days to every month and 372 to a year. The largest value holds 49710
  // days and 23295 seconds: 133 years, 7 months and 17 days past 2000-01-01, at 06:28:15.
  EXPECT_EQ(format_timestamp(decode_terminal_time(4294967295u)), "2133-08-18 06:28:15");
  // 2024-02-30 (day index 29 of month index 1) is clamped to the 29th.
  const std::uint32_t february_30 = ((24 * 372 + 1 * 31 + 29) * 86400u) + 8 * 3600 + 5;
  EXPECT_EQ(format_timestamp(decode_terminal_time(february_30)), "2024-02-29 08:00:05");
  // Month index 3 and day index 30 name April 31st, which is clamped to the 30th while the time of
  // day is kept.
  const std::uint32_t april_31 = ((23 * 372 + 3 * 31 + 30) * 86400u) + 1;
  EXPECT_EQ(format_timestamp(decode_terminal_time(april_31)), "2023-04-30 00:00:01");
  // Times to the second must survive encoding and decoding; the last is the latest that 32 bits
  // can hold.
  for (const char* text : {"2000-01-01 00:00:00", "2024-02-29 23:59:59", "2099-12-31 12:30:45", "2133-08-18 06:28:15"}) {
    const auto value = parse_timestamp_text(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(format_timestamp(decode_terminal_time(encode_terminal_time(*value))), text);
  }
}

TEST(TerminalRecords, PunchLabels) {
  EXPECT_EQ(punch_label_of(0), "check-in");
  EXPECT_EQ(punch_label_of(3), "break-in");
  EXPECT_EQ(punch_label_of(5), "overtime-out");
  EXPECT_EQ(punch_label_of(6), "unknown");
  EXPECT_EQ(punch_label_of(255), "unknown");
}

TEST(TerminalRecords, EightBytePunchOfAnUnknownUidCarriesTheUid) {
  std::vector<std::uint8_t> table = table_of(8, 8);
  // An 8-byte punch holds a uid and no user id, so the decoder looks the id up among the users.
  // When none matches, the uid itself is given as text.
  table[4] = 77;  // uid 77, nobody holds it
  const std::vector<UserRecord> users{{1, "5001", "A", 0, "", "1", 0}};
  const auto punches = decode_attendance_table(table, std::nullopt, std::nullopt, users, "S");
  ASSERT_TRUE(punches.ok()) << punches.error();
  ASSERT_EQ(punches->size(), 1u);
  EXPECT_EQ((*punches)[0].user_id, "77");
}

// --- writing user records -----------------------------------------------------

std::string field(const Bytes& record, std::size_t at, std::size_t width) {
  return std::string(record.begin() + static_cast<std::ptrdiff_t>(at),
                     record.begin() + static_cast<std::ptrdiff_t>(at + width));
}

std::string padded(std::string text, std::size_t width) {
  text.resize(width, '\0');
  return text;
}

TEST(TerminalRecords, SeventyTwoByteUserRecordLayout) {
  // The bytes of the uid and of the card all differ, so a swapped order would show. The blanks and
  // the tab around the name are trimmed before it is written.
  const UserRecord user{0x0102, "E-1001", "  Amal Haddad\t", 14, "123456", "G1", 0xA1B2C3D4};
  const Bytes r = encode_terminal_record(user, 72);
  ASSERT_EQ(r.size(), 72u);
  EXPECT_EQ(r[0], 0x02);
  EXPECT_EQ(r[1], 0x01);
  EXPECT_EQ(r[2], 14);
  EXPECT_EQ(field(r, 3, 8), padded("123456", 8));
  EXPECT_EQ(field(r, 11, 24), padded("Amal Haddad", 24));
  EXPECT_EQ(field(r, 35, 4), std::string("\xD4\xC3\xB2\xA1", 4));
  EXPECT_EQ(r[39], 0);
  EXPECT_EQ(field(r, 40, 7), padded("G1", 7));
  EXPECT_EQ(r[47], 0);
  EXPECT_EQ(field(r, 48, 24), padded("E-1001", 24));
  EXPECT_EQ(*decode_terminal_record(r, 72), (UserRecord{0x0102, "E-1001", "Amal Haddad", 14, "123456", "G1", 0xA1B2C3D4}));
}

TEST(TerminalRecords, TwentyEightByteUserRecordKeepsNumbersOnly) {
  // This layout stores the user id as a number, so "007" comes back as "7", and its password field
  // holds five of the six digits.
  const Bytes r = encode_terminal_record(UserRecord{7, "007", " Amal ", 0, "123456", "3", 99}, 28);
  ASSERT_EQ(r.size(), 28u);
  EXPECT_EQ(field(r, 3, 5), "12345");
  EXPECT_EQ(field(r, 8, 8), padded("Amal", 8));
  EXPECT_EQ(r[16], 99);
  EXPECT_EQ(r[21], 3);
  EXPECT_EQ(r[24], 7);
  EXPECT_EQ(decode_terminal_record(r, 28)->user_id, "7");

  struct Case {
    const char* group;
    const char* user_id;
    std::uint8_t group_byte;
    std::uint32_t number;
  };
  // Group and id are stored as numbers only if the whole text is one that fits. "300" gives 0
  // rather than its low byte, 44. A leading plus is accepted; a leading space, a minus or letters
  // give 0.
  const Case cases[] = {
      {"G1", "abc", 0, 0}, {"", "", 0, 0}, {"300", "4294967296", 0, 0}, {"+5", "+42", 5, 42}, {"255", "4294967295", 255, 4294967295u}, {" 1", "-1", 0, 0},
  };
  for (const auto& c : cases) {
    const Bytes b = encode_terminal_record(UserRecord{1, c.user_id, "A", 0, "", c.group, 0}, 28);
    EXPECT_EQ(b[21], c.group_byte) << c.group;
    EXPECT_EQ(u32_of(b, 24), c.number) << c.user_id;
  }
}

TEST(TerminalRecords, TextsAreCutAtCharacterBoundaries) {
  // Nine two-byte letters: the 8-byte name field keeps four of them.
  const std::string nine = "\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630";
  EXPECT_EQ(field(encode_terminal_record(UserRecord{1, "1", nine, 0, "", "", 0}, 28), 8, 8), nine.substr(0, 8));
  // A three-byte letter that would straddle the field's end is left out whole.
  const Bytes euro = encode_terminal_record(UserRecord{1, "1", "abcdefg\u20AC", 0, "", "", 0}, 28);
  EXPECT_EQ(field(euro, 8, 8), padded("abcdefg", 8));
  // A text of exactly the field's width fills it with no terminating zero.
  const std::string id24(24, '9');
  // 25 digits go in and 24 are stored, so a reader must stop at the field's end without waiting
  // for a zero.
  EXPECT_EQ(field(encode_terminal_record(UserRecord{1, id24 + "1", "A", 0, "", "", 0}, 72), 48, 24), id24);
  EXPECT_EQ(field(encode_terminal_record(UserRecord{1, "1", "A", 0, "12345678", "", 0}, 72), 3, 8), "12345678");
}

// The names of the shared table come back from a written record as the
// interface's sync expects them to: the interface compares a terminal's name
// with the same cut, so the two may never disagree.
TEST(TerminalRecords, NamesComeBackAsTheSharedTableSays) {
  std::ifstream in(fixture("name_cuts.json"));
  ASSERT_TRUE(in) << fixture("name_cuts.json");
  const auto table = nlohmann::json::parse(in);
  // A table that had lost its cases would otherwise pass without testing a thing.
  ASSERT_GE(table.at("cases").size(), 10u);
  for (const auto& c : table.at("cases")) {
    const std::string label = c.at("case");
    SCOPED_TRACE(label);
    // Chooses the record layout, and with it the 8 or 24 bytes that the name is cut to.
    const unsigned width = c.at("width");
    const Bytes r = encode_terminal_record(UserRecord{1, "1", c.at("name"), 0, "", "", 0}, width);
    EXPECT_EQ(decode_terminal_record(r, width)->name, c.at("kept").get<std::string>());
  }
}

}  // namespace
}  // namespace mt::terminal
