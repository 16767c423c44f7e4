// The abnormal-end texts of the file commands, whose blocking part runs
// through dispatch/blocking_worker.
#pragma once

#include <string_view>

#include "dispatch/blocking_worker.hpp"

namespace mt {

inline constexpr std::string_view kBackupPanicked = "Backup task panicked: ";
inline constexpr std::string_view kRestorePanicked = "Restore task panicked: ";
inline constexpr std::string_view kReencryptPanicked = "Re-encrypt task panicked: ";

}  // namespace mt
