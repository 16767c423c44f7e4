// A lock with one holder that lets its waiters in in the order they asked (a
// plain mutex promises no order). It guards nothing but itself. A thread
// that holds it and asks again is let in at once, counted, rather than made
// to wait for itself; each taking is matched by one unlock, from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mt {

class FairLock {
 public:
  void lock();
  // Takes it only when no other thread holds it or waits for it.
  bool try_lock();
  void unlock();
  // Holders and waiters together; for tests that need to know a caller is
  // queued.
  std::size_t queued() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id owner_;
  std::size_t depth_ = 0;  // takings of the owner; 0 while the lock is free
};

}  // namespace mt
