// The table decoders fed damaged tables: random bytes under every width rule,
// and every truncation of small valid tables. Each gives a value or an error
// and reads nothing outside the table; this file is also built with
// AddressSanitizer (terminal_decoder_asan_tests), where a stray read fails it.
#include "terminal/terminal_text.hpp"
#include "terminal/zk_records.hpp"

#include <gtest/gtest.h>

#include <random>

namespace mt::terminal {
namespace {

using Table = std::vector<std::uint8_t>;

constexpr std::uint8_t kSeparator[9] = {0xFF, '2', '5', '5', 0, 0, 0, 0, 0};

void put_u32(Table& t, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) t[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `count` 40-byte punches of users "1".."count", each after a separator when
// asked; the size field states the records' byte count.
Table punch_log(std::size_t count, bool separators) {
  Table t(4, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (separators) t.insert(t.end(), std::begin(kSeparator), std::end(kSeparator));
    Table r(40, 0);
    r[0] = static_cast<std::uint8_t>(i + 1);
    const std::string id = std::to_string(i + 1);
    std::copy(id.begin(), id.end(), r.begin() + 2);
    put_u32(r, 27, 780000000u + static_cast<std::uint32_t>(i) * 61);
    t.insert(t.end(), r.begin(), r.end());
  }
  put_u32(t, 0, static_cast<std::uint32_t>(t.size() - 4));
  return t;
}

// The attendance decoder on the exact bytes: a copy in a buffer of its own
// size, so that any read past the end leaves the allocation.
Result<std::vector<AttendanceRecord>> decode_punches(std::span<const std::uint8_t> bytes, std::optional<unsigned> hint,
                                                     std::optional<TerminalSizes> sizes) {
  const Table exact(bytes.begin(), bytes.end());
  return decode_attendance_table(exact, hint, sizes, {{1, "5001", "A", 0, "", "1", 0}}, "S");
}

TEST(TerminalRecordBounds, SeparatorLogsWithHonestCountsAreReadWhole) {
  for (const std::size_t count : {1u, 3u, 40u, 2000u, 10000u}) {
    SCOPED_TRACE(count);
    const Table log = punch_log(count, true);
    // The counts give size / records = 49: the separator and its record.
    const auto punches = decode_punches(log, std::nullopt, TerminalSizes{0, static_cast<std::uint32_t>(count), 0, 0});
    ASSERT_TRUE(punches.ok()) << punches.error();
    ASSERT_EQ(punches->size(), count);
    EXPECT_EQ(punches->front().user_id, "1");
    EXPECT_EQ(punches->back().user_id, std::to_string(count));
  }
}

TEST(TerminalRecordBounds, EveryTruncationOfASmallLogReadsTheWholeRecordsItKeeps) {
  struct Case {
    const char* name;
    bool separators;
    std::optional<unsigned> hint;
    std::optional<TerminalSizes> sizes;
    std::size_t unit;  // bytes per record in the log
  };
  const Case cases[] = {
      {"separators, honest counts", true, std::nullopt, TerminalSizes{0, 3, 0, 0}, 49},
      {"plain 40, hint", false, 40, std::nullopt, 40},
      {"plain 40, counts", false, std::nullopt, TerminalSizes{0, 3, 0, 0}, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Table log = punch_log(3, c.separators);
    for (std::size_t length = 0; length <= log.size(); ++length) {
      SCOPED_TRACE(length);
      const auto punches = decode_punches(std::span(log).first(length), c.hint, c.sizes);
      ASSERT_TRUE(punches.ok()) << punches.error();
      const std::size_t whole = length < 4 ? 0 : (length - 4) / c.unit;
      EXPECT_EQ(punches->size(), whole);
    }
  }
}

TEST(TerminalRecordBounds, EveryTruncationOfASmallUserTable) {
  for (const unsigned width : {28u, 72u}) {
    SCOPED_TRACE(width);
    Table table(4 + 3 * width, 0x41);
    put_u32(table, 0, 3 * width);
    for (std::size_t length = 0; length <= table.size(); ++length) {
      const Table exact(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(length));
      const auto users = decode_user_table(exact, width, std::nullopt);
      ASSERT_TRUE(users.ok()) << users.error();
      EXPECT_LE(users->size(), 3u) << length;
    }
  }
}

TEST(TerminalRecordBounds, RandomTablesUnderEveryWidthRule) {
  std::mt19937 random(20240305);
  const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  const std::optional<unsigned> hints[] = {std::nullopt, 8, 16, 28, 40, 41, 49, 72, 100000};
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    Table table(below(600), 0);
    for (auto& b : table) b = static_cast<std::uint8_t>(below(256));
    // Separators at random places, so the 40-byte rules meet them anywhere.
    for (std::uint32_t s = below(4); s > 0 && table.size() >= 9; --s)
      std::copy(std::begin(kSeparator), std::end(kSeparator), table.begin() + below(static_cast<std::uint32_t>(table.size() - 8)));
    // The size field a plausible multiple of the length, or anything.
    if (table.size() >= 4 && below(2) == 0) put_u32(table, 0, static_cast<std::uint32_t>((table.size() - 4) * below(3)));
    const auto hint = hints[below(std::size(hints))];
    std::optional<TerminalSizes> sizes;
    if (below(3) != 0) sizes = TerminalSizes{below(40), below(2) == 0 ? below(30) : below(4000000), 0, 0};

    const auto punches = decode_punches(table, hint, sizes);
    if (punches.ok()) {
      EXPECT_LE(punches->size(), table.size() / 8);
    }
    const Table exact(table);
    const auto users = decode_user_table(exact, hint, sizes);
    if (users.ok()) {
      EXPECT_LE(users->size(), table.size() / 28);
    }
  }
}

TEST(TerminalRecordBounds, AUserRecordShorterThanItsWidthIsAnError) {
  const Table short_record(27, 0x41);
  EXPECT_FALSE(decode_terminal_record(short_record, 28).ok());
  const Table record(72, 0x41);
  EXPECT_FALSE(decode_terminal_record(std::span(record).first(71), 72).ok());
  EXPECT_FALSE(decode_terminal_record(record, 40).ok());
  EXPECT_TRUE(decode_terminal_record(record, 72).ok());
}

}  // namespace
}  // namespace mt::terminal
