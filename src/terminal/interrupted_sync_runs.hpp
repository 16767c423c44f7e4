// Sync runs a program that ended mid-pass left open. A pass marks its run
// row and its terminal "running" and closes both when it ends; a process
// killed in between leaves them running for good, and the device page would
// show the terminal syncing, spinner and all, until a later pass. At start-up
// no pass of this process has begun and the instance lock keeps any other
// process off the database, so every run still marked running is such a
// leftover: it is closed as failed with the interrupted text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::terminal {

// Stored as the error of the run and the terminal instead of a text in one
// language: the process that closes them has no interface language, so the
// device page shows the dictionary text of this key in the reader's own.
inline constexpr std::string_view kSyncInterruptedKey = "sync.interrupted";

struct ClosedSyncRuns {
  std::int64_t runs = 0;
  std::int64_t terminals = 0;
};

// Closes, in one transaction, every run row and terminal status still
// "running" as "failed" with kSyncInterruptedKey as their error.
Result<ClosedSyncRuns> close_interrupted_sync_runs(db::Connection& connection);

}  // namespace mt::terminal
