// The encodings a text can be read in, and the strict UTF-8 check behind
// choosing one on request.
#ifndef KELVANE_ENGINE_ENCODING_H_
#define KELVANE_ENGINE_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvane {

enum class TEncoding {
  kGbk,   // code page 936: a byte 0x81 to 0xFE leads a two-byte character
  kUtf8,  // UTF-8; one leading byte-order mark belongs to the file
  kAuto,  // UTF-8 or GBK, decided per text by DecideEncoding()
};

// "gbk" (also "cp936", "windows-936" and "gb2312"), "utf-8" (also "utf8")
// or "auto", in any letter case.
std::optional<TEncoding> ParseEncoding(std::string_view name);

// "gbk", "utf-8" or "auto".
std::string_view EncodingName(TEncoding encoding);

// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The most bytes a UTF-16 or UTF-32 byte-order mark takes.
inline constexpr size_t kWideMarkSize = 4;

// The encoding whose UTF-16 or UTF-32 byte-order mark starts `head`, a
// text's first kWideMarkSize bytes (all of it when shorter): "UTF-16LE",
// "UTF-16BE", "UTF-32LE" or "UTF-32BE"; empty for none. FF FE 00 00 is
// taken as UTF-32LE. No such text is read as GBK or UTF-8.
std::string_view WideEncodingOf(std::string_view head);

// True when `head`, fewer than kWideMarkSize first bytes of a text that
// goes on, may still become a different answer of WideEncodingOf().
bool WideMarkUndecided(std::string_view head);

// The first byte of [p, end) that is 0x80 or above, or end: ASCII needs no
// decoding, so the validator and the converter jump over it in blocks.
inline const char* SkipAscii(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (high != 0) return p + __builtin_ctz(static_cast<unsigned>(high));
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

// Checks bytes, fed in pieces of any size, against what a strict UTF-8
// decoder accepts: no overlong forms, no surrogates, nothing above
// U+10FFFF, no F5 to FF bytes, no stray continuation bytes, no sequence cut
// short (U+0000 and noncharacters are valid). Mostly-ASCII text is checked
// many bytes at a time.
class TUtf8Validator {
 public:
  void Feed(std::string_view bytes);

  // True while everything fed so far can still be valid UTF-8 (a sequence
  // may be open at the end).
  bool valid() const { return valid_; }
  // True once a complete multi-byte sequence has been seen.
  bool multibyte() const { return multibyte_; }
  // True when everything fed is valid UTF-8 and no sequence is left open.
  bool complete() const { return valid_ && need_ == 0; }
  // True when everything fed was ASCII.
  bool ascii() const { return complete() && !multibyte_; }

 private:
  bool valid_ = true;
  bool multibyte_ = false;
  int need_ = 0;        // continuation bytes still expected
  uint8_t low_ = 0x80;  // bounds of the next continuation byte
  uint8_t high_ = 0xBF;
};

// The rule for kAuto over all of a text's bytes: UTF-8 when it starts with a
// byte-order mark, or when it is all valid UTF-8 and holds at least one
// multi-byte sequence; GBK otherwise (pure ASCII reads the same either way).
TEncoding DecideEncoding(std::string_view bytes);

// The same rule, for a text that `bom` says starts with a mark and whose
// bytes were all fed to `check` (or until it found them invalid).
TEncoding DecideEncoding(bool bom, const TUtf8Validator& check);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_ENCODING_H_
