#include "terminal/device.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <mutex>

#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "terminal/capabilities.hpp"
#include "terminal/layout_probe.hpp"
#include "terminal/record_replies.hpp"

namespace mt::terminal {
namespace {

constexpr std::string_view kLogTarget = "app_lib";
constexpr std::string_view kConnectedLine = "device connected: ";
constexpr std::string_view kConnectFailedLine = "device connect to ";
constexpr std::string_view kDisconnectedLine = "device disconnected by user";
constexpr std::string_view kPingFailedLine = "device ping failed: ";
constexpr std::string_view kUnverifiedAtWidth = "write_user unverified at width ";
// Any reply code that begins with 4999 counts as the refusal an unlock meets
// on terminals without a door relay.
constexpr std::string_view kUnlockRefusedMarker = "response 4999";

// Labels of the main requests; they name the operation in the protocol's
// failure texts and renewal warnings.
constexpr std::string_view kWriteUserLabel = "write_user";
constexpr std::string_view kDeleteUserLabel = "delete_user";
constexpr std::string_view kClearAttendanceLabel = "clear_attendance_log";
constexpr std::string_view kSetTimeLabel = "set_device_time";
constexpr std::string_view kRebootLabel = "reboot";
constexpr std::string_view kUnlockLabel = "unlock";

std::string task_panicked(std::exception_ptr failure) {
  const PanicReport report = describe_panic(failure);
  log_panic(report);
  return std::string(kTaskPanicked) + report.message;
}

// --- JSON forms -----------------------------------------------------------

json device_info_json(const DeviceInfo& info) {
  json out = json::object();
  out["serial"] = info.serial;
  out["firmware"] = info.firmware;
  out["platform"] = info.platform;
  out["device_name"] = info.device_name;
  out["mac"] = info.mac;
  return out;
}

// Keys in the order the interface stores a terminal profile.
json probe_report_json(const ProbeReport& report) {
  json out = json::object();
  out["serial"] = report.serial;
  out["platform"] = report.platform;
  out["firmware"] = report.firmware;
  out["free_sizes_shape"] = report.free_sizes_shape;
  out["sizes_truncate_after_prepare"] = report.sizes_truncate_after_prepare;
  out["user_rec_width"] = report.user_rec_width;
  out["user_rec_confidence"] = report.user_rec_confidence;
  out["att_rec_width"] = report.att_rec_width;
  out["att_rec_confidence"] = report.att_rec_confidence;
  out["confidence"] = report.confidence;
  out["users_sample_hex"] = report.users_sample_hex;
  out["att_sample_hex"] = report.att_sample_hex;
  return out;
}

// --- the `user` argument --------------------------------------------------

std::string shape_of(const json& value) {
  return std::string("invalid type: ") + value.type_name() + " `" + value.dump() + "`";
}

template <class Int>
Result<Int> integer_field(const json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<Int>::max()) return static_cast<Int>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<Int>::max()) return static_cast<Int>(n);
  }
  if (value.is_number_integer()) {
    return fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
  }
  return fail(shape_of(value) + ", expected " + std::string(expected));
}

Result<std::string> text_field(const json& value) {
  if (!value.is_string()) return fail(shape_of(value) + ", expected a string");
  return value.get<std::string>();
}

// Fields in the order of the record's JSON form, which is also the order of
// the array form.
constexpr std::array<const char*, 7> kUserFields = {"uid", "user_id", "name", "privilege",
                                                    "password", "group_id", "card"};

Result<UserRecord> user_from_fields(const std::array<const json*, 7>& f) {
  UserRecord user;
  auto uid = integer_field<std::uint16_t>(*f[0], "u16");
  if (!uid) return fail(uid.error());
  auto user_id = text_field(*f[1]);
  if (!user_id) return fail(user_id.error());
  auto name = text_field(*f[2]);
  if (!name) return fail(name.error());
  auto privilege = integer_field<std::uint8_t>(*f[3], "u8");
  if (!privilege) return fail(privilege.error());
  auto password = text_field(*f[4]);
  if (!password) return fail(password.error());
  auto group_id = text_field(*f[5]);
  if (!group_id) return fail(group_id.error());
  auto card = integer_field<std::uint32_t>(*f[6], "u32");
  if (!card) return fail(card.error());
  return UserRecord{*uid, std::move(*user_id), std::move(*name), *privilege, std::move(*password),
                    std::move(*group_id), *card};
}

// An object with all seven keys (others skipped), or an array of the seven
// values in order. The JSON reader has already merged a key given twice.
Result<UserRecord> read_user(const json& value) {
  std::array<const json*, 7> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kUserFields.size(); ++i) {
      auto it = value.find(kUserFields[i]);
      if (it == value.end()) return fail(std::string("missing field `") + kUserFields[i] + "`");
      fields[i] = &*it;
    }
  } else if (value.is_array()) {
    if (value.size() != kUserFields.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct UserRecord with 7 elements");
    }
    for (std::size_t i = 0; i < kUserFields.size(); ++i) fields[i] = &value[i];
  } else {
    return fail(shape_of(value) + ", expected struct UserRecord");
  }
  return user_from_fields(fields);
}

// --- device_set_time ------------------------------------------------------

// Only the blank-separated form: the "T" form that stored timestamps also
// accept is refused here, so a caller cannot mistake a zoned ISO text for
// the terminal's local time.
Result<DateTime> read_terminal_clock_text(std::string_view text) {
  if (text.size() < 19) return fail("premature end of input");
  if (text.size() > 19) return fail("trailing input");
  if (text[10] != ' ') return fail("input contains invalid characters");
  auto parsed = parse_timestamp_text(text);
  if (!parsed) return fail("input is out of range or contains invalid characters");
  return *parsed;
}

// --- the disable-enable bracket -------------------------------------------

Bytes u16_payload(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

Bytes u32_payload(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A terminal that refuses to be disabled still takes the change; only when
// it was disabled does a failed enable fail the command, since the terminal
// may then be left locked and the administrator must know.
Status run_bracketed(TerminalConnection& connection, std::uint16_t command, std::span<const std::uint8_t> payload,
                     std::string_view label) {
  const bool disabled = disable_terminal(connection).ok();
  auto done = run_terminal_command(connection, command, payload, label);
  auto enabled = enable_terminal(connection);
  if (!done) return done;
  if (disabled && !enabled) return enabled;
  return {};
}

unsigned preferred_width_for_table(std::size_t table_bytes) {
  if (table_bytes < 5) return 72;
  return (table_bytes - 4) % 28 == 0 ? 28 : 72;
}

bool reads_back(TerminalConnection& connection, const UserRecord& user) {
  auto users = read_terminal_users(connection, std::nullopt);
  if (!users) return false;
  return std::any_of(users->begin(), users->end(),
                     [&](const UserRecord& u) { return u.uid == user.uid && u.user_id == user.user_id; });
}

// --- command bodies ---------------------------------------------------------

struct IdentifiedConnection {
  DeviceManager::Connection connection;
  DeviceInfo info;
};

// A terminal that does not say who it is is not kept: its socket is closed
// without EXIT when the half-made connection goes.
Result<IdentifiedConnection> open_identified(const std::string& ip, std::uint16_t port, std::uint32_t password) {
  auto fresh = connect_terminal(ip, port, password);
  if (!fresh) return fail(std::move(fresh).error());
  auto info = read_terminal_info(*fresh);
  if (!info) return fail(std::move(info).error());
  return IdentifiedConnection{std::make_shared<TerminalConnection>(std::move(*fresh)), std::move(*info)};
}

CommandResult connect_device(DeviceManager& devices, const std::string& ip, std::uint16_t port,
                             std::uint32_t password) {
  std::unique_lock operation(devices.operation_lock());
  const std::string address = ip + ":" + std::to_string(port);
  Result<IdentifiedConnection> opened = fail(std::string());
  std::optional<std::string> panicked;
  try {
    opened = open_identified(ip, port, password);
  } catch (...) {
    panicked = task_panicked(std::current_exception());
  }
  if (panicked || !opened) {
    // A failed connect leaves the connection held before, and its serial, as
    // they were.
    const AppErrorDto error = panicked ? AppErrorDto::unknown(*panicked) : classify_connection_error(opened.error());
    log::warn(kLogTarget, std::string(kConnectFailedLine) + address + " failed: " +
                              (panicked ? *panicked : app_error_text(error)));
    return fail(ErrorValue(error));
  }

  DeviceManager::Connection previous = devices.put_connection(std::move(opened->connection));
  if (previous) {
    try {
      retire_terminal_connection(std::move(*previous));
    } catch (...) {
      (void)task_panicked(std::current_exception());  // the old connection is gone either way
    }
    previous.reset();
  }
  devices.set_serial(opened->info.serial);
  log::info(kLogTarget, std::string(kConnectedLine) + address + " serial " + opened->info.serial);
  return device_info_json(opened->info);
}

CommandResult disconnect_device(DeviceManager& devices) {
  std::unique_lock operation(devices.operation_lock());
  DeviceManager::Connection connection = devices.take_connection();
  if (!connection) return fail(ErrorValue(AppErrorDto::unknown(std::string(kNotConnected))));
  try {
    retire_terminal_connection(std::move(*connection));
  } catch (...) {
    return fail(ErrorValue(AppErrorDto::unknown(task_panicked(std::current_exception()))));
  }
  connection.reset();
  devices.set_serial(std::nullopt);
  log::info(kLogTarget, kDisconnectedLine);
  return json();
}

// A reply, or its failure as the typed connection error.
template <class Reply>
Result<Reply, ErrorValue> classified(Result<Reply> outcome) {
  if (outcome) return std::move(*outcome);
  return fail(ErrorValue(classify_connection_error(outcome.error())));
}

CommandResult as_text(Result<json> outcome) {
  if (outcome) return std::move(*outcome);
  return fail(ErrorValue(std::move(outcome).error()));
}

// A width hint: an unsigned 32-bit integer, null or absent.
Result<std::optional<unsigned>> width_hint(CommandContext& call, std::string_view key) {
  auto hint = call.optional<std::uint32_t>(key);
  if (!hint) return fail(hint.error());
  return hint->has_value() ? std::optional<unsigned>(**hint) : std::nullopt;
}

Result<json> done(Status status) {
  if (!status) return fail(status.error());
  return json();
}

}  // namespace

AppErrorDto classify_connection_error(std::string_view text) {
  // The patterns are ASCII, and no character outside ASCII lower-cases into
  // one of their letters in a way that could complete a pattern, so ASCII
  // lower-casing finds exactly what full Unicode lower-casing would.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto has = [&](std::string_view pattern) { return lower.find(pattern) != std::string::npos; };
  if (has("connection refused")) return AppErrorDto::connection_refused();
  if (has("timeout") || has("timed out") || has("deadline")) return AppErrorDto::timeout();
  if (has("not found")) return AppErrorDto::not_found();
  return AppErrorDto::unknown(std::string(text));
}

Status run_in_frame(DeviceManager& devices, const TerminalStep& step) {
  std::unique_lock held(devices.operation_lock());
  // The serial and the connection change only under the operation lock, so
  // the serial copied here belongs to the connection taken next.
  const std::string serial = devices.serial().value_or("");
  DeviceManager::Connection connection = devices.take_connection();
  if (!connection) return fail(std::string(kNotConnectedToDevice));
  try {
    step(*connection, serial);
  } catch (...) {
    // The connection may be mid-exchange; it is dropped (closed) with this
    // frame and the program is no longer connected.
    return fail(task_panicked(std::current_exception()));
  }
  // Whatever the slot gained meanwhile is dropped; nothing but this frame can
  // have put one there while the operation lock is held.
  DeviceManager::Connection displaced = devices.put_connection(std::move(connection));
  displaced.reset();
  return {};
}

Result<unsigned> write_terminal_user(TerminalConnection& connection, const UserRecord& user,
                                     std::optional<unsigned> hint) {
  const bool disabled = disable_terminal(connection).ok();
  unsigned preferred = 0;
  if (hint && (*hint == 28 || *hint == 72)) {
    preferred = *hint;
  } else {
    auto table = read_user_buffer(connection);
    if (!table) {
      (void)enable_terminal(connection);  // the read's failure is the one to report
      return fail(std::move(table).error());
    }
    (void)send_terminal_command(connection, CMD_FREE_DATA);  // freeing the buffer is a courtesy
    preferred = preferred_width_for_table(table->size());
  }
  const unsigned other = preferred == 28 ? 72 : 28;

  std::optional<unsigned> written;
  std::string last_failure;
  for (const unsigned width : {preferred, other}) {
    const Bytes record = encode_terminal_record(user, width);
    auto sent = run_terminal_command(connection, CMD_USER_WRQ, record, kWriteUserLabel);
    if (!sent) {
      last_failure = sent.error();
      continue;
    }
    // A terminal may take a record of the wrong width without complaint and
    // store garbage, so a write at the width not expected counts only when
    // the user reads back.
    if (width == preferred || reads_back(connection, user)) {
      written = width;
      break;
    }
    last_failure = std::string(kUnverifiedAtWidth) + std::to_string(width);
  }
  if (!written) {
    (void)enable_terminal(connection);  // the write's failure is the one to report
    return fail(std::move(last_failure));
  }
  auto enabled = enable_terminal(connection);
  if (disabled && !enabled) return fail(std::move(enabled).error());
  return *written;
}

void register_device_commands(CommandTable& table) {
  table.add("connect_device", [](CommandContext& call) -> CommandResult {
    auto ip = call.required<std::string>("ip");
    if (!ip) return fail(ip.error());
    auto port = call.required<std::uint16_t>("port");
    if (!port) return fail(port.error());
    auto password = call.required<std::uint32_t>("password");
    if (!password) return fail(password.error());
    return connect_device(call.device_manager(), *ip, *port, *password);
  });

  table.add("disconnect_device", [](CommandContext& call) -> CommandResult {
    return disconnect_device(call.device_manager());
  });

  table.add_text("get_users", [](CommandContext& call) -> TextCommandResult {
    auto hint = width_hint(call, "userRecWidth");
    if (!hint) return fail(hint.error());
    return classified(run_on_held_connection(
        call.device_manager(), [hint = *hint](TerminalConnection& connection, const std::string&) -> Result<JsonText> {
          auto users = read_terminal_users(connection, hint);
          if (!users) return fail(std::move(users).error());
          return JsonText{users_reply_text(*users)};
        }));
  });

  table.add_text("get_attendance", [](CommandContext& call) -> TextCommandResult {
    auto hint = width_hint(call, "attRecWidth");
    if (!hint) return fail(hint.error());
    return classified(run_on_held_connection(
        call.device_manager(),
        [hint = *hint](TerminalConnection& connection, const std::string& serial) -> Result<JsonText> {
          auto log = read_terminal_punch_log(connection);
          if (!log) return fail(std::move(log).error());
          return JsonText{attendance_reply_text(*log, hint, serial)};
        }));
  });

  table.add("get_device_info", [](CommandContext& call) -> CommandResult {
    return as_text(run_on_held_connection(call.device_manager(),
                                          [](TerminalConnection& connection, const std::string&) -> Result<json> {
                                            auto info = read_terminal_info(connection);
                                            if (!info) return fail(std::move(info).error());
                                            return device_info_json(*info);
                                          }));
  });

  table.add("probe_device", [](CommandContext& call) -> CommandResult {
    return as_text(run_on_held_connection(call.device_manager(),
                                          [](TerminalConnection& connection, const std::string&) -> Result<json> {
                                            return probe_report_json(probe_terminal_layout(connection));
                                          }));
  });

  table.add("ping_device", [](CommandContext& call) -> CommandResult {
    bool terminal_failed = false;
    auto outcome = run_on_held_connection(
        call.device_manager(), [&](TerminalConnection& connection, const std::string&) -> Result<json> {
          auto serial = read_terminal_serial(connection);
          if (!serial) {
            terminal_failed = true;
            return fail(std::move(serial).error());
          }
          return json(*serial);
        });
    if (terminal_failed) log::warn(kLogTarget, std::string(kPingFailedLine) + outcome.error());
    return as_text(std::move(outcome));
  });

  table.add("get_device_sizes", [](CommandContext& call) -> CommandResult {
    return as_text(run_on_held_connection(call.device_manager(),
                                          [](TerminalConnection& connection, const std::string&) -> Result<json> {
                                            auto sizes = read_terminal_sizes(connection);
                                            if (!sizes) return fail(std::move(sizes).error());
                                            json out = json::object();
                                            out["users"] = sizes->users;
                                            out["records"] = sizes->records;
                                            return out;
                                          }));
  });

  table.add("device_write_user", [](CommandContext& call) -> CommandResult {
    auto value = call.required<json>("user");
    if (!value) return fail(value.error());
    auto user = read_user(*value);
    if (!user) return fail(call.invalid_args("user", user.error()));
    auto hint = width_hint(call, "userRecWidth");
    if (!hint) return fail(hint.error());
    return as_text(run_on_held_connection(
        call.device_manager(),
        [&user, hint = *hint](TerminalConnection& connection, const std::string& serial) -> Result<json> {
          auto width = write_terminal_user(connection, *user, hint);
          if (!width) return fail(std::move(width).error());
          json out = json::object();
          out["serial"] = serial;
          out["width"] = *width;
          return out;
        }));
  });

  table.add("device_delete_user", [](CommandContext& call) -> CommandResult {
    auto uid = call.required<std::uint16_t>("uid");
    if (!uid) return fail(uid.error());
    return as_text(run_on_held_connection(
        call.device_manager(), [uid = *uid](TerminalConnection& connection, const std::string&) {
          return done(run_bracketed(connection, CMD_DELETE_USER, u16_payload(uid), kDeleteUserLabel));
        }));
  });

  table.add("device_clear_attendance", [](CommandContext& call) -> CommandResult {
    return as_text(
        run_on_held_connection(call.device_manager(), [](TerminalConnection& connection, const std::string&) {
          return done(run_bracketed(connection, CMD_CLEAR_ATTLOG, {}, kClearAttendanceLabel));
        }));
  });

  table.add("device_set_time", [](CommandContext& call) -> CommandResult {
    auto text = call.required<std::string>("timestamp");
    if (!text) return fail(text.error());
    // Refused before the operation lock, so a bad argument is answered at
    // once even while another terminal command runs.
    auto clock = read_terminal_clock_text(*text);
    if (!clock) return fail("invalid timestamp '" + *text + "': " + clock.error());
    const std::uint32_t packed = encode_terminal_time(*clock);
    return as_text(run_on_held_connection(
        call.device_manager(), [packed](TerminalConnection& connection, const std::string&) {
          return done(run_terminal_command(connection, CMD_SET_TIME, u32_payload(packed), kSetTimeLabel));
        }));
  });

  table.add("device_reboot", [](CommandContext& call) -> CommandResult {
    return as_text(
        run_on_held_connection(call.device_manager(), [](TerminalConnection& connection, const std::string&) {
          return done(run_terminal_command(connection, CMD_RESTART, {}, kRebootLabel));
        }));
  });

  table.add("device_unlock", [](CommandContext& call) -> CommandResult {
    auto serial = call.optional<std::string>("serial");
    if (!serial) return fail(serial.error());
    auto outcome =
        run_on_held_connection(call.device_manager(), [](TerminalConnection& connection, const std::string&) {
          return done(run_terminal_command(connection, CMD_UNLOCK, {}, kUnlockLabel));
        });
    // Remembered after the operation lock is released: the database is no
    // business of the terminal's queue.
    if (!outcome && *serial && outcome.error().find(kUnlockRefusedMarker) != std::string::npos) {
      record_unsupported_command(call.app(), **serial, kUnlockCommandName);
    }
    return as_text(std::move(outcome));
  });
}

}  // namespace mt::terminal
