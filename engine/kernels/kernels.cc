// Choosing a kernel: what this build and this processor have, and the
// entry point for a rule set and encoding.
#include "engine/kernels/kernels.h"

#include <atomic>

#include "engine/kernels/kernel_bytes.h"

namespace kelvane {

std::string_view KernelName(TKernel kernel) {
  switch (kernel) {
    case TKernel::kScalar:
      return "scalar";
    case TKernel::kSse2:
      return "SSE2";
    case TKernel::kAvx2:
      return "AVX2";
  }
  return "?";
}

bool KernelAvailable(TKernel kernel) {
  switch (kernel) {
    case TKernel::kScalar:
      return true;
#if KELVANE_KERNEL_SSE2
    case TKernel::kSse2:
      return true;
#endif
#if KELVANE_KERNEL_AVX2
    case TKernel::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

TKernel BestKernel() {
  for (const TKernel k : {TKernel::kAvx2, TKernel::kSse2}) {
    if (KernelAvailable(k)) return k;
  }
  return TKernel::kScalar;
}

namespace {
// The choice of SelectKernel(), or -1 for BestKernel(), asked lazily: the
// processor's features may not be known yet while statics are made.
std::atomic<int> g_kernel{-1};
}  // namespace

TKernel CurrentKernel() {
  const int k = g_kernel.load(std::memory_order_relaxed);
  return k < 0 ? BestKernel() : static_cast<TKernel>(k);
}

bool SelectKernel(TKernel kernel) {
  if (!KernelAvailable(kernel)) return false;
  g_kernel.store(static_cast<int>(kernel), std::memory_order_relaxed);
  return true;
}

namespace kernels {

TCopyFn CopyFunction(TKernel kernel, size_t rule_set, bool utf8) {
  const TCopyTable* table = &kScalarCopies;
  switch (kernel) {
#if KELVANE_KERNEL_AVX2
    case TKernel::kAvx2:
      table = &kAvx2Copies;
      break;
#endif
#if KELVANE_KERNEL_SSE2
    case TKernel::kSse2:
      table = &kSse2Copies;
      break;
#endif
    default:
      break;
  }
  return (*table)[rule_set][utf8 ? 1 : 0];
}

}  // namespace kernels
}  // namespace kelvane
