#include "engine/com_func.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>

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

// FullToHalf, appending to `out`.
void AppendFullToHalf(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());  // only the double dash grows the text
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Bytes below 0x80 are characters of their own: copy them in one go.
    const size_t high = scan::FindHighByte(text, i);
    out.append(text.substr(i, high - i));
    i = high;
    while (i < n && static_cast<unsigned char>(text[i]) >= 0x80) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (!IsLeadByte(b) || i + 1 == n) {
        out.push_back(text[i]);
        ++i;
        continue;
      }
      const auto t = static_cast<unsigned char>(text[i + 1]);
      char ascii = 0;
      if (b == 0xA1) {
        // Two em dashes, each a whole character, make one long dash.
        if (t == 0xAA && i + 3 < n && static_cast<unsigned char>(text[i + 2]) == 0xA1 &&
            static_cast<unsigned char>(text[i + 3]) == 0xAA) {
          out.append(" --- ");
          i += 4;
          continue;
        }
        ascii = kFullWidth.a1[t];
      } else if (b == 0xA3) {
        ascii = kFullWidth.a3[t];
      }
      if (ascii != 0) {
        out.push_back(ascii);
      } else {
        out.append(text.substr(i, 2));
      }
      i += 2;
    }
  }
}

// SqueezeSpaces, in place.
void SqueezeInPlace(std::string& s) {
  // Trimming first gives the same result: squeezing only shortens the runs
  // of spaces that trimming removes whole.
  const std::string_view trimmed = TComFunc::Trim(s);
  const size_t begin = trimmed.data() - s.data();
  s.resize(begin + trimmed.size());
  s.erase(0, begin);
  size_t write = scan::FindDoubleSpace(s, 0);
  if (write == s.size()) return;
  // Compact from the first double space on; reading runs ahead of writing.
  size_t read = write;
  while (read < s.size()) {
    const size_t run = scan::FindDoubleSpace(s, read);
    const size_t keep = std::min(run + 1, s.size()) - read;  // through the run's first space
    std::memmove(s.data() + write, s.data() + read, keep);
    write += keep;
    if (run == s.size()) break;
    read = run + 1;
    while (s[read] == ' ') ++read;  // the run ends before the trimmed end
  }
  s.resize(write);
}

}  // namespace

std::string TComFunc::FullToHalf(std::string_view text) {
  std::string out;
  AppendFullToHalf(text, out);
  return out;
}

std::string TComFunc::SqueezeSpaces(std::string_view text) {
  std::string out(text);
  SqueezeInPlace(out);
  return out;
}

void TComFunc::NormaliseLine(std::string_view line, std::string* out) {
  out->clear();
  AppendFullToHalf(line, *out);
  SqueezeInPlace(*out);
}

std::string TComFunc::NormaliseLine(std::string_view line) {
  std::string out;
  NormaliseLine(line, &out);
  return out;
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
