// The scan's kernels: loops that copy the bytes needing no decision, one
// file per instruction set (scalar.cc, sse2.cc, avx2.cc), each built for
// every rule set of kRuleSets in both encodings from what
// kernel_bytes.h derives. A kernel holds no rule: it stops where its bytes
// say and returns where it stopped; TScanner decides the rest. Internal to
// the engine.
#ifndef KELVANE_ENGINE_KERNELS_KERNELS_H_
#define KELVANE_ENGINE_KERNELS_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/scan_bytes.h"

// The vector kernels need SSE2, the amd64 baseline; a build without it has
// the scalar one only. WebAssembly built with SIMD (-msimd128 -msse2) has
// the SSE2 one, its intrinsics mapped onto WebAssembly's, and no AVX2.
#if defined(__x86_64__) && defined(__SSE2__)
#define KELVANE_KERNEL_SSE2 1
#define KELVANE_KERNEL_AVX2 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
#define KELVANE_KERNEL_SSE2 1
#define KELVANE_KERNEL_AVX2 0
#else
#define KELVANE_KERNEL_SSE2 0
#define KELVANE_KERNEL_AVX2 0
#endif

namespace kelvane {

// The ways the scan copies the bytes that need no decision: one at a time,
// 16 at a time (SSE2, the amd64 baseline) or 32 at a time (AVX2). All give
// the same bytes.
enum class TKernel : uint8_t { kScalar, kSse2, kAvx2 };

inline constexpr TKernel kAllKernels[] = {TKernel::kScalar, TKernel::kSse2, TKernel::kAvx2};

// "scalar", "SSE2" or "AVX2".
std::string_view KernelName(TKernel kernel);

// True when this build has `kernel` and the processor can run it.
bool KernelAvailable(TKernel kernel);

// The fastest available kernel.
TKernel BestKernel();

// The kernel that scanners made from now on use: BestKernel() unless
// SelectKernel() chose another.
TKernel CurrentKernel();

// Makes scanners made from now on use `kernel` (tests and the benchmark
// compare kernels so); false, changing nothing, when it is not available.
bool SelectKernel(TKernel kernel);

namespace kernels {

struct TCopied;

// A kernel for one rule set and encoding. From `in`, copies to `out` every
// byte and character that needs no decision, replacing full-width ones,
// and stops at the first that needs one or at `limit`: a character is
// examined only when it starts before `limit`, so that the kernel reads
// at most up to `limit` + 2 (a character's look-ahead). Writes no more
// bytes than it reads (no character it copies grows), and nothing past
// `out` + (`limit` + 2 - `in`). Returns where it stopped in both; every
// kernel returns the same for the same bytes.
using TCopyFn = TCopied (*)(const char* in, const char* limit, char* out);

// The entry point of `kernel` (available) for rule set `rule_set` (an index
// into kRuleSets) in UTF-8 (`utf8`) or GBK.
TCopyFn CopyFunction(TKernel kernel, size_t rule_set, bool utf8);

// Each kernel file's entry points, by rule set and then GBK, UTF-8.
using TCopyTable = std::array<std::array<TCopyFn, 2>, kRuleSetCount>;
extern const TCopyTable kScalarCopies;
#if KELVANE_KERNEL_SSE2
extern const TCopyTable kSse2Copies;
#endif
#if KELVANE_KERNEL_AVX2
extern const TCopyTable kAvx2Copies;
#endif

}  // namespace kernels
}  // namespace kelvane

#endif  // KELVANE_ENGINE_KERNELS_KERNELS_H_
