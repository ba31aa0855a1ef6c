/*
 * Runs queued tasks on helper threads and on the threads that wait for them. One mutex guards the
 * queue, the group counters and the stop flag; one condition variable announces a queued task, an
 * ended task and the stop. Tasks run with the mutex released, so they can queue or wait for
 * further tasks.
 */
#include "engine/pool.h"

#include <new>
#include <system_error>
#include <utility>

namespace kelvane {

TPool::TPool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
          if (RunOne(lock)) continue;
          // Looked at only once the queue is empty, so tasks queued before the stop still run.
          if (stopping_) return;
          ++idle_;
          changed_.wait(lock);
          --idle_;
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: go on with those there are
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

TPool::~TPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

bool TPool::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  TTask task = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  std::exception_ptr error;
  try {
    task.run();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !task.group->error_) task.group->error_ = error;
  // Counted down after the error is stored and under the same lock, so a waiter that sees 0 also
  // finds the error.
  --task.group->pending_;
  changed_.notify_all();
  return true;
}

void TPool::TGroup::Run(std::function<void()> task) {
  {
    std::lock_guard lock(pool_.mutex_);
    ++pending_;
    pool_.queue_.push_back({std::move(task), this});
  }
  // All: a thread in WaitUntil() leaves the task to a free helper.
  pool_.changed_.notify_all();
}

void TPool::RunUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  // `done` is called with mutex_ held: it may read pending_, but must not call Run(), which locks
  // it again.
  while (!done()) {
    if (!RunOne(lock)) changed_.wait(lock);
  }
}

void TPool::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  while (!done()) {
    if (idle_ > 0 || !RunOne(lock)) changed_.wait(lock);
  }
}

void TPool::TGroup::Wait() {
  pool_.RunUntil([this] { return pending_ == 0; });
  std::lock_guard lock(pool_.mutex_);
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

TPool::TGroup::~TGroup() {
  pool_.RunUntil([this] { return pending_ == 0; });
}

}  // namespace kelvane
