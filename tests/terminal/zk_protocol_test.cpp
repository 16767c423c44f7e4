/*
 * Runs the terminal client against a simulated terminal and checks what both sides saw. The usual
 * path starts from a fixture, plants faults keyed by command, hands the fixture to a SimTerminal,
 * connects, calls one client function, and then compares its result with the simulator's request
 * log, warnings and counters. Faults have to be in the fixture before the simulator takes it. The
 * packet tests cover framing, checksums and reply ids, the session tests cover login, renewal and
 * draining, and the last groups cover chunked table reads and small queries. Expected bulk tables
 * come from a second, fault-free simulator, so the transfer is checked and not the table's
 * content.
 */
#include "sim_harness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace mt::terminal {
namespace {

using namespace mt::terminal::testing;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// --- packets ---------------------------------------------------------------

TEST(TerminalPackets, FirstConnectFrameIsTheKnownSixteenBytes) {
  // A bare listener records what the client writes first.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the kernel picks a free one at bind and getsockname then writes it
  // back into this same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::array<std::uint8_t, 16> seen{};
  // The peer needs its own thread because connect_terminal blocks while it waits for an answer.
  std::thread peer([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    std::size_t got = 0;
    // TCP may deliver the frame in pieces, so the loop reads on until sixteen bytes are in or the
    // stream ends. After an early end the unread bytes stay zero and the comparison below shows
    // it.
    while (got < seen.size()) {
      ssize_t n = ::recv(fd, seen.data() + got, seen.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  auto connection = connect_terminal("127.0.0.1", ntohs(address.sin_port), 0, std::chrono::milliseconds(2000));
  // The join has to come before seen is read, since the thread writes into it.
  peer.join();
  ::close(listener);
  // The peer closes without answering, so a failed connect is the expected outcome here; what
  // counts is the frame sent before that.
  EXPECT_FALSE(connection.ok());
  const std::array<std::uint8_t, 16> expected{0x50, 0x50, 0x82, 0x7D, 0x08, 0x00, 0x00, 0x00,
                                              0xE8, 0x03, 0x17, 0xFC, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(seen, expected);
}

// Bytes are paired low byte first, summed and taken from 65534. 01 00 and 02 00 give 1 + 2 = 3,
// hence 65531; the lone 05 is added as plain 5, giving 8 and hence 65526.
TEST(TerminalPackets, ChecksumAddsAnOddLastByteUnpaired) {
  const std::vector<std::uint8_t> even{0x01, 0x00, 0x02, 0x00};
  const std::vector<std::uint8_t> odd{0x01, 0x00, 0x02, 0x00, 0x05};
  EXPECT_EQ(terminal_checksum(even), 65534 - 3);
  EXPECT_EQ(terminal_checksum(odd), 65534 - 8);
  // A folded sum of exactly 65535 gives 65534.
  EXPECT_EQ(terminal_checksum(std::vector<std::uint8_t>{0xFF, 0xFF}), 65534);
}

TEST(TerminalPackets, CommunicationKeyVectors) {
  // One row is a key, a session id and the four bytes they must produce. The rows include both
  // ends of the 32-bit key range, 0 and 4294967295.
  struct Case {
    std::uint32_t key;
    std::uint16_t session;
    std::array<std::uint8_t, 4> wire;
  };
  const Case cases[] = {
      {0, 0x0000, {0x61, 0x7D, 0x32, 0x79}},       {0, 0x1234, {0x61, 0x7D, 0x32, 0x6B}},
      {1, 0x5A7B, {0x61, 0xFD, 0x32, 0x23}},       {1234, 0x1F2E, {0x41, 0x36, 0x32, 0x66}},
      {5678, 0x1F2E, {0x09, 0x09, 0x32, 0x66}},    {123456, 0xBEEF, {0x29, 0x7F, 0x32, 0x47}},
      {999999, 0x0001, {0x23, 0x81, 0x32, 0x89}},  {4294967295u, 0xFFFF, {0x61, 0x7D, 0x32, 0x86}},
  };
  for (const auto& c : cases) {
    const std::uint32_t v = transform_communication_key(c.key, c.session);
    // The value is split by shifts, lowest byte first, so the comparison does not depend on the
    // byte order of the host.
    const std::array<std::uint8_t, 4> wire{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                           std::uint8_t(v >> 24)};
    EXPECT_EQ(wire, c.wire) << "key " << c.key << " session " << c.session;
  }
}

// Shows which defects in a reply the client rejects and which it tolerates. The faults target the
// version query alone, so connecting succeeds in each row and the error can come from nothing but
// that query.
TEST(TerminalPackets, ReplyValidationTable) {
  struct Case {
    const char* name;
    zksim::Fault fault;
    std::string error;  // regex; empty: accepted
  };
  auto checksum = [](std::string form) {
    auto f = fault(CMD_GET_VERSION, "checksum");
    f.checksum = std::move(form);
    return f;
  };
  // Sets the length the reply header claims. The rows use 7, and 1048577, which is one byte more
  // than 1 MiB.
  auto length = [](std::uint32_t n) {
    auto f = fault(CMD_GET_VERSION, "length");
    f.length = n;
    return f;
  };
  // Two different checksum forms are accepted, as is a reply that echoes the previous id. A
  // session id that differs by one, 4661 for 4660, is refused on an acknowledgement, though a data
  // reply may carry one, as a later test shows.
  const Case cases[] = {
      {"complement checksum", checksum("complement"), ""},
      {"protocol checksum", checksum("protocol"), ""},
      {"other checksum", checksum("bad"), "invalid checksum: claimed 0x[0-9a-f]{4}"},
      {"length 7", length(7), "response payload too short"},
      {"length 1048577", length(1048577), "response too large: 1048577 bytes"},
      {"bad magic", fault(CMD_GET_VERSION, "magic"), "invalid TCP magic: 0x5050 0x7d83"},
      {"foreign session on an ack", fault(CMD_GET_VERSION, "foreign_session"),
       "session id mismatch: expected 4660 got 4661"},
      {"previous reply id", fault(CMD_GET_VERSION, "previous_id"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = small_fixture();
    fixture.faults = {c.fault};
    SimTerminal sim(std::move(fixture));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok()) << connection.error();
    auto firmware = read_terminal_firmware(*connection);
    if (c.error.empty()) {
      ASSERT_TRUE(firmware.ok()) << firmware.error();
      EXPECT_EQ(*firmware, "Ver 6.60 Apr 28 2017");
    } else {
      ASSERT_FALSE(firmware.ok());
      // MatchesRegex must match the whole text, so extra words before or after the message would
      // fail the row.
      EXPECT_THAT(firmware.error(), MatchesRegex(c.error));
    }
  }
}

TEST(TerminalPackets, ReplyIdsWrapAndAFailedExchangeReusesItsId) {
  auto fixture = small_fixture();
  // The last two arguments are how many replies to spoil and how many to let through first: here
  // the third version reply is spoiled, which is i == 2 in the loop.
  fixture.faults = {fault(CMD_GET_VERSION, "checksum", 1, 2)};
  fixture.faults[0].checksum = "bad";
  SimTerminal sim(std::move(fixture));
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok()) << connection.error();
  // Starting from 65533 the ids sent are 65534, then 0, because 65535 is skipped, then 1. The
  // reply to 1 is rejected, so last_reply_id does not advance and the fourth request sends 1
  // again.
  connection->last_reply_id = 65533;
  for (int i = 0; i < 4; ++i) {
    auto firmware = read_terminal_firmware(*connection);
    EXPECT_EQ(firmware.ok(), i != 2);
  }
  std::vector<std::uint16_t> ids;
  for (const auto& r : sim.requests(CMD_GET_VERSION)) {
    ids.push_back(r.reply_id);
    EXPECT_TRUE(r.checksum_ok);
  }
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{65534, 0, 1, 1}));
}

// The client stores the id found in an accepted reply, not the one it sent. A terminal that echoes
// the previous id therefore holds the counter back by one.
TEST(TerminalPackets, PreviousIdEchoMakesTheNextRequestRepeatTheId) {
  auto fixture = small_fixture();
  fixture.faults = {fault(CMD_GET_VERSION, "previous_id")};
  SimTerminal sim(std::move(fixture));
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  connection->last_reply_id = 65534;  // next id sent is 0, its echo may be 65534
  ASSERT_TRUE(read_terminal_firmware(*connection).ok());
  // The request carried 0 but the reply echoed 65534, and that is now the stored id, so the second
  // request computes 0 again.
  EXPECT_EQ(connection->last_reply_id, 65534);
  ASSERT_TRUE(read_terminal_firmware(*connection).ok());
  const auto sent = sim.requests(CMD_GET_VERSION);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].reply_id, 0);
  EXPECT_EQ(sent[1].reply_id, 0);
}

TEST(TerminalPackets, DataReplyWithAForeignSessionIsAcceptedAndLeavesTheSession) {
  auto fixture = small_fixture();
  // The terminal now returns the table directly in its reply to the prepare request, which makes
  // that reply a data reply rather than an acknowledgement.
  fixture.inline_bulk = true;
  fixture.faults = {fault(CMD_PREPARE_BUFFER, "foreign_session")};
  SimTerminal sim(std::move(fixture));
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto table = read_user_buffer(*connection);
  ASSERT_TRUE(table.ok()) << table.error();
  // A four-byte size field and three user records of 72 bytes: 4 + 216 = 220.
  EXPECT_EQ(table->size(), 4u + 3 * 72);
  // The foreign id in the reply must not be adopted, or the requests that follow would carry the
  // wrong session.
  EXPECT_EQ(connection->session_id, 4660);
  EXPECT_TRUE(sim.warnings().empty());
}

// --- session ---------------------------------------------------------------

TEST(TerminalSession, KeyedTerminalAuthenticatesAndRefusals) {
  // A row pairs the key the terminal demands with the key the client offers. A terminal key of 0
  // asks for no authentication, so the client's 999 does no harm.
  struct Case {
    const char* name;
    std::uint32_t terminal_key;
    std::uint32_t client_key;
    std::vector<zksim::Fault> faults;
    std::string error;  // empty: connects
  };
  // A "code" fault answers with a refusal code, 2001 unless the test sets another.
  auto connect_refused = fault(CMD_CONNECT, "code");
  const Case cases[] = {
      {"right key", 123456, 123456, {}, ""},
      {"wrong key", 123456, 654321, {}, "authentication failed"},
      {"no key needed", 0, 999, {}, ""},
      {"connect refused", 0, 0, {connect_refused}, "connect failed (response 2001)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = small_fixture();
    fixture.key = c.terminal_key;
    fixture.faults = c.faults;
    SimTerminal sim(std::move(fixture));
    auto connection = sim.connect(c.client_key);
    if (c.error.empty()) {
      ASSERT_TRUE(connection.ok()) << connection.error();
      // Reading the serial shows that the session is usable after login, beyond connect merely
      // returning success.
      auto serial = read_terminal_serial(*connection);
      ASSERT_TRUE(serial.ok()) << serial.error();
      EXPECT_EQ(*serial, "SIM0001");
    } else {
      ASSERT_FALSE(connection.ok());
      EXPECT_EQ(connection.error(), c.error);
    }
  }
}

TEST(TerminalSession, TransportFailuresReadAsTheSystemSaysThem) {
  // A port just closed refuses connections.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // The probe's port was free a moment ago and now has no listener, so the kernel refuses at once.
  // Error 111 is ECONNREFUSED on Linux, which ties these texts to that platform.
  auto refused = connect_terminal("127.0.0.1", ntohs(address.sin_port), 0, std::chrono::milliseconds(1000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "TCP connect failed: Connection refused (os error 111)");

  // A label longer than 63 characters is refused by the resolver itself, so
  // the failed lookup asks no name server off this machine.
  auto unresolved = connect_terminal(std::string(64, 'a') + ".invalid", 4370, 0, std::chrono::milliseconds(1000));
  ASSERT_FALSE(unresolved.ok());
  // Just the start is compared because the rest is the resolver's own wording, which differs
  // between systems.
  EXPECT_THAT(unresolved.error(), StartsWith("DNS resolution failed: failed to lookup address information: "));

  auto fixture = small_fixture();
  // The simulator leaves this request unanswered, so the client's wait runs out and is reported as
  // error 110, ETIMEDOUT on Linux.
  fixture.faults = {fault(CMD_GET_VERSION, "missing")};
  SimTerminal sim(std::move(fixture));
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto silent = read_terminal_firmware(*connection);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "read header error: Connection timed out (os error 110)");
}

// A refused command gets one new session and one more try. With one refusal the retry succeeds;
// with two the retry is refused as well and the error goes to the caller without a third try.
TEST(TerminalSession, RefusedCommandRenewsOnceThenFails) {
  for (int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    auto fixture = small_fixture();
    auto refused = fault(CMD_UNLOCK, "code", refusals);
    fixture.faults = {refused};
    SimTerminal sim(std::move(fixture));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    const std::array<std::uint8_t, 4> payload{5, 0, 0, 0};
    auto outcome = run_terminal_command(*connection, CMD_UNLOCK, payload, "unlock");
    if (refusals == 1) {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(sim.server().state().unlocks, 2);  // the refused one counted too
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), "unlock failed (response 2001)");
    }
    EXPECT_EQ(sim.warnings(), std::vector<std::string>{"unlock got reply code 2001 \u2014 reconnecting session"});
    // The first connection plus one renewal makes 2 in both rounds, so the second refusal must not
    // open another session.
    EXPECT_EQ(sim.server().state().connections, 2);
  }
}

TEST(TerminalSession, DisableEnableAndExit) {
  SimTerminal sim(small_fixture());
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(disable_terminal(*connection).ok());
  EXPECT_FALSE(sim.server().state().enabled);
  ASSERT_TRUE(enable_terminal(*connection).ok());
  EXPECT_TRUE(sim.server().state().enabled);
  // The connection is moved in and given up here, so from this point the test asks the simulator
  // alone.
  retire_terminal_connection(std::move(*connection));
  EXPECT_EQ(sim.requests(CMD_EXIT).size(), 1u);
}

TEST(TerminalSession, DrainDiscardsWholeSmallPacketsAndLeavesALargeOne) {
  for (int size : {16, 200}) {
    SCOPED_TRACE(size);
    auto fixture = small_fixture();
    // Without a key on the terminal the client would not send CMD_AUTH, and the fault tied to that
    // command would never fire.
    fixture.key = 1234;
    auto extra = fault(CMD_AUTH, "extra");
    // The extra packets follow the AUTH reply: two of 16 bytes in the first round, one of 200 in
    // the second.
    extra.extra = size == 16 ? std::vector<int>{16, 16} : std::vector<int>{200};
    fixture.faults = {extra};
    SimTerminal sim(std::move(fixture));
    auto connection = sim.connect(1234);
    ASSERT_TRUE(connection.ok()) << connection.error();
    // Gives any straggling packet time to arrive, so that one the drain missed would be met by the
    // next exchange.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto firmware = read_terminal_firmware(*connection);
    if (size == 16) {
      // Drained at AUTH: the answer is the real one. (The packets were sent
      // before the client drained; a late arrival would show here.)
      ASSERT_TRUE(firmware.ok()) << firmware.error();
    } else {
      // The 200-byte packet outgrows the 128 peeked bytes and stays; the
      // next exchange reads it.
      ASSERT_FALSE(firmware.ok());
      // 1501 is the code of the leftover packet, which the client took for the answer to its
      // version query.
      EXPECT_EQ(firmware.error(), "get firmware version failed (response 1501)");
    }
  }
}

TEST(TerminalSession, RenewalThatCannotConnectKeepsTheOldSocket) {
  // Held by pointer so that the simulator can be destroyed while the client's connection lives on.
  auto sim = std::make_unique<SimTerminal>(small_fixture());
  auto connection = sim->connect();
  ASSERT_TRUE(connection.ok());
  // The descriptor, session and reply id are noted before the renewal. A failed renewal must leave
  // all three as they were, so the new connection has to be made before the old one is replaced.
  const int old_fd = connection->socket.fd();
  const auto session = connection->session_id;
  const auto reply_id = connection->last_reply_id;
  sim.reset();  // nothing listens any more
  auto renewed = reconnect_terminal_session(*connection);
  ASSERT_FALSE(renewed.ok());
  EXPECT_EQ(renewed.error(), "reconnect TCP connect failed: Connection refused (os error 111)");
  EXPECT_EQ(connection->socket.fd(), old_fd);
  EXPECT_EQ(connection->session_id, session);
  EXPECT_EQ(connection->last_reply_id, reply_id);
}

// --- bulk reads and queries ----------------------------------------------

// A punch log of exactly 200000 bytes: 24999 eight-byte punches, four bytes of
// padding and the size field.
zksim::Fixture fixture_of_200000_bytes() {
  // The sum is 4 + 24999 * 8 + 4 = 200000. That is no multiple of the 65472-byte chunk, so a full
  // read ends with a short chunk of 200000 - 3 * 65472 = 3584 bytes.
  auto f = small_fixture();
  f.punch_width = 8;
  f.punches = zksim::generate_punches(24999, f.users, zksim::pack_time(2024, 1, 1, 8, 0, 0), 61);
  f.punch_padding = 4;
  return f;
}

// The checks in here are EXPECT because ASSERT returns without a value and cannot be used in a
// function that returns one. If the read fails the result is an empty table.
std::vector<std::uint8_t> expected_log(const zksim::Fixture& fixture) {
  // What the terminal prepares, read in one inline answer from a twin.
  auto twin = fixture;
  twin.inline_bulk = true;
  // The caller's fixture may already hold faults; they are cleared so that the reference table
  // comes from an undisturbed read.
  twin.faults.clear();
  SimTerminal sim(std::move(twin));
  auto connection = sim.connect();
  EXPECT_TRUE(connection.ok());
  auto table = read_attendance_buffer(*connection);
  EXPECT_TRUE(table.ok());
  return table.ok() ? *table : std::vector<std::uint8_t>{};
}

// One chunk request as the simulator logged it. Connections are numbered from 1, so a 2 marks a
// request made after a renewal.
struct Chunk {
  int connection;
  std::uint32_t offset;
  std::uint32_t size;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::vector<Chunk> chunks_asked(const SimTerminal& sim) {
  std::vector<Chunk> chunks;
  // The request payload holds the offset in bytes 0 to 3 and the size in bytes 4 to 7.
  for (const auto& r : sim.requests(CMD_READ_BUFFER)) chunks.push_back({r.connection, u32_of(r.payload, 0), u32_of(r.payload, 4)});
  return chunks;
}

// Each chunk answered in one CMD_DATA packet, or as PREPARE_DATA, DATA
// packets of the given size and ACK_OK (0: the single-reply form), as many
// terminals do: the same table comes out, in the same chunks.
TEST(TerminalBulkRead, ChunksOfA200000ByteTable) {
  // 65472 puts a whole chunk into one DATA packet, while 1024 and 1000 leave a short last packet:
  // 65472 = 63 * 1024 + 960 = 65 * 1000 + 472.
  for (const std::uint32_t packet : {0u, 1024u, 65472u, 1000u}) {
    SCOPED_TRACE(packet);
    auto fixture = fixture_of_200000_bytes();
    const auto expected = expected_log(fixture);
    ASSERT_EQ(expected.size(), 200000u);
    fixture.three_packet = packet != 0;
    // The maximum keeps the packet size above zero in the round that uses the single-reply form,
    // where packet is 0.
    fixture.data_packet_bytes = std::max(packet, 1u);
    SimTerminal sim(fixture);
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto table = read_attendance_buffer(*connection);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(*table, expected);
    EXPECT_EQ(chunks_asked(sim), (std::vector<Chunk>{{1, 0, 65472}, {1, 65472, 65472}, {1, 130944, 65472}, {1, 196416, 3584}}));
    // A completed read releases the terminal's buffer exactly once. The tests below whose reads
    // fail expect no release at all.
    EXPECT_EQ(sim.requests(CMD_FREE_DATA).size(), 1u);
    EXPECT_TRUE(sim.warnings().empty());
    // The session goes on: the next exchange meets no leftover packet.
    EXPECT_TRUE(read_terminal_sizes(*connection).ok());
  }
}

TEST(TerminalBulkRead, PreparedReplyShapes) {
  struct Case {
    const char* name;
    std::uint16_t code;
    std::string hex;
    std::string error;  // empty: an empty table
  };
  // The size sits in bytes 1 to 4, low byte first: 00 01 00 00 04 gives 0x04000001 = 67108865, one
  // more than 64 MiB. Four bytes are too few to hold it, hence the short reply.
  const Case cases[] = {
      {"size 0", CMD_ACK_OK, "000000000000000000", ""},
      {"short", CMD_ACK_OK, "00000000", "short prepare-buffer reply"},
      {"too large", CMD_ACK_OK, "0001000004", "prepare-buffer size header out of range (67108865 bytes)"},
      {"unexpected", 2001, "0102", "unexpected prepare-buffer reply (code 2001, 2 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = small_fixture();
    // Two spoiled replies cover both the first attempt and the one after renewal, so the error
    // rows end in failure. The size 0 row succeeds at once and uses just one.
    auto shape = fault(CMD_PREPARE_BUFFER, "payload", 2);
    shape.code = c.code;
    // Two hex digits make one byte, so "0102" becomes a payload of 2 bytes.
    for (std::size_t i = 0; i < c.hex.size(); i += 2) shape.payload.push_back(std::stoi(c.hex.substr(i, 2), nullptr, 16));
    fixture.faults = {shape};
    SimTerminal sim(std::move(fixture));
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto table = read_user_buffer(*connection);
    if (c.error.empty()) {
      ASSERT_TRUE(table.ok()) << table.error();
      EXPECT_TRUE(table->empty());
      // A size of 0 means there is nothing to fetch, so no chunk is requested, yet the prepared
      // buffer is still released.
      EXPECT_TRUE(sim.requests(CMD_READ_BUFFER).empty());
      EXPECT_EQ(sim.requests(CMD_FREE_DATA).size(), 1u);
    } else {
      ASSERT_FALSE(table.ok());
      EXPECT_EQ(table.error(), c.error);  // the second attempt's own text
      EXPECT_EQ(sim.warnings().size(), 1u);
    }
  }
}

TEST(TerminalBulkRead, ThreeRefusalsHalveTheChunkForTheRestOfTheRead) {
  auto fixture = fixture_of_200000_bytes();
  const auto expected = expected_log(fixture);
  // Three refusals are what it takes to halve the chunk: 65472 is asked three times, then 32736. A
  // refusal is handled within the session, so there is no warning and the connection stays 1.
  fixture.faults = {fault(CMD_READ_BUFFER, "code", 3)};
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto table = read_attendance_buffer(*connection);
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(*table, expected);
  const auto chunks = chunks_asked(sim);
  ASSERT_GE(chunks.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chunks[i], (Chunk{1, 0, 65472}));
  EXPECT_EQ(chunks[3], (Chunk{1, 0, 32736}));
  // The smaller size has to hold to the end and must not grow back after a success. The comparison
  // is "at most" because the last chunk is just the 3584-byte remainder.
  for (std::size_t i = 3; i < chunks.size(); ++i) EXPECT_LE(chunks[i].size, 32736u);
  EXPECT_TRUE(sim.warnings().empty());
}

TEST(TerminalBulkRead, RefusalsDownTo511BytesEndTheAttempt) {
  auto fixture = fixture_of_200000_bytes();
  // 48 is two attempts of eight sizes with three refusals each, so no chunk is ever delivered.
  fixture.faults = {fault(CMD_READ_BUFFER, "code", 48)};
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto table = read_attendance_buffer(*connection);
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error(), "read_chunk failed at offset 0 size 511");
  const auto chunks = chunks_asked(sim);
  ASSERT_EQ(chunks.size(), 48u);
  std::vector<std::uint32_t> sizes;
  // Within the first attempt's 24 requests, a step of 3 picks one per size. Integer halving takes
  // 1023 to 511, and after three refusals at 511 the attempt gives up instead of halving again.
  for (std::size_t i = 0; i < 24; i += 3) sizes.push_back(chunks[i].size);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{65472, 32736, 16368, 8184, 4092, 2046, 1023, 511}));
  EXPECT_EQ(chunks[23].connection, 1);
  // The second attempt starts over on a new connection with the full chunk size, not with the size
  // the first one had shrunk to.
  EXPECT_EQ(chunks[24], (Chunk{2, 0, 65472}));
  EXPECT_EQ(sim.warnings(), std::vector<std::string>{
                                "buffer read (cmd 13) broken (read_chunk failed at offset 0 size 511) \u2014 reconnecting session"});
  EXPECT_TRUE(sim.requests(CMD_FREE_DATA).empty());
}

// Every reply that does not carry exactly the chunk asked for fails the
// attempt; the renewed session reads the exact table.
TEST(TerminalBulkRead, BrokenChunksNeverShiftARecord) {
  struct Case {
    const char* name;
    zksim::Fault fault;
  };
  // One chunk passes and the next is spoiled, so the failure comes with 65472 good bytes already
  // read. The renewed session must still return the exact table, with nothing doubled or shifted.
  auto with = [](std::string kind) { return fault(CMD_READ_BUFFER, std::move(kind), 1, 1); };
  const Case cases[] = {
      {"one-off drop mid-chunk", with("drop")},
      {"short chunk", with("short")},
      {"long chunk", with("long")},
      {"split chunk", with("split")},
      // Held until the client, timed out, asks again: it comes then.
      {"late chunk", with("held")},
  };
  auto fixture = fixture_of_200000_bytes();
  const auto expected = expected_log(fixture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulator gets a copy of the fixture, so replacing the faults is enough to prepare the
    // next row and the expected table stays valid.
    fixture.faults = {c.fault};
    SimTerminal sim(fixture);
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto table = read_attendance_buffer(*connection);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(*table, expected);
    ASSERT_EQ(sim.warnings().size(), 1u);
    // The reason in brackets depends on how the chunk broke, so just the fixed start of the
    // warning is compared.
    EXPECT_THAT(sim.warnings()[0], StartsWith("buffer read (cmd 13) broken ("));
    EXPECT_EQ(sim.server().state().connections, 2);
  }
}

// A timeout halves the chunk after a single try, where a refusal takes three.
TEST(TerminalBulkRead, ATimedOutChunkIsHalvedAtOnce) {
  auto fixture = fixture_of_200000_bytes();
  fixture.faults = {fault(CMD_READ_BUFFER, "held")};
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto table = read_attendance_buffer(*connection);
  ASSERT_TRUE(table.ok()) << table.error();
  const auto chunks = chunks_asked(sim);
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], (Chunk{1, 0, 65472}));
  EXPECT_EQ(chunks[1], (Chunk{1, 0, 32736}));
  // The held answer to the first request then arrived in place of the second
  // one's: 65472 bytes for 32736 asked ends the attempt.
  ASSERT_EQ(sim.warnings().size(), 1u);
  EXPECT_THAT(sim.warnings()[0], MatchesRegex("buffer read \\(cmd 13\\) broken \\(read_chunk failed at offset 0 size "
                                              "[0-9]+\\) .* reconnecting session"));
  // Reading again over the renewed connection shows that no late packet from the old session is
  // left to disturb it.
  auto again = read_attendance_buffer(*connection);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *table);
}

// A chunk whose packets disagree about its size fails the attempt; the
// renewed session reads the exact table.
TEST(TerminalBulkRead, ThreePacketSizesThatDisagreeFailTheAttempt) {
  struct Case {
    const char* name;
    // An empty value leaves the announced size alone; the two rows that set it are one byte off
    // the 65472 asked for.
    std::optional<std::uint32_t> announced;
    std::string kind;
  };
  const Case cases[] = {
      {"announced below the chunk", 65471, "three_packet"},
      {"announced above the chunk", 65473, "three_packet"},
      {"DATA short of the announced size", std::nullopt, "short"},
      {"DATA beyond the announced size", std::nullopt, "long"},
  };
  auto fixture = fixture_of_200000_bytes();
  const auto expected = expected_log(fixture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bent = fault(CMD_READ_BUFFER, c.kind, 1, 1);
    bent.announced = c.announced;
    fixture.faults = {bent};
    fixture.three_packet = true;
    SimTerminal sim(fixture);
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto table = read_attendance_buffer(*connection);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(*table, expected);
    // The failure is at the second chunk, offset 65472, and still at full size: a contradiction in
    // sizes ends the attempt at once, without a smaller retry.
    EXPECT_EQ(sim.warnings(), std::vector<std::string>{"buffer read (cmd 13) broken (read_chunk failed at offset 65472 "
                                                       "size 65472) \u2014 reconnecting session"});
    EXPECT_EQ(sim.server().state().connections, 2);
  }
}

TEST(TerminalBulkRead, DropsInBothAttemptsFail) {
  auto fixture = fixture_of_200000_bytes();
  // The first drop ends the first attempt and the second ends the retry, after which the error is
  // returned.
  fixture.faults = {fault(CMD_READ_BUFFER, "drop", 2)};
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto table = read_attendance_buffer(*connection);
  ASSERT_FALSE(table.ok());
  // Which socket call notices the lost connection first depends on timing, so any of the three
  // messages will do.
  EXPECT_THAT(table.error(), MatchesRegex("(read header error|read payload error|write error): .*"));
  EXPECT_EQ(sim.warnings().size(), 1u);
  EXPECT_TRUE(sim.requests(CMD_FREE_DATA).empty());
}

TEST(TerminalQueries, FreeSizesByReplyLength) {
  struct Case {
    unsigned bytes;
    TerminalSizes sizes;
  };
  // Shorter replies lack the later fields, and a missing field reads as 0 rather than failing: 64
  // bytes lose the record capacity, 40 the user capacity as well, while 20 still give users and
  // records.
  const Case cases[] = {
      {80, {3, 24999, 3000, 100000}},
      {64, {3, 24999, 3000, 0}},
      {40, {3, 24999, 0, 0}},
      {20, {3, 24999, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto fixture = fixture_of_200000_bytes();
    fixture.free_sizes_bytes = c.bytes;
    SimTerminal sim(fixture);
    auto connection = sim.connect();
    ASSERT_TRUE(connection.ok());
    auto sizes = read_terminal_sizes(*connection);
    ASSERT_TRUE(sizes.ok()) << sizes.error();
    EXPECT_EQ(sizes->users, c.sizes.users);
    EXPECT_EQ(sizes->records, c.sizes.records);
    EXPECT_EQ(sizes->user_capacity, c.sizes.user_capacity);
    EXPECT_EQ(sizes->record_capacity, c.sizes.record_capacity);
  }
  auto fixture = small_fixture();
  // Eight bytes cannot supply even the user and record counts, so this is an error and not a row
  // of zeros.
  fixture.free_sizes_bytes = 8;
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto sizes = read_terminal_sizes(*connection);
  ASSERT_FALSE(sizes.ok());
  EXPECT_EQ(sizes.error(), "read_sizes response too short (8 bytes)");
}

TEST(TerminalQueries, FreeSizesRefusedTwice) {
  auto fixture = small_fixture();
  // Both the first query and the one after renewal are refused. The final error carries the code
  // and the payload size, here 0 bytes.
  fixture.faults = {fault(CMD_GET_FREE_SIZES, "code", 2)};
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto sizes = read_terminal_sizes(*connection);
  ASSERT_FALSE(sizes.ok());
  EXPECT_EQ(sizes.error(), "read sizes failed (response 2001, 0 bytes)");
  EXPECT_EQ(sim.warnings(), std::vector<std::string>{"free-sizes reply broken (code 2001) \u2014 reconnecting session"});
}

TEST(TerminalQueries, OptionValuesAndDeviceInfo) {
  auto fixture = small_fixture();
  // Raw options are sent exactly as written. The value begins after the first "=", so
  // "~SerialNumber=ABC=123" yields "ABC=123"; the device info then also drops the "=" inside it
  // and reports "ABC123".
  fixture.raw_options = {{"~SerialNumber", "~SerialNumber=ABC=123"}, {"~Platform", "JZ4725_TFT"}};
  // An option the simulator does not have is refused, which the device info tolerates for the name
  // but, as the next test shows, not for the platform.
  fixture.options.erase("~DeviceName");
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto raw = read_terminal_option(*connection, "~SerialNumber");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*raw, "ABC=123");
  auto info = read_terminal_info(*connection);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->serial, "ABC123");
  EXPECT_EQ(info->firmware, "Ver 6.60 Apr 28 2017");
  EXPECT_EQ(info->platform, "JZ4725_TFT");  // no "=": the whole text
  EXPECT_EQ(info->device_name, "");          // refused: empty, not a failure
  EXPECT_EQ(info->mac, "00:17:61:00:00:01");
}

TEST(TerminalQueries, PlatformRefusedTwiceFailsTheInfo) {
  auto fixture = small_fixture();
  fixture.options.erase("~Platform");
  SimTerminal sim(fixture);
  auto connection = sim.connect();
  ASSERT_TRUE(connection.ok());
  auto info = read_terminal_info(*connection);
  ASSERT_FALSE(info.ok());
  // The error lists the requested option name as byte values, ending with the zero that terminates
  // it on the wire: 126 is "~" and 80 is "P".
  EXPECT_EQ(info.error(), "option read failed for [126, 80, 108, 97, 116, 102, 111, 114, 109, 0]");
  ASSERT_EQ(sim.warnings().size(), 1u);
  // The warning contains that zero byte as a character. It is appended separately because a string
  // built from a plain literal would stop there.
  EXPECT_EQ(sim.warnings()[0], std::string("option read failed for ~Platform") + '\0' + " \u2014 reconnecting session");
}

}  // namespace
}  // namespace mt::terminal
