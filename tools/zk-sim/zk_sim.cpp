/*
 * Plays a terminal over TCP on loopback from a JSON fixture. An accept thread gives each
 * connection a worker, which reads a framed request, logs it, has the answer planned under the
 * shared mutex and then delivers it, bent by a fault when one matches. Fixture, faults, log and
 * counters are shared, so a user written on one connection is seen on the next; the session
 * number, login and prepared table belong to a single connection. Bulk tables are prepared first
 * and then read in pieces, unless the fixture sends them inline.
 */
#include "zk_sim.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zksim {
namespace {

constexpr std::uint16_t kUserWrite = 8, kOptions = 11, kClearLog = 15, kDeleteUser = 18, kUnlock = 31,
                        kFreeSizes = 50, kGetTime = 201, kSetTime = 202, kRefresh = 1013, kConnect = 1000, kExit = 1001, kEnable = 1002,
                        kDisable = 1003, kRestart = 1004, kVersion = 1100, kAuth = 1102, kPrepareData = 1500, kData = 1501,
                        kFreeData = 1502, kPrepareBuffer = 1503, kReadBuffer = 1504, kOk = 2000, kError = 2001,
                        kUnauth = 2005, kUnknown = 0xFFFF;
constexpr std::uint16_t kUserTable = 9, kPunchTable = 13;

// Low byte first: 0x1234 is stored as 34 12. The buffer must already be large enough, since
// nothing here grows it.
void le16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = v & 0xFF;
  out[at + 1] = v >> 8;
}
void le32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}
// The caller checks that the bytes exist; the index operator does not.
std::uint16_t get16(const Bytes& in, std::size_t at) { return in[at] | (in[at + 1] << 8); }
std::uint32_t get32(const Bytes& in, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more moved up
  // by 24 would not fit a signed int.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (std::uint32_t(in[at + 3]) << 24);
}

// Copies no more than the field holds and leaves the rest as it was, which is zero in the tables
// built below. "123456" in a field of 5 is stored as "12345" with no terminator.
void put_text(Bytes& out, std::size_t at, std::size_t width, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), std::min(width, text.size()));
}
void put_bytes(Bytes& out, std::size_t at, std::size_t width, const Bytes& bytes) {
  std::memcpy(out.data() + at, bytes.data(), std::min(width, bytes.size()));
}
std::string get_text(const Bytes& in, std::size_t at, std::size_t width) {
  std::string s(reinterpret_cast<const char*>(in.data() + at), width);
  // A field filled to its last byte has no zero; find then returns npos and substr keeps the full
  // width.
  return s.substr(0, s.find('\0'));
}
// The narrow records hold ids as numbers while the fixture keeps them as text. Text that does not
// start with a number counts as 0 instead of ending the reply with an exception.
std::uint32_t number_of(const std::string& text) {
  try {
    return static_cast<std::uint32_t>(std::stoul(text));
  } catch (...) {
    return 0;
  }
}

// One's-complement sum of the 16-bit words with end-around carry.
std::uint32_t ones_sum(const Bytes& packet) {
  // Wide enough to add up the words first and fold the carries afterwards: 0xFFFF + 0x0003 gives
  // 0x10002, which folds to 0x0003.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 1 < packet.size(); i += 2) total += get16(packet, i);
  // An odd last byte counts as the low half of a word whose high half is zero.
  if (packet.size() % 2) total += packet.back();
  while (total > 0xFFFF) total = (total & 0xFFFF) + (total >> 16);
  return static_cast<std::uint32_t>(total);
}

// For a sum of 0x1234, "complement" gives 0xEDCB, the protocol form is one less, 0xEDCA, and "bad"
// flips bits of that to 0xB790, so it cannot match. A form name not tested here gives the protocol
// value.
std::uint16_t checksum_in_form(std::uint32_t sum, const std::string& form) {
  if (form == "complement") return static_cast<std::uint16_t>(0xFFFF - sum);
  // A sum of 0xFFFF would take the subtraction below zero, so it wraps to 0xFFFE rather than to
  // 0xFFFF.
  const std::uint16_t protocol = sum == 0xFFFF ? 0xFFFE : static_cast<std::uint16_t>(0xFFFE - sum);
  if (form == "bad") return static_cast<std::uint16_t>(protocol ^ 0x5A5A);
  return protocol;
}

// The published clients' order of the key transform.
std::uint32_t auth_proof(std::uint32_t key, std::uint16_t session) {
  std::uint32_t k = 0;
  // Reverses the bit order of the key: bit 0 ends up as bit 31, so a key of 1 becomes 0x80000000.
  // The session number is added only after that, which ties the proof to one session.
  for (int i = 0; i < 32; ++i) k = (k << 1) | ((key >> i) & 1);
  k += session;
  std::uint8_t b[4];
  const std::uint32_t mixed = k ^ 0x4F534B5A;  // "ZKSO"
  // Exchanges the two 16-bit halves before the bytes are taken out, lowest first.
  const std::uint32_t swapped = (mixed >> 16) | (mixed << 16);
  for (int i = 0; i < 4; ++i) b[i] = (swapped >> (8 * i)) & 0xFF;
  b[0] ^= 50;
  b[1] ^= 50;
  // This byte is set, not mixed: the low eight bits of the mixed value, which the swap moved here,
  // are dropped and have no effect on the proof.
  b[2] = 50;
  b[3] ^= 50;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

std::string to_hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Bytes from_hex(const std::string& text) {
  Bytes out;
  // "0aff" becomes the bytes 0A FF, and a single digit left at the end is ignored. A pair such as
  // "zz" makes stoi throw, which parse_fixture reports as a bad fixture.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

bool is_loopback(const std::string& address, in_addr& parsed) {
  // Takes a dotted address only; a name such as "localhost" is not resolved and counts as not
  // loopback.
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

bool send_all(int fd, const Bytes& bytes, std::size_t count) {
  std::size_t sent = 0;
  while (sent < count) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
    // without it the SIGPIPE would end the whole process. A partial send continues from where it
    // stopped.
    ssize_t n = ::send(fd, bytes.data() + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool recv_all(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::recv(fd, into + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the client closed its side, so a packet cut off halfway is reported as false just
    // like an error.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

Bytes frame_of(std::uint16_t code, std::uint16_t session, std::uint16_t reply_id, const Bytes& payload,
               const std::string& checksum_form) {
  // The inner packet is code, checksum, session and reply id, two bytes each, then the payload.
  // The outer 8 bytes are a four-byte marker and the inner length: a payload of 4 makes an inner
  // length of 12 and a frame of 20.
  Bytes inner(8 + payload.size());
  le16(inner, 0, code);
  le16(inner, 4, session);
  le16(inner, 6, reply_id);
  std::copy(payload.begin(), payload.end(), inner.begin() + 8);
  // The checksum covers the packet with its own field still zero, so it has to be written after
  // the rest.
  le16(inner, 2, checksum_in_form(ones_sum(inner), checksum_form));
  Bytes frame(8 + inner.size());
  frame[0] = frame[1] = 0x50;
  frame[2] = 0x82;
  frame[3] = 0x7D;
  le32(frame, 4, static_cast<std::uint32_t>(inner.size()));
  std::copy(inner.begin(), inner.end(), frame.begin() + 8);
  return frame;
}

}  // namespace

std::uint32_t pack_time(int year, int month, int day, int hour, int minute, int second) {
  // Each month counts as 31 days and each year as 12 such months, so the result is not Unix time
  // and has gaps after shorter months. 2024-01-01 08:00:00 is 24 * 12 * 31 = 8928 days, then
  // 214280 hours, which makes 771408000 seconds. Years start at 2000.
  const std::uint32_t days = ((std::uint32_t(year - 2000) * 12 + std::uint32_t(month - 1)) * 31) + std::uint32_t(day - 1);
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

std::optional<std::uint32_t> pack_time_text(const std::string& text) {
  int y, mo, d, h, mi, s;
  // The six numbers must all be present; a date without a time gives nullopt.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  return pack_time(y, mo, d, h, mi, s);
}

std::vector<Punch> generate_punches(std::size_t count, const std::vector<User>& users, std::uint32_t start,
                                    std::uint32_t step_seconds) {
  std::vector<Punch> punches(count);
  // The values follow from the index alone, so a run can be repeated. With three users, index 4
  // belongs to the second one, lies 4 steps after the start, and has status 2 and punch 4. Without
  // users the uids run from 1 to 100 and begin again.
  for (std::size_t i = 0; i < count; ++i) {
    Punch& p = punches[i];
    if (!users.empty()) {
      const User& u = users[i % users.size()];
      p.uid = u.uid;
      p.user_id = u.user_id;
    } else {
      p.uid = static_cast<std::uint16_t>(1 + i % 100);
      p.user_id = std::to_string(p.uid);
    }
    p.time = start + static_cast<std::uint32_t>(i) * step_seconds;
    p.status = static_cast<std::uint8_t>(1 + i % 3);
    p.punch = static_cast<std::uint8_t>(i % 6);
  }
  return punches;
}

std::optional<Fixture> parse_fixture(const std::string& json_text, std::string& error) {
  // Most fields may be left out and take a default. Broken JSON, a value of the wrong type or a
  // fault without its command or kind throws, and the handler at the end turns that into nullopt
  // with the message in `error`.
  try {
    const auto j = nlohmann::json::parse(json_text);
    Fixture f;
    f.key = j.value("key", 0u);
    f.session_id = j.value("session_id", 0);
    f.user_width = j.value("user_width", 72u);
    f.punch_width = j.value("punch_width", 40u);
    f.separators = j.value("separators", false);
    // A word other than "inline" and "three_packet" leaves both flags off, which means the table
    // is prepared and then read in plain chunks.
    const std::string bulk = j.value("bulk", std::string("chunked"));
    f.inline_bulk = bulk == "inline";
    f.three_packet = bulk == "three_packet";
    // At least 1, because send_reply advances through the payload by this amount and would never
    // finish with 0.
    f.data_packet_bytes = std::max(1u, j.value("data_packet_bytes", f.data_packet_bytes));
    f.free_sizes_bytes = j.value("free_sizes_bytes", 80u);
    f.checksum = j.value("checksum", std::string("protocol"));
    // These four stay unset when the fixture does not name them, so that a stated 0 differs from
    // "use the real number". A test can thus make the terminal report counts or sizes that its
    // tables do not have.
    if (j.contains("users_count")) f.users_count = j["users_count"].get<std::uint32_t>();
    if (j.contains("records_count")) f.records_count = j["records_count"].get<std::uint32_t>();
    if (j.contains("user_table_size")) f.user_table_size = j["user_table_size"].get<std::uint32_t>();
    if (j.contains("punch_table_size")) f.punch_table_size = j["punch_table_size"].get<std::uint32_t>();
    f.punch_padding = j.value("punch_padding", 0u);
    f.user_capacity = j.value("user_capacity", f.user_capacity);
    f.record_capacity = j.value("record_capacity", f.record_capacity);
    if (j.contains("options")) f.options = j["options"].get<std::map<std::string, std::string>>();
    if (j.contains("raw_options")) f.raw_options = j["raw_options"].get<std::map<std::string, std::string>>();
    f.firmware = j.value("firmware", f.firmware);
    for (const auto& u : j.value("users", nlohmann::json::array())) {
      User user;
      user.uid = u.value("uid", 0);
      user.user_id = u.value("user_id", std::to_string(user.uid));
      user.name = u.value("name", std::string());
      // When present, these bytes are what the user table sends, in place of "name".
      if (u.contains("name_hex")) user.name_bytes = from_hex(u["name_hex"].get<std::string>());
      user.privilege = u.value("privilege", 0);
      user.password = u.value("password", std::string());
      user.group_id = u.value("group_id", std::string("1"));
      user.card = u.value("card", 0u);
      f.users.push_back(std::move(user));
    }
    for (const auto& p : j.value("punches", nlohmann::json::array())) {
      Punch punch;
      punch.uid = p.value("uid", 0);
      punch.user_id = p.value("user_id", std::to_string(punch.uid));
      // A packed number is taken as it stands and wins over a text timestamp. With neither, the
      // empty text cannot be read and the whole fixture is refused.
      if (p.contains("time")) {
        punch.time = p["time"].get<std::uint32_t>();
      } else {
        auto packed = pack_time_text(p.value("timestamp", std::string()));
        if (!packed) {
          error = "punch without a readable timestamp";
          return std::nullopt;
        }
        punch.time = *packed;
      }
      punch.status = p.value("status", 0);
      punch.punch = p.value("punch", 0);
      f.punches.push_back(std::move(punch));
    }
    // Runs after the users are read, because the generated punches are shared out among them, and
    // adds to the listed punches rather than replacing them.
    if (j.contains("generate_punches")) {
      const auto& g = j["generate_punches"];
      auto start = pack_time_text(g.value("start", std::string("2024-01-01 08:00:00")));
      auto more = generate_punches(g.value("count", 0u), f.users, start.value_or(0), g.value("step_seconds", 61u));
      f.punches.insert(f.punches.end(), more.begin(), more.end());
    }
    f.reply_delay_ms = std::max(0, j.value("reply_delay_ms", 0));
    for (const auto& x : j.value("faults", nlohmann::json::array())) {
      Fault fault;
      fault.command = x.at("command").get<std::uint16_t>();
      fault.kind = x.at("kind").get<std::string>();
      fault.skip = x.value("skip", 0);
      // How many matching requests the fault bends; 0 or a negative number keeps it for good.
      fault.times = x.value("times", 1);
      fault.code = x.value("code", 2001);
      // -1 stands for "not given": "short" and "drop" then work on half of the data, and "long"
      // adds 16 bytes.
      fault.bytes = x.value("bytes", -1);
      fault.delay_ms = x.value("delay_ms", 0);
      fault.checksum = x.value("checksum", std::string("complement"));
      fault.length = x.value("length", 0u);
      if (x.contains("extra")) fault.extra = x["extra"].get<std::vector<int>>();
      if (x.contains("hex")) fault.payload = from_hex(x["hex"].get<std::string>());
      if (x.contains("announced")) fault.announced = x["announced"].get<std::uint32_t>();
      f.faults.push_back(std::move(fault));
    }
    return f;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::string request_json(const LoggedRequest& r) {
  nlohmann::json j{{"conn", r.connection},         {"command", r.command},       {"session", r.session_id},
                   {"reply_id", r.reply_id},       {"checksum_ok", r.checksum_ok}, {"payload", to_hex(r.payload)}};
  // For a chunk request the offset and size are also written out as numbers, provided the payload
  // is long enough to hold both.
  if (r.command == kReadBuffer && r.payload.size() >= 8) {
    j["offset"] = get32(r.payload, 0);
    j["size"] = get32(r.payload, 4);
  }
  return j.dump();
}

struct Server::Impl {
  // Guards what the workers share: fixture, state, faults, log, held replies and open sockets.
  // Methods ending in _locked expect the caller to hold it, and since it is not recursive they
  // must not lock it again.
  mutable std::mutex mutex;
  Fixture fixture;
  // Its users and punches are not kept up to date here; Server::state() fills them from the
  // fixture when asked.
  State state;
  std::list<Fault> faults;
  std::vector<LoggedRequest> log;
  std::FILE* log_file = nullptr;
  std::string state_path;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  // Only the accept thread adds to this, without the lock; stop() touches it after joining that
  // thread.
  std::vector<std::thread> workers;
  // Lets stop() shut down the sockets of workers that are blocked waiting for a request.
  std::vector<int> open_fds;

  // Each worker owns its copy, so these fields need no lock.
  struct Session {
    int number = 0;
    int fd = -1;
    std::uint16_t session = 0;
    bool authed = false;
    // A snapshot of the table, length prefix included, taken when the client prepares it. Changes
    // made while it reads the chunks do not show in them.
    Bytes prepared;
    bool has_prepared = false;
  };

  // What to do with one reply, decided under the lock.
  struct Plan {
    std::uint16_t code = kOk;
    Bytes payload;
    bool close_after = false;
    bool three_packet = false;  // a CMD_DATA answer sent in the three-packet form
    std::uint32_t data_packet_bytes = 1024;
    // The total named in the announcing packet; when unset, the size of the payload.
    std::optional<std::uint32_t> announced;
    std::optional<Fault> fault;
    int delay_ms = 0;  // before an honest reply
  };

  // A reply a "held" fault keeps back until the client sends its next
  // request on the connection (it gave up waiting) or the test releases it.
  struct HeldReply {
    int fd = -1;
    Plan plan;
    std::uint16_t session = 0;
    std::uint16_t reply_id = 0;
    std::string form;
  };
  std::vector<HeldReply> held;

  void write_state_locked() {
    if (state_path.empty()) return;
    nlohmann::json users = nlohmann::json::array();
    // Names are whatever bytes a client wrote (a code page, a cut letter):
    // "name" shows them as text, "name_hex" keeps them exactly.
    for (const auto& u : fixture.users)
      users.push_back({{"uid", u.uid}, {"user_id", u.user_id}, {"name", u.name}, {"name_hex", to_hex(stored_name(u))},
                       {"privilege", u.privilege}, {"password", u.password}, {"group_id", u.group_id}, {"card", u.card}});
    nlohmann::json j{{"users", users},         {"punches", fixture.punches.size()}, {"enabled", state.enabled},
                     {"clock", state.clock},   {"restarts", state.restarts},       {"unlocks", state.unlocks},
                     {"connections", state.connections}};
    // The text goes to a second file, which is closed at the end of the block and then renamed
    // over the real one. A reader that polls the state file therefore finds the old or the new
    // content, not half of it.
    const std::string temp = state_path + ".tmp";
    {
      std::ofstream out(temp, std::ios::trunc);
      out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::rename(temp.c_str(), state_path.c_str());
  }

  Bytes user_table() const {
    // A width other than 28 is treated as 72. The offsets below are the ones user_from_record
    // reads, so a change to one layout has to be made in both places.
    const unsigned w = fixture.user_width == 28 ? 28 : 72;
    Bytes records(fixture.users.size() * w, 0);
    for (std::size_t i = 0; i < fixture.users.size(); ++i) {
      const User& u = fixture.users[i];
      const std::size_t at = i * w;
      le16(records, at, u.uid);
      records[at + 2] = u.privilege;
      if (w == 28) {
        put_text(records, at + 3, 5, u.password);
        put_bytes(records, at + 8, 8, stored_name(u));
        le32(records, at + 16, u.card);
        // The narrow record has one byte for the group and four for the user id, so both are sent
        // as numbers; the wide one keeps them as text.
        records[at + 21] = static_cast<std::uint8_t>(number_of(u.group_id));
        le32(records, at + 24, number_of(u.user_id));
      } else {
        put_text(records, at + 3, 8, u.password);
        put_bytes(records, at + 11, 24, stored_name(u));
        le32(records, at + 35, u.card);
        put_text(records, at + 40, 7, u.group_id);
        put_text(records, at + 48, 24, u.user_id);
      }
    }
    return with_size(records, fixture.user_table_size);
  }

  Bytes punch_table() const {
    const unsigned w = fixture.punch_width;
    const bool sep = w == 40 && fixture.separators;
    // With separators a record takes 40 + 9 = 49 bytes: the second one starts at 49 and its fields
    // at 58. Other widths have no separators.
    const std::size_t stride = w + (sep ? 9 : 0);
    // The padding is a run of zeros after the last record, and the size prefix counts it unless
    // the fixture states another size.
    Bytes records(fixture.punches.size() * stride + fixture.punch_padding, 0);
    static const std::uint8_t separator[9] = {0xFF, '2', '5', '5', 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < fixture.punches.size(); ++i) {
      const Punch& p = fixture.punches[i];
      std::size_t at = i * stride;
      if (sep) {
        std::memcpy(records.data() + at, separator, 9);
        at += 9;
      }
      if (w == 8) {
        le16(records, at, p.uid);
        records[at + 2] = p.status;
        le32(records, at + 3, p.time);
        records[at + 7] = p.punch;
      } else if (w == 16) {
        le32(records, at, number_of(p.user_id));
        le32(records, at + 4, p.time);
        records[at + 8] = p.status;
        records[at + 9] = p.punch;
      } else {
        le16(records, at, p.uid);
        put_text(records, at + 2, 24, p.user_id);
        records[at + 26] = p.status;
        le32(records, at + 27, p.time);
        records[at + 31] = p.punch;
      }
    }
    return with_size(records, fixture.punch_table_size);
  }

  // Puts the byte count in front: two 40-byte records give a prefix of 80 and a table of 84 bytes.
  // A stated size changes the prefix only, not the records that follow.
  static Bytes with_size(const Bytes& records, std::optional<std::uint32_t> stated) {
    Bytes table(4, 0);
    le32(table, 0, stated.value_or(static_cast<std::uint32_t>(records.size())));
    table.insert(table.end(), records.begin(), records.end());
    return table;
  }

  Bytes free_sizes() const {
    Bytes full(80, 0);
    const std::uint32_t users = fixture.users_count.value_or(static_cast<std::uint32_t>(fixture.users.size()));
    const std::uint32_t records = fixture.records_count.value_or(static_cast<std::uint32_t>(fixture.punches.size()));
    // The full layout needs 36 bytes to hold both counts, since the second ends at byte 35.
    // Shorter replies use another layout, with users at offset 1 and records at 5, cut to the
    // length asked for: 5 bytes hold the users alone.
    if (fixture.free_sizes_bytes < 36) {
      Bytes compact(fixture.free_sizes_bytes, 0);
      Bytes shape(9, 0);
      le32(shape, 1, users);
      le32(shape, 5, records);
      std::copy_n(shape.begin(), std::min<std::size_t>(9, compact.size()), compact.begin());
      return compact;
    }
    le32(full, 16, users);
    le32(full, 32, records);
    le32(full, 60, fixture.user_capacity);
    le32(full, 64, fixture.record_capacity);
    // Cuts the reply where the fixture says, at most 80 bytes. At 64 the user capacity is still
    // there and the record capacity is gone.
    full.resize(std::min<std::size_t>(80, fixture.free_sizes_bytes));
    return full;
  }

  static Bytes stored_name(const User& u) {
    // Raw bytes win over the text, so a fixture can hold a name in a code page that JSON text
    // cannot carry.
    return u.name_bytes.empty() ? Bytes(u.name.begin(), u.name.end()) : u.name_bytes;
  }

  // The record must be 28 or 72 bytes long, which the caller checks. The name's bytes are kept
  // unconverted in `name` and name_bytes stays empty, so the next user table sends back what the
  // client wrote, up to the first zero.
  User user_from_record(const Bytes& r) const {
    User u;
    u.uid = get16(r, 0);
    u.privilege = r[2];
    if (r.size() == 28) {
      u.password = get_text(r, 3, 5);
      u.name = get_text(r, 8, 8);
      u.card = get32(r, 16);
      u.group_id = std::to_string(r[21]);
      u.user_id = std::to_string(get32(r, 24));
    } else {
      u.password = get_text(r, 3, 8);
      u.name = get_text(r, 11, 24);
      u.card = get32(r, 35);
      u.group_id = get_text(r, 40, 7);
      u.user_id = get_text(r, 48, 24);
    }
    return u;
  }

  std::optional<Fault> take_fault_locked(std::uint16_t command) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->command != command) continue;
      // The first fault for this command decides alone: while it is skipping, the request passes
      // and later faults for the same command are not looked at. With skip 2 and times 1, the
      // third request is bent.
      if (it->skip > 0) {
        --it->skip;
        return std::nullopt;
      }
      Fault fault = *it;
      // Only a positive count is used up; at zero the fault is removed and the next one for the
      // command gets its turn.
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  Plan answer_locked(Session& s, std::uint16_t command, const Bytes& payload) {
    Plan plan;
    if (command == kConnect) {
      // A session number fixed by the fixture is used for each connection. Otherwise it follows
      // from the connection: the third gets 0x1003.
      s.session = fixture.session_id ? fixture.session_id : static_cast<std::uint16_t>(0x1000 + s.number);
      // Key 0 means no login is needed. Connecting again on the same socket sets this anew, so
      // with a key the client has to prove it again.
      s.authed = fixture.key == 0;
      plan.code = s.authed ? kOk : kUnauth;
      return plan;
    }
    if (command == kAuth) {
      // The proof includes the session number, so it can only be right after a connect has
      // assigned one.
      const bool good = payload.size() >= 4 && get32(payload, 0) == auth_proof(fixture.key, s.session);
      // A wrong proof is answered as refused but does not undo a login that already succeeded.
      s.authed = s.authed || good;
      plan.code = good ? kOk : kUnauth;
      return plan;
    }
    // From here on a client that has not logged in gets the same refusal for each command, and
    // nothing is changed.
    if (!s.authed) {
      plan.code = kUnauth;
      return plan;
    }
    switch (command) {
      case kUserWrite: {
        if (payload.size() != 28 && payload.size() != 72) {
          plan.code = kError;
          break;
        }
        User u = user_from_record(payload);
        // A known uid is overwritten in its place, which keeps the order of the user table; a new
        // one goes to the end.
        auto it = std::find_if(fixture.users.begin(), fixture.users.end(), [&](const User& x) { return x.uid == u.uid; });
        if (it != fixture.users.end()) *it = u;
        else fixture.users.push_back(u);
        write_state_locked();
        break;
      }
      case kOptions: {
        const std::string key = get_text(payload, 0, payload.size());
        std::string text;
        // A raw option is sent exactly as given, without "key=" in front, and hides a normal
        // option of the same name.
        if (auto raw = fixture.raw_options.find(key); raw != fixture.raw_options.end()) text = raw->second;
        else if (auto opt = fixture.options.find(key); opt != fixture.options.end()) text = key + "=" + opt->second;
        else {
          plan.code = kError;
          break;
        }
        plan.payload.assign(text.begin(), text.end());
        plan.payload.push_back(0);
        break;
      }
      case kClearLog:
        fixture.punches.clear();
        write_state_locked();
        break;
      case kDeleteUser: {
        // A payload too short to hold a uid counts as uid 0. Deleting a uid nobody has still
        // succeeds.
        const std::uint16_t uid = payload.size() >= 2 ? get16(payload, 0) : 0;
        std::erase_if(fixture.users, [uid](const User& u) { return u.uid == uid; });
        write_state_locked();
        break;
      }
      case kUnlock:
        ++state.unlocks;
        write_state_locked();
        break;
      case kFreeSizes:
        plan.payload = free_sizes();
        break;
      case kGetTime:
        plan.payload.assign(4, 0);
        le32(plan.payload, 0, state.clock);
        break;
      // Acknowledged only: writes and deletes have already taken effect when they were answered.
      case kRefresh:
        break;
      case kSetTime:
        state.clock = payload.size() >= 4 ? get32(payload, 0) : 0;
        write_state_locked();
        break;
      case kExit:
        plan.close_after = true;
        break;
      case kEnable:
      case kDisable:
        state.enabled = command == kEnable;
        write_state_locked();
        break;
      case kRestart:
        ++state.restarts;
        // A restart enables the terminal again even if it was disabled before. The connection ends
        // after the reply has been delivered.
        state.enabled = true;
        plan.close_after = true;
        write_state_locked();
        break;
      case kVersion:
        plan.payload.assign(fixture.firmware.begin(), fixture.firmware.end());
        plan.payload.push_back(0);
        break;
      case kFreeData:
        s.prepared.clear();
        s.has_prepared = false;
        break;
      case kPrepareBuffer: {
        // The table number sits at offset 1, after a leading byte that is not looked at.
        const std::uint16_t table = payload.size() >= 3 ? get16(payload, 1) : 0;
        if (table != kUserTable && table != kPunchTable) {
          plan.code = kError;
          break;
        }
        Bytes data = table == kUserTable ? user_table() : punch_table();
        // The table itself is the answer here, and nothing is stored for later chunk requests.
        if (fixture.inline_bulk) {
          plan.code = kData;
          plan.payload = std::move(data);
          break;
        }
        // The client learns the size from offset 1 of this answer: for a table of 84 bytes, the
        // bytes 54 00 00 00. It then asks for the chunks.
        plan.payload.assign(9, 0);
        le32(plan.payload, 1, static_cast<std::uint32_t>(data.size()));
        s.prepared = std::move(data);
        s.has_prepared = true;
        break;
      }
      case kReadBuffer: {
        if (!s.has_prepared || payload.size() < 8) {
          plan.code = kError;
          break;
        }
        // Both values are cut to what exists: with 84 bytes prepared, offset 80 and size 100
        // return the last 4. An offset past the end gives an empty data packet, not an error.
        const std::size_t offset = std::min<std::size_t>(get32(payload, 0), s.prepared.size());
        const std::size_t size = std::min<std::size_t>(get32(payload, 4), s.prepared.size() - offset);
        plan.code = kData;
        plan.payload.assign(s.prepared.begin() + offset, s.prepared.begin() + offset + size);
        plan.three_packet = fixture.three_packet;
        plan.data_packet_bytes = fixture.data_packet_bytes;
        break;
      }
      default:
        plan.code = kUnknown;
    }
    return plan;
  }

  void serve(Session s) {
    for (;;) {
      std::uint8_t header[8];
      if (!recv_all(s.fd, header, 8)) break;
      const std::uint32_t length = header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t(header[7]) << 24);
      // The length has to cover the inner header and stay within 1 MiB. After a wrong marker or
      // length there is no telling where the next packet starts, so the connection ends without a
      // reply.
      if (header[0] != 0x50 || header[1] != 0x50 || header[2] != 0x82 || header[3] != 0x7D || length < 8 ||
          length > (1u << 20))
        break;
      Bytes inner(length);
      if (!recv_all(s.fd, inner.data(), length)) break;

      LoggedRequest request;
      request.command = get16(inner, 0);
      request.session_id = get16(inner, 4);
      request.reply_id = get16(inner, 6);
      request.payload.assign(inner.begin() + 8, inner.end());
      {
        // The client sums the packet with the reply id it had before this one.
        Bytes check = inner;
        // The claimed checksum is taken out and its field cleared, because the client computed it
        // over a zero there.
        const std::uint16_t claimed = get16(check, 2);
        le16(check, 2, 0);
        // Id 5 was summed as 4, and id 0 as 0xFFFE.
        le16(check, 6, request.reply_id == 0 ? 0xFFFE : request.reply_id - 1);
        request.checksum_ok = checksum_in_form(ones_sum(check), "protocol") == claimed;
        // Id 1 can also follow 0xFFFF, so that is tried before the checksum counts as wrong. The
        // outcome is only logged; the request is answered either way.
        if (!request.checksum_ok && request.reply_id == 1) {
          le16(check, 6, 0xFFFF);
          request.checksum_ok = checksum_in_form(ones_sum(check), "protocol") == claimed;
        }
      }
      request.connection = s.number;
      // A reply held back comes before the answer to what the client asked
      // next, as a late reply does.
      release_held_for(s.fd);

      Plan plan;
      std::string checksum_form;
      {
        // Logging, changing the state and picking the fault happen under one lock, so the log
        // shows requests in the order they took effect, even across connections.
        std::lock_guard lock(mutex);
        log.push_back(request);
        if (log_file) {
          std::fprintf(log_file, "%s\n", request_json(request).c_str());
          std::fflush(log_file);
        }
        plan = answer_locked(s, request.command, request.payload);
        // Taken after the answer is planned, so the command has done its work whatever happens to
        // the reply: with a "missing" fault on a user write, the user is stored although the
        // client hears nothing.
        plan.fault = take_fault_locked(request.command);
        plan.delay_ms = fixture.reply_delay_ms;
        checksum_form = fixture.checksum;
      }
      if (!deliver(s, request, plan, checksum_form)) break;
      if (plan.close_after) break;
    }
    ::shutdown(s.fd, SHUT_RDWR);
    forget_fd(s.fd);
  }

  // Sends the reply as planned, bent by the fault if there is one; false
  // when the connection is to end.
  bool deliver(Session& s, const LoggedRequest& request, Plan& plan, const std::string& checksum_form) {
    // Copies, so that a fault bends this reply alone and the session keeps its real number.
    std::uint16_t session = s.session;
    std::uint16_t reply_id = request.reply_id;
    std::string form = checksum_form;
    // The three-packet form announces the chunk as planned, so that a bent
    // payload makes the DATA total differ from it.
    if (plan.three_packet && !plan.announced) plan.announced = static_cast<std::uint32_t>(plan.payload.size());
    // The fixture's general delay applies to unbent replies only; a "late" fault brings its own.
    if (!plan.fault) {
      if (plan.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.delay_ms));
      return send_reply(s.fd, plan, session, reply_id, form);
    }
    const Fault& f = *plan.fault;
    if (f.kind == "code") {
      plan.code = f.code;
      plan.payload.clear();
    } else if (f.kind == "payload") {
      plan.code = f.code;
      plan.payload = f.payload;
    } else if (f.kind == "short") {
      // Cuts from the end: a payload of 10 keeps 5 by default and 7 when bytes is 3. A cut larger
      // than the payload empties it.
      const std::size_t cut = f.bytes >= 0 ? std::min<std::size_t>(f.bytes, plan.payload.size()) : plan.payload.size() / 2;
      plan.payload.resize(plan.payload.size() - cut);
    } else if (f.kind == "long") {
      plan.payload.resize(plan.payload.size() + (f.bytes >= 0 ? f.bytes : 16), 0xEE);
    } else if (f.kind == "late") {
      std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
    } else if (f.kind == "missing") {
      // Nothing is sent, but true keeps the connection open, so the client runs into its own
      // timeout.
      return true;
    } else if (f.kind == "held") {
      std::lock_guard lock(mutex);
      // The whole plan is stored, since this function's own copy is gone by the time the reply is
      // sent.
      held.push_back({s.fd, plan, session, reply_id, form});
      return true;
    } else if (f.kind == "foreign_session") {
      session = static_cast<std::uint16_t>(session + 1);
    } else if (f.kind == "previous_id") {
      reply_id = reply_id == 0 ? 0xFFFE : reply_id - 1;
    } else if (f.kind == "checksum") {
      form = f.checksum;
    } else if (f.kind == "drop") {
      Bytes frame = frame_of(plan.code, session, reply_id, plan.payload, form);
      // Counts bytes of the whole frame, headers included, so a small number can cut within the
      // header. The connection ends right after.
      const std::size_t count = f.bytes >= 0 ? std::min<std::size_t>(f.bytes, frame.size()) : frame.size() / 2;
      send_all(s.fd, frame, count);
      return false;
    } else if (f.kind == "split") {
      // Two complete frames with the same code and id: a payload of 5 goes out as 2 and 3 bytes.
      const std::size_t half = plan.payload.size() / 2;
      Bytes first(plan.payload.begin(), plan.payload.begin() + half);
      Bytes second(plan.payload.begin() + half, plan.payload.end());
      return send_frame(s.fd, frame_of(plan.code, session, reply_id, first, form)) &&
             send_frame(s.fd, frame_of(plan.code, session, reply_id, second, form));
    } else if (f.kind == "length") {
      Bytes frame = frame_of(plan.code, session, reply_id, plan.payload, form);
      le32(frame, 4, f.length);
      // Where the false length is shorter than the packet, the frame is cut to match it: length 4
      // sends 12 bytes. A longer one leaves the client waiting for bytes that do not come, and one
      // above 1 MiB is sent as the 8 outer bytes alone.
      frame.resize(std::min<std::size_t>(frame.size(), 8 + (f.length > (1u << 20) ? 0 : f.length)));
      return send_frame(s.fd, frame);
    } else if (f.kind == "three_packet") {
      // Only a data answer can take this form; with another code the reply goes out as a single
      // packet.
      plan.three_packet = plan.code == kData;
      plan.announced = f.announced.value_or(static_cast<std::uint32_t>(plan.payload.size()));
      return send_reply(s.fd, plan, session, reply_id, form);
    } else if (f.kind == "magic") {
      Bytes frame = frame_of(plan.code, session, reply_id, plan.payload, form);
      frame[2] = 0x83;
      return send_frame(s.fd, frame);
    }
    // Kinds that only changed the code, payload, session, id, checksum or timing end here, as does
    // a kind not named above.
    if (f.kind != "extra") return send_reply(s.fd, plan, session, reply_id, form);
    // One write, so that the unasked packets are already waiting when the
    // client reads the reply.
    Bytes frames = frame_of(plan.code, session, reply_id, plan.payload, form);
    for (int size : f.extra) {
      // Each number is the size of a whole frame, 16 bytes of it headers: 20 gives a payload of 4,
      // and 16 or less gives an empty one.
      Bytes payload(static_cast<std::size_t>(std::max(size, 16) - 16), 0xAB);
      Bytes more = frame_of(kData, session, reply_id, payload, form);
      frames.insert(frames.end(), more.begin(), more.end());
    }
    return send_frame(s.fd, frames);
  }

  static bool send_frame(int fd, const Bytes& frame) { return send_all(fd, frame, frame.size()); }

  // The planned reply; a CMD_DATA answer in the three-packet form becomes
  // PREPARE_DATA (u32 size, u32 0), DATA packets and ACK_OK, each written by
  // itself as a terminal sends them.
  static bool send_reply(int fd, const Plan& plan, std::uint16_t session, std::uint16_t reply_id,
                         const std::string& form) {
    if (!plan.three_packet) return send_frame(fd, frame_of(plan.code, session, reply_id, plan.payload, form));
    Bytes announce(8, 0);
    le32(announce, 0, plan.announced.value_or(static_cast<std::uint32_t>(plan.payload.size())));
    if (!send_frame(fd, frame_of(kPrepareData, session, reply_id, announce, form))) return false;
    // 2500 bytes in packets of 1024 go out as 1024, 1024 and 452. An empty payload sends no data
    // packet, just the announcement and the final acknowledgement.
    for (std::size_t at = 0; at < plan.payload.size(); at += plan.data_packet_bytes) {
      const std::size_t n = std::min<std::size_t>(plan.data_packet_bytes, plan.payload.size() - at);
      const Bytes part(plan.payload.begin() + static_cast<std::ptrdiff_t>(at),
                       plan.payload.begin() + static_cast<std::ptrdiff_t>(at + n));
      if (!send_frame(fd, frame_of(kData, session, reply_id, part, form))) return false;
    }
    return send_frame(fd, frame_of(kOk, session, reply_id, {}, form));
  }

  // Sends the held replies of connection `fd`, or of every connection when
  // `fd` is -1.
  void release_held_for(int fd) {
    std::lock_guard lock(mutex);
    release_held_locked(fd);
  }

  void release_held_locked(int fd) {
    // Moves the replies to keep to the front and the ones to send to the back, and leaves both
    // groups in the order they were held.
    const auto released = std::stable_partition(held.begin(), held.end(),
                                                [fd](const HeldReply& reply) { return fd != -1 && reply.fd != fd; });
    // Sent as planned, without going through deliver, so the fault does not hold them a second
    // time. The lock stays held meanwhile, which keeps forget_fd from closing a socket that is
    // being written to.
    for (auto it = released; it != held.end(); ++it) send_reply(it->fd, it->plan, it->session, it->reply_id, it->form);
    held.erase(released, held.end());
  }

  // Every held reply goes, and the "held" faults hold nothing more.
  void release_all_held() {
    std::lock_guard lock(mutex);
    std::erase_if(faults, [](const Fault& fault) { return fault.kind == "held"; });
    release_held_locked(-1);
  }

  void forget_fd(int fd) {
    std::lock_guard lock(mutex);
    // The number may name another connection once closed.
    std::erase_if(held, [fd](const HeldReply& reply) { return reply.fd == fd; });
    // Removed before the close and under the same lock, so stop() cannot shut down a number the
    // system has already given to something else.
    std::erase(open_fds, fd);
    ::close(fd);
  }

  void accept_loop() {
    int number = 0;
    while (!stopping) {
      pollfd waiting{listener, POLLIN, 0};
      // Waits at most 100 ms at a time, so that the thread notices the stop flag even when no
      // client connects.
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int on = 1;
      // Sends small packets at once instead of letting the system gather them, so replies are not
      // held up by batching.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Session s;
      // Counts from 1; the log names the connection by this number, and the default session number
      // is built from it.
      s.number = ++number;
      s.fd = fd;
      {
        std::lock_guard lock(mutex);
        // Registered before the worker starts, so stop() can always find the socket the worker
        // will block on.
        open_fds.push_back(fd);
        ++state.connections;
      }
      workers.emplace_back([this, s]() mutable { serve(std::move(s)); });
    }
  }
};

Server::Server(Fixture fixture) : impl_(std::make_unique<Impl>()) {
  // A whole test run can be made to meet slow terminals, to show that no
  // test decides by how fast a terminal answers.
  if (const char* delay = std::getenv("ZK_SIM_REPLY_DELAY_MS"); delay && fixture.reply_delay_ms == 0)
    fixture.reply_delay_ms = std::max(0, std::atoi(delay));
  // The faults get their own list because they are used up during the run. They are copied before
  // the fixture is moved away in the next step.
  impl_->faults.assign(fixture.faults.begin(), fixture.faults.end());
  impl_->fixture = std::move(fixture);
}

// Does nothing more when stop() has already been called or the server never started.
Server::~Server() { stop(); }

bool Server::start(const std::string& address, std::uint16_t port, std::string& error) {
  in_addr parsed{};
  // Checked before a socket exists, so a refused address leaves nothing to clean up.
  if (!is_loopback(address, parsed)) {
    error = "zk-sim binds only to 127.0.0.0/8, not " + address;
    return false;
  }
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Lets a new run bind the same port while closed connections of the last one still linger in the
  // system.
  setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr = parsed;
  bound.sin_port = htons(port);
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(impl_->listener, 64) != 0) {
    // The message is built before the close, which may overwrite errno.
    error = std::string("bind failed: ") + std::strerror(errno);
    ::close(impl_->listener);
    impl_->listener = -1;
    return false;
  }
  socklen_t length = sizeof bound;
  // With port 0 the system chooses one, so the real number is read back from the socket.
  getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  // Started last, because the thread uses the listener straight away.
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
  return true;
}

void Server::stop() {
  if (!impl_ || impl_->listener < 0) return;
  // The order matters. Once the accept thread has been joined, no new socket or worker can appear;
  // the shutdown then wakes workers blocked in recv, and each closes its own socket on the way
  // out.
  impl_->stopping = true;
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, since each worker needs it in forget_fd before it can finish.
  for (auto& worker : impl_->workers)
    if (worker.joinable()) worker.join();
  ::close(impl_->listener);
  // Marks the server as stopped, so a second call returns at the top.
  impl_->listener = -1;
}

std::vector<LoggedRequest> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy, so the caller can go through it while workers add more requests.
  return impl_->log;
}

void Server::set_request_log(std::FILE* log) {
  std::lock_guard lock(impl_->mutex);
  impl_->log_file = log;
}

void Server::set_state_file(std::string path) {
  std::lock_guard lock(impl_->mutex);
  impl_->state_path = std::move(path);
  // Written at once, so the file exists before the first change.
  impl_->write_state_locked();
}

void Server::add_fault(Fault fault) {
  std::lock_guard lock(impl_->mutex);
  // Goes to the end of the list, so an earlier fault for the same command is used first.
  impl_->faults.push_back(std::move(fault));
}

void Server::release_held() { impl_->release_all_held(); }

State Server::state() const {
  std::lock_guard lock(impl_->mutex);
  // Taken together with the users and the punch count under one lock, so the parts of the answer
  // belong to the same moment.
  State s = impl_->state;
  s.users = impl_->fixture.users;
  s.punches = impl_->fixture.punches.size();
  return s;
}

}  // namespace zksim
