// The bytes the scan's rules look at, written once. The scanner's byte
// classes and the bytes its kernels stop at (engine/kernels/) are both
// derived from a TRuleBytes; a rule set that looks at more bytes says so
// here and every kernel stops at them. Internal to the engine.
#ifndef KELVANE_ENGINE_SCAN_BYTES_H_
#define KELVANE_ENGINE_SCAN_BYTES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvane {

// A set of bytes, usable at compile time (and as a template argument).
struct TByteSet {
  std::array<uint64_t, 4> bits{};

  // Bytes `lo` to `hi`, both included.
  static constexpr TByteSet Range(uint8_t lo, uint8_t hi) {
    TByteSet s;
    for (unsigned b = lo; b <= hi; ++b) s.Add(static_cast<uint8_t>(b));
    return s;
  }
  // The bytes of `bytes`.
  static constexpr TByteSet Of(std::string_view bytes) {
    TByteSet s;
    for (const char c : bytes) s.Add(static_cast<uint8_t>(c));
    return s;
  }

  constexpr void Add(uint8_t b) { bits[b >> 6] |= uint64_t{1} << (b & 63); }
  constexpr bool Has(uint8_t b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
  constexpr bool Has(char c) const { return Has(static_cast<uint8_t>(c)); }
  constexpr bool empty() const { return (bits[0] | bits[1] | bits[2] | bits[3]) == 0; }

  constexpr TByteSet operator|(const TByteSet& o) const {
    TByteSet s;
    for (size_t i = 0; i < 4; ++i) s.bits[i] = bits[i] | o.bits[i];
    return s;
  }
  constexpr TByteSet operator&(const TByteSet& o) const {
    TByteSet s;
    for (size_t i = 0; i < 4; ++i) s.bits[i] = bits[i] & o.bits[i];
    return s;
  }
  constexpr bool operator==(const TByteSet&) const = default;
};

// A character of two or three bytes (GBK or UTF-8) that a rule set decides
// on although the full-width table leaves it as it is.
struct TDecidedCharacter {
  uint16_t Gbk = 0;        // its GBK code, lead byte high; 0 for none
  char32_t CodePoint = 0;  // the same character in Unicode; 0 for none
};

// The bytes one rule set looks at. Everything the scan copies without a
// decision follows from them (MakeKernelBytes() in
// engine/kernels/kernel_bytes.h): a byte outside all of them, a space that
// a visible byte follows, and a full-width character whose replacement is
// none of them.
struct TRuleBytes {
  // The splitting rules' whitespace: 20 09 0A 0D 0C, not 0B.
  TByteSet whitespace{};
  // After a mark and a blank, a byte of these keeps the sentence going.
  TByteSet lower{};
  // Up to two of them may follow a mark before the blank.
  TByteSet quotes{};
  // The bytes a sentence may end in.
  TByteSet marks{};
  // A listed token is looked up after the first of these in it.
  TByteSet brackets{};
  // Bytes that are trimmed, squeezed (the space) and held until the next
  // visible byte shows where they belong: every byte up to 0x20.
  TByteSet blanks{};
  // Further bytes the rules decide on, which the kernels stop at too.
  TByteSet decided{};
  // Further characters of two or three bytes they decide on.
  std::array<TDecidedCharacter, 8> decided_characters{};
};

// The rules of the default rule set.
inline constexpr TRuleBytes kDefaultRuleBytes = {
    .whitespace = TByteSet::Of(" \t\n\r\f"),
    .lower = TByteSet::Range('a', 'z'),
    .quotes = TByteSet::Of("\"'"),
    .marks = TByteSet::Of(".!?"),
    .brackets = TByteSet::Of("<([{"),
    .blanks = TByteSet::Range(0x00, 0x20),
};

// The extended rules (TRules::kExtended) look at the same bytes, and at
// the ideographic space U+3000, which they take for a blank. Their other
// decisions all follow a mark, where no kernel runs.
inline constexpr TRuleBytes kExtendedRuleBytes = [] {
  TRuleBytes r = kDefaultRuleBytes;
  r.decided_characters[0] = {.Gbk = 0xA1A1, .CodePoint = 0x3000};
  return r;
}();

// Every rule set the kernels are built for; the index into this array names
// a rule set to TScanner and the kernels. A new rule set adds its bytes
// here and gets kernels of its own.
inline constexpr const TRuleBytes* kRuleSets[] = {&kDefaultRuleBytes, &kExtendedRuleBytes};
inline constexpr size_t kDefaultRuleSet = 0, kExtendedRuleSet = 1;
inline constexpr size_t kRuleSetCount = std::size(kRuleSets);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SCAN_BYTES_H_
