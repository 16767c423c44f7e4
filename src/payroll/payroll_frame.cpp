/*
 * Lets one payroll writer at a time run within this process, and opens the connections and
 * IMMEDIATE transactions payroll works on.
 */
#include "payroll/payroll_frame.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "core/panic.hpp"

namespace mt::payroll {
namespace {

// A plain mutex that knows its holder, so that a second take on the holding
// thread fails loudly instead of hanging.
struct PayrollWriteMutex {
  std::mutex mutex;
  std::atomic<std::thread::id> holder{};
};

PayrollWriteMutex& payroll_write_mutex() {
  static PayrollWriteMutex lock;
  return lock;
}

}  // namespace

PayrollWriteLock lock_payroll_writes() {
  auto& lock = payroll_write_mutex();
  // Checked before locking, without a race: only this thread can store its own id, so a match
  // means it already holds the mutex.
  invariant(lock.holder.load() != std::this_thread::get_id(), "payroll write lock taken twice on one thread");
  lock.mutex.lock();
  lock.holder.store(std::this_thread::get_id());
  return PayrollWriteLock();
}

PayrollWriteLock::~PayrollWriteLock() {
  if (!held_) return;
  auto& lock = payroll_write_mutex();
  // Cleared before the unlock; afterwards the next holder may have stored its own id, which this
  // would wipe.
  lock.holder.store(std::thread::id());
  lock.mutex.unlock();
}

Result<db::Connection> open_payroll_database(const AppHandle& app) {
  return open_database_connection(app, kDbConnectionFailed);
}

Result<LockedPayrollDatabase> open_locked_payroll_database(const AppHandle& app) {
  auto connection = open_payroll_database(app);
  if (!connection) return fail(connection.error());
  // Braced initialisers run left to right, and the connection is already open here, so a failed
  // open never waits for the lock.
  return LockedPayrollDatabase{std::move(*connection), lock_payroll_writes()};
}

Result<db::Transaction> begin_payroll_transaction(db::Connection& connection) {
  return db::Transaction::begin(connection, db::TransactionKind::Immediate);
}

}  // namespace mt::payroll
