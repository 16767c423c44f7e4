// What a terminal has refused to do, remembered per serial number in the
// comma-separated `unsupported_commands` of `device_profiles`. The backend
// only adds to the list; the interface reads it to show an action as
// unsupported.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatch.hpp"

namespace mt::terminal {

// The name under which a refused unlock is remembered.
inline constexpr std::string_view kUnlockCommandName = "unlock";

// `current` with `name` added: unchanged when a piece already equals the name
// after trimming, the name alone when the list is blank, else the list as it
// is, ",", and the name.
std::string add_to_command_list(std::string_view current, std::string_view name);

// Adds `name` to the list of `serial`, creating the profile row when there is
// none. A memory, not a duty: every failure (no data folder, no database, a
// failed read or write) is dropped, and the caller's own outcome stands.
void record_unsupported_command(const AppHandle& app, const std::string& serial, std::string_view name);

}  // namespace mt::terminal
