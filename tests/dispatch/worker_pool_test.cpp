/*
 * Checks which worker takes a job and when the pool's idle task runs, by comparing thread ids
 * recorded inside the jobs. Promises, shared futures and a condition variable hold jobs open so
 * that overlaps are certain and not a matter of timing. Between steps the tests poll
 * idle_workers(), since a job's result can arrive before its worker is idle again.
 */
#include "dispatch/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mt {
namespace {

constexpr std::size_t kWorkers = 4;

// Needed after construction too, as new threads take time to become idle.
void wait_until_all_idle(const WorkerPool& pool) {
  while (pool.idle_workers() < kWorkers) std::this_thread::yield();
}

// Returns once the job has reported its id, when its worker may still be busy ending it; a caller
// that needs that worker idle must wait for the count.
std::thread::id thread_of_next_job(WorkerPool& pool) {
  std::promise<std::thread::id> ran;
  auto id = ran.get_future();
  pool.post([&ran] { ran.set_value(std::this_thread::get_id()); });
  return id.get();
}

TEST(WorkerPool, JobsThatComeOneAfterAnotherStayOnOneThread) {
  WorkerPool pool(kWorkers, {});
  std::set<std::thread::id> threads;
  for (int n = 0; n < 12; ++n) {
    wait_until_all_idle(pool);
    threads.insert(thread_of_next_job(pool));
  }
  EXPECT_EQ(threads.size(), 1u);
}

TEST(WorkerPool, OverlappingJobsRunAtOnceOnEveryWorkerAndTheLastIdleTakesTheNext) {
  WorkerPool pool(kWorkers, {});
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  std::size_t released = 0;
  std::vector<std::thread::id> finish_order;
  // Each job waits until all are running, so none could run after another.
  for (std::size_t n = 0; n < kWorkers; ++n) {
    pool.post([&] {
      std::unique_lock lock(mutex);
      const std::size_t turn = running++;
      changed.notify_all();
      // turn runs from 0 to 3 in starting order, so released = 1 lets go only the job with turn 0.
      // running is never lowered, so its half of the condition stays true once all four have
      // started.
      changed.wait(lock, [&] { return running == kWorkers && released > turn; });
      finish_order.push_back(std::this_thread::get_id());
    });
  }
  // Let them end one at a time, each before the next is let go.
  for (std::size_t n = 1; n <= kWorkers; ++n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == kWorkers; });
    released = n;
    changed.notify_all();
    // The released job needs this mutex to leave its wait, so spinning below with it held would
    // never end.
    lock.unlock();
    while (pool.idle_workers() < n) std::this_thread::yield();
  }
  ASSERT_EQ(std::set<std::thread::id>(finish_order.begin(), finish_order.end()).size(), kWorkers);
  EXPECT_EQ(thread_of_next_job(pool), finish_order.back());
}

TEST(WorkerPool, JobsWaitingForAWorkerRunInArrivalOrderAndJoinRunsThemAll) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::vector<int> order;
  {
    WorkerPool pool(1, {});
    // Occupies the sole worker, so the five jobs below have to queue. With one worker their
    // appends cannot overlap, and order is read after join().
    pool.post([released] { released.wait(); });
    for (int n = 0; n < 5; ++n) pool.post([&order, n] { order.push_back(n); });
    release.set_value();
    pool.join();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, TheIdleTaskRunsWhenTheLastRunningJobEndsAndAJobPostedMeanwhileWaitsForItOnThatWorker) {
  std::atomic<int> idle_runs{0};
  std::promise<std::thread::id> idle_entered;
  std::promise<void> release_idle;
  auto idle_released = release_idle.get_future().share();
  WorkerPool pool(kWorkers, [&] {
    // Holds back the first idle run alone; later runs only count.
    if (idle_runs++ == 0) {
      idle_entered.set_value(std::this_thread::get_id());
      idle_released.wait();
    }
  });
  wait_until_all_idle(pool);
  EXPECT_EQ(idle_runs, 0) << "nothing has run yet";

  std::promise<void> release_long;
  auto long_released = release_long.get_future().share();
  pool.post([long_released] { long_released.wait(); });
  const std::thread::id short_job = thread_of_next_job(pool);
  while (pool.idle_workers() < kWorkers - 1) std::this_thread::yield();
  // Three workers are idle, but the long job still holds the fourth.
  EXPECT_EQ(idle_runs, 0) << "a job still runs";

  release_long.set_value();
  auto entered = idle_entered.get_future();
  const std::thread::id idle_thread = entered.get();
  EXPECT_NE(idle_thread, short_job);
  // Runs on a thread of its own because the call blocks until the job has run. Three other workers
  // are free meanwhile, yet the job is expected on the one inside the idle task.
  auto next = std::async(std::launch::async, [&] { return thread_of_next_job(pool); });
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release_idle.set_value();
  EXPECT_EQ(next.get(), idle_thread);
  // And again once that job has ended.
  while (idle_runs < 2) std::this_thread::yield();
}

}  // namespace
}  // namespace mt
