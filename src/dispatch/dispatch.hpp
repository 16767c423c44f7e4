// What a command module needs from the application core, in one include:
// the command table and argument binding, the failure values, the shared
// state and the application handle with the database helpers.
#pragma once

#include "dispatch/app_error.hpp"
#include "dispatch/app_handle.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/shared_state.hpp"

namespace mt {

// The five commands answered on the delivering thread: get_db_path,
// get_startup_warning, is_connected, get_device_serial, cancel_usb_import.
void register_dispatch_commands(CommandTable& table);

}  // namespace mt
