#include "dispatch/shared_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace mt {
namespace {

// Waits until `count()` is `n`: a lock's count of the callers it holds back,
// which tells that a thread has come to wait in it. Bounded only so that a
// lock that never holds the thread back fails here instead of hanging the
// run: a new thread on a loaded machine may take seconds to get there.
template <class Count>
bool count_reaches(Count count, std::size_t n) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count() != n && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return count() == n;
}

bool waiting_reaches(const DbLock& lock, std::size_t n) {
  return count_reaches([&] { return lock.waiting(); }, n);
}

TEST(DbLock, AWriterQueuedBehindAReaderGoesBeforeReadersThatCameAfterIt) {
  DbLock lock;
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto note = [&](std::string who) {
    std::lock_guard guard(order_mutex);
    order.push_back(std::move(who));
  };
  lock.lock_shared();
  std::thread writer([&] {
    std::unique_lock write_side(lock);
    note("writer");
  });
  EXPECT_TRUE(waiting_reaches(lock, 1));
  // A reader arriving now waits behind the writer, however long it waits.
  const bool overtook = lock.try_lock_shared();
  if (overtook) lock.unlock_shared();
  EXPECT_FALSE(overtook);
  std::thread late_reader([&] {
    std::shared_lock read_side(lock);
    note("late reader");
  });
  EXPECT_TRUE(waiting_reaches(lock, 2));
  lock.unlock_shared();
  writer.join();
  late_reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
  EXPECT_EQ(lock.waiting(), 0u);
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(DbLock, ReadersWaitingSideBySideAreLetInTogether) {
  DbLock lock;
  lock.lock();
  std::mutex inside_mutex;
  std::condition_variable inside_changed;
  int inside = 0;
  bool saw_each_other[2] = {false, false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&, i] {
      std::shared_lock read_side(lock);
      std::unique_lock guard(inside_mutex);
      ++inside;
      inside_changed.notify_all();
      // Bounded, so that a lock letting one reader in at a time fails here
      // instead of hanging the run.
      saw_each_other[i] = inside_changed.wait_for(guard, std::chrono::seconds(60), [&] { return inside == 2; });
    });
    EXPECT_TRUE(waiting_reaches(lock, static_cast<std::size_t>(i) + 1));
  }
  lock.unlock();
  for (auto& reader : readers) reader.join();
  EXPECT_TRUE(saw_each_other[0]);
  EXPECT_TRUE(saw_each_other[1]);
}

TEST(DeviceManager, SlotsStartEmptyAndHandBackWhatTheyHeld) {
  DeviceManager devices;
  EXPECT_FALSE(devices.is_connected());
  EXPECT_EQ(devices.serial(), std::nullopt);
  EXPECT_EQ(devices.take_connection(), nullptr);
  devices.set_serial("SN1");
  EXPECT_EQ(devices.serial(), "SN1");
}

}  // namespace
}  // namespace mt
