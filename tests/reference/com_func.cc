/*
 * Turns full-width characters into ASCII, squeezes spaces and trims, one step after another. The
 * rows are built once, with their UTF-8 form derived from the GBK code, and FullToHalf() walks the
 * text with CharAt() telling how far to step. For UTF-8 that width comes from Utf8SequenceAt(), a
 * hand-written check, while ConverterAcceptsUtf8() leaves the same question to iconv. RegexPos()
 * is separate and keeps its compiled patterns per thread.
 */
#include "tests/reference/com_func.h"

#include <iconv.h>
#include <re2/re2.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/full_width.h"

namespace kelvane::reference {
namespace {

// `bytes` converted by glibc's iconv; *ok is false when it stops at a byte
// sequence that is not valid in `from`.
std::string Convert(std::string_view bytes, const char* from, const char* to, bool* ok) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter");
  // Four output bytes for each input byte is the worst case here, an ASCII byte turned into
  // UTF-32, so the buffer cannot run out.
  std::string result(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = result.data();
  size_t out_left = result.size();
  *ok = ::iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  ::iconv_close(cd);
  // iconv has lowered out_left by what it wrote. Three ASCII bytes to UTF-32LE: 28 bytes of room,
  // 16 left, 12 kept.
  result.resize(result.size() - out_left);
  return result;
}

// The rows with both forms of each character.
struct TRow {
  std::string gbk, utf8, ascii;
};

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> r;
    for (const TFullWidthRow& row : FullWidthTable()) {
      std::string gbk = {static_cast<char>(row.Gbk >> 8), static_cast<char>(row.Gbk & 0xFF)};
      // Doubled before the conversion, so that the UTF-8 form is doubled as well.
      if (row.Twice) gbk += gbk;
      r.push_back({gbk, GbkToUtf8(gbk), std::string(row.Ascii)});
    }
    return r;
  }();
  return rows;
}

size_t CharAt(std::string_view text, size_t i, TEncoding encoding) {
  // An invalid byte has length 0, and a step of 0 would keep FullToHalf() in its loop for ever.
  if (encoding == TEncoding::kUtf8) return std::max<size_t>(1, Utf8SequenceAt(text, i));
  const auto b = static_cast<unsigned char>(text[i]);
  return b >= 0x81 && b <= 0xFE && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  bool ok = false;
  std::string utf8 = Convert(gbk, "GBK", "UTF-8", &ok);
  if (!ok) throw std::runtime_error("not GBK");
  return utf8;
}

bool ConverterAcceptsUtf8(std::string_view bytes) {
  bool ok = false;
  Convert(bytes, "UTF-8", "UTF-32LE", &ok);
  return ok;
}

size_t Utf8SequenceAt(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b = at(0);
  if (b < 0x80) return 1;
  size_t n;
  // These bounds apply to the second byte only. The narrower ones shut out overlong forms (E0,
  // F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    lo = b == 0xE0 ? 0xA0 : 0x80;
    hi = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    lo = b == 0xF0 ? 0x90 : 0x80;
    hi = b == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The length is tested first, so that at(1) stays inside the text.
  if (i + n > text.size() || at(1) < lo || at(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  }
  return n;
}

std::string_view TComFunc::Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

std::string TComFunc::FullToHalf(std::string_view input, TEncoding encoding) {
  std::string text(input);
  // Each row works on the output of the row before, so the order of the table can matter.
  for (const TRow& row : Rows()) {
    const std::string& from = encoding == TEncoding::kUtf8 ? row.utf8 : row.gbk;
    if (text.find(from) == std::string::npos) continue;  // nowhere, so nowhere on a boundary
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      // Tried only where a character starts. In the GBK bytes B0 A3 C5 41 the pair A3 C5 is not
      // found, since B0 A3 is stepped over as one.
      if (text.compare(i, from.size(), from) == 0) {
        out += row.ascii;
        i += from.size();
        continue;
      }
      const size_t size = CharAt(text, i, encoding);  // not here: step over one character
      out.append(text, i, size);
      i += size;
    }
    text = std::move(out);
  }
  return text;
}

std::string TComFunc::SqueezeSpaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return std::string(Trim(out));
}

std::string TComFunc::NormaliseLine(std::string_view line, TEncoding encoding) {
  return std::string(Trim(SqueezeSpaces(FullToHalf(line, encoding))));
}

int TComFunc::RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive) {
  // A matcher per pattern, compiled on first use (a fresh one per call, as
  // defined, gives the same positions, only slower).
  thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<RE2>> compiled;
  // A pattern that does not compile is stored too, so it is not compiled again and gives 0 each
  // time.
  std::unique_ptr<RE2>& slot = compiled[{pattern, case_sensitive}];
  if (!slot) {
    // Latin-1 makes every byte a character, so GBK bytes can be matched and positions count bytes.
    RE2::Options options(RE2::Latin1);
    options.set_case_sensitive(case_sensitive);
    options.set_log_errors(false);
    slot = std::make_unique<RE2>(pattern, options);
  }
  const RE2& re = *slot;
  re2::StringPiece match;
  if (!re.ok() || !re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return 0;
  return static_cast<int>(match.data() - text.data()) + 1;
}

}  // namespace kelvane::reference
