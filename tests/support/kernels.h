// The scan's kernels for tests and the fuzzer: each one the machine can
// run, so that every kernel is checked against the definition, and a line
// for each one it cannot run.
#ifndef KELVANE_TESTS_SUPPORT_KERNELS_H_
#define KELVANE_TESTS_SUPPORT_KERNELS_H_

#include <cstdio>
#include <vector>

#include "engine/scan.h"

namespace kelvane::testutil {

// The kernels that run here; says once which do not.
inline const std::vector<TKernel>& Kernels() {
  static const std::vector<TKernel> kernels = [] {
    std::vector<TKernel> k;
    for (const TKernel kernel : kAllKernels) {
      if (KernelAvailable(kernel)) {
        k.push_back(kernel);
      } else {
        // The engine is built with the same flags as this file.
#if defined(__SSE2__)
        const char* const by = "the current processor";
#else
        const char* const by = "this build";
#endif
        std::printf("Implementation %.*s is unsupported by %s.\n",
                    static_cast<int>(KernelName(kernel).size()), KernelName(kernel).data(), by);
        std::fflush(stdout);
      }
    }
    return k;
  }();
  return kernels;
}

// Runs `body(kernel)` with each of Kernels() selected in turn; the best
// one is selected again afterwards.
template <class F>
void ForEachKernel(F&& body) {
  for (const TKernel kernel : Kernels()) {
    SelectKernel(kernel);
    body(kernel);
  }
  SelectKernel(BestKernel());
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_KERNELS_H_
