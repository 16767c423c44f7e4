#include "payroll/payroll_frame.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace mt::payroll {
namespace {

// Two threads take the lock in turn many times and log entering (+id) and
// leaving (-id) while they hold it: with the lock, every entry is followed by
// its own leaving.
TEST(PayrollWriteLock, ThreadsTakeTurns) {
  std::mutex log_mutex;
  std::vector<int> log;
  auto record = [&](int mark) {
    std::lock_guard guard(log_mutex);
    log.push_back(mark);
  };
  auto worker = [&](int id) {
    for (int i = 0; i < 2000; ++i) {
      auto lock = lock_payroll_writes();
      record(id);
      std::this_thread::yield();
      record(-id);
    }
  };
  std::thread first(worker, 1);
  std::thread second(worker, 2);
  first.join();
  second.join();
  ASSERT_EQ(log.size(), 8000u);
  for (std::size_t i = 0; i < log.size(); i += 2) ASSERT_EQ(log[i + 1], -log[i]) << "at " << i;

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
