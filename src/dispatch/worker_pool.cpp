/*
 * Runs posted jobs on a fixed set of threads, each looping in work(): take a job, run it, look
 * again, then go idle. A post gives the job to an idle worker through that worker's own slot, or
 * queues it when none is idle. Shared state changes only under mutex_, while jobs and the idle
 * task run without it, so they may post.
 */
#include "dispatch/worker_pool.hpp"

#include <algorithm>
#include <utility>

#include "core/panic.hpp"

namespace mt {

WorkerPool::WorkerPool(std::size_t workers, Job on_idle) : on_idle_(std::move(on_idle)) {
  workers = std::max<std::size_t>(1, workers);
  for (std::size_t n = 0; n < workers; ++n) workers_.push_back(std::make_unique<Worker>());
  threads_.reserve(workers);
  // Threads start only once workers_ is complete, because running workers read its size.
  for (auto& worker : workers_) {
    Worker* self = worker.get();
    threads_.emplace_back([this, self] { work(*self); });
  }
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::post(Job job) {
  std::lock_guard lock(mutex_);
  invariant(!stopping_, "a job posted to a worker pool that has ended");
  if (idle_.empty()) {
    queue_.push_back(std::move(job));
    return;
  }
  Worker* worker = idle_.back();
  idle_.pop_back();
  worker->job = std::move(job);
  worker->wake.notify_one();
}

void WorkerPool::join() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    for (Worker* worker : idle_) worker->wake.notify_one();
  }
  // Joined without mutex_, which the workers need to finish their jobs and leave.
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

std::size_t WorkerPool::idle_workers() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// Under mutex_: the job handed to `self`, else the oldest queued one.
bool WorkerPool::take(Worker& self, Job& job) {
  if (self.job) {
    job = std::exchange(self.job, nullptr);
    return true;
  }
  if (queue_.empty()) return false;
  job = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void WorkerPool::work(Worker& self) {
  std::unique_lock lock(mutex_);
  bool ran = false;
  for (;;) {
    Job job;
    if (take(self, job)) {
      lock.unlock();
      job();
      job = nullptr;  // what the job held is freed on this thread, before it waits
      lock.lock();
      ran = true;
      continue;
    }
    // Reached only when no job is left to take, so stopping still drains the queue.
    if (stopping_) return;
    idle_.push_back(&self);
    // The flag limits the idle task to workers that ran a job since they last waited, so start-up
    // does not trigger it. Of two workers, the first to finish sees one idle of two and skips it;
    // the second sees two of two.
    const bool last_to_end = std::exchange(ran, false) && idle_.size() == workers_.size();
    if (last_to_end && on_idle_) {
      lock.unlock();
      on_idle_();
      lock.lock();
    }
    // The condition is tested before sleeping, so a job handed over during the idle task is not
    // missed.
    self.wake.wait(lock, [&] { return self.job || stopping_; });
    // Woken to stop: it is still counted idle and must leave the list.
    if (!self.job) idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
  }
}

}  // namespace mt
