// The simulator as public clients meet it: names written in a code page are
// kept byte for byte (also in its state file), and the refresh and clock
// commands terminals answer are answered.
#include "sim_harness.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace mt::terminal {
namespace {

using namespace mt::terminal::testing;

// Sent by number through send_terminal_command, so the tests see the raw reply code and payload.
constexpr std::uint16_t kGetTime = 201;
constexpr std::uint16_t kRefresh = 1013;

TEST(SimulatorFidelity, ACodePageNameIsKeptByteForByte) {
  mt::testing::TempDir dir;
  SimTerminal sim(small_fixture());
  // Set before the write, because the test reads the file straight after the acknowledgement.
  sim.server().set_state_file(dir / "state.json");
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());

  // "محمد علي" in Windows-1256: not UTF-8.
  const std::vector<std::uint8_t> name = {0xE3, 0xCD, 0xE3, 0xCF, 0x20, 0xDA, 0xE1, 0xED};
  Bytes record = encode_terminal_record(UserRecord{9, "1009", "x", 0, "", "1", 0}, 72);
  std::fill(record.begin() + 11, record.begin() + 35, 0);
  std::copy(name.begin(), name.end(), record.begin() + 11);
  auto written = send_terminal_command(*connection, CMD_USER_WRQ, record);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written->code, CMD_ACK_OK);

  const auto state = nlohmann::json::parse(mt::testing::read_file(dir / "state.json"));
  EXPECT_EQ(state["users"].back()["uid"], 9);
  // Kept as hex, since these bytes are not UTF-8 and could not stand in a JSON string as they are.
  EXPECT_EQ(state["users"].back()["name_hex"], "e3cde3cf20dae1ed");
  auto users = read_terminal_users(*connection, 72);
  ASSERT_TRUE(users.ok()) << users.error();
  EXPECT_EQ(users->back().name, "\u0645\u062D\u0645\u062F \u0639\u0644\u064A");
}

TEST(SimulatorFidelity, RefreshAndTheClockAnswer) {
  SimTerminal sim(small_fixture());
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto refreshed = send_terminal_command(*connection, kRefresh);
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(refreshed->code, CMD_ACK_OK);

  const std::uint32_t clock = encode_terminal_time(DateTime{{2024, 3, 5}, 8, 1, 9});
  // The clock travels as four bytes, lowest first.
  const Bytes packed = {static_cast<std::uint8_t>(clock), static_cast<std::uint8_t>(clock >> 8),
                        static_cast<std::uint8_t>(clock >> 16), static_cast<std::uint8_t>(clock >> 24)};
  ASSERT_TRUE(run_terminal_command(*connection, CMD_SET_TIME, packed, "set time").ok());
  auto time = send_terminal_command(*connection, kGetTime);
  ASSERT_TRUE(time.ok()) << time.error();
  EXPECT_EQ(time->code, CMD_ACK_OK);
  // Exact equality holds only if the simulated clock stays where it was set; a ticking one could
  // already be a second ahead.
  EXPECT_EQ(time->payload, packed);
}

}  // namespace
}  // namespace mt::terminal
