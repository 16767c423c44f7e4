// Users and punches as terminals store them: user records of 28 or 72 bytes,
// punch records of 8, 16 or 40 bytes (the 40-byte log may carry separators),
// the packed local date-time, and the punch kinds. The protocol does not say
// which width a terminal uses; the readers decide from the table size, the
// terminal's counts and a hint learned earlier.
//
// Malformed contents never fail a read: short tables give empty lists, partial
// trailing records are ignored, impossible dates are clamped to the month's
// last day. Every record is taken only when the table holds it whole; a
// record that would not fit is an error text, never a read past the end.
#pragma once

#include "core/dates.hpp"
#include "core/result.hpp"
#include "terminal/zk_protocol.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mt::terminal {

struct UserRecord {
  std::uint16_t uid = 0;
  std::string user_id;
  std::string name;
  std::uint8_t privilege = 0;
  std::string password;
  std::string group_id;
  std::uint32_t card = 0;

  friend bool operator==(const UserRecord&, const UserRecord&) = default;
};

struct AttendanceRecord {
  std::string timestamp;  // "%Y-%m-%d %H:%M:%S", the terminal's local time
  std::string user_id;
  std::uint8_t status = 0;
  std::uint8_t punch = 0;
  std::string punch_label;
  std::string device_serial;

  friend bool operator==(const AttendanceRecord&, const AttendanceRecord&) = default;
};

// One user record of `width` (28 or 72) bytes; another width, or fewer bytes
// than the width, is an error.
Result<UserRecord> decode_terminal_record(std::span<const std::uint8_t> record, unsigned width);
// The record a terminal stores for `user`, `width` (28 or 72) bytes; texts
// are cut to their fields at a character boundary, the name without its
// surrounding white space. The 28-byte layout keeps only numbers, so there
// `group_id` and `user_id` are read as decimal numbers (0 when they do not
// read).
Bytes encode_terminal_record(const UserRecord& user, unsigned width);
DateTime decode_terminal_time(std::uint32_t packed);
std::uint32_t encode_terminal_time(const DateTime& value);
std::string punch_label_of(std::uint8_t punch);

// One punch as the decoder hands it on: its texts live only until the sink
// returns, so a log of a hundred thousand punches is never held as records.
struct PunchView {
  std::string_view timestamp;  // as AttendanceRecord's
  std::string_view user_id;
  std::uint8_t status = 0;
  std::uint8_t punch = 0;
  std::string_view punch_label;
  std::string_view device_serial;
};

// What takes the punches of a table one by one, in the log's order.
class PunchSink {
 public:
  virtual ~PunchSink() = default;
  // Before the first punch: at most how many follow.
  virtual void expect(std::size_t /*punches*/) {}
  virtual void add(const PunchView& punch) = 0;
};

// A terminal's punch log as read, not yet decoded: the table, and the counts
// and users that decide its width and name its punches.
struct PunchLog {
  Bytes table;
  std::optional<TerminalSizes> sizes;
  std::vector<UserRecord> users;
};

// Decoding of tables already read (each begins with its 4-byte size field);
// `sizes` is the terminal's counts when the query answered.
Result<std::vector<UserRecord>> decode_user_table(std::span<const std::uint8_t> table, std::optional<unsigned> hint,
                                                  const std::optional<TerminalSizes>& sizes);
Result<std::vector<AttendanceRecord>> decode_attendance_table(std::span<const std::uint8_t> table,
                                                              std::optional<unsigned> hint,
                                                              const std::optional<TerminalSizes>& sizes,
                                                              const std::vector<UserRecord>& users,
                                                              const std::string& serial);

// The punches of `table` handed to `sink` as decode_attendance_table would
// list them.
void visit_attendance_table(std::span<const std::uint8_t> table, std::optional<unsigned> hint,
                            const std::optional<TerminalSizes>& sizes, const std::vector<UserRecord>& users,
                            std::string_view serial, PunchSink& sink);

Result<std::vector<UserRecord>> read_terminal_users(TerminalConnection& connection, std::optional<unsigned> hint);
// The user table (for the names of 8-byte punches), the counts and the log.
Result<PunchLog> read_terminal_punch_log(TerminalConnection& connection);
Result<std::vector<AttendanceRecord>> read_terminal_attendance(TerminalConnection& connection,
                                                               std::optional<unsigned> hint,
                                                               const std::string& serial);

}  // namespace mt::terminal
