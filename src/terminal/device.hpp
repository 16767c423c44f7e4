// The interface's one terminal connection and the commands that use it.
//
// The connection lives in the DeviceManager slot between commands. Every
// terminal command runs in the same frame: take the operation lock (first
// come, first served), take the connection out of its slot, run the terminal
// operation on this worker thread, put the connection back whatever the
// outcome, release the lock. A failed operation therefore leaves the program
// connected; only an operation that ends abnormally (an exception) loses the
// connection, which is then closed.
//
// Commands: connect_device, disconnect_device, get_users, get_attendance,
// get_device_info, ping_device, get_device_sizes, device_write_user,
// device_delete_user, device_clear_attendance, device_set_time,
// device_reboot, device_unlock. is_connected and get_device_serial are the
// dispatcher's inline commands over the same slots.
//
// Log lines (target "app_lib"): a successful connect, a failed connect, a
// disconnect and a failed ping. The communication key is never logged.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "terminal/zk_protocol.hpp"
#include "terminal/zk_records.hpp"

namespace mt::terminal {

inline constexpr std::string_view kNotConnectedToDevice = "Not connected to device";
inline constexpr std::string_view kNotConnected = "Not connected";
inline constexpr std::string_view kTaskPanicked = "Task panicked: ";

// The typed error of connect_device, disconnect_device, get_users and
// get_attendance: "connection refused" gives ConnectionRefused; "timeout",
// "timed out" or "deadline" Timeout; "not found" NotFound (all matched
// without regard to case); anything else Unknown with the text unchanged.
AppErrorDto classify_connection_error(std::string_view text);

// A terminal operation of the frame: it works on the held connection and
// gets the serial remembered at connect ("" when none). Its answer (a JSON
// value, or a reply already written as text) is built inside it, so the frame
// stays one function for every command.
using TerminalStep = std::function<void(TerminalConnection& connection, const std::string& serial)>;

// The frame itself: runs `step` on the held connection. Fails with "Not
// connected to device" when nothing is held and with "Task panicked: ..."
// when the step throws (the connection is then lost).
Status run_in_frame(DeviceManager& devices, const TerminalStep& step);

// The frame every command on the held connection runs in: the operation's
// Result<...> with a string error, or the frame's own failure.
template <class Operation>
auto run_on_held_connection(DeviceManager& devices, Operation&& operation)
    -> std::invoke_result_t<Operation&, TerminalConnection&, const std::string&> {
  using Outcome = std::invoke_result_t<Operation&, TerminalConnection&, const std::string&>;
  std::optional<Outcome> outcome;
  Status framed = run_in_frame(devices, [&](TerminalConnection& connection, const std::string& serial) {
    outcome.emplace(operation(connection, serial));
  });
  if (!framed) return fail(std::move(framed).error());
  return std::move(*outcome);
}

// Writes `user` into the terminal's user table with the terminal disabled
// around it, trying the preferred record width (the hint when it is 28 or 72,
// else one chosen from the size of the user table) and then the other; a
// write at the other width counts only once the user reads back with the
// same uid and user number. The width used, or the failure text.
Result<unsigned> write_terminal_user(TerminalConnection& connection, const UserRecord& user,
                                     std::optional<unsigned> hint);

void register_device_commands(CommandTable& table);

}  // namespace mt::terminal
