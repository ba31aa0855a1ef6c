// A fixed set of threads for all the parallel work of a run: files side by
// side and the blocks of one large file.
//
//   TPool pool(8);
//   TPool::TGroup group(pool);
//   for (auto& file : files) group.Run([&] { Segment(file); });
//   group.Wait();  // runs queued tasks meanwhile
#ifndef KELVANE_ENGINE_POOL_H_
#define KELVANE_ENGINE_POOL_H_

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvane {

class TPool {
 public:
  // Starts up to `threads` - 1 helper threads: the thread that waits for a
  // group works too, so `threads` run at once. A helper that cannot be
  // started is no failure; the pool works with those that did.
  explicit TPool(unsigned threads);
  ~TPool();  // finishes the queued tasks

  // Threads that run tasks, the waiting one included.
  unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Tasks whose end someone waits for. Wait() runs queued tasks of any
  // group while it waits, so a task may itself wait for a group.
  class TGroup {
   public:
    explicit TGroup(TPool& pool) : pool_(pool) {}
    ~TGroup();  // waits, dropping what the tasks threw
    // Queues `task`. What it throws is rethrown by Wait().
    void Run(std::function<void()> task);
    // Returns once every task of the group has ended.
    void Wait();

   private:
    friend class TPool;
    TPool& pool_;
    int pending_ = 0;  // guarded by pool_.mutex_
    std::exception_ptr error_;
  };

  // Runs queued tasks until `done()` holds; it is checked again after every
  // task that ends anywhere in the pool.
  void RunUntil(const std::function<bool()>& done);

  // Waits until `done()` holds, running queued tasks only while no helper
  // is free to run them: for a thread whose own work (writing results in
  // order) must not wait behind a task it took on.
  void WaitUntil(const std::function<bool()>& done);

  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

 private:
  struct TTask {
    std::function<void()> run;
    TGroup* group;
  };
  // Runs one queued task; false when there was none. Takes `lock` held.
  bool RunOne(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  // One for each thing waited for, so that a task queued wakes one thread.
  std::condition_variable queued_;  // idle helpers: a task was queued, or the pool stops
  std::condition_variable ended_;   // RunUntil(), WaitUntil(): a task ended, or one was
                                    // queued while no helper was idle
  std::deque<TTask> queue_;
  bool stopping_ = false;
  unsigned idle_ = 0;  // helpers waiting for a task
  std::vector<std::thread> helpers_;
};

// The CPUs this process may use, at least 1: those of the calling thread's
// affinity mask (taskset, a batch system's binding of a task to its CPUs),
// and no more than the CPU quota of its cgroup allows (a container's CPU
// limit, a systemd CPUQuota), rounded up. What every face sizes its pools
// by.
unsigned UsableCpus();

// The CPUs that the quotas of the cgroups named in `self_cgroup` (the text
// of /proc/self/cgroup) allow, looked up under `root` (where the cgroup
// file systems are mounted), the lowest of the cgroup's and its parents'
// quotas; 0 when none is set or none can be read. Version 2's cpu.max and
// version 1's cpu.cfs_quota_us with cpu.cfs_period_us both count.
double CgroupCpuLimit(std::string_view self_cgroup, const std::string& root);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_POOL_H_
