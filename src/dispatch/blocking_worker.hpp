// The blocking part of a command (a backup, a restore, a written workbook),
// alone or under one side of DbLock. An exception that escapes the worker is
// logged as a PANIC line and answered with the command's own prefix (e.g.
// "Backup task panicked: ") and its message; the lock is released on every
// path, so one failed run never keeps the next one waiting.
//
// Kept out of dispatch.hpp: its bodies build JSON values, so a user includes
// nlohmann/json.hpp (or the precompiled header) first.
#pragma once

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/panic.hpp"
#include "core/result.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/shared_state.hpp"

namespace mt {

// `worker()` returns a Result<T> (T written back as JSON) or a Status (null).
template <class Worker>
CommandResult run_blocking_worker(std::string_view panic_prefix, Worker&& worker) {
  try {
    auto outcome = std::forward<Worker>(worker)();
    if (!outcome) return fail(std::string(outcome.error()));
    if constexpr (std::is_same_v<decltype(outcome), Status>) {
      return json(nullptr);
    } else {
      return json(*outcome);
    }
  } catch (...) {
    const PanicReport report = describe_panic(std::current_exception());
    log_panic(report);
    return fail(std::string(panic_prefix) + report.message);
  }
}

// Restore and re-encryption: nothing else of the backend touches the file.
template <class Worker>
CommandResult run_exclusive_worker(DbLock& lock, std::string_view panic_prefix, Worker&& worker) {
  std::unique_lock write_side(lock);
  return run_blocking_worker(panic_prefix, std::forward<Worker>(worker));
}

// Backup and the other readers of the file.
template <class Worker>
CommandResult run_shared_worker(DbLock& lock, std::string_view panic_prefix, Worker&& worker) {
  std::shared_lock read_side(lock);
  return run_blocking_worker(panic_prefix, std::forward<Worker>(worker));
}

}  // namespace mt
