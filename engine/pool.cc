#include "engine/pool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

// The whole of a small file, or nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The first number in `text` after any spaces, and what follows it.
std::optional<double> NumberAt(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return static_cast<double>(n);
}

// The CPUs one cgroup folder's quota allows; 0 for none.
double FolderLimit(const std::string& folder) {
  if (const auto max = ReadSmallFile(folder + "/cpu.max")) {  // version 2: "QUOTA PERIOD"
    std::string_view text = *max;
    const auto quota = NumberAt(text);  // "max" for none
    const auto period = NumberAt(text);
    if (quota && period && *quota > 0 && *period > 0) return *quota / *period;
    return 0;
  }
  const auto quota_text = ReadSmallFile(folder + "/cpu.cfs_quota_us");  // version 1
  const auto period_text = ReadSmallFile(folder + "/cpu.cfs_period_us");
  if (!quota_text || !period_text) return 0;
  std::string_view q = *quota_text, p = *period_text;
  const auto quota = NumberAt(q);  // -1 for none
  const auto period = NumberAt(p);
  return quota && period && *quota > 0 && *period > 0 ? *quota / *period : 0;
}

}  // namespace

double CgroupCpuLimit(std::string_view self_cgroup, const std::string& root) {
  double limit = 0;
  const auto lower = [&limit](double l) {
    if (l > 0 && (limit == 0 || l < limit)) limit = l;
  };
  while (!self_cgroup.empty()) {
    const size_t eol = std::min(self_cgroup.find('\n'), self_cgroup.size());
    const std::string_view line = self_cgroup.substr(0, eol);
    self_cgroup.remove_prefix(std::min(eol + 1, self_cgroup.size()));
    // "ID:CONTROLLERS:PATH": version 2 has no controllers; version 1 names
    // the hierarchy that holds "cpu".
    const size_t a = line.find(':');
    const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    std::string path(line.substr(b + 1));
    if (path.find("/..") != std::string::npos) continue;
    std::vector<std::string> mounts;
    if (controllers.empty()) {
      mounts = {root};
    } else {
      bool cpu = false;
      for (std::string_view rest = controllers; !rest.empty();) {
        const size_t comma = std::min(rest.find(','), rest.size());
        cpu = cpu || rest.substr(0, comma) == "cpu";
        rest.remove_prefix(std::min(comma + 1, rest.size()));
      }
      if (!cpu) continue;
      mounts = {root + "/" + std::string(controllers), root + "/cpu"};
    }
    // A container sees its own cgroup as the root of the mount: the path
    // may lead nowhere, so every folder from it up to the mount counts.
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    for (const std::string& mount : mounts) {
      for (std::string at = path;;) {
        lower(FolderLimit(mount + (at == "/" ? "" : at)));
        if (at == "/") break;
        const size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
      }
    }
  }
  return limit;
}

unsigned UsableCpus() {
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // A mask as large as the kernel's may be: machines have more CPUs than
  // cpu_set_t holds.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* const set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      cpus = std::max(1, CPU_COUNT_S(bytes, set));
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  if (const auto self = ReadSmallFile("/proc/self/cgroup")) {
    const double limit = CgroupCpuLimit(*self, "/sys/fs/cgroup");
    if (limit > 0) cpus = std::min(cpus, std::max(1u, static_cast<unsigned>(std::ceil(limit))));
  }
#endif
  return cpus;
}

}  // namespace kelvane
