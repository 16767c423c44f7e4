#include "dispatch/shared_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace mt {
namespace {

// Waits (bounded) until `lock` counts `n` holders and waiters.
bool queued_reaches(const OperationLock& lock, std::size_t n) {
  for (int i = 0; i < 2000 && lock.queued() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return lock.queued() == n;
}

TEST(OperationLock, WaitersAreLetInInTheOrderTheyAsked) {
  OperationLock lock;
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
    ASSERT_TRUE(queued_reaches(lock, static_cast<std::size_t>(i) + 2));
  }
  lock.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lock.queued(), 0u);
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
