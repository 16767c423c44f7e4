// The frame every payroll and loan command follows: read the arguments, open
// a connection of its own, take the payroll write lock when it changes
// payroll money, work, and let the connection go before answering.
//
//   auto opened = open_locked_payroll_database(call.app());
//   if (!opened) return fail(opened.error());
//   auto tx = begin_payroll_transaction(opened->connection);
//   ...                               // lock released, then connection closed
//
// The lock serialises the money-changing commands of this process only: the
// interface's SQL, punchtally and the pay set-up writes do not take it, so
// writing transactions begin IMMEDIATE and the busy wait covers them from
// their first statement.
#pragma once

#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::payroll {

// Holding one means this thread is the only one changing payroll money. A
// command takes it at most once and keeps it on the thread that took it.
class PayrollWriteLock {
 public:
  PayrollWriteLock(PayrollWriteLock&& other) noexcept : held_(other.held_) { other.held_ = false; }
  PayrollWriteLock& operator=(PayrollWriteLock&&) = delete;
  PayrollWriteLock(const PayrollWriteLock&) = delete;
  ~PayrollWriteLock();

 private:
  friend PayrollWriteLock lock_payroll_writes();
  PayrollWriteLock() : held_(true) {}
  bool held_;
};

// Waits for the process-wide payroll write lock (no time-out). Taking it
// again on the thread that holds it is a programming error and panics
// instead of waiting forever.
PayrollWriteLock lock_payroll_writes();

// A new connection on attendance.db; "DB connection failed: " + cause, or the
// data-folder failure unchanged.
Result<db::Connection> open_payroll_database(const AppHandle& app);

// The connection, then the lock. Members are destroyed in reverse order, so
// the lock is released before the connection closes, on every path.
struct LockedPayrollDatabase {
  db::Connection connection;
  PayrollWriteLock lock;
};
Result<LockedPayrollDatabase> open_locked_payroll_database(const AppHandle& app);

// A writing transaction of a payroll command: BEGIN IMMEDIATE.
Result<db::Transaction> begin_payroll_transaction(db::Connection& connection);

}  // namespace mt::payroll
