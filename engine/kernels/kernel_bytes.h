// What the scan's kernels know of a rule set: which bytes they stop at and
// what they do with each full-width character, derived at compile time
// from its TRuleBytes and the full-width table. The kernels themselves hold
// no rule. Internal to the engine.
#ifndef KELVANE_ENGINE_KERNELS_KERNEL_BYTES_H_
#define KELVANE_ENGINE_KERNELS_KERNEL_BYTES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/full_width.h"
#include "engine/kernels/kernels.h"
#include "engine/scan_bytes.h"

namespace kelvane::kernels {

// What a kernel does with a character of two or three bytes led by a byte
// of `stops`: 0 copies it as it is, kDecide leaves it to the scanner, any
// other value is the ASCII byte that replaces it.
inline constexpr char kDecide = 1;

struct TKernelBytes {
  bool utf8 = false;
  // The bytes a kernel stops at. Of them, `space` is copied without a
  // decision when the byte after it is none of `space_stops_before`.
  TByteSet stops;
  uint8_t space = ' ';
  TByteSet space_stops_before;
  // The same as tables, for the scalar code.
  std::array<bool, 256> stop{};
  std::array<bool, 256> stop_after_space{};
  // Fates, for GBK by lead byte (kFullWidthGbkLeads) and second byte, for
  // UTF-8 as kFullWidthByUtf8 is indexed. Characters under other lead bytes
  // are copied as they are.
  std::array<std::array<char, 256>, 2> gbk{};
  std::array<char, kFullWidthUtf8LeadCount * 64 * 64> utf8_fates{};
};

// Why `rules` cannot be given to the kernels, or "" when they can: a
// character decided on must lie under a lead byte the fate tables have.
constexpr std::string_view KernelBytesFault(const TRuleBytes& rules) {
  for (const TDecidedCharacter& c : rules.decided_characters) {
    if (c.Gbk != 0 && (c.Gbk >> 8) != kFullWidthGbkLeads[0] &&
        (c.Gbk >> 8) != kFullWidthGbkLeads[1]) {
      return "a character decided on has a GBK lead byte the table does not have";
    }
    if (c.CodePoint != 0 && !IsFullWidthUtf8Lead(Utf8Of(c.CodePoint)[0])) {
      return "a character decided on has a UTF-8 lead byte the table does not have";
    }
  }
  return "";
}

// Everything the scan copies without a decision follows from here: a byte
// that no rule looks at; a space that a visible byte follows (it is
// neither squeezed nor trimmed nor a blank after a mark); a full-width
// character whose replacement no rule looks at, or that stays. In GBK
// every byte of 0x80 and above may start a character, in UTF-8 only the
// lead bytes of the table's characters and of those the rules decide on.
constexpr TKernelBytes MakeKernelBytes(const TRuleBytes& rules, bool utf8) {
  TKernelBytes k;
  k.utf8 = utf8;
  const TByteSet ascii_stops = rules.blanks | rules.marks | rules.decided;
  k.stops = ascii_stops;
  if (utf8) {
    // The characters decided on lie under these too (KernelBytesFault()).
    for (const uint8_t lead : kFullWidthUtf8Leads) k.stops.Add(lead);
  } else {
    k.stops = k.stops | TByteSet::Range(0x80, 0xFF);
  }
  k.space_stops_before = rules.blanks;
  // A character decided on may be a blank to the rules (U+3000 for the
  // extended ones): a space before it is squeezed or trimmed with it.
  for (const TDecidedCharacter& c : rules.decided_characters) {
    if (!utf8 && c.Gbk != 0) k.space_stops_before.Add(static_cast<uint8_t>(c.Gbk >> 8));
    if (utf8 && c.CodePoint != 0) k.space_stops_before.Add(Utf8Of(c.CodePoint)[0]);
  }
  for (unsigned b = 0; b < 256; ++b) {
    k.stop[b] = k.stops.Has(static_cast<uint8_t>(b));
    k.stop_after_space[b] = k.space_stops_before.Has(static_cast<uint8_t>(b));
  }
  const auto fate = [&](char a) -> char {
    if (a == 0) return 0;  // the character stays
    return a == kFullWidthTwice || ascii_stops.Has(a) ? kDecide : a;
  };
  for (size_t lead = 0; lead < 2; ++lead) {
    for (size_t second = 0; second < 256; ++second) {
      k.gbk[lead][second] = fate(kFullWidthByGbk[lead][second]);
    }
  }
  for (size_t i = 0; i < k.utf8_fates.size(); ++i) {
    k.utf8_fates[i] = fate(kFullWidthByUtf8[i]);
  }
  for (const TDecidedCharacter& c : rules.decided_characters) {
    if (c.Gbk != 0) k.gbk[(c.Gbk >> 8) == kFullWidthGbkLeads[0] ? 0 : 1][c.Gbk & 0xFF] = kDecide;
    if (c.CodePoint != 0) {
      const std::array<uint8_t, 3> u = Utf8Of(c.CodePoint);
      k.utf8_fates[FullWidthUtf8Index(u[0], u[1], u[2])] = kDecide;
    }
  }
  return k;
}

// The kernels' bytes for rule set `rules` (an entry of kRuleSets) in GBK or
// UTF-8.
template <const TRuleBytes& rules, bool utf8>
inline constexpr TKernelBytes kKernelBytes = [] {
  static_assert(KernelBytesFault(rules).empty(),
                "the rule set decides on a character the kernels cannot look up: "
                "KernelBytesFault() says which");
  return MakeKernelBytes(rules, utf8);
}();

// A run of bytes lo to hi of a set, both included.
struct TByteRange {
  uint8_t lo = 0, hi = 0;
};

// The number of runs of consecutive bytes in `set`.
constexpr size_t RangeCount(const TByteSet& set) {
  size_t n = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (set.Has(static_cast<uint8_t>(b)) && (b == 0 || !set.Has(static_cast<uint8_t>(b - 1)))) ++n;
  }
  return n;
}

// The runs of `set`, in ascending order; n is RangeCount(set). The vector
// kernels compare with these, so that they stop at exactly the set.
template <size_t n>
constexpr std::array<TByteRange, n> Ranges(const TByteSet& set) {
  std::array<TByteRange, n> ranges{};
  size_t found = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (!set.Has(static_cast<uint8_t>(b))) continue;
    if (b == 0 || !set.Has(static_cast<uint8_t>(b - 1)))
      ranges[found++].lo = static_cast<uint8_t>(b);
    ranges[found - 1].hi = static_cast<uint8_t>(b);
  }
  return ranges;
}

// The runs of a kernel's sets, for the vector kernels.
template <const TKernelBytes& k>
struct TKernelRanges {
  static constexpr auto kStops = Ranges<RangeCount(k.stops)>(k.stops);
  static constexpr auto kSpaceStopsBefore =
      Ranges<RangeCount(k.space_stops_before)>(k.space_stops_before);
};

// Where a kernel stopped reading and writing.
struct TCopied {
  const char* in;
  char* out;
};

// At `in` (a byte of `stops` of 0x80 or above), with at least three bytes
// from it on: copies or replaces a character that needs no decision,
// moving both pointers on; false, moving nothing, for anything else. Every
// kernel uses this, inlined into its loop.
template <const TKernelBytes& k>
__attribute__((always_inline)) inline bool CopyCharacter(const char*& in, char*& out) {
  const auto b = static_cast<uint8_t>(in[0]);
  if (b < 0x80) return false;
  char a;
  size_t size;
  if constexpr (k.utf8) {
    const auto b1 = static_cast<uint8_t>(in[1]), b2 = static_cast<uint8_t>(in[2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
    a = k.utf8_fates[FullWidthUtf8Index(b, b1, b2)];  // b is one of kFullWidthUtf8Leads
    size = 3;
  } else {
    if (b == 0x80 || b == 0xFF) return false;
    const auto t = static_cast<uint8_t>(in[1]);
    a = b == kFullWidthGbkLeads[0] ? k.gbk[0][t] : b == kFullWidthGbkLeads[1] ? k.gbk[1][t] : 0;
    // A second byte below 0x80 is a byte like any other for the rules.
    if (a == 0 && t < 0x80 && k.stop[t]) return false;
    size = 2;
  }
  if (a == kDecide) return false;
  if (a != 0) {
    *out++ = a;
  } else {
    std::memcpy(out, in, size);
    out += size;
  }
  in += size;
  return true;
}

// The scalar kernel's step, which every kernel ends with: copies what needs
// no decision from `in` while a character may start before `limit`.
template <const TKernelBytes& k>
__attribute__((always_inline)) inline TCopied CopyScalarUpTo(const char* in, const char* limit,
                                                             char* out) {
  while (in < limit) {
    const auto b = static_cast<uint8_t>(*in);
    if (!k.stop[b] || (b == k.space && !k.stop_after_space[static_cast<uint8_t>(in[1])])) {
      *out++ = *in++;
    } else if (!CopyCharacter<k>(in, out)) {
      break;
    }
  }
  return {in, out};
}

// A kernel file's table of entry points: K::Copy<k> is its loop for the
// bytes k.
template <class K, size_t... i>
constexpr TCopyTable MakeCopyTable(std::index_sequence<i...>) {
  return {{{&K::template Copy<kKernelBytes<*kRuleSets[i], false>>,
            &K::template Copy<kKernelBytes<*kRuleSets[i], true>>}...}};
}
template <class K>
constexpr TCopyTable MakeCopyTable() {
  return MakeCopyTable<K>(std::make_index_sequence<kRuleSetCount>{});
}

}  // namespace kelvane::kernels

#endif  // KELVANE_ENGINE_KERNELS_KERNEL_BYTES_H_
