// The SSE2 kernel: 16 bytes at a time (vector_loop.inc over SSE2's
// compares). Also the WebAssembly build's, whose compiler maps these
// intrinsics onto WebAssembly SIMD.
#include "engine/kernels/kernels.h"

#if KELVANE_KERNEL_SSE2
#include <emmintrin.h>

#include "engine/kernels/kernel_bytes.h"

namespace kelvane::kernels {
namespace {

// SSE2 is the baseline: no attribute.
#define KELVANE_KERNEL_TARGET

// SSE2 has no unsigned byte compare: a minimum or maximum equal to the byte
// is one.
struct TVec {
  static constexpr ptrdiff_t kWidth = 16;
  static __m128i Load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static __m128i Set(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static __m128i Eq(__m128i v, uint8_t b) { return _mm_cmpeq_epi8(v, Set(b)); }
  static __m128i AtMost(__m128i v, uint8_t b) { return _mm_cmpeq_epi8(_mm_min_epu8(v, Set(b)), v); }
  static __m128i AtLeast(__m128i v, uint8_t b) {
    // From 0x80 on, the bytes that are negative.
    if (b == 0x80) return _mm_cmplt_epi8(v, _mm_setzero_si128());
    return _mm_cmpeq_epi8(_mm_max_epu8(v, Set(b)), v);
  }
  static __m128i SignedBelow(__m128i v, uint8_t b) { return _mm_cmplt_epi8(v, Set(b)); }
  static __m128i Sub(__m128i v, uint8_t b) { return _mm_sub_epi8(v, Set(b)); }
  static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
  static __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
  static uint64_t Bits(__m128i m) { return static_cast<uint16_t>(_mm_movemask_epi8(m)); }
};

#include "engine/kernels/vector_loop.inc"

#undef KELVANE_KERNEL_TARGET

}  // namespace

constinit const TCopyTable kSse2Copies = MakeCopyTable<TVectorKernel>();

}  // namespace kelvane::kernels
#endif
