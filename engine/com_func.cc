#include "engine/com_func.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <utility>

#include "engine/byte_scan.h"

namespace kelvane {
namespace {

// ASCII replacement for the second byte of a two-byte character led by 0xA1
// or 0xA3; 0 where the character stays as it is. The double em dash is
// handled apart, since it spans two characters.
struct FullWidthTable {
  std::array<char, 256> a1{};
  std::array<char, 256> a3{};

  constexpr FullWidthTable() {
    a1[0xAE] = '\'';
    a1[0xAF] = '\'';
    a1[0xB0] = '"';
    a1[0xB1] = '"';
    a1[0xA3] = '.';
    a1[0xA2] = ',';
    a1[0xBE] = '[';
    a1[0xBF] = ']';
    a3[0xBB] = ';';
    a3[0xBA] = ':';
    a3[0xAC] = ',';
    a3[0xBF] = '?';
    a3[0xA1] = '!';
    a3[0xA8] = '(';
    a3[0xA9] = ')';
    for (int b = 0xE1; b <= 0xFA; ++b) a3[b] = static_cast<char>(b - 0x80);  // a to z
    for (int b = 0xC1; b <= 0xDA; ++b) a3[b] = static_cast<char>(b - 0x80);  // A to Z
    for (int b = 0xB0; b <= 0xB9; ++b) a3[b] = static_cast<char>(b - 0x80);  // 0 to 9
  }
};
constexpr FullWidthTable kFullWidth;

constexpr bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

}  // namespace

std::string_view TComFunc::Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

namespace {

// The character that starts at text[i], a byte of 0x80 or above: how many
// bytes it spans (1 for a byte that leads nothing, 2, or 4 for the double em
// dash) and its ASCII replacement, empty when it stays as it is.
inline std::pair<size_t, std::string_view> HighCharAt(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (!IsLeadByte(b) || i + 1 == text.size()) return {1, {}};
  const auto t = static_cast<unsigned char>(text[i + 1]);
  if (b == 0xA1) {
    // Two em dashes, each a whole character, make one long dash.
    if (t == 0xAA && text.substr(i + 2, 2) == "\xA1\xAA") return {4, " --- "};
    if (kFullWidth.a1[t] != 0) return {2, {&kFullWidth.a1[t], 1}};
  } else if (b == 0xA3 && kFullWidth.a3[t] != 0) {
    return {2, {&kFullWidth.a3[t], 1}};
  }
  return {2, {}};
}

}  // namespace

std::string TComFunc::FullToHalf(std::string_view text) {
  std::string out;
  out.reserve(text.size());  // only the double dash grows the text
  size_t i = 0;
  while (i < text.size()) {
    // Bytes below 0x80 are characters of their own: copy them in one go.
    const size_t high = scan::FindHighByte(text, i);
    out.append(text.substr(i, high - i));
    for (i = high; i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80;) {
      const auto [size, ascii] = HighCharAt(text, i);
      out.append(ascii.empty() ? text.substr(i, size) : ascii);
      i += size;
    }
  }
  return out;
}

std::string TComFunc::SqueezeSpaces(std::string_view text) {
  // Trimming first gives the same result: squeezing only shortens the runs
  // of spaces that trimming removes whole.
  text = Trim(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t run = scan::FindDoubleSpace(text, i);
    out.append(text.substr(i, run + 1 - i));  // through the run's first space
    if (run == text.size()) break;
    for (i = run + 1; text[i] == ' ';) ++i;  // the run ends before the trimmed end
  }
  return out;
}

std::string_view TComFunc::NormaliseLine(std::string_view line, std::string* scratch) {
  // FullToHalf and SqueezeSpaces in one pass: a space is dropped when the
  // byte before it, as FullToHalf gives it, was a space too.
  const size_t n = line.size();
  const char* const in = line.data();
  // The double dash turns 4 bytes into 5; 16 more for whole-block stores.
  // The scratch only grows, so that its bytes are not cleared line by line.
  const size_t room = n + n / 4 + 17;
  if (scratch->size() < room) scratch->resize(std::max(room, 2 * scratch->size()));
  char* const begin = scratch->data();
  char* w = begin;
  bool after_space = false;
  const auto put = [&](char c) {
    *w = c;
    w += c != ' ' || !after_space;
    after_space = c == ' ';
  };
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      // Copy the plain bytes before the first byte of 0x80 or above or the
      // first space that follows a space; that byte goes the slow way.
      const __m128i v = scan::Load(in + i);
      const unsigned spaces = scan::Eq(v, ' ');
      const unsigned stop =
          static_cast<unsigned>(_mm_movemask_epi8(v)) | (spaces & ((spaces << 1) | after_space));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      const unsigned plain = stop == 0 ? 16 : __builtin_ctz(stop);
      if (plain > 0) {
        after_space = (spaces >> (plain - 1)) & 1;
        w += plain;
        i += plain;
        continue;
      }
    }
#endif
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      put(in[i++]);
      continue;
    }
    const auto [size, ascii] = HighCharAt(line, i);
    for (const char c : ascii.empty() ? line.substr(i, size) : ascii) put(c);
    i += size;
  }
  return Trim(std::string_view(begin, w - begin));
}

std::string TComFunc::NormaliseLine(std::string_view line) {
  std::string scratch;
  return std::string(NormaliseLine(line, &scratch));
}

int TComFunc::RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive) {
  RE2::Options options(RE2::Latin1);
  options.set_case_sensitive(case_sensitive);
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  re2::StringPiece match;
  if (!re.ok() || !re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return 0;
  return static_cast<int>(match.data() - text.data()) + 1;
}

}  // namespace kelvane
