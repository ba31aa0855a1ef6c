/*
 * Brings a text line to its normal form by direct steps and offers encoding helpers beside it.
 * NormaliseLine passes the line through FullToHalf, which applies the rows of FullWidthChars and
 * steps by CharAt and Utf8SequenceAt to stay on character boundaries, then through SqueezeSpaces
 * and Trim. The iconv helpers share Convert and differ in whether bad input throws or gives false.
 * The table is built once for the process, while RegexPos keeps its compiled patterns per thread.
 */
#include "tests/reference/com_func.h"

#include <iconv.h>
#include <re2/re2.h>

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/utf8.h"

namespace kelvane::reference {
namespace {

// `bytes` converted by glibc's iconv; *ok is false when it stops at a byte
// sequence that is not valid in `from`.
std::string Convert(std::string_view bytes, const char* from, const char* to, bool* ok) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter");
  // Four output bytes per input byte is the most these conversions need: "abc" to UTF-32LE fills
  // 12 of the 28 reserved. A failed call is therefore never for want of room.
  std::string result(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = result.data();
  size_t out_left = result.size();
  *ok = ::iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  ::iconv_close(cd);
  result.resize(result.size() - out_left);
  return result;
}

}  // namespace

const std::vector<TFullWidthChar>& FullWidthChars() {
  static const std::vector<TFullWidthChar> rows = [] {
    struct TNamed {
      const char* name;
      const char* gbk;
      char32_t code_point;
      const char* ascii;
    };
    // The punctuation, in the order it is replaced; the GBK codes as code
    // page 936 lists these characters.
    const TNamed kPunctuation[] = {
        {"EM DASH, twice", "\xA1\xAA", U'\u2014', " --- "},
        {"FULLWIDTH SEMICOLON", "\xA3\xBB", U'\uFF1B', ";"},
        {"FULLWIDTH COLON", "\xA3\xBA", U'\uFF1A', ":"},
        {"LEFT SINGLE QUOTATION MARK", "\xA1\xAE", U'\u2018', "'"},
        {"LEFT DOUBLE QUOTATION MARK", "\xA1\xB0", U'\u201C', "\""},
        {"RIGHT DOUBLE QUOTATION MARK", "\xA1\xB1", U'\u201D', "\""},
        {"RIGHT SINGLE QUOTATION MARK", "\xA1\xAF", U'\u2019', "'"},
        {"FULLWIDTH COMMA", "\xA3\xAC", U'\uFF0C', ","},
        {"IDEOGRAPHIC FULL STOP", "\xA1\xA3", U'\u3002', "."},
        {"FULLWIDTH QUESTION MARK", "\xA3\xBF", U'\uFF1F', "?"},
        {"IDEOGRAPHIC COMMA", "\xA1\xA2", U'\u3001', ","},
        {"FULLWIDTH EXCLAMATION MARK", "\xA3\xA1", U'\uFF01', "!"},
        {"FULLWIDTH LEFT PARENTHESIS", "\xA3\xA8", U'\uFF08', "("},
        {"FULLWIDTH RIGHT PARENTHESIS", "\xA3\xA9", U'\uFF09', ")"},
        {"LEFT BLACK LENTICULAR BRACKET", "\xA1\xBE", U'\u3010', "["},
        {"RIGHT BLACK LENTICULAR BRACKET", "\xA1\xBF", U'\u3011', "]"},
    };
    std::vector<TFullWidthChar> r;
    for (const TNamed& n : kPunctuation) {
      std::string gbk = n.gbk, utf8;
      testutil::AppendUtf8(utf8, n.code_point);
      // Holds for the first row alone, so the em dash must stay at the head of kPunctuation. Its
      // GBK bytes become A1 AA A1 AA, and a single dash in a text is left as it is.
      if (r.empty()) {  // the one row that is its character twice
        gbk += gbk;
        utf8 += utf8;
      }
      r.push_back({n.name, gbk, utf8, n.ascii});
    }
    // FULLWIDTH LATIN SMALL LETTER A to Z, CAPITAL LETTER A to Z, DIGIT
    // ZERO to NINE: U+FF01 to U+FF5E are ASCII 0x21 to 0x7E moved by
    // 0xFEE0, and their GBK codes A3 A1 to A3 FE the same bytes with 0x80
    // added, after A3.
    const struct {
      const char* name;
      char first, last;
    } kRuns[] = {{"FULLWIDTH LATIN SMALL LETTER ", 'a', 'z'},
                 {"FULLWIDTH LATIN CAPITAL LETTER ", 'A', 'Z'},
                 {"FULLWIDTH DIGIT ", '0', '9'}};
    for (const auto& run : kRuns) {
      for (char c = run.first; c <= run.last; ++c) {
        std::string utf8;
        // For 'a', 0x61, this gives U+FF41, and the GBK pair below becomes A3 E1.
        testutil::AppendUtf8(utf8, char32_t{0xFEE0} + static_cast<unsigned char>(c));
        static const char* const kDigits[] = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                              "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
        const std::string letter = c >= '0' && c <= '9'
                                       ? kDigits[c - '0']
                                       : std::string(1, static_cast<char>(std::toupper(c)));
        r.push_back(
            {run.name + letter, {'\xA3', static_cast<char>(c + 0x80)}, utf8, std::string(1, c)});
      }
    }
    return r;
  }();
  return rows;
}

namespace {

size_t CharAt(std::string_view text, size_t i, TEncoding encoding) {
  // Utf8SequenceAt gives 0 where no valid sequence starts; raising that to 1 keeps the scan in
  // FullToHalf moving.
  if (encoding == TEncoding::kUtf8) return std::max<size_t>(1, Utf8SequenceAt(text, i));
  const auto b = static_cast<unsigned char>(text[i]);
  // The second byte's value is not checked: a lead byte pairs with whatever follows it, and counts
  // alone at the end of the text.
  return b >= 0x81 && b <= 0xFE && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  bool ok = false;
  std::string utf8 = Convert(gbk, "GBK", "UTF-8", &ok);
  if (!ok) throw std::runtime_error("not GBK");
  return utf8;
}

std::string Utf8ToGbk(std::string_view utf8) {
  bool ok = false;
  std::string gbk = Convert(utf8, "UTF-8", "GBK", &ok);
  if (!ok) throw std::runtime_error("no GBK form");
  return gbk;
}

// UTF-32LE has room for any code point, so a failure comes from the input; GBK as the target would
// also refuse valid characters it lacks.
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
  unsigned lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // The second byte has a narrower range after four leads: E0 and F0 shut out overlong forms, ED
    // surrogates, F4 values above U+10FFFF. ED A0 80 gives 0 because A0 is over 9F.
    lo = b == 0xE0 ? 0xA0 : 0x80;
    hi = b == 0xED ? 0x9F : 0xBF;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    lo = b == 0xF0 ? 0x90 : 0x80;
    hi = b == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The length test comes first so that at(1) and the loop below stay inside the text.
  if (i + n > text.size() || at(1) < lo || at(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  }
  return n;
}

// Returns a view into the caller's bytes, empty when all of them are blank. The casts matter where
// char is signed: bytes from 0x80 up would compare as negative and be trimmed too.
std::string_view TComFunc::Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

std::string TComFunc::FullToHalf(std::string_view input, TEncoding encoding) {
  std::string text(input);
  for (const TFullWidthChar& row : FullWidthChars()) {
    const std::string& from = encoding == TEncoding::kUtf8 ? row.utf8 : row.gbk;
    if (text.find(from) == std::string::npos) continue;  // nowhere, so nowhere on a boundary
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      // Tested on boundaries only: in GBK, B0 A3 AC 41 contains the comma's A3 AC, but the scan
      // steps from B0 to AC and leaves all four bytes alone.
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
  // Squeezing has to follow the table, because the double dash brings its own spaces: after "a "
  // it leaves two in a row before "---".
  return std::string(Trim(SqueezeSpaces(FullToHalf(line, encoding))));
}

int TComFunc::RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive) {
  // A matcher per pattern, compiled on first use (a fresh one per call, as
  // defined, gives the same positions, only slower).
  thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<RE2>> compiled;
  std::unique_ptr<RE2>& slot = compiled[{pattern, case_sensitive}];
  // A pattern that fails to compile keeps its slot as well, so later calls give 0 without
  // compiling it again.
  if (!slot) {
    // Latin-1 makes each byte one character, so positions count bytes whatever the encoding of the
    // text.
    RE2::Options options(RE2::Latin1);
    options.set_case_sensitive(case_sensitive);
    options.set_log_errors(false);
    slot = std::make_unique<RE2>(pattern, options);
  }
  const RE2& re = *slot;
  re2::StringPiece match;
  if (!re.ok() || !re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return 0;
  // match is a view into text, so the difference is its offset: "<" in "x<Dr." lies at offset 1
  // and gives 2.
  return static_cast<int>(match.data() - text.data()) + 1;
}

}  // namespace kelvane::reference
