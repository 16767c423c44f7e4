/*
 * Admits callers to a shared or exclusive lock by ticket, and keeps small values that threads
 * exchange under mutexes of their own. A blocking request draws next_ticket_ and waits until
 * admitted_ reaches it, so the gap between the two counters is the queue. The values are copied,
 * swapped or emptied in one step under their mutex.
 */
#include "dispatch/shared_state.hpp"

namespace mt {

void DbLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // With a reader inside on ticket 0, a writer draws 1 and waits for it to leave. A reader coming
  // next draws 2 and stays out until the writer has been admitted and has released.
  turn_.wait(guard, [&] { return admitted_ == ticket && !writer_ && readers_ == 0; });
  writer_ = true;
  ++admitted_;
}

bool DbLock::try_lock() {
  std::lock_guard guard(mutex_);
  // Unequal counters mean somebody is queued, and a try must not overtake them.
  if (admitted_ != next_ticket_ || writer_ || readers_ != 0) return false;
  ++next_ticket_;
  ++admitted_;
  writer_ = true;
  return true;
}

void DbLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    writer_ = false;
  }
  // All waiters share one condition variable, so waking just one could pick a thread whose ticket
  // is not due and leave the right one asleep.
  turn_.notify_all();
}

void DbLock::lock_shared() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return admitted_ == ticket && !writer_; });
  ++readers_;
  ++admitted_;
  guard.unlock();
  // The next in line may be a reader that can come in beside this one.
  turn_.notify_all();
}

bool DbLock::try_lock_shared() {
  std::lock_guard guard(mutex_);
  if (admitted_ != next_ticket_ || writer_) return false;
  ++next_ticket_;
  ++admitted_;
  ++readers_;
  return true;
}

void DbLock::unlock_shared() {
  bool last = false;
  {
    std::lock_guard guard(mutex_);
    last = --readers_ == 0;
  }
  if (last) turn_.notify_all();
}

std::size_t DbLock::waiting() const {
  std::lock_guard guard(mutex_);
  return static_cast<std::size_t>(next_ticket_ - admitted_);
}

std::optional<std::string> DeviceManager::serial() const {
  std::lock_guard lock(serial_mutex_);
  return serial_;
}

void DeviceManager::set_serial(std::optional<std::string> serial) {
  std::lock_guard lock(serial_mutex_);
  serial_ = std::move(serial);
}

bool DeviceManager::is_connected() const {
  std::lock_guard lock(connection_mutex_);
  return connection_ != nullptr;
}

DeviceManager::Connection DeviceManager::take_connection() {
  std::lock_guard lock(connection_mutex_);
  return std::exchange(connection_, nullptr);
}

DeviceManager::Connection DeviceManager::put_connection(Connection connection) {
  std::lock_guard lock(connection_mutex_);
  // The former connection is handed back, not destroyed here, so its teardown never runs under the
  // mutex.
  return std::exchange(connection_, std::move(connection));
}

void StartupWarning::set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::optional<std::string> StartupWarning::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(text_, std::nullopt);
}

}  // namespace mt
