// One writer at a time among the program's own database connections, let in
// in the order they asked. SQLite's own busy wait retries at growing
// intervals and lets in whoever happens to try when the file comes free, so
// under a steady flow of short writers one that has waited long (and so tries
// seldom) can lose every try until it gives up; queued here, a write waits
// only for those that asked before it. db::Connection takes it before a
// connection's first write and lets it go when the connection has no
// transaction left (see db.hpp); writers in other processes still meet
// SQLite's busy wait.
//
// The wait has no time limit, as for DbLock: every holder ends on its own (its
// statements, plus at most one busy wait for another process), and no holder
// waits for anything a queued writer holds. Commands take DbLock before they
// open a connection, so this lock is always taken after DbLock, never before.
// A thread that holds it and asks again, through a second connection of the
// same command, is let in at once rather than made to wait for itself; SQLite
// then decides between its two connections, as between any two.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mt::db {

class FairWriterLock {
 public:
  void lock();
  // Takes it only when no other thread holds it or waits for it.
  bool try_lock();
  void unlock();
  // Holders and waiters together; for tests that need to know a writer is
  // queued.
  std::size_t queued() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id owner_;
  std::size_t depth_ = 0;  // holds of the owner; 0 while the lock is free
};

// The one lock of this process.
FairWriterLock& program_writer_lock();

}  // namespace mt::db
