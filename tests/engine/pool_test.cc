// How many CPUs a run sizes its threads by: the affinity mask and the
// cgroup's CPU quota, whichever allows fewer.
#include "engine/pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/support/cpus.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// One row is a small cgroup mount built on disk: the files are written under a temporary folder,
// and the text of /proc/self/cgroup is passed in as a string. The expected numbers therefore do
// not depend on the machine that runs the test.
struct Case {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // under the root
  const char* self_cgroup;                                 // /proc/self/cgroup
  double cpus;                                             // 0: no quota
};

// A limit is quota divided by period, 150000 / 100000 = 1.5, and the lowest on the way up the path
// counts: 2 for a and 4 for a/b give 2. The path that climbs out expects 0 although the root's own
// file would give 1.
const Case kCases[] = {
    {"version 2, no quota", {{"job/cpu.max", "max 100000\n"}}, "0::/job\n", 0},
    {"version 2, a quota of 1.5 CPUs", {{"job/cpu.max", "150000 100000\n"}}, "0::/job\n", 1.5},
    {"version 2, the parent's quota is lower",
     {{"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
     "0::/a/b\n",
     2},
    {"version 2, a quota at the root of a container's mount",
     {{"cpu.max", "50000 100000\n"}},
     "0::/docker/1234\n",
     0.5},
    {"version 2, the own folder's quota under a parent without one",
     {{"a/cpu.max", "max 100000\n"}, {"a/b/cpu.max", "300000 100000\n"}},
     "0::/a/b\n",
     3},
    {"version 1, cpu and cpuacct together",
     {{"cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "200000\n"},
      {"cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000\n"}},
     "12:memory:/slurm/job7\n4:cpu,cpuacct:/slurm/job7\n",
     2},
    {"version 1, no quota (-1)",
     {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
     "3:cpu:/\n",
     0},
    {"version 1, only other controllers",
     {{"memory/cpu.cfs_quota_us", "100000\n"}, {"memory/cpu.cfs_period_us", "100000\n"}},
     "5:memory:/\n",
     0},
    {"unreadable quota text", {{"job/cpu.max", "lots 100000\n"}}, "0::/job\n", 0},
    {"a zero period", {{"job/cpu.max", "100000 0\n"}}, "0::/job\n", 0},
    {"a path that climbs out", {{"cpu.max", "100000 100000\n"}}, "0::/../../etc\n", 0},
    {"no cgroup file at all", {}, "", 0},
};

TEST(UsableCpus, CgroupQuotas) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir root;
    for (const auto& [name, text] : c.files) {
      const std::filesystem::path path = root / name;
      // The second file of a row may share its folder with the first; create_directories accepts a
      // folder that already exists.
      std::filesystem::create_directories(path.parent_path());
      testutil::WriteFile(path.string(), text);
    }
    EXPECT_DOUBLE_EQ(CgroupCpuLimit(c.self_cgroup, root.path()), c.cpus);
  }
}

// In a child, so that the test's own threads keep their CPUs.
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The CPUs to keep are picked from those allowed now, since a mask need not start at CPU 0.
  const std::vector<int> cpus = testutil::CpusIn(allowed);
  for (const size_t keep : {size_t{1}, size_t{2}}) {
    if (keep > cpus.size()) continue;
    SCOPED_TRACE(keep);
    const pid_t child = ::fork();
    if (child == 0) {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < keep; ++i) CPU_SET(cpus[i], &some);
      // _exit skips the exit handlers and stdio buffers copied from the parent. Code 2 means the
      // mask could not be set, 1 that too many CPUs were counted; fewer than keep is right where a
      // quota is lower.
      if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(2);
      ::_exit(UsableCpus() <= keep ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here too, not only one with a nonzero code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace kelvane
