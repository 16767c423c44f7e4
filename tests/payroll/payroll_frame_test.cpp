#include "payroll/payroll_frame.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace mt::payroll {
namespace {

// Four threads start together and take the lock in turn many times; inside,
// each counts itself in, yields and counts itself out. With the lock no one
// ever finds another inside.
TEST(PayrollWriteLock, ThreadsTakeTurns) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::latch start(kThreads);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> turns{0};
  auto worker = [&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      auto lock = lock_payroll_writes();
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      std::this_thread::yield();
      inside.fetch_sub(1);
      turns.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(turns.load(), kThreads * kRounds);

  // Released on every path: a later take does not wait.
  auto again = lock_payroll_writes();
}

TEST(PayrollWriteLockDeathTest, ASecondTakeOnTheHoldingThreadEndsTheProgramInsteadOfHanging) {
  // An uncaught panic ends the thread's program; in a command the dispatcher
  // answers it as an abnormal end and unwinding releases the first take.
  EXPECT_DEATH(std::thread([] {
                 auto first = lock_payroll_writes();
                 auto second = lock_payroll_writes();
               }).join(),
               "payroll write lock taken twice on one thread");
}

}  // namespace
}  // namespace mt::payroll
