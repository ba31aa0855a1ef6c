// Finding bytes in long texts sixteen at a time. Internal to the engine: the
// loops that look at every byte of the input (line ends, full-width
// characters, double spaces, sentence marks) spend their time here. Each
// function returns the offset of the first hit at or after `i`, or
// text.size() when there is none.
#ifndef KELVANE_ENGINE_BYTE_SCAN_H_
#define KELVANE_ENGINE_BYTE_SCAN_H_

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvane::scan {

#if defined(__SSE2__)
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned Eq(__m128i v, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The first CR or LF.
inline size_t FindLineEnd(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = Load(text.data() + i);
    if (const unsigned m = Eq(v, '\r') | Eq(v, '\n')) return i + __builtin_ctz(m);
  }
#endif
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

// The first byte of 0x80 or above.
inline size_t FindHighByte(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned m = _mm_movemask_epi8(Load(text.data() + i))) return i + __builtin_ctz(m);
  }
#endif
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// The first byte `c`.
inline size_t FindByte(std::string_view text, size_t i, char c) {
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned m = Eq(Load(text.data() + i), c)) return i + __builtin_ctz(m);
  }
#endif
  while (i < text.size() && text[i] != c) ++i;
  return i;
}

// The first ".", "!" or "?".
inline size_t FindMark(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = Load(text.data() + i);
    if (const unsigned m = Eq(v, '.') | Eq(v, '!') | Eq(v, '?')) return i + __builtin_ctz(m);
  }
#endif
  while (i < text.size() && text[i] != '.' && text[i] != '!' && text[i] != '?') ++i;
  return i;
}

// The first space that another space follows.
inline size_t FindDoubleSpace(std::string_view text, size_t i) {
#if defined(__SSE2__)
  for (; i + 17 <= text.size(); i += 16) {
    const unsigned m = Eq(Load(text.data() + i), ' ') & Eq(Load(text.data() + i + 1), ' ');
    if (m != 0) return i + __builtin_ctz(m);
  }
#endif
  for (; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && text[i + 1] == ' ') return i;
  }
  return text.size();
}

}  // namespace kelvane::scan

#endif  // KELVANE_ENGINE_BYTE_SCAN_H_
