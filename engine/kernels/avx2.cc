// The AVX2 kernel: 32 bytes at a time (vector_loop.inc over AVX2's
// compares). Chosen at run time on processors that have AVX2.
#include "engine/kernels/kernels.h"

#if KELVANE_KERNEL_AVX2
#include <immintrin.h>

#include "engine/kernels/kernel_bytes.h"

namespace kelvane::kernels {
namespace {

#define KELVANE_KERNEL_TARGET __attribute__((target("avx2")))

// AVX2 has no unsigned byte compare either: a minimum or maximum equal to
// the byte is one.
struct TVec {
#define KELVANE_AVX2 KELVANE_KERNEL_TARGET __attribute__((always_inline)) static inline
  static constexpr ptrdiff_t kWidth = 32;
  KELVANE_AVX2 __m256i Load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  KELVANE_AVX2 void Store(char* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  KELVANE_AVX2 __m256i Set(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  KELVANE_AVX2 __m256i Eq(__m256i v, uint8_t b) { return _mm256_cmpeq_epi8(v, Set(b)); }
  KELVANE_AVX2 __m256i AtMost(__m256i v, uint8_t b) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, Set(b)), v);
  }
  KELVANE_AVX2 __m256i AtLeast(__m256i v, uint8_t b) {
    // From 0x80 on, the bytes that are negative.
    if (b == 0x80) return _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, Set(b)), v);
  }
  KELVANE_AVX2 __m256i SignedBelow(__m256i v, uint8_t b) { return _mm256_cmpgt_epi8(Set(b), v); }
  KELVANE_AVX2 __m256i Sub(__m256i v, uint8_t b) { return _mm256_sub_epi8(v, Set(b)); }
  KELVANE_AVX2 __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
  KELVANE_AVX2 __m256i AndNot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
  KELVANE_AVX2 uint64_t Bits(__m256i m) { return static_cast<uint32_t>(_mm256_movemask_epi8(m)); }
#undef KELVANE_AVX2
};

#include "engine/kernels/vector_loop.inc"

#undef KELVANE_KERNEL_TARGET

}  // namespace

constinit const TCopyTable kAvx2Copies = MakeCopyTable<TVectorKernel>();

}  // namespace kelvane::kernels
#endif
