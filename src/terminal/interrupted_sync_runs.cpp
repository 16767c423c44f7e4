/*
 * Closes leftover running rows in device_sync_runs and then in managed_devices, inside one
 * immediate transaction, handing back how many of each were closed.
 */
#include "terminal/interrupted_sync_runs.hpp"

namespace mt::terminal {

Result<ClosedSyncRuns> close_interrupted_sync_runs(db::Connection& connection) {
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
  if (!transaction) return fail(transaction.error());
  ClosedSyncRuns closed;
  auto runs = connection.run(
      "UPDATE device_sync_runs SET status = 'failed', finished_at = datetime('now'), error = $1 "
      "WHERE status = 'running'",
      kSyncInterruptedKey);
  if (!runs) return fail(runs.error());
  closed.runs = *runs;
  auto terminals = connection.run(
      "UPDATE managed_devices SET last_sync_status = 'failed', last_sync_error = $1, updated_at = datetime('now') "
      "WHERE last_sync_status = 'running'",
      kSyncInterruptedKey);
  if (!terminals) return fail(terminals.error());
  closed.terminals = *terminals;
  // Reached only when both updates succeeded. The counts go to the caller only after the commit
  // succeeds, so they never describe changes that were not kept.
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return closed;
}

}  // namespace mt::terminal
