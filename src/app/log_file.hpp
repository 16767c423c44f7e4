// The program's log file: "morvantatime.log" in the data folder's logs/
// folder, 40000 bytes at most, one file kept (a full file starts over), and
// optionally the same lines on standard output. One line per record:
//
//   [2025-01-31][08:15:02][INFO][app_lib] MorvantaTime starting (version 3.0.0)
//
// with the date and time in UTC. Every line is flushed at once, so the line
// of a failure that ends the program is on disk before it ends.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "core/log.hpp"
#include "core/result.hpp"

namespace mt {

inline constexpr std::size_t kLogFileSizeLimit = 40000;

std::string format_log_line(log::Level level, std::string_view target, std::string_view message, std::time_t when);

// Creates `folder` when missing and installs the sink as the log writer's.
// Fails with the reason the file cannot be opened.
Status install_log_file(const std::string& folder, bool also_stdout);

}  // namespace mt
