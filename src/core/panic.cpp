/*
 * Raises broken invariants as exceptions and reduces a failure that ends the program to one log
 * line. A PanicError unwinds until something catches it; if nothing does, the terminate handler
 * describes the current exception, logs it and passes control to the handler it replaced. The
 * fatal path throws nothing: it logs and aborts by itself.
 */
#include "core/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/log.hpp"
#include "core/version.hpp"

namespace mt {
namespace {

constexpr std::string_view kTarget = "app_lib::admin_api";
constexpr std::string_view kIdentifier = "morvantatime";

std::atomic<std::terminate_handler> previous_handler{nullptr};

std::string location_text(const std::source_location& location) {
  return std::string(location.file_name()) + ":" + std::to_string(location.line()) + ":" +
         std::to_string(location.column());
}

[[noreturn]] void terminate_with_log() {
  log_panic(describe_panic(std::current_exception()));
  // Null when no earlier handler was stored; the abort below covers that case and a handler that
  // returns.
  if (auto previous = previous_handler.load()) previous();
  std::abort();
}

}  // namespace

void panic(std::string_view message, std::source_location location) {
  throw PanicError(std::string(message), location);
}

void fatal(std::string_view message, std::source_location location) {
  const std::string where = location_text(location);
  log_panic({std::string(message), where});
  std::fprintf(stderr, "%s\n", panic_line(message, where).c_str());
  // abort need not flush stdio buffers, so pending output of all streams is written here.
  std::fflush(nullptr);
  std::abort();
}

PanicReport describe_panic(std::exception_ptr failure) {
  // Null when terminate was called with no exception in flight.
  if (!failure) return {"Unknown panic", "unknown"};
  try {
    std::rethrow_exception(failure);
  } catch (const PanicError& error) {
    return {error.what(), location_text(error.location())};
  } catch (const std::exception& error) {
    return {error.what(), "unknown"};
  } catch (...) {
    return {"Unknown panic", "unknown"};
  }
}

std::string panic_line(std::string_view message, std::string_view location) {
  std::string line = "PANIC [";
  line += kIdentifier;
  line += "@";
  line += kProgramVersion;
  line += "]: ";
  line += message;
  line += " at ";
  line += location;
  return line;
}

void log_panic(const PanicReport& report) { log::error(kTarget, panic_line(report.message, report.location)); }

void install_panic_hook() {
  std::terminate_handler previous = std::set_terminate(terminate_with_log);
  // On a second install the handler returned is our own; storing it would make terminate_with_log
  // call itself endlessly.
  if (previous != terminate_with_log) previous_handler.store(previous);
}

}  // namespace mt
