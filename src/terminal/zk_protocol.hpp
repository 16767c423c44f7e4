// The ZK standalone terminal protocol over TCP: one checksummed exchange per
// call (send_terminal_command), the session on top of it (CONNECT, AUTH with
// the communication key, renewal of a broken session, the refused-command
// rule), the buffered bulk transfer of the user table and punch log (each
// chunk answered in one CMD_DATA packet or as PREPARE_DATA, DATA packets and
// ACK_OK), and the small identity queries.
//
// Every operation blocks and works on a TerminalConnection its caller owns
// exclusively. Failures are texts; the interface classifies them by pattern,
// so their wording is fixed. Renewals write one warning each under the log
// target "app_lib::zk_protocol". The communication key is never logged.
#pragma once

#include "core/result.hpp"
#include "terminal/tcp_stream.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::terminal {

using Bytes = std::vector<std::uint8_t>;

// Command and reply codes (names as in the published protocol).
inline constexpr std::uint16_t CMD_USER_WRQ = 8;
inline constexpr std::uint16_t CMD_USERTEMP_RRQ = 9;
inline constexpr std::uint16_t CMD_OPTIONS_RRQ = 11;
inline constexpr std::uint16_t CMD_ATTLOG_RRQ = 13;
inline constexpr std::uint16_t CMD_CLEAR_ATTLOG = 15;
inline constexpr std::uint16_t CMD_DELETE_USER = 18;
inline constexpr std::uint16_t CMD_UNLOCK = 31;
inline constexpr std::uint16_t CMD_GET_FREE_SIZES = 50;
inline constexpr std::uint16_t CMD_SET_TIME = 202;
inline constexpr std::uint16_t CMD_CONNECT = 1000;
inline constexpr std::uint16_t CMD_EXIT = 1001;
inline constexpr std::uint16_t CMD_ENABLEDEVICE = 1002;
inline constexpr std::uint16_t CMD_DISABLEDEVICE = 1003;
inline constexpr std::uint16_t CMD_RESTART = 1004;
inline constexpr std::uint16_t CMD_GET_VERSION = 1100;
inline constexpr std::uint16_t CMD_AUTH = 1102;
inline constexpr std::uint16_t CMD_PREPARE_DATA = 1500;
inline constexpr std::uint16_t CMD_DATA = 1501;
inline constexpr std::uint16_t CMD_FREE_DATA = 1502;
inline constexpr std::uint16_t CMD_PREPARE_BUFFER = 1503;
inline constexpr std::uint16_t CMD_READ_BUFFER = 1504;
inline constexpr std::uint16_t CMD_ACK_OK = 2000;
inline constexpr std::uint16_t CMD_ACK_UNAUTH = 2005;

inline constexpr std::uint32_t kMaxReplyLength = 1048576;
inline constexpr std::uint32_t kFirstChunkSize = 65472;
inline constexpr std::uint32_t kMaxTableSize = 67108864;
inline constexpr std::chrono::milliseconds kTerminalTimeout{10000};
// Bytes per second a reply must at least arrive at, far below any real
// terminal's pace (which sends a full 1 MiB reply within seconds).
inline constexpr std::uint32_t kExchangeFloorRate = 16 * 1024;

// The longest one exchange (a request and its reply of `reply_length` bytes)
// may take: the time-out plus the reply's size at the floor rate. Past it
// the exchange fails with the time-out text.
std::chrono::milliseconds exchange_time_limit(std::chrono::milliseconds timeout, std::uint32_t reply_length);

struct TerminalReply {
  std::uint16_t code = 0;
  Bytes payload;
};

// One open connection and its session. Moved between owners, never copied;
// destroying it closes the socket without EXIT.
struct TerminalConnection {
  std::string host;
  std::uint16_t port = 4370;
  std::uint32_t key = 0;
  std::chrono::milliseconds timeout = kTerminalTimeout;
  TcpStream socket;
  std::uint16_t session_id = 0;
  std::uint16_t last_reply_id = 0xFFFE;
};

// --- packets -------------------------------------------------------------

std::uint16_t terminal_checksum(std::span<const std::uint8_t> bytes);

// One request written, exactly one reply read and validated.
Result<TerminalReply> send_terminal_command(TerminalConnection& connection, std::uint16_t command,
                                            std::span<const std::uint8_t> payload = {});

// --- session -------------------------------------------------------------

// The four bytes of CMD_AUTH's payload, as a little-endian u32.
std::uint32_t transform_communication_key(std::uint32_t key, std::uint16_t session_id);

// `timeout` bounds the TCP connect and every read and write; terminals get the
// 10-second default.
Result<TerminalConnection> connect_terminal(const std::string& host, std::uint16_t port, std::uint32_t key,
                                            std::chrono::milliseconds timeout = kTerminalTimeout);
Status open_terminal_session(TerminalConnection& connection, std::uint32_t key);
Status reconnect_terminal_session(TerminalConnection& connection);
Status run_terminal_command(TerminalConnection& connection, std::uint16_t command,
                            std::span<const std::uint8_t> payload, std::string_view label);
void drain_pending_packets(TcpStream& socket);
Status disable_terminal(TerminalConnection& connection);
Status enable_terminal(TerminalConnection& connection);
Status exit_terminal_session(TerminalConnection& connection);
void retire_terminal_connection(TerminalConnection&& connection);

// --- bulk reads and queries ---------------------------------------------

Result<Bytes> read_terminal_buffer(TerminalConnection& connection, std::uint16_t table, std::uint32_t filter);
Result<Bytes> read_user_buffer(TerminalConnection& connection);
Result<Bytes> read_attendance_buffer(TerminalConnection& connection);

struct TerminalSizes {
  std::uint32_t users = 0;
  std::uint32_t records = 0;
  std::uint32_t user_capacity = 0;
  std::uint32_t record_capacity = 0;
};
Result<TerminalSizes> read_terminal_sizes(TerminalConnection& connection);

Result<std::string> read_terminal_option(TerminalConnection& connection, std::string_view key);
Result<std::string> read_terminal_serial(TerminalConnection& connection);
Result<std::string> read_terminal_platform(TerminalConnection& connection);
// Empty on any failure.
std::string read_terminal_device_name(TerminalConnection& connection);
Result<std::string> read_terminal_firmware(TerminalConnection& connection);

struct DeviceInfo {
  std::string serial;
  std::string firmware;
  std::string platform;
  std::string device_name;
  std::string mac;
};
Result<DeviceInfo> read_terminal_info(TerminalConnection& connection);

}  // namespace mt::terminal
