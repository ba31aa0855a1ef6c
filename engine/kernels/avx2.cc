// The AVX2 kernel: 32 bytes at a time, a compare for each run of the stop
// bytes; the scalar kernel finishes the last bytes. Chosen at run time on
// processors that have AVX2.
#include "engine/kernels/kernels.h"

#if KELVANE_KERNEL_AVX2
#include <immintrin.h>

#include "engine/kernels/kernel_bytes.h"

#define KELVANE_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace kelvane::kernels {
namespace {

// 0xFF in each byte of `v` that lies in `range`.
template <TByteRange range>
KELVANE_AVX2 __m256i InRange(__m256i v) {
  constexpr auto lo = static_cast<char>(range.lo), hi = static_cast<char>(range.hi);
  if constexpr (range.lo == range.hi) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(lo));
  } else if constexpr (range.lo == 0x80 && range.hi == 0xFF) {
    return _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);  // signed: the bytes that are negative
  } else if constexpr (range.lo == 0) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(hi)), v);
  } else if constexpr (range.hi == 0xFF) {
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(lo)), v);
  } else {
    const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(lo));
    return _mm256_cmpeq_epi8(
        _mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(range.hi - range.lo))), d);
  }
}

// 0xFF in each byte of `v` that lies in one of `ranges`.
template <const auto& ranges, size_t... i>
KELVANE_AVX2 __m256i InRanges(__m256i v, std::index_sequence<i...>) {
  __m256i m = _mm256_setzero_si256();
  ((m = _mm256_or_si256(m, InRange<ranges[i]>(v))), ...);
  return m;
}
template <const auto& ranges>
KELVANE_AVX2 __m256i InRanges(__m256i v) {
  return InRanges<ranges>(v, std::make_index_sequence<ranges.size()>{});
}

struct TAvx2 {
  template <const TKernelBytes& k>
  __attribute__((target("avx2"))) static TCopied Copy(const char* in, const char* limit,
                                                      char* out) {
    while (limit - in >= 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
      const __m256i quiet = _mm256_andnot_si256(InRanges<TKernelRanges<k>::kSpaceStopsBefore>(next),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8(k.space)));
      const auto special = static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_andnot_si256(quiet, InRanges<TKernelRanges<k>::kStops>(v))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      if (special == 0) {
        in += 32;
        out += 32;
        continue;
      }
      const auto plain = static_cast<unsigned>(__builtin_ctz(special));
      in += plain;
      out += plain;
      if (!CopyCharacter<k>(in, out)) return {in, out};
    }
    return CopyScalarUpTo<k>(in, limit, out);
  }
};

}  // namespace

constinit const TCopyTable kAvx2Copies = MakeCopyTable<TAvx2>();

}  // namespace kelvane::kernels
#endif
