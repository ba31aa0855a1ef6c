#include "engine/encoding.h"

#include "engine/kernels/kernels.h"
#include "engine/names.h"

#if KELVANE_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace kelvane {

std::optional<TEncoding> ParseEncoding(std::string_view name) {
  // GB2312 is a subset of GBK; code page 936 is GBK by its Windows names.
  static constexpr TNamed<TEncoding> kNames[] = {
      {"gbk", TEncoding::kGbk},    {"cp936", TEncoding::kGbk},  {"windows-936", TEncoding::kGbk},
      {"gb2312", TEncoding::kGbk}, {"utf-8", TEncoding::kUtf8}, {"utf8", TEncoding::kUtf8},
      {"auto", TEncoding::kAuto},
  };
  return FindNamed(name, kNames);
}

std::string_view EncodingName(TEncoding encoding) {
  switch (encoding) {
    case TEncoding::kGbk:
      return "gbk";
    case TEncoding::kUtf8:
      return "utf-8";
    case TEncoding::kAuto:
      break;
  }
  return "auto";
}

namespace {

struct TWideMark {
  std::string_view bytes;
  std::string_view encoding;
};
// The longer marks first: FF FE 00 00 also starts with FF FE.
constexpr TWideMark kWideMarks[] = {
    {{"\xFF\xFE\0\0", 4}, "UTF-32LE"},
    {{"\0\0\xFE\xFF", 4}, "UTF-32BE"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
};

}  // namespace

std::string_view WideEncodingOf(std::string_view head) {
  for (const TWideMark& mark : kWideMarks) {
    if (head.substr(0, mark.bytes.size()) == mark.bytes) return mark.encoding;
  }
  return {};
}

bool WideMarkUndecided(std::string_view head) {
  for (const TWideMark& mark : kWideMarks) {
    if (head.size() < mark.bytes.size() && mark.bytes.substr(0, head.size()) == head) return true;
  }
  return false;
}

#if KELVANE_KERNEL_AVX2
namespace {

#define KELVANE_AVX2 __attribute__((target("avx2")))

// What a byte pair can be wrong by, looked up by the first byte's high and
// low half and the second byte's high half (Keiser and Lemire's method):
// the three answers share a bit only where the pair is wrong.
constexpr uint8_t kTooShort = 1 << 0;  // a lead not followed by a continuation
constexpr uint8_t kTooLong = 1 << 1;   // a continuation after ASCII
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoConts = 1 << 7;  // a continuation after one: right only in 3 and 4 bytes
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

KELVANE_AVX2 inline __m256i Table(const uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// `v` moved on by N bytes, the last N of `prev` coming in first.
template <int N>
KELVANE_AVX2 inline __m256i Before(__m256i v, __m256i prev) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - N);
}

KELVANE_AVX2 inline __m256i HighHalf(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Checks `p`, `n` >= 64 bytes that start at a character's start, 32 at a
// time. Returns how many of them are valid UTF-8 up to a character's end
// (all but an unfinished last character), with *high set when those hold
// a byte above 0x7F; 0 when they are not valid, for the bytewise check to
// find where.
KELVANE_AVX2 size_t CheckedUtf8(const unsigned char* p, size_t n, bool* high) {
  static constexpr uint8_t kFirstHigh[16] = {
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTooLong,
      kTwoConts,
      kTwoConts,
      kTwoConts,
      kTwoConts,
      kTooShort | kOverlong2,                               // C0 to CF
      kTooShort,                                            // D0 to DF
      kTooShort | kOverlong3 | kSurrogate,                  // E0 to EF
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};  // F0 to FF
  static constexpr uint8_t kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                            kCarry | kOverlong2,
                                            kCarry,
                                            kCarry,
                                            kCarry | kTooLarge,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                            kCarry | kTooLarge | kTooLarge1000,
                                            kCarry | kTooLarge | kTooLarge1000};
  static constexpr uint8_t kSecondHigh[16] = {
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 80 to 8F
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 90 to 9F
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // A0 to AF
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // B0 to BF
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort};
  // A lead in the last three bytes that wants more than are left.
  static constexpr uint8_t kOpenAbove[32] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,    0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,    0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  const __m256i first_high = Table(kFirstHigh);
  const __m256i first_low = Table(kFirstLow);
  const __m256i second_high = Table(kSecondHigh);
  const __m256i open_above = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOpenAbove));
  const __m256i low_half = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  __m256i prev = zero, error = zero, open = zero;
  const size_t whole = n & ~size_t{31};
  uint32_t bits = 0, bits_before = 0;  // of high bytes: the last 32, those before
  for (size_t i = 0; i < whole; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    bits_before |= bits;
    bits = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (bits == 0) {
      error = _mm256_or_si256(error, open);
      open = zero;
    } else {
      const __m256i prev1 = Before<1>(v, prev);
      const __m256i special = _mm256_and_si256(
          _mm256_and_si256(_mm256_shuffle_epi8(first_high, HighHalf(prev1)),
                           _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, low_half))),
          _mm256_shuffle_epi8(second_high, HighHalf(v)));
      // Continuations that the lead two or three bytes back asks for.
      const __m256i third = _mm256_subs_epu8(Before<2>(v, prev), _mm256_set1_epi8(0xE0 - 0x80));
      const __m256i fourth = _mm256_subs_epu8(Before<3>(v, prev), _mm256_set1_epi8(0xF0 - 0x80));
      const __m256i wanted = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                              _mm256_set1_epi8(static_cast<char>(0x80)));
      error = _mm256_or_si256(error, _mm256_xor_si256(wanted, special));
      open = _mm256_subs_epu8(v, open_above);
    }
    prev = v;
  }
  if (!_mm256_testz_si256(error, error)) return 0;
  size_t done = whole;
  if (!_mm256_testz_si256(open, open)) {
    // The last character goes on past these bytes: leave it out.
    while ((p[done - 1] & 0xC0) == 0x80) --done;
    --done;
    bits &= (uint32_t{1} << (done - (whole - 32))) - 1;
  }
  *high = (bits_before | bits) != 0;
  return done;
}

#undef KELVANE_AVX2

}  // namespace
#endif

void TUtf8Validator::Feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
#if KELVANE_KERNEL_AVX2
  bool vectors = CurrentKernel() == TKernel::kAvx2;
#endif
  while (valid_ && p < end) {
    if (need_ == 0) {
#if KELVANE_KERNEL_AVX2
      if (vectors && end - p >= 64) {
        bool high = false;
        if (const size_t n = CheckedUtf8(p, static_cast<size_t>(end - p), &high); n > 0) {
          p += n;
          multibyte_ = multibyte_ || high;  // valid and whole: a high byte is in a sequence
          continue;
        }
        vectors = false;  // invalid somewhere: the bytes one at a time say where
      }
#endif
      p = reinterpret_cast<const unsigned char*>(
          SkipAscii(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
      if (p == end) break;
      const unsigned char b = *p++;
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) low_ = 0xA0;   // overlong
        if (b == 0xED) high_ = 0x9F;  // surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) low_ = 0x90;   // overlong
        if (b == 0xF4) high_ = 0x8F;  // above U+10FFFF
      } else {
        valid_ = false;  // a continuation byte, C0, C1 or F5 to FF
      }
      continue;
    }
    const unsigned char b = *p++;
    if (b < low_ || b > high_) {
      valid_ = false;
      break;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ == 0) multibyte_ = true;
  }
}

TEncoding DecideEncoding(bool bom, const TUtf8Validator& check) {
  // Without a mark, a text that ends inside a sequence is not complete() and so goes to GBK.
  return bom || (check.complete() && check.multibyte()) ? TEncoding::kUtf8 : TEncoding::kGbk;
}

TEncoding DecideEncoding(std::string_view bytes) {
  const bool bom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  TUtf8Validator check;
  if (!bom) check.Feed(bytes);
  return DecideEncoding(bom, check);
}

}  // namespace kelvane
