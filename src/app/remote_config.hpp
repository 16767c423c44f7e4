// The remote-configuration commands: check_kill_switch_cmd (product,
// version), fetch_feature_flags_cmd (product), fetch_announcements_cmd
// (product). Only argument binding can fail them; every failure of the
// service gives the fixed fallback answer.
#pragma once

#include "dispatch/dispatch.hpp"

namespace mt {

void register_remote_config_commands(CommandTable& table);

}  // namespace mt
