// The SSE2 kernel: 16 bytes at a time, a compare for each run of the stop
// bytes; the scalar kernel finishes the last bytes. Also the WebAssembly
// build's, whose compiler maps these intrinsics onto WebAssembly SIMD.
#include "engine/kernels/kernels.h"

#if KELVANE_KERNEL_SSE2
#include <emmintrin.h>

#include "engine/kernels/kernel_bytes.h"

namespace kelvane::kernels {
namespace {

// 0xFF in each byte of `v` that lies in `range`.
template <TByteRange range>
inline __m128i InRange(__m128i v) {
  constexpr auto lo = static_cast<char>(range.lo), hi = static_cast<char>(range.hi);
  if constexpr (range.lo == range.hi) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(lo));
  } else if constexpr (range.lo == 0x80 && range.hi == 0xFF) {
    return _mm_cmplt_epi8(v, _mm_setzero_si128());  // signed: the bytes that are negative
  } else if constexpr (range.lo == 0) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(hi)), v);
  } else if constexpr (range.hi == 0xFF) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(lo)), v);
  } else {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(range.hi - range.lo))),
                          d);
  }
}

// 0xFF in each byte of `v` that lies in one of `ranges`.
template <const auto& ranges, size_t... i>
inline __m128i InRanges(__m128i v, std::index_sequence<i...>) {
  __m128i m = _mm_setzero_si128();
  ((m = _mm_or_si128(m, InRange<ranges[i]>(v))), ...);
  return m;
}
template <const auto& ranges>
inline __m128i InRanges(__m128i v) {
  return InRanges<ranges>(v, std::make_index_sequence<ranges.size()>{});
}

struct TSse2 {
  template <const TKernelBytes& k>
  static TCopied Copy(const char* in, const char* limit, char* out) {
    while (limit - in >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
      const __m128i quiet = _mm_andnot_si128(InRanges<TKernelRanges<k>::kSpaceStopsBefore>(next),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8(k.space)));
      const auto special = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_andnot_si128(quiet, InRanges<TKernelRanges<k>::kStops>(v))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      if (special == 0) {
        in += 16;
        out += 16;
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

constinit const TCopyTable kSse2Copies = MakeCopyTable<TSse2>();

}  // namespace kelvane::kernels
#endif
