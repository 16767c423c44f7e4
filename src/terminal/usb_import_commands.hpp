// The commands that carry terminal USB export files into the database:
// parse_usb_file_preview, analyze_usb_import, execute_usb_import (progress
// as "usb-import-progress" events) and, answered by the dispatcher itself,
// cancel_usb_import.
#pragma once

namespace mt {

class CommandTable;

void register_usb_import_commands(CommandTable& table);

}  // namespace mt
