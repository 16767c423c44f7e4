/*
 * A ticket lock: each new taking draws a number and waits until `serving_` reaches it, while
 * `mutex_` guards only the counters and is not kept for as long as the lock is held.
 */
#include "core/fair_lock.hpp"

namespace mt {

void FairLock::lock() {
  std::unique_lock guard(mutex_);
  if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket && depth_ == 0; });
  owner_ = std::this_thread::get_id();
  depth_ = 1;
}

bool FairLock::try_lock() {
  std::lock_guard guard(mutex_);
  if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
    ++depth_;
    return true;
  }
  if (next_ticket_ != serving_) return false;
  ++next_ticket_;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  return true;
}

void FairLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
  }
  // Wakes every waiter, because only the one whose ticket is now served can go on; notify_one
  // might wake another.
  turn_.notify_all();
}

std::size_t FairLock::queued() const {
  std::lock_guard guard(mutex_);
  return static_cast<std::size_t>(next_ticket_ - serving_);
}

}  // namespace mt
