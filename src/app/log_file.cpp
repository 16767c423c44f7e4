/*
 * Formats log records and installs the sink that writes them to the log file. install_log_file
 * makes the folder, opens the file and only then sets the writer's sink, so a failure leaves the
 * earlier sink in place. From then on a record is formatted once, and the same text goes to the
 * file and, if asked, to standard output.
 */
#include "app/log_file.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cstdio>
#include <mutex>

#include "app/setup.hpp"
#include "core/data_files.hpp"

namespace mt {
namespace {

const char* level_text(log::Level level) {
  switch (level) {
    case log::Level::Info: return "INFO";
    case log::Level::Warn: return "WARN";
    case log::Level::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

std::string format_log_line(log::Level level, std::string_view target, std::string_view message, std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so January 2025 arrives as 125 and 0.
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line = stamp;
  line += "[";
  line += level_text(level);
  line += "][";
  line += target;
  line += "] ";
  line += message;
  return line;
}

Status install_log_file(const std::string& folder, bool also_stdout) {
  if (auto created = create_private_folder(folder); !created) return created;
  std::shared_ptr<spdlog::logger> logger;
  try {
    // No rotated copies: a full file is truncated and written afresh.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/" + std::string(kLogFileName),
                                                                        kLogFileSizeLimit, 0);
    logger = std::make_shared<spdlog::logger>("morvantatime", std::move(sink));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // The line already carries its time, level and target, so spdlog adds nothing but the line end.
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  auto stdout_mutex = std::make_shared<std::mutex>();
  log::set_sink([logger, also_stdout, stdout_mutex](log::Level level, std::string_view target,
                                                    std::string_view message) {
    const std::string line = format_log_line(level, target, message, std::time(nullptr));
    // Warnings and errors go out as info too, since the real level is in the text and the logger's
    // threshold lets info through.
    logger->info(line);
    if (also_stdout) {
      // Keeps a line and its line feed together when several threads log.
      std::lock_guard lock(*stdout_mutex);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  });
  return {};
}

}  // namespace mt
