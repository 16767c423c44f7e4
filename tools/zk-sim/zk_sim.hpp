// zk-sim: a fingerprint terminal on loopback, for tests. It speaks the ZK
// standalone protocol over TCP from a fixture (users, punches, options,
// layouts, communication key) and can misbehave on purpose, one scripted
// fault at a time. It is written apart from the program's own client so that
// the two check each other.
//
// The same server runs in-process (C++ tests link zk_sim_lib) or as the
// `zk-sim` program (see README.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zksim {

using Bytes = std::vector<std::uint8_t>;

struct User {
  std::uint16_t uid = 0;
  std::string user_id;  // decimal text for the 28-byte layout
  std::string name;
  Bytes name_bytes;  // when not empty, stored instead of `name` (code-page names)
  std::uint8_t privilege = 0;
  std::string password;
  std::string group_id;  // decimal text for the 28-byte layout
  std::uint32_t card = 0;
};

struct Punch {
  std::uint16_t uid = 0;
  std::string user_id;  // decimal text for the 16-byte layout
  std::uint32_t time = 0;  // packed terminal time
  std::uint8_t status = 0;
  std::uint8_t punch = 0;
};

// One scripted misbehaviour for requests with a given command code.
struct Fault {
  std::uint16_t command = 0;
  std::string kind;      // code payload drop short long late held missing split foreign_session previous_id checksum length magic extra three_packet
  int skip = 0;          // matching requests let through first
  int times = 1;         // matching requests affected after that; -1 = all
  std::uint16_t code = 2001;   // kind "code"
  int bytes = -1;              // drop: frame bytes sent before closing; short/long: bytes removed/added
  int delay_ms = 0;            // late
  std::string checksum;        // checksum: "protocol", "complement" or "bad"
  std::uint32_t length = 0;    // length: the frame's length field
  std::vector<int> extra;      // extra: sizes of unasked packets sent after the reply
  Bytes payload;               // payload: the reply payload sent instead (with `code`)
  std::optional<std::uint32_t> announced;  // three_packet: size PREPARE_DATA states instead of the real one
};

struct Fixture {
  std::uint32_t key = 0;           // 0: no authentication
  std::uint16_t session_id = 0;    // 0: 0x1000 + connection number
  unsigned user_width = 72;        // 28 or 72
  unsigned punch_width = 40;       // 8, 16 or 40
  bool separators = false;         // 40-byte log: separator before each record
  bool inline_bulk = false;        // answer PREPARE_BUFFER with the whole table
  bool three_packet = false;       // answer READ_BUFFER with PREPARE_DATA, DATA packets, ACK_OK
  std::uint32_t data_packet_bytes = 1024;  // three-packet form: most bytes one DATA packet carries
  unsigned free_sizes_bytes = 80;  // 80, 64, 40, 20 or 8
  std::string checksum = "protocol";
  std::optional<std::uint32_t> users_count;    // counts reported instead of the real ones
  std::optional<std::uint32_t> records_count;
  std::optional<std::uint32_t> user_table_size;   // size field stated instead of the real one
  std::optional<std::uint32_t> punch_table_size;
  std::uint32_t punch_padding = 0;  // zero bytes after the last punch record
  std::uint32_t user_capacity = 3000;
  std::uint32_t record_capacity = 100000;
  std::map<std::string, std::string> options;  // key -> reply text (sent as key=value)
  std::map<std::string, std::string> raw_options;  // key -> whole reply text
  std::string firmware = "Ver 6.60 Apr 28 2017";
  std::vector<User> users;
  std::vector<Punch> punches;
  std::vector<Fault> faults;
  // Every honest reply (one no fault bends) waits this long before it is
  // sent, as a terminal or a machine under load answers late.
  int reply_delay_ms = 0;
};

// Reads a fixture from JSON text (README.md); nullopt with `error` set.
std::optional<Fixture> parse_fixture(const std::string& json_text, std::string& error);

std::uint32_t pack_time(int year, int month, int day, int hour, int minute, int second);
// "YYYY-MM-DD HH:MM:SS" to packed time; nullopt if malformed.
std::optional<std::uint32_t> pack_time_text(const std::string& text);
// `count` punches cycling over `users` uids, one every `step_seconds`.
std::vector<Punch> generate_punches(std::size_t count, const std::vector<User>& users, std::uint32_t start,
                                    std::uint32_t step_seconds);

struct LoggedRequest {
  int connection = 0;
  std::uint16_t command = 0;
  std::uint16_t session_id = 0;
  std::uint16_t reply_id = 0;
  bool checksum_ok = false;
  Bytes payload;
};

struct State {
  std::vector<User> users;
  std::size_t punches = 0;
  bool enabled = true;
  std::uint32_t clock = 0;
  int restarts = 0;
  int unlocks = 0;
  int connections = 0;
};

class Server {
 public:
  explicit Server(Fixture fixture);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds to an address of 127.0.0.0/8; port 0 picks a free one.
  bool start(const std::string& address, std::uint16_t port, std::string& error);
  std::uint16_t port() const { return port_; }
  void stop();

  // Every request, also written as one JSON line to `log` when set.
  std::vector<LoggedRequest> requests() const;
  void set_request_log(std::FILE* log);
  // Written (whole, replaced) after every change of the terminal's state.
  void set_state_file(std::string path);
  void add_fault(Fault fault);
  // Sends every reply a "held" fault keeps back; those faults hold no more.
  void release_held();
  State state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// "{\"listening\":..., \"port\":N}" and one JSON line per request.
std::string request_json(const LoggedRequest& request);

}  // namespace zksim
