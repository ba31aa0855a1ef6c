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
          if (stopping_) return;
          ++idle_;
          queued_.wait(lock);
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
  queued_.notify_all();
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
  --task.group->pending_;
  ended_.notify_all();  // each waiter waits for its own condition
  return true;
}

void TPool::TGroup::Run(std::function<void()> task) {
  bool idle_helper;
  {
    std::lock_guard lock(pool_.mutex_);
    ++pending_;
    pool_.queue_.push_back({std::move(task), this});
    idle_helper = pool_.idle_ > 0;
  }
  // An idle helper takes it; with none, a thread waiting in RunUntil() or
  // WaitUntil() does (a busy helper takes it when its task ends).
  if (idle_helper) {
    pool_.queued_.notify_one();
  } else {
    pool_.ended_.notify_one();
  }
}

void TPool::RunUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  while (!done()) {
    if (!RunOne(lock)) ended_.wait(lock);
  }
}

void TPool::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  while (!done()) {
    if (idle_ > 0 || !RunOne(lock)) ended_.wait(lock);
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
