// The threads that run the dispatcher's task commands. A job goes to the
// worker that became idle most recently, so work that comes one call after
// another stays on one thread, and only calls that really overlap spread to
// more. That matters for memory: glibc keeps a cache of freed small blocks
// per thread, which no trim returns, so each thread a large command has run
// on holds its leftovers for good. Handed round the whole pool, one command
// after another, they would fill every thread's cache in turn; here they
// fill as many as ever ran at once.
//
// Jobs queue in arrival order when every worker is busy. When the last job
// running ends and none waits, that worker runs the pool's idle task (the
// dispatcher hands memory back there) after it has joined the idle ones: a
// call that comes meanwhile still goes to it, and starts when the task is
// done, instead of warming one more thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mt {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  // Starts `workers` threads (at least one). `on_idle` may be empty.
  WorkerPool(std::size_t workers, Job on_idle);
  ~WorkerPool();  // join()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Job job);

  // Runs every job posted so far, then ends the threads. Posting after it is
  // a programming error.
  void join();

  // How many workers wait for a job now.
  std::size_t idle_workers() const;

 private:
  struct Worker {
    std::condition_variable wake;
    Job job;  // handed over while the worker waits
  };
  void work(Worker& self);
  bool take(Worker& self, Job& job);

  const Job on_idle_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the most recently idle last
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mt
