// The fair lock lets its waiters in in the order they asked, never lets
// try_lock go ahead of them, and never makes its holder wait for itself.
// Waiters wait on threads of their own; a test learns that one is queued
// from the lock's count, never from a pause.
#include "core/fair_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace mt {
namespace {

void until_queued(const FairLock& lock, std::size_t count) {
  while (lock.queued() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(FairLock, WaitersAreLetInInTheOrderTheyAsked) {
  FairLock lock;
  std::mutex order_mutex;
  std::vector<int> order;
  lock.lock();
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      std::lock_guard held(lock);
      std::lock_guard guard(order_mutex);
      order.push_back(i);
    });
    // The next waiter starts only once this one is queued.
    until_queued(lock, static_cast<std::size_t>(i) + 2);
  }
  lock.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lock.queued(), 0u);
}

// try_lock never goes ahead of a waiting caller, and the holding thread asking
// again is let in at once (it would otherwise wait for itself).
TEST(FairLock, TryLockNeverOvertakesAndTheHolderNeverWaitsForItself) {
  FairLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  lock.lock();
  EXPECT_EQ(lock.queued(), 1u);
  bool taken_beside = true;
  std::thread([&] { taken_beside = lock.try_lock(); }).join();
  EXPECT_FALSE(taken_beside);

  std::thread waiter([&] {
    lock.lock();
    lock.unlock();
  });
  until_queued(lock, 2);
  lock.unlock();
  lock.unlock();
  EXPECT_EQ(lock.queued(), 2u);  // still held once
  lock.unlock();
  waiter.join();
  std::thread([&] { taken_beside = lock.try_lock(); }).join();
  EXPECT_TRUE(taken_beside);  // free: no holder, nobody waiting
}

}  // namespace
}  // namespace mt
