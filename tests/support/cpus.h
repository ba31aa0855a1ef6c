// The CPUs this process may run on, for tests that narrow its mask.
#ifndef KELVANE_TESTS_SUPPORT_CPUS_H_
#define KELVANE_TESTS_SUPPORT_CPUS_H_

#include <sched.h>

#include <vector>

namespace kelvane::testutil {

// The numbers of the CPUs in `mask`.
inline std::vector<int> CpusIn(const cpu_set_t& mask) {
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &mask)) cpus.push_back(i);
  }
  return cpus;
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_CPUS_H_
