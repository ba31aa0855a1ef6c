// Where each sentence came from: for random texts, every range the scan
// reports, cut from the text and segmented alone, gives exactly the line it
// wrote, in both encodings, both rule sets, both kinds of paragraph, with
// every kernel, fed in pieces and in blocks on a pool; and watching the
// sources changes no byte of the result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pool.h"
#include "engine/result_stream.h"
#include "tests/reference/com_func.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"
#include "tests/support/scan_in_pieces.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

struct TRange {
  uint64_t begin, end;
};

struct TRanges : TSourceObserver {
  void OnSource(const TSourceSpan& span) override { ranges.push_back({span.begin, span.end}); }
  std::vector<TRange> ranges;
};

constexpr TResultOptions kBare = {.newline = TNewline::kLf};

std::vector<std::string> Lines(const std::string& result) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < result.size();) {
    const size_t lf = result.find('\n', at);
    lines.push_back(result.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// Random text as people type it: words, abbreviations, list labels,
// marks, straight and curly quotes, brackets, full-width forms, runs of
// blanks and line ends, in the encoding asked for.
std::string TypedText(std::mt19937& rng, bool utf8) {
  static const std::vector<std::string> kAscii = {
      "The", "end", "x",   "a",  "Mr.",   "Dr.", "e.g.", "3.5", "1.", "2.",  "3.", "1.)",
      "2.)", "b)",  ".",   "..", "...",   "!",   "?",    "\"",  "'",  "(",   ")",  "[1]",
      ":)",  "i",   "and", "he", "Yes.",  "No!", "Why?", "B.",  "I",  "but", " ",  " ",
      " ",   "  ",  "   ", "\t", " \t  ", "\f",  "\n",   "\n",  "\r", "\r\n"};
  // Curly quotes, the ideographic space and stop, a dash typed twice, and
  // characters the table leaves alone.
  static const std::vector<std::string> kUtf8Only = {
      "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99",    "\xE3\x80\x80",
      "\xE3\x80\x82", "\xC3\xA9",     "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  static const std::vector<std::string> kGbkOnly = {"\xA1\xB0", "\xA1\xB1", "\xA1\xAE", "\xA1\xAF",
                                                    "\xA1\xA1", "\xA1\xA3", "\xD6\xD0", "\xD5\xC2"};
  std::vector<std::string> pieces = kAscii;
  for (const std::string& p : utf8 ? kUtf8Only : kGbkOnly) pieces.push_back(p);
  for (const reference::TFullWidthChar& row : reference::FullWidthChars()) {
    pieces.push_back(utf8 ? row.utf8 : row.gbk);
  }
  std::uniform_int_distribution<size_t> count(0, 80), pick(0, pieces.size() - 1);
  std::string text = utf8 && rng() % 4 == 0 ? "\xEF\xBB\xBF" : "";
  for (size_t n = count(rng); n > 0; --n) {
    text += pieces[pick(rng)];
    if (rng() % 2) text += ' ';
  }
  return text;
}

struct Case {
  const char* what;
  bool utf8;
  TRules rules;
  TParagraphs paragraphs;
};

const Case kCases[] = {
    {"GBK", false, TRules::kParts, TParagraphs::kLine},
    {"UTF-8", true, TRules::kParts, TParagraphs::kLine},
    {"GBK, blank lines", false, TRules::kParts, TParagraphs::kBlank},
    {"UTF-8, blank lines", true, TRules::kParts, TParagraphs::kBlank},
    {"GBK, extended", false, TRules::kExtended, TParagraphs::kLine},
    {"UTF-8, extended", true, TRules::kExtended, TParagraphs::kLine},
    {"GBK, extended, blank lines", false, TRules::kExtended, TParagraphs::kBlank},
    {"UTF-8, extended, blank lines", true, TRules::kExtended, TParagraphs::kBlank},
};

// The bytes of `s` above 0x20.
std::string Visible(std::string_view s) {
  std::string v;
  for (const char c : s) {
    if (static_cast<uint8_t>(c) > 0x20) v += c;
  }
  return v;
}

// "" when each range of `text` starts and ends with a visible byte and,
// segmented alone, gives its line of `result`. Some of the rules look back
// past a cut (the period pass's first token after control bytes, a
// full-width stop inside a word the extended rules held): where the range
// alone is cut where the whole text was not, its lines hold the same
// visible bytes as the sentence.
std::string CheckRanges(const std::string& text, const std::string& result,
                        const std::vector<TRange>& ranges, const TAbbrevList& abbrevs,
                        const Case& c) {
  const TEncoding encoding = c.utf8 ? TEncoding::kUtf8 : TEncoding::kGbk;
  const std::vector<std::string> lines = Lines(result);
  if (lines.size() != ranges.size()) {
    return std::to_string(lines.size()) + " lines, " + std::to_string(ranges.size()) + " ranges";
  }
  uint64_t after = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const TRange r = ranges[i];
    if (r.begin < after || r.end <= r.begin || r.end > text.size()) {
      return "range " + std::to_string(i) + " [" + std::to_string(r.begin) + ", " +
             std::to_string(r.end) + ") out of order";
    }
    after = r.end;
    const std::string alone = text.substr(r.begin, r.end - r.begin);
    const std::string got = testutil::ScanInPieces(alone, abbrevs, kBare, encoding, alone.size(),
                                                   4096, c.rules, c.paragraphs);
    if (static_cast<uint8_t>(alone.front()) <= 0x20 || static_cast<uint8_t>(alone.back()) <= 0x20) {
      return "range " + std::to_string(i) + " " + testing::PrintToString(alone) +
             " starts or ends with a blank";
    }
    const std::vector<std::string> parts = Lines(got);
    std::string joined;
    for (const std::string& part : parts) joined += part;
    if (got != lines[i] + "\n" && (parts.size() < 2 || Visible(joined) != Visible(lines[i]))) {
      return "range " + std::to_string(i) + " " + testing::PrintToString(alone) + " gives " +
             testing::PrintToString(got) + ", not " + testing::PrintToString(lines[i]);
    }
  }
  return "";
}

TEST(SourceOffsets, EachRangeSegmentedAloneIsItsSentence) {
  for (const Case& c : kCases) {
    std::mt19937 rng(7);
    const TEncoding encoding = c.utf8 ? TEncoding::kUtf8 : TEncoding::kGbk;
    for (int round = 0; round < 300; ++round) {
      const std::string text = TypedText(rng, c.utf8);
      const TAbbrevList& abbrevs = testutil::RandomList(rng);
      const size_t chunk = 1 + rng() % 40, capacity = 64 + rng() % 300;
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(std::string(c.what) + ", kernel " + std::string(KernelName(kernel)) +
                     ", text " + testing::PrintToString(text));
        const std::string plain = testutil::ScanInPieces(text, abbrevs, kBare, encoding, chunk,
                                                         capacity, c.rules, c.paragraphs);
        TRanges ranges;
        const std::string watched = testutil::ScanInPieces(
            text, abbrevs, kBare, encoding, chunk, capacity, c.rules, c.paragraphs, &ranges);
        EXPECT_EQ(watched, plain);
        EXPECT_EQ(CheckRanges(text, watched, ranges.ranges, abbrevs, c), "");
      });
    }
  }
}

// Texts of several blocks on a pool of threads: the ranges count from the
// file's first byte, across blocks and the lines scanned in pieces.
TEST(SourceOffsets, InBlocks) {
  for (const Case& c : kCases) {
    std::mt19937 rng(11);
    std::string text = c.utf8 ? "\xEF\xBB\xBF" : "";
    while (text.size() < 3 * TResultStream::kBlockBytes) {
      std::string t = TypedText(rng, c.utf8);
      if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);
      text += t + (rng() % 3 ? "\n" : "\n\n");
      if (rng() % 2000 == 0) {
        // A line longer than a block.
        for (size_t n = TResultStream::kBlockBytes + 999; n > 0; --n) text += "ab cd. "[n % 7];
        text += "\n";
      }
    }
    testutil::TempDir dir;
    const std::string path = dir / "big.txt";
    testutil::WriteFile(path, text);
    const TAbbrevList& abbrevs = testutil::RandomList(rng);
    const TEncoding encoding = c.utf8 ? TEncoding::kUtf8 : TEncoding::kGbk;
    TPool pool(4);
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(std::string(c.what) + ", kernel " + std::string(KernelName(kernel)));
      const auto run = [&](TSourceObserver* sources) {
        TStringSink sink;
        TResultStream stream(abbrevs, kBare, sink, nullptr, &pool);
        stream.set_blocks_from(0);
        stream.set_source_observer(sources);
        TInputFile in(path);
        stream.Segment(in, {.encoding = encoding, .rules = c.rules, .paragraphs = c.paragraphs});
        stream.Flush();
        return sink.text;
      };
      TRanges ranges;
      const std::string watched = run(&ranges);
      EXPECT_EQ(watched, run(nullptr));
      EXPECT_EQ(CheckRanges(text, watched, ranges.ranges, abbrevs, c), "");
    });
  }
}

}  // namespace
}  // namespace kelvane
