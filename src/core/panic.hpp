// Fatal internal failures ("panics"): a violated invariant or a result that
// must not fail. They are raised as a PanicError carrying the source position,
// and every one that ends a thread, a command or the program is logged as one
// error line under `app_lib::admin_api`:
//
//   PANIC [morvantatime@3.0.0]: <message> at <file>:<line>:<column>
//
// Ordinary failures are Result values, never panics.
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mt {

class PanicError : public std::runtime_error {
 public:
  PanicError(const std::string& message, std::source_location location)
      : std::runtime_error(message), location_(location) {}
  const std::source_location& location() const { return location_; }

 private:
  std::source_location location_;
};

[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Ends the program at once: logs the panic line, writes it on standard error
// and aborts. For failures on a thread where no caller could take a
// PanicError (e.g. a failed setup before the event loop).
[[noreturn]] void fatal(std::string_view message, std::source_location location = std::source_location::current());

inline void invariant(bool holds, std::string_view message,
                      std::source_location location = std::source_location::current()) {
  if (!holds) panic(message, location);
}

// The message and location of a caught failure: the PanicError's own, the
// exception's what() at "unknown", or "Unknown panic" at "unknown".
struct PanicReport {
  std::string message;
  std::string location;
};
PanicReport describe_panic(std::exception_ptr failure);

std::string panic_line(std::string_view message, std::string_view location);
// Logs panic_line at error level under `app_lib::admin_api`.
void log_panic(const PanicReport& report);

// Installs the terminate handler that logs the failure that ends the program,
// then hands over to the handler installed before it (which prints the
// failure and aborts). Logging comes first because that handler never returns.
void install_panic_hook();

}  // namespace mt
