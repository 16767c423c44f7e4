// The terminal commands through the real program (tools/mt-invoke) against
// simulated terminals on 127.0.0.1.
#include "sim_harness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>

#include "core/db.hpp"
#include "dispatch/command_table.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt::terminal {
namespace {

using namespace mt::terminal::testing;
using mt::testing::Invoker;
using mt::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Spelled out instead of taken from the program's kNotConnectedToDevice, so a change of the
// wording there makes these tests fail.
constexpr const char* kNotConnectedText = "Not connected to device";
// The protocol names the option key by its bytes, terminating zero included.
constexpr const char* kSerialReadFailed =
    "option read failed for [126, 83, 101, 114, 105, 97, 108, 78, 117, 109, 98, 101, 114, 0]";

// Reduces logged requests to their command codes in the same order, so that a test can compare a
// whole exchange with a list.
std::vector<std::uint16_t> commands_of(const std::vector<zksim::LoggedRequest>& requests) {
  std::vector<std::uint16_t> codes;
  for (const auto& r : requests) codes.push_back(r.command);
  return codes;
}

// A loopback port with nothing listening on it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which makes the kernel pick a free one; getsockname
  // then tells which. The socket is bound but never listens, so a connect to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Holds all seven fields of a user record. Tests that need an incomplete record erase a field from
// this one.
json user_arg(std::uint16_t uid, const std::string& user_id, const std::string& name = "Amal") {
  return json{{"uid", uid}, {"user_id", user_id}, {"name", name}, {"privilege", 0},
              {"password", ""}, {"group_id", "1"}, {"card", 0}};
}

// The requests `sim` received after the first `from`.
std::vector<zksim::LoggedRequest> since(SimTerminal& sim, std::size_t from) {
  // Callers take the size of the log before a command and pass it as `from`: with 5 requests
  // before and 8 now, the last three come back. The std::min keeps the start inside the log, so a
  // `from` past its end gives an empty list.
  auto all = sim.server().requests();
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

// Waits until `sim` has seen more than `seen` requests with `command`;
// bounded only so that a request never sent fails the test instead of
// hanging the run (a loaded machine may take seconds to send it).
bool wait_for_request(SimTerminal& sim, std::uint16_t command, std::size_t seen = 0) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    // When the same command has been sent before, pass the count taken then as `seen`. With one
    // earlier request and `seen` at 1, only the second one ends the wait.
    if (sim.requests(command).size() > seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each test gets a new folder and a program of its own working in it, so neither connection, log
// nor database carries over from one test to the next.
class DeviceCommands : public ::testing::Test {
 protected:
  std::string data_folder() const { return temp.path() + "/" + mt::testing::kDataFolderName; }
  std::string log_text() const { return mt::testing::read_file(data_folder() + "/logs/morvantatime.log"); }

  json connect(std::uint16_t port) {
    return program.call("connect_device", json{{"ip", "127.0.0.1"}, {"port", port}, {"password", 0}});
  }
  json connect(SimTerminal& sim) { return connect(sim.port()); }

  // A reply is an object with the single key "ok" or "err". Tests mostly compare the whole reply,
  // which also shows that no other key came with it. A command without a result answers null,
  // written ok(nullptr).
  static json ok(json value) { return json{{"ok", std::move(value)}}; }
  static json err(json value) { return json{{"err", std::move(value)}}; }

  // The order of these two matters: the program is started with the folder's path, and members are
  // destroyed in reverse, so the program goes before its folder is removed.
  TempDir temp;
  Invoker program{temp.path()};
};

// --- connection --------------------------------------------------------------

TEST_F(DeviceCommands, ConnectAnswersTheIdentityAndRemembersTheSerial) {
  SimTerminal sim(small_fixture());
  EXPECT_EQ(connect(sim), ok(json{{"serial", "SIM0001"},
                                  {"firmware", "Ver 6.60 Apr 28 2017"},
                                  {"platform", "ZMM220_TFT"},
                                  {"device_name", "K40"},
                                  {"mac", "00:17:61:00:00:01"}}));
  EXPECT_EQ(program.call("is_connected"), ok(true));
  EXPECT_EQ(program.call("get_device_serial"), ok("SIM0001"));
  EXPECT_EQ(program.call("get_device_info")["ok"]["serial"], "SIM0001");
  // The log is read from disk while the program still runs, so the line has to be in the file by
  // the time the reply has arrived.
  EXPECT_THAT(log_text(), HasSubstr("[INFO][app_lib] device connected: 127.0.0.1:" + std::to_string(sim.port()) +
                                    " serial SIM0001"));

  // Disconnecting sends the terminal one CMD_EXIT and forgets the serial too. The state queries
  // afterwards answer false and null; they do not fail.
  EXPECT_EQ(program.call("disconnect_device"), ok(nullptr));
  EXPECT_EQ(sim.requests(CMD_EXIT).size(), 1u);
  EXPECT_EQ(program.call("is_connected"), ok(false));
  EXPECT_EQ(program.call("get_device_serial"), ok(nullptr));
  EXPECT_THAT(log_text(), HasSubstr("[INFO][app_lib] device disconnected by user"));
}

TEST_F(DeviceCommands, ConnectWhereNothingListensIsRefused) {
  const std::uint16_t port = closed_port();
  // The reply carries the type alone; address, port and the wording of the failure go to the log.
  EXPECT_EQ(connect(port), err(json{{"type", "ConnectionRefused"}}));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][app_lib] device connect to 127.0.0.1:" + std::to_string(port) +
                                    " failed: Connection refused"));
  EXPECT_EQ(program.call("is_connected"), ok(false));
}

TEST_F(DeviceCommands, ConnectToASilentTerminalTimesOut) {
  auto fixture = small_fixture();
  // The simulated terminal accepts the TCP connection but leaves the connect request unanswered.
  // That is why this ends as a Timeout and not as the ConnectionRefused of a closed port.
  fixture.faults.push_back(fault(CMD_CONNECT, "missing", -1));
  SimTerminal sim(fixture);
  EXPECT_EQ(connect(sim), err(json{{"type", "Timeout"}}));
  EXPECT_THAT(log_text(), HasSubstr("failed: Timeout"));
}

// Accepts one connection, answers its first request with a header that
// announces `announced` bytes, then sends one byte every `pace` (each well
// within the socket's time-out) until the client goes away.
class TricklingListener {
 public:
  TricklingListener(std::uint32_t announced, std::chrono::milliseconds pace) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a client that connects as soon as the
    // constructor returns is queued by the kernel even if the thread has not reached accept yet.
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The two parameters are captured by value because the thread outlives the constructor call;
    // everything else it uses is a member, which lives until the destructor has joined the thread.
    thread_ = std::thread([this, announced, pace] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::uint8_t request[64];
      (void)::recv(fd, request, sizeof request, 0);
      // The last four bytes are the announced length, low byte first: 16384 is 0x4000 and goes out
      // as 00 40 00 00.
      const std::uint8_t header[8] = {0x50, 0x50, 0x82, 0x7D, static_cast<std::uint8_t>(announced),
                                      static_cast<std::uint8_t>(announced >> 8), static_cast<std::uint8_t>(announced >> 16),
                                      static_cast<std::uint8_t>(announced >> 24)};
      ::send(fd, header, sizeof header, MSG_NOSIGNAL);
      // MSG_NOSIGNAL makes a send to a client that has gone away return -1, which ends the loop;
      // without it SIGPIPE would end the whole test program.
      const std::uint8_t byte = 0;
      while (!stop_ && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(pace);
      ::close(fd);
    });
  }
  ~TricklingListener() {
    // The order matters. The flag ends the sending loop, and the shutdown wakes an accept that is
    // still waiting because no client ever came. Only after the join is the listener closed, so
    // the thread never uses a descriptor number that has been given back.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Set by the destructor's thread and read by the sending one, hence atomic.
  std::atomic_bool stop_{false};
  std::thread thread_;
};

TEST_F(DeviceCommands, ATricklingTerminalEndsInATimeoutWithinTheExchangeDeadline) {
  // The deadline is the 10 s time-out plus 16 384 bytes at the floor rate
  // (one second); at one byte per 100 ms the reply would take 27 minutes,
  // past the harness's 30-second wait for an answer.
  TricklingListener listener(16384, std::chrono::milliseconds(100));
  EXPECT_EQ(connect(listener.port()), err(json{{"type", "Timeout"}}));
  // The operation lock is free again: nothing was kept, and it says so.
  EXPECT_EQ(program.call("disconnect_device"), err(json{{"type", "Unknown"}, {"message", "Not connected"}}));
  EXPECT_EQ(program.call("is_connected"), ok(false));
}

TEST_F(DeviceCommands, ATerminalThatWillNotNameItselfIsNotKept) {
  auto fixture = small_fixture();
  // Connecting succeeds and the serial read that follows it fails, which makes the whole command
  // fail with the text of that read.
  fixture.options.erase("~SerialNumber");
  SimTerminal sim(fixture);
  EXPECT_EQ(connect(sim), err(json{{"type", "Unknown"}, {"message", kSerialReadFailed}}));
  // The new connection is dropped without a CMD_EXIT, and neither it nor a serial is stored.
  EXPECT_TRUE(sim.requests(CMD_EXIT).empty());
  EXPECT_EQ(program.call("is_connected"), ok(false));
  EXPECT_EQ(program.call("get_device_serial"), ok(nullptr));
}

TEST_F(DeviceCommands, ASecondTerminalReplacesTheFirstOnlyOnceItIsIdentified) {
  SimTerminal a(small_fixture());
  auto second = small_fixture();
  second.options["~SerialNumber"] = "SIM0002";
  SimTerminal b(second);
  ASSERT_TRUE(connect(a).contains("ok"));

  // A failing connect keeps the first terminal, serial and all.
  EXPECT_EQ(connect(closed_port()), err(json{{"type", "ConnectionRefused"}}));
  // The remembered serial alone would not prove that the connection survived; the ping does,
  // because it asks the terminal itself.
  EXPECT_EQ(program.call("get_device_serial"), ok("SIM0001"));
  EXPECT_EQ(program.call("ping_device"), ok("SIM0001"));
  EXPECT_TRUE(a.requests(CMD_EXIT).empty());

  // Identifying the second terminal is what lets go of the first, which now gets its one CMD_EXIT.
  // The remembered serial and the live connection must both have moved on to the second.
  EXPECT_EQ(connect(b)["ok"]["serial"], "SIM0002");
  EXPECT_EQ(a.requests(CMD_EXIT).size(), 1u);
  EXPECT_EQ(program.call("get_device_serial"), ok("SIM0002"));
  EXPECT_EQ(program.call("ping_device"), ok("SIM0002"));
}

// --- nothing connected ---------------------------------------------------------

TEST_F(DeviceCommands, WithNothingConnectedEachCommandSaysSoInItsOwnForm) {
  // Three forms occur: the two reading commands answer a typed object with the text as message,
  // disconnect_device a typed object with shorter wording, and the others the bare text.
  const json not_connected_dto{{"type", "Unknown"}, {"message", kNotConnectedText}};
  EXPECT_EQ(program.call("get_users"), err(not_connected_dto));
  EXPECT_EQ(program.call("get_attendance"), err(not_connected_dto));
  EXPECT_EQ(program.call("disconnect_device"), err(json{{"type", "Unknown"}, {"message", "Not connected"}}));
  for (const char* command : {"get_device_info", "ping_device", "get_device_sizes", "device_clear_attendance",
                              "device_reboot", "device_unlock", "probe_device"}) {
    EXPECT_EQ(program.call(command), err(kNotConnectedText)) << command;
  }
  // These need well-formed arguments: a timestamp in another form, for one, is refused before a
  // connection is looked for, and the reply would then be a different error.
  EXPECT_EQ(program.call("device_delete_user", json{{"uid", 1}}), err(kNotConnectedText));
  EXPECT_EQ(program.call("device_set_time", json{{"timestamp", "2024-03-05 07:08:09"}}), err(kNotConnectedText));
  EXPECT_EQ(program.call("device_write_user", json{{"user", user_arg(1, "1")}}), err(kNotConnectedText));
}

// --- reading -------------------------------------------------------------------

TEST_F(DeviceCommands, ProbeReportsTheLayoutInItsKeyOrderAndKeepsTheConnection) {
  SimTerminal sim(small_fixture(10));
  ASSERT_TRUE(connect(sim).contains("ok"));
  const json reply = program.call("probe_device");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // The keys are collected as they come because their order is part of the check. "serial" stands
  // before "platform" and "firmware", which an alphabetical order would turn round.
  std::vector<std::string> keys;
  for (const auto& item : reply["ok"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"serial", "platform", "firmware", "free_sizes_shape",
                                            "sizes_truncate_after_prepare", "user_rec_width", "user_rec_confidence",
                                            "att_rec_width", "att_rec_confidence", "confidence", "users_sample_hex",
                                            "att_sample_hex"}));
  EXPECT_EQ(reply["ok"]["serial"], "SIM0001");
  EXPECT_EQ(reply["ok"]["user_rec_width"], 72);
  EXPECT_EQ(reply["ok"]["user_rec_confidence"], "high");
  EXPECT_EQ(program.call("is_connected"), ok(true));
  // All ten users can still be read over the same connection, so the probe has left no unfinished
  // exchange behind.
  EXPECT_EQ(program.call("get_users")["ok"].size(), 10u);
}

TEST_F(DeviceCommands, ReadsAnswerInTheirJsonForms) {
  auto fixture = small_fixture();
  fixture.punches.push_back(zksim::Punch{1, "1001", *zksim::pack_time_text("2024-03-05 08:01:09"), 1, 0});
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));

  const json users = program.call("get_users", json{{"userRecWidth", nullptr}});
  ASSERT_EQ(users["ok"].size(), 3u);
  EXPECT_EQ(users["ok"][0], json({{"uid", 1}, {"user_id", "1001"}, {"name", "User 1"}, {"privilege", 0},
                                  {"password", ""}, {"group_id", "1"}, {"card", 0}}));
  // A width of 0 is answered like null: the reply must be the same as the one above.
  EXPECT_EQ(program.call("get_users", json{{"userRecWidth", 0}}), users);

  // The terminal's record holds only the number 0 for the punch; the label "check-in" is derived
  // from it, and the serial is that of the connected terminal.
  EXPECT_EQ(program.call("get_attendance"),
            ok(json::array({json{{"timestamp", "2024-03-05 08:01:09"}, {"user_id", "1001"}, {"status", 1},
                                 {"punch", 0}, {"punch_label", "check-in"}, {"device_serial", "SIM0001"}}})));
  EXPECT_EQ(program.call("get_device_sizes"), ok(json{{"users", 3}, {"records", 1}}));

  // The counts are passed on as the terminal states them, capacities left out.
  auto stated = small_fixture();
  // This terminal holds three users but states twelve. The reply repeats the stated number, which
  // shows that the sizes are not counted from the records.
  stated.users_count = 12;
  stated.records_count = 340;
  SimTerminal other(stated);
  ASSERT_TRUE(connect(other).contains("ok"));
  EXPECT_EQ(program.call("get_device_sizes"), ok(json{{"users", 12}, {"records", 340}}));
}

// The terminal keeps the first 24 bytes of a longer UTF-8 name, half of its
// last letter included; the name reads without that half letter.
TEST_F(DeviceCommands, ANameCutInsideALetterReadsAsUtf8) {
  auto fixture = small_fixture();
  fixture.users[1].name = "Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F \u0627\u0644\u0644\u0647";  // 29 bytes
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));
  const json users = program.call("get_users", json{{"userRecWidth", 72}});
  ASSERT_EQ(users["ok"].size(), 3u) << users.dump();
  // 19 bytes stand before the last word, so the cut at 24 leaves five of its bytes: two whole
  // two-byte letters and the first byte of a third. Only the two whole letters may come back.
  EXPECT_EQ(users["ok"][1]["name"], "Dr \u0645\u062D\u0645\u062F \u0639\u0628\u062F \u0627\u0644");
}

// A separator before every 40-byte punch and counts that tell the truth: the
// width rule gives 49 bytes a record and the whole log is read.
TEST_F(DeviceCommands, ALogWithSeparatorsAndHonestCountsIsReadWhole) {
  for (const std::size_t count : {1u, 3u, 40u, 10000u}) {
    SCOPED_TRACE(count);
    auto fixture = small_fixture();
    fixture.punch_width = 40;
    fixture.separators = true;
    // The generated punches stay in the fixture, so the reply can be compared with them one by one
    // further down.
    fixture.punches = zksim::generate_punches(count, fixture.users, *zksim::pack_time_text("2024-03-05 08:00:00"), 61);
    SimTerminal sim(fixture);
    ASSERT_TRUE(connect(sim).contains("ok"));
    const json reply = program.call("get_attendance");
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const json& punches = reply["ok"];
    // An assertion and not an expectation, because the loop below indexes the reply up to `count`.
    ASSERT_EQ(punches.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const zksim::Punch& p = fixture.punches[i];
      const DateTime at = decode_terminal_time(p.time);
      // The first wrong record ends the test; with 10000 records, a shifted layout would otherwise
      // print a failure for nearly each of them.
      ASSERT_EQ(punches[i], json({{"timestamp", format_timestamp(at)}, {"user_id", p.user_id}, {"status", p.status},
                                  {"punch", p.punch}, {"punch_label", punch_label_of(p.punch)},
                                  {"device_serial", "SIM0001"}}))
          << i;
    }
  }
}

TEST_F(DeviceCommands, AFailedReadKeepsTheConnectionAndAFailedPingWarnsOnce) {
  auto fixture = small_fixture();
  // A count of 1 would not do: the retry would succeed and hide the refusal.
  fixture.faults.push_back(fault(CMD_PREPARE_BUFFER, "code", 2));  // the read and its retry
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));

  EXPECT_EQ(program.call("get_users"),
            err(json{{"type", "Unknown"}, {"message", "unexpected prepare-buffer reply (code 2001, 0 bytes)"}}));
  EXPECT_EQ(program.call("is_connected"), ok(true));

  EXPECT_EQ(program.call("ping_device"), ok("SIM0001"));
  // The fault is added only now because connecting reads the serial option as well, and so does
  // the good ping just before.
  sim.server().add_fault(fault(CMD_OPTIONS_RRQ, "code", 2));
  const json failed = program.call("ping_device");
  EXPECT_EQ(failed, err(kSerialReadFailed));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr(std::string("[WARN][app_lib] device ping failed: ") + kSerialReadFailed));
  // The first and the last place of the text are the same, so it stands in the log exactly once.
  EXPECT_EQ(log.find("device ping failed: "), log.rfind("device ping failed: "));
  EXPECT_EQ(program.call("is_connected"), ok(true));
}

TEST_F(DeviceCommands, ConnectionStateAnswersAtOnceWhileAReadRuns) {
  auto fixture = small_fixture();
  // The read runs until the test lets the terminal answer.
  fixture.faults.push_back(fault(CMD_GET_FREE_SIZES, "held"));
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));

  // Sent without waiting, since `call` would block on a reply that cannot come yet. The ids tell
  // the replies apart when they overtake each other.
  program.send(R"({"cmd":"get_device_sizes","id":1})");
  // The request must have reached the terminal before the queries go out; otherwise they could be
  // answered before the read has taken the connection.
  ASSERT_TRUE(wait_for_request(sim, CMD_GET_FREE_SIZES));
  program.send(R"({"cmd":"is_connected","id":2})");
  program.send(R"({"cmd":"get_device_serial","id":3})");
  // A running command takes the connection out of its slot, so is_connected says false for that
  // time, while the remembered serial stays. Both replies come before the read's, which shows that
  // neither query waits for it.
  EXPECT_EQ(program.next(), json({{"id", 2}, {"ok", false}}));
  EXPECT_EQ(program.next(), json({{"id", 3}, {"ok", "SIM0001"}}));
  sim.server().release_held();
  EXPECT_EQ(program.next()["id"], 1);
  // Once the read has ended, its connection is back in the slot.
  EXPECT_EQ(program.call("is_connected"), ok(true));
}

// Through the dispatcher in this process, so that the test sees the second
// command queue on the operation lock before it sends the third: arrival
// order is then the order sent (the lock's own order is tested alone).
TEST(DeviceCommandQueue, CommandsIssuedTogetherRunOneAfterTheOtherInArrivalOrder) {
  SimTerminal sim(small_fixture());
  CommandTable table;
  register_device_commands(table);
  SharedState state("key");
  Dispatcher dispatcher(std::move(table), AppHandle([]() -> Result<std::string> { return std::string("/nowhere"); }, {}),
                        state, 4);
  // Guards `replies` and `results`, which the reply callbacks fill while the test's own thread
  // reads them.
  std::mutex mutex;
  std::condition_variable replied;
  std::vector<int> replies;
  std::vector<DispatchResult> results;
  auto send = [&](const char* command, json args, int id) {
    // The callback can run after `send` has returned, so `id` goes in by value, whereas the
    // vectors and the lock belong to the test and go in by reference.
    auto outcome = dispatcher.dispatch(command, std::move(args), [&, id](DispatchResult result) {
      std::lock_guard lock(mutex);
      replies.push_back(id);
      results.push_back(std::move(result));
      replied.notify_all();
    });
    ASSERT_EQ(outcome, Dispatcher::Outcome::Taken) << command;
  };
  auto wait_for_replies = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    // With the predicate, replies that came before the wait began count as well, so a notification
    // sent early is not lost.
    return replied.wait_for(lock, std::chrono::seconds(30), [&] { return replies.size() >= count; });
  };
  // The second command holds or waits for the operation lock: behind the
  // first, or alone once the first has replied (the lock is free by then).
  auto second_in_line = [&] {
    // At most 3000 rounds of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
      bool first_done = false;  // read first: once it holds, the lock is free of the first
      {
        std::lock_guard lock(mutex);
        first_done = !replies.empty();
      }
      const std::size_t queued = state.device_manager.operation_lock().queued();
      // `queued` counts the holder too: 2 is the read with the sizes command behind it, 1 the
      // sizes command alone. If the reply were looked up after the count, a 1 could still be the
      // read itself, replying between the two looks.
      if (queued == 2 || (first_done && queued == 1)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };

  send("connect_device", json{{"ip", "127.0.0.1"}, {"port", sim.port()}, {"password", 0}}, 0);
  ASSERT_TRUE(wait_for_replies(1));
  ASSERT_TRUE(results[0].ok());
  // What a user read sends when it runs alone.
  std::size_t before = sim.server().requests().size();
  send("get_users", json::object(), 0);
  ASSERT_TRUE(wait_for_replies(2));
  ASSERT_TRUE(results[1].ok());
  // The requests of a lone user read serve as the pattern. The sizes command and the ping add one
  // request each, so `expected` is the exact log of the three commands run in turn.
  auto expected = commands_of(since(sim, before));
  expected.push_back(CMD_GET_FREE_SIZES);
  expected.push_back(CMD_OPTIONS_RRQ);

  // Delays one answer of the coming read by 1.5 seconds, so that it still holds the lock while the
  // next two commands are sent.
  zksim::Fault slow = fault(CMD_PREPARE_BUFFER, "late", 1);
  slow.delay_ms = 1500;
  sim.server().add_fault(slow);
  before = sim.server().requests().size();
  // The lone read above has already sent this command, so the wait below has to look for one more
  // than this count.
  const std::size_t prepared = sim.requests(CMD_PREPARE_BUFFER).size();
  {
    std::lock_guard lock(mutex);
    // Both helpers judge by `replies`; its two old entries would make the new read look finished
    // at once. `results` is kept, so the loop at the end looks at five outcomes: the connect, the
    // lone read and these three commands.
    replies.clear();
  }
  send("get_users", json::object(), 1);
  ASSERT_TRUE(wait_for_request(sim, CMD_PREPARE_BUFFER, prepared));
  send("get_device_sizes", json::object(), 2);
  ASSERT_TRUE(second_in_line()) << "the second command never reached the operation lock";
  send("ping_device", json::object(), 3);
  ASSERT_TRUE(wait_for_replies(3));
  // Replies may come in any order: a command replies after it has let go of
  // the lock, and on one core the next may run and reply first. The order of
  // the runs is the terminal's: the user read whole, then the sizes, then the
  // ping, with no request of one command between those of another.
  EXPECT_THAT(replies, UnorderedElementsAre(1, 2, 3));
  for (const auto& result : results) EXPECT_TRUE(result.ok());
  EXPECT_EQ(commands_of(since(sim, before)), expected);
}

// --- arguments refused before the terminal is touched --------------------------

TEST_F(DeviceCommands, BadArgumentsAreRefusedWithoutTouchingTheTerminal) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));
  // Compared again after the loop. An unchanged count shows that a refused command sends nothing
  // at all, not even the CMD_DISABLEDEVICE that precedes a write.
  const std::size_t before = sim.server().requests().size();

  struct Case {
    const char* command;
    json args;
    const char* prefix;
  };
  json no_card = user_arg(1, "1001");
  no_card.erase("card");
  // A uid has 16 bits, so 65536 and -1 are the nearest values outside its range. A user given as
  // an array is judged by its length: the six entries here lack the card.
  const std::vector<Case> cases = {
      {"get_users", json{{"userRecWidth", "28"}}, "invalid args `userRecWidth` for command `get_users`: "},
      {"get_users", json{{"userRecWidth", -1}}, "invalid args `userRecWidth` for command `get_users`: "},
      {"get_attendance", json{{"attRecWidth", 1.5}}, "invalid args `attRecWidth` for command `get_attendance`: "},
      {"device_delete_user", json{{"uid", 65536}}, "invalid args `uid` for command `device_delete_user`: "},
      {"device_delete_user", json{{"uid", -1}}, "invalid args `uid` for command `device_delete_user`: "},
      {"device_write_user", json{{"user", no_card}},
       "invalid args `user` for command `device_write_user`: missing field `card`"},
      {"device_write_user", json{{"user", json::array({1, "1", "A", 0, "", "1"})}},
       "invalid args `user` for command `device_write_user`: invalid length 6, expected struct UserRecord with 7"},
      {"device_write_user", json{{"user", "Amal"}},
       "invalid args `user` for command `device_write_user`: invalid type: string"},
      {"device_write_user", json{{"user", user_arg(1, "1001")}, {"userRecWidth", "72"}},
       "invalid args `userRecWidth` for command `device_write_user`: "},
      {"device_unlock", json{{"serial", 5}}, "invalid args `serial` for command `device_unlock`: "},
  };
  for (const auto& c : cases) {
    const json reply = program.call(c.command, c.args);
    ASSERT_TRUE(reply.contains("err") && reply["err"].is_string()) << c.command << " " << reply;
    EXPECT_THAT(reply["err"].get<std::string>(), StartsWith(c.prefix)) << c.args;
  }
  EXPECT_EQ(sim.server().requests().size(), before);
  EXPECT_EQ(program.call("is_connected"), ok(true));
}

TEST_F(DeviceCommands, SetTimeRefusesOtherFormsBeforeLookingForATerminal) {
  // Nothing is connected in this test, so a check of the connection made first would answer "Not
  // connected to device" instead. The three texts differ from the accepted form by a T for the
  // blank, a missing time and a trailing Z.
  for (const char* text : {"2024-03-05T07:08:09", "2024-03-05", "2024-03-05 07:08:09Z"}) {
    const json reply = program.call("device_set_time", json{{"timestamp", text}});
    ASSERT_TRUE(reply["err"].is_string()) << reply;
    EXPECT_THAT(reply["err"].get<std::string>(), StartsWith(std::string("invalid timestamp '") + text + "': "));
  }
}

TEST_F(DeviceCommands, SetTimeSendsThePackedLocalTime) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));
  EXPECT_EQ(program.call("device_set_time", json{{"timestamp", "2024-03-05 07:08:09"}}), ok(nullptr));
  EXPECT_EQ(program.call("device_set_time", json{{"timestamp", "2000-01-01 00:00:00"}}), ok(nullptr));
  const auto sent = sim.requests(CMD_SET_TIME);
  ASSERT_EQ(sent.size(), 2u);
  // The packed time counts seconds from the start of 2000 with 31 days to each month: (24 x 372 +
  // 2 x 31 + 4) x 86400 + 25689 = 777107289, or 0x2E51B759, sent low byte first. The start of 2000
  // itself is therefore four zero bytes.
  EXPECT_EQ(sent[0].payload, (zksim::Bytes{0x59, 0xB7, 0x51, 0x2E}));
  EXPECT_EQ(sent[1].payload, (zksim::Bytes{0, 0, 0, 0}));
  // Setting the clock goes without the disable and enable that surround a user write.
  EXPECT_TRUE(sim.requests(CMD_DISABLEDEVICE).empty());
}

// --- writing users ---------------------------------------------------------------

TEST_F(DeviceCommands, WriteWithAKnownWidthIsDisableWriteEnable) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));
  const std::size_t before = sim.server().requests().size();
  EXPECT_EQ(program.call("device_write_user",
                         json{{"user", user_arg(9, "1009", "  Amal  ")}, {"userRecWidth", 72}}),
            ok(json{{"serial", "SIM0001"}, {"width", 72}}));
  const auto requests = since(sim, before);
  // Exactly three requests: with a usable width given, the user table is not read first.
  EXPECT_THAT(commands_of(requests), ElementsAre(CMD_DISABLEDEVICE, CMD_USER_WRQ, CMD_ENABLEDEVICE));
  ASSERT_EQ(requests[1].payload.size(), 72u);
  // The expected record is built with "Amal", so the blanks around the name must be gone before it
  // is encoded.
  EXPECT_EQ(requests[1].payload, encode_terminal_record(UserRecord{9, "1009", "Amal", 0, "", "1", 0}, 72));
  EXPECT_EQ(sim.server().state().users.back().name, "Amal");
  EXPECT_TRUE(sim.server().state().enabled);
}

TEST_F(DeviceCommands, WithoutAUsableHintTheUserTableChoosesTheWidth) {
  struct Case {
    unsigned terminal_width;
    int users;
    json hint;
    std::size_t first_write;  // table of 4 + users x width bytes
  };
  // The width is chosen by what divides the table without its 4 leading bytes. 28 fits only 28 and
  // 72 fits only 72; an empty table gives 72. 504 is 18 x 28 and also 7 x 72, and then 28 wins,
  // although this terminal's own records are 72 wide. The hints 0 and 40 count as none.
  const std::vector<Case> cases = {
      {72, 0, nullptr, 72},  // 4 bytes
      {28, 1, nullptr, 28},  // 32 bytes
      {72, 1, 0, 72},        // 76 bytes
      {72, 7, 40, 28},       // 508 bytes: 504 is a multiple of both
  };
  for (const auto& c : cases) {
    auto fixture = small_fixture();
    fixture.user_width = c.terminal_width;
    // Growing the list repeats its first user, so the loop below gives each one a uid of its own,
    // from 1 up to the count.
    fixture.users.resize(static_cast<std::size_t>(c.users), fixture.users.empty() ? zksim::User{} : fixture.users[0]);
    for (int i = 0; i < c.users; ++i) fixture.users[i].uid = static_cast<std::uint16_t>(i + 1);
    SimTerminal sim(fixture);
    ASSERT_TRUE(connect(sim).contains("ok"));
    const std::size_t before = sim.server().requests().size();
    json args{{"user", user_arg(50, "50")}};
    // A null hint leaves the argument out altogether, which tests the missing key and not a null
    // value.
    if (!c.hint.is_null()) args["userRecWidth"] = c.hint;
    const json reply = program.call("device_write_user", args);
    EXPECT_EQ(reply, ok(json{{"serial", "SIM0001"}, {"width", c.first_write}})) << c.users;
    const auto codes = commands_of(since(sim, before));
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes.front(), CMD_DISABLEDEVICE);
    EXPECT_EQ(codes.back(), CMD_ENABLEDEVICE);
    // CMD_FREE_DATA belongs to a buffered read. Finding it between disable and enable shows that
    // the table was read inside the bracket to choose the width.
    EXPECT_NE(std::find(codes.begin(), codes.end(), CMD_FREE_DATA), codes.end());
    const auto writes = sim.requests(CMD_USER_WRQ);
    // One write only: the width is settled from the table, not by trying one after the other.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].payload.size(), c.first_write) << c.users;
  }
}

TEST_F(DeviceCommands, AWriteAtTheOtherWidthCountsOnlyWhenItReadsBack) {
  auto fixture = small_fixture();
  // The preferred width is refused twice (the write and its retry).
  fixture.faults.push_back(fault(CMD_USER_WRQ, "code", 2));
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));
  // 28 is refused twice, then 72 is accepted. The record reads back as it was given, so the reply
  // is a success and names 72, the width really used, not the one asked for.
  EXPECT_EQ(program.call("device_write_user", json{{"user", user_arg(9, "1009")}, {"userRecWidth", 28}}),
            ok(json{{"serial", "SIM0001"}, {"width", 72}}));

  // "007" goes into the 28-byte record as the number 7 and reads back as "7".
  sim.server().add_fault(fault(CMD_USER_WRQ, "code", 2));
  EXPECT_EQ(program.call("device_write_user", json{{"user", user_arg(10, "007")}, {"userRecWidth", 72}}),
            err("write_user unverified at width 28"));
  EXPECT_TRUE(sim.server().state().enabled);
  // One enable for each of the two calls: the unverified write ends its bracket like the
  // successful one.
  EXPECT_EQ(sim.requests(CMD_ENABLEDEVICE).size(), 2u);
}

TEST_F(DeviceCommands, TheWriteBracketReportsWhatTheAdministratorMustKnow) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));
  // With the width given, the table is not read to choose one, so each fault below meets the step
  // it is meant for.
  const json args{{"user", user_arg(9, "1009")}, {"userRecWidth", 72}};

  // Both widths refused: the last refusal is answered, and enable still goes.
  sim.server().add_fault(fault(CMD_USER_WRQ, "code", 4));
  // Four refusals are used up by two tries at each of the two widths. With fewer, a later try
  // would be accepted.
  EXPECT_EQ(program.call("device_write_user", args), err("write_user failed (response 2001)"));
  EXPECT_EQ(sim.requests(CMD_ENABLEDEVICE).size(), 1u);

  // A refused disable does not stop the write.
  sim.server().add_fault(fault(CMD_DISABLEDEVICE, "code", 1));
  EXPECT_EQ(program.call("device_write_user", args), ok(json{{"serial", "SIM0001"}, {"width", 72}}));
  EXPECT_EQ(sim.requests(CMD_ENABLEDEVICE).size(), 2u);

  // Written, but the terminal may be left disabled: that is a failure.
  sim.server().add_fault(fault(CMD_ENABLEDEVICE, "code", 1));
  EXPECT_EQ(program.call("device_write_user", args), err("enable_device failed"));
  EXPECT_EQ(sim.server().state().users.back().user_id, "1009");
}

// --- administration ---------------------------------------------------------------

TEST_F(DeviceCommands, DeleteAndClearFollowTheBracketOutcomes) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));

  std::size_t before = sim.server().requests().size();
  EXPECT_EQ(program.call("device_delete_user", json{{"uid", 1}}), ok(nullptr));
  EXPECT_THAT(commands_of(since(sim, before)), ElementsAre(CMD_DISABLEDEVICE, CMD_DELETE_USER, CMD_ENABLEDEVICE));
  // 0 and 65535 are the ends of the 16-bit range. No user has them, yet the terminal acknowledges
  // both, so the list of three loses only the user with uid 1.
  EXPECT_EQ(program.call("device_delete_user", json{{"uid", 0}}), ok(nullptr));
  EXPECT_EQ(program.call("device_delete_user", json{{"uid", 65535}}), ok(nullptr));
  const auto deletes = sim.requests(CMD_DELETE_USER);
  // The payload is the uid alone, two bytes with the low one first.
  EXPECT_EQ(deletes[0].payload, (zksim::Bytes{1, 0}));
  EXPECT_EQ(deletes[1].payload, (zksim::Bytes{0, 0}));
  EXPECT_EQ(deletes[2].payload, (zksim::Bytes{0xFF, 0xFF}));
  EXPECT_EQ(sim.server().state().users.size(), 2u);

  struct Case {
    std::uint16_t faulty;
    int times;
    json reply;
  };
  // A single refusal makes the enable fail, whereas the clear is tried again and needs two. The
  // faults are used up within their own case, so one case does not disturb the next.
  const std::vector<Case> cases = {
      {CMD_DISABLEDEVICE, 1, ok(nullptr)},                                        // disable refused: still done
      {CMD_ENABLEDEVICE, 1, err("enable_device failed")},                         // left disabled: told
      {CMD_CLEAR_ATTLOG, 2, err("clear_attendance_log failed (response 2001)")},  // refused twice
  };
  for (const auto& c : cases) {
    sim.server().add_fault(fault(c.faulty, "code", c.times));
    before = sim.server().requests().size();
    EXPECT_EQ(program.call("device_clear_attendance"), c.reply) << c.faulty;
    const auto codes = commands_of(since(sim, before));
    EXPECT_EQ(codes.front(), CMD_DISABLEDEVICE);
    // The enable is sent last even when the clear itself was refused.
    EXPECT_EQ(codes.back(), CMD_ENABLEDEVICE) << c.faulty;
  }
  // Disable refused and enable refused: the change stands and is reported done.
  sim.server().add_fault(fault(CMD_DISABLEDEVICE, "code", 1));
  sim.server().add_fault(fault(CMD_ENABLEDEVICE, "code", 1));
  // A terminal that refused the disable was not switched off by this command, so the refused
  // enable is not reported. In the table above, the same refusal after a disable that worked is an
  // error.
  EXPECT_EQ(program.call("device_delete_user", json{{"uid", 2}}), ok(nullptr));
  EXPECT_EQ(program.call("is_connected"), ok(true));
}

TEST_F(DeviceCommands, RebootIsAcknowledgedAndTheConnectionStaysHeld) {
  SimTerminal sim(small_fixture());
  ASSERT_TRUE(connect(sim).contains("ok"));
  EXPECT_EQ(program.call("device_reboot"), ok(nullptr));
  EXPECT_EQ(sim.server().state().restarts, 1);
  EXPECT_TRUE(sim.requests(CMD_DISABLEDEVICE).empty());
  // is_connected says that a connection is held, not that the terminal behind it still answers
  // after its restart.
  EXPECT_EQ(program.call("is_connected"), ok(true));
}

// --- unlock and the capability memory ---------------------------------------------

class UnlockCommand : public DeviceCommands {
 protected:
  std::string database() const { return data_folder() + "/attendance.db"; }

  // The list stored for `serial`, or "<none>".
  std::string stored_list(const std::string& serial) {
    // Reads the table over a connection of its own, past the program. Failures to open or prepare
    // come back as text in angle brackets, so a failed comparison shows what went wrong.
    auto connection = db::Connection::open(database());
    if (!connection) return "<" + connection.error() + ">";
    auto statement = connection->prepare("SELECT unsupported_commands FROM device_profiles WHERE serial = ?1");
    if (!statement || !statement->bind(1, serial)) return "<prepare>";
    auto row = statement->step();
    return row && *row ? statement->text(0) : "<none>";
  }
};

TEST_F(UnlockCommand, ARefusalWith4999IsRememberedOncePerSerial) {
  auto fixture = small_fixture();
  // The count -1 does not run out: each unlock in this test is refused, retries included.
  fixture.faults.push_back(fault(CMD_UNLOCK, "code", -1));
  fixture.faults.back().code = 4999;
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));

  // The list is stored under the serial passed as argument, not under SIM0001, which the connected
  // terminal reports.
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-A"}}), err("unlock failed (response 4999)"));
  // The refused command and its one retry.
  EXPECT_EQ(sim.requests(CMD_UNLOCK).size(), 2u);
  EXPECT_TRUE(sim.requests(CMD_DISABLEDEVICE).empty());
  EXPECT_EQ(stored_list("SN-A"), "unlock");
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-A"}}), err("unlock failed (response 4999)"));
  // A second refusal leaves the list as it was and does not make it "unlock,unlock".
  EXPECT_EQ(stored_list("SN-A"), "unlock");

  {
    auto connection = db::Connection::open(database());
    ASSERT_TRUE(connection.ok());
    // A profile that already lists another command: the refusal must add to that list and keep
    // "reboot" in front.
    ASSERT_TRUE(connection->run("INSERT INTO device_profiles (serial, platform, unsupported_commands) "
                                "VALUES ('SN-B', 'ZMM220', 'reboot')")
                    .ok());
    auto platform = connection->prepare("SELECT platform FROM device_profiles WHERE serial = 'SN-A'");
    ASSERT_TRUE(platform.ok() && *platform->step());
    EXPECT_EQ(platform->text(0), "");  // a row made here keeps the table's defaults
  }
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-B"}}), err("unlock failed (response 4999)"));
  EXPECT_EQ(stored_list("SN-B"), "reboot,unlock");

  // No serial: nothing to key the memory with.
  EXPECT_EQ(program.call("device_unlock", json{{"serial", nullptr}}), err("unlock failed (response 4999)"));
  EXPECT_EQ(program.call("device_unlock"), err("unlock failed (response 4999)"));
  // The two rows are SN-A and SN-B. The calls with a null and with a missing serial must not have
  // made a third one under an empty key.
  auto connection = db::Connection::open(database());
  ASSERT_TRUE(connection.ok());
  auto count = connection->prepare("SELECT count(*) FROM device_profiles");
  ASSERT_TRUE(count.ok() && *count->step());
  EXPECT_EQ(count->int64(0), 2);
}

TEST_F(UnlockCommand, OtherOutcomesRecordNothing) {
  auto fixture = small_fixture();
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-A"}}), ok(nullptr));
  EXPECT_EQ(sim.server().state().unlocks, 1);
  // Refused twice with 2001, the unlock fails just the same, but that code is not taken as a sign
  // that the terminal lacks the command.
  sim.server().add_fault(fault(CMD_UNLOCK, "code", 2));
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-A"}}), err("unlock failed (response 2001)"));
  EXPECT_EQ(stored_list("SN-A"), "<none>");
}

TEST_F(UnlockCommand, AnUnopenableDatabaseStillAnswersTheUnlocksOwnText) {
  auto fixture = small_fixture();
  fixture.faults.push_back(fault(CMD_UNLOCK, "code", -1));
  fixture.faults.back().code = 4999;
  SimTerminal sim(fixture);
  ASSERT_TRUE(connect(sim).contains("ok"));
  const std::string aside = temp.path() + "/aside.db";
  // With the file moved away the refusal cannot be stored. The caller must still get the unlock's
  // error and not one about the database.
  ASSERT_EQ(std::rename(database().c_str(), aside.c_str()), 0);
  EXPECT_EQ(program.call("device_unlock", json{{"serial", "SN-A"}}), err("unlock failed (response 4999)"));
  ASSERT_EQ(std::rename(aside.c_str(), database().c_str()), 0);
  // With the file back in place, the refusal has left no row for the serial.
  EXPECT_EQ(stored_list("SN-A"), "<none>");
}

// --- the frame itself ------------------------------------------------------------

TEST(CommandFrame, AFailedOperationPutsTheConnectionBackAndAnAbnormalOneLosesIt) {
  // The frame is called directly, without program or terminal: the operations below never use the
  // connection they are given, so an unconnected one will do.
  DeviceManager devices;
  devices.put_connection(std::make_shared<TerminalConnection>());
  devices.set_serial("SN1");

  std::string seen_serial;
  auto failed = run_on_held_connection(devices, [&](TerminalConnection&, const std::string& serial) -> Result<json> {
    seen_serial = serial;
    EXPECT_FALSE(devices.is_connected());  // out of the slot while in use
    return fail("read failed");
  });
  EXPECT_EQ(failed.error(), "read failed");
  EXPECT_EQ(seen_serial, "SN1");
  EXPECT_TRUE(devices.is_connected());

  // An exception becomes an error text, but the connection is not put back, unlike after the
  // ordinary failure above.
  auto thrown = run_on_held_connection(devices, [](TerminalConnection&, const std::string&) -> Result<json> {
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(thrown.error(), "Task panicked: boom");
  EXPECT_FALSE(devices.is_connected());
  // The lock is free after the exception too; if it stayed taken, the next operation would wait
  // for it forever.
  EXPECT_EQ(devices.operation_lock().queued(), 0u);
  // This operation would succeed if it ran, so the error shows that an empty slot is noticed
  // before the operation is called.
  EXPECT_EQ(run_on_held_connection(devices, [](TerminalConnection&, const std::string&) -> Result<json> {
              return json();
            }).error(),
            kNotConnectedToDevice);
}

}  // namespace
}  // namespace mt::terminal
