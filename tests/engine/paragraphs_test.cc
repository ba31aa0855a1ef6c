// Paragraphs that run to a blank line (TParagraphs::kBlank): the lines of
// one are joined by a space in the scan itself, so every kernel, every way
// the bytes arrive, and the blocks of a large file give what the
// definition gives for the joined lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/pool.h"
#include "engine/result_stream.h"
#include "engine/scan.h"
#include "engine/text_breaks.h"
#include "tests/reference/splitter.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"
#include "tests/support/scan_in_pieces.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

constexpr TParagraphs kBlank = TParagraphs::kBlank;

std::string Engine(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                   TEncoding encoding, TParagraphs paragraphs = kBlank) {
  TStringSink sink;
  TResultStream stream(abbrevs, layout, sink);
  stream.SegmentBytes(text, {.encoding = encoding, .paragraphs = paragraphs});
  stream.Flush();
  return sink.text;
}

std::string EngineInPieces(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                           TEncoding encoding, size_t chunk, size_t capacity) {
  return testutil::ScanInPieces(text, abbrevs, layout, encoding, chunk, capacity, TRules::kParts,
                                kBlank);
}

TEST(BlankParagraphs, LinesJoinUpToABlankLine) {
  const TResultOptions kNumbered = {.ParaNo = true};
  const struct Case {
    std::string text;
    std::string want;  // with -p
    std::string abbrevs = "";
  } kCases[] = {
      {"It was\nlate. Then\n\nhe left.\n",
       "1\t1\tIt was late.\r\n1\t2\tThen\r\n2\t1\the left.\r\n"},
      {"One\r\ntwo. Three\r\n\r\nFour.\r\n", "1\t1\tOne two.\r\n1\t2\tThree\r\n2\t1\tFour.\r\n"},
      {"One\rtwo.\r\rThree", "1\t1\tOne two.\r\n2\t1\tThree\r\n"},
      // LF CR is two line ends: a blank line between.
      {"One\n\rTwo", "1\t1\tOne\r\n2\t1\tTwo\r\n"},
      // Blanks at a line's ends are trimmed before the join: one space,
      // and the cut that a TAB before the line end would have stopped.
      {"It ended. \t\nThen more.", "1\t1\tIt ended.\r\n1\t2\tThen more.\r\n"},
      {"It ended.\n \t Then more.", "1\t1\tIt ended.\r\n1\t2\tThen more.\r\n"},
      {"It ended.\x01\nThen more.", "1\t1\tIt ended.\r\n1\t2\tThen more.\r\n"},
      {"He said \"No!\" \nThen he left.", "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n"},
      {"Really?\nyes, really.", "1\t1\tReally? yes, really.\r\n"},
      {"She said 'no.'\r\nThen", "1\t1\tShe said 'no.'\r\n1\t2\tThen\r\n"},
      // A line of blanks only, of control bytes, or several, is a blank line.
      {"One.\n \t \nTwo.", "1\t1\tOne.\r\n2\t1\tTwo.\r\n"},
      {"One.\n\x01\x0B\f\nTwo.", "1\t1\tOne.\r\n2\t1\tTwo.\r\n"},
      {"\n\nOne\n\n\n\n  \nTwo\n\n", "1\t1\tOne\r\n2\t1\tTwo\r\n"},
      // The ideographic space stays a character: its line is text (and
      // the first word of a paragraph is never examined).
      {"One.\n\xA1\xA1\nTwo.", "1\t1\tOne. \xA1\xA1 Two.\r\n"},
      // A last line without its end, and a NUL, end the paragraph.
      {"One\ntwo.", "1\t1\tOne two.\r\n"},
      {std::string("One\ntwo\0three\n\nfour", 19), "1\t1\tOne two\r\n"},
      {std::string("One\n\0two", 8), "1\t1\tOne\r\n"},
      // The word after the join is examined, a listed one keeps the next.
      {"He met Mr.\nBrown today.", "1\t1\tHe met Mr. Brown today.\r\n", "Mr."},
      {"He met Mr.\nBrown today.", "1\t1\tHe met Mr.\r\n1\t2\tBrown today.\r\n"},
      {"He met Mr.\nBrown. Then he left.", "1\t1\tHe met Mr. Brown. Then he left.\r\n", "Mr."},
      {"It was late.\nYes. Then", "1\t1\tIt was late.\r\n1\t2\tYes. Then\r\n"},
      {"See (Fig.\n3) now.", "1\t1\tSee (Fig. 3) now.\r\n", "Fig."},
      // A period alone on a line is a lone period between spaces.
      {"He paused\n.\nThen he left.", "1\t1\tHe paused . Then he left.\r\n"},
      // Full-width marks at a line end, as typed with a Chinese input method.
      {"It rained\xA1\xA3\nThen\xA3\xA1\n\nEnd",
       "1\t1\tIt rained.\r\n1\t2\tThen!\r\n2\t1\tEnd\r\n"},
      {"", ""},
      {"\n \n\t\r\n", ""},
  };
  const TEncoding kEncodings[] = {TEncoding::kGbk, TEncoding::kUtf8, TEncoding::kAuto};
  for (const Case& c : kCases) {
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.abbrevs);
    // GBK bytes of the table read as UTF-8 would stay; ASCII rows in all.
    const bool ascii = std::all_of(c.text.begin(), c.text.end(),
                                   [](char ch) { return static_cast<uint8_t>(ch) < 0x80; });
    for (const TEncoding encoding : kEncodings) {
      if (!ascii && encoding != TEncoding::kGbk) continue;
      SCOPED_TRACE(testing::PrintToString(c.text) + " in " + std::string(EncodingName(encoding)));
      EXPECT_EQ(reference::Result(c.text, abbrevs, kNumbered, encoding, false, false, kBlank),
                c.want);
      testutil::ForEachKernel([&](TKernel kernel) {
        EXPECT_EQ(Engine(c.text, abbrevs, kNumbered, encoding), c.want) << KernelName(kernel);
        for (const size_t chunk : {size_t{1}, size_t{2}, size_t{5}}) {
          EXPECT_EQ(EngineInPieces(c.text, abbrevs, kNumbered, encoding, chunk, 8), c.want)
              << KernelName(kernel) << ", pieces of " << chunk;
        }
      });
    }
  }
}

// Random texts whose pieces are joined by every kind of line end, blank
// lines among them.
std::string RandomLines(std::mt19937& rng) {
  static const char* const kEnds[] = {"\n",   "\r\n", "\r",     "\n\n",  "\r\n\r\n",
                                      "\r\r", "\n\r", " \t\n ", "\n \n", "\x01\n\x0B\n"};
  std::string text;
  for (size_t n = 1 + rng() % 5; n > 0; --n) {
    text += rng() % 2 ? testutil::RandomText(rng) : testutil::RandomProse(rng);
    text += kEnds[rng() % std::size(kEnds)];
  }
  if (rng() % 3 == 0) text.pop_back();
  return text;
}

TEST(BlankParagraphs, EqualTheDefinitionOnRandomTexts) {
  std::mt19937 rng(2024);
  const TEncoding kEncodings[] = {TEncoding::kGbk, TEncoding::kUtf8, TEncoding::kAuto};
  for (int round = 0; round < 6000; ++round) {
    const std::string text = RandomLines(rng);
    const TAbbrevList& abbrevs = testutil::RandomList(rng);
    const TResultOptions layout = testutil::Layout(rng());
    const TEncoding encoding = kEncodings[round % 3];
    const std::string want =
        reference::Result(text, abbrevs, layout, encoding, false, false, kBlank);
    const TEncoding read_as = reference::Decide(text);
    const size_t chunk = 1 + rng() % 9, capacity = 1 + rng() % 48;
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(testing::PrintToString(text) + " in " + std::string(EncodingName(encoding)) +
                   ", kernel " + std::string(KernelName(kernel)));
      ASSERT_EQ(Engine(text, abbrevs, layout, encoding), want);
      if (text.rfind("\xEF\xBB\xBF", 0) != 0) {  // the stream takes a mark off first
        const TEncoding as = encoding == TEncoding::kAuto ? read_as : encoding;
        ASSERT_EQ(EngineInPieces(text, abbrevs, layout, as, chunk, capacity), want)
            << "pieces of " << chunk << ", buffer " << capacity;
      }
    });
    if (HasFatalFailure()) return;
  }
}

// The breaks a large file's blocks and a plan's pieces may be cut at,
// given the bytes in two calls cut at every place.
TEST(TextBreaks, FirstBreak) {
  const size_t kNone = TTextBreaks::kNone;
  const struct Case {
    std::string bytes;
    size_t line, blank;  // the offset after the first break, per kind of paragraph
  } kCases[] = {
      {"abc", kNone, kNone},
      {"ab\ncd\n", 3, kNone},  // the line the bytes start in is taken as not blank
      {"ab\n\ncd", 3, 4},
      {"ab\r\n\r\ncd", 3, 5},  // after the CR: the LF stays with the next piece
      {"ab\r\r", 3, 4},
      {"ab\n\r\n", 3, 4},
      {"ab\n \t\x01\x0B\ncd", 3, 8},
      {"ab\n \xA1\xA1\ncd\n\n", 3, 11},  // a character above 0x20 is text
      {"\n", 1, kNone},
      {"\n\n", 1, 2},
      {std::string("ab\0\0", 4), 3, 4},
  };
  for (const Case& c : kCases) {
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " given as two at " + std::to_string(split));
      for (const TParagraphs kind : {TParagraphs::kLine, kBlank}) {
        TTextBreaks breaks(kind);
        size_t got = breaks.Next(std::string_view(c.bytes).substr(0, split));
        if (got == kNone) {
          got = breaks.Next(std::string_view(c.bytes).substr(split));
          if (got != kNone) got += split;
        }
        EXPECT_EQ(got, kind == kBlank ? c.blank : c.line) << ParagraphsName(kind);
      }
    }
  }
}

// Hard-wrapped text over several blocks: paragraphs of short lines, some
// running over a block's edge, one longer than a block, blank lines of
// every kind between them.
std::string WrappedText(size_t bytes, std::mt19937& rng) {
  static const char* const kWords[] = {"He",      "met",  "Mr.", "Brown.", "It", "rained!", "Why?",
                                       "\"Go.\"", "Then", "x",   "3.5",    "a.", "B",       "c."};
  static const char* const kBlankLines[] = {"\n\n", "\r\n\r\n", "\n \t\n", "\r\r", "\n\x01\n"};
  static const char* const kLineEnds[] = {"\n", "\r\n", " \n", "\r", "\t\r\n"};
  std::string text;
  bool long_one = true;
  while (text.size() < bytes) {
    size_t lines = 1 + rng() % 12;
    if (text.size() > TResultStream::kBlockBytes - 3000 && rng() % 4 == 0) lines = 400;
    if (long_one && text.size() > 2 * TResultStream::kBlockBytes) {
      lines = 80000;  // longer than a block: segmented in pieces
      long_one = false;
    }
    for (size_t l = 0; l < lines; ++l) {
      for (size_t w = 1 + rng() % 9; w > 0; --w) {
        text += kWords[rng() % std::size(kWords)];
        text += ' ';
      }
      text.pop_back();
      text += kLineEnds[rng() % std::size(kLineEnds)];
    }
    text += kBlankLines[rng() % std::size(kBlankLines)];
  }
  return text;
}

TEST(BlankParagraphs, BlocksKeepParagraphsWhole) {
  std::mt19937 rng(77);
  const std::string text = WrappedText(4 * TResultStream::kBlockBytes, rng);
  testutil::TempDir dir;
  const std::string path = dir / "wrapped.txt";
  testutil::WriteFile(path, text);
  const TAbbrevList abbrevs = TAbbrevList::FromBytes("Mr.\n");
  TPool pool(4);
  for (const TResultOptions layout : {TResultOptions{}, TResultOptions{.ParaNo = true}}) {
    const std::string want =
        reference::Result(text, abbrevs, layout, TEncoding::kGbk, false, false, kBlank);
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(std::string(KernelName(kernel)) + (layout.ParaNo ? ", numbered" : ""));
      TStringSink sink;
      TResultStream stream(abbrevs, layout, sink, nullptr, &pool);
      stream.set_blocks_from(0);
      TInputFile in(path);
      const TTextInfo info = stream.Segment(in, {.paragraphs = kBlank});
      stream.Flush();
      EXPECT_TRUE(sink.text == want)
          << "the results part at byte "
          << std::mismatch(sink.text.begin(), sink.text.end(), want.begin(), want.end()).first -
                 sink.text.begin();
      EXPECT_EQ(info.paras,
                static_cast<int64_t>(reference::Paragraphs(text, TEncoding::kGbk, kBlank).size()));
    });
  }
}

// Without the option, every line is a paragraph as it always was.
TEST(BlankParagraphs, LineIsTheDefault) {
  const std::string text = "It was\nlate. Then\n\nhe left.\n";
  EXPECT_EQ(Engine(text, TAbbrevList(), {.ParaNo = true}, TEncoding::kGbk, TParagraphs::kLine),
            "1\t1\tIt was\r\n2\t1\tlate. Then\r\n3\t1\the left.\r\n");
  TStringSink sink;
  const TAbbrevList none;  // the stream keeps a reference to it
  TResultStream stream(none, {.ParaNo = true}, sink);
  stream.SegmentBytes(text, {});
  stream.Flush();
  EXPECT_EQ(sink.text,
            Engine(text, TAbbrevList(), {.ParaNo = true}, TEncoding::kGbk, TParagraphs::kLine));
}

TEST(TextOptions, Names) {
  EXPECT_EQ(ParseRules("parts"), TRules::kParts);
  EXPECT_EQ(ParseRules("Extended"), TRules::kExtended);
  EXPECT_EQ(ParseRules("extend"), std::nullopt);
  EXPECT_EQ(ParseRules(""), std::nullopt);
  EXPECT_EQ(ParseParagraphs("BLANK"), kBlank);
  EXPECT_EQ(ParseParagraphs("line"), TParagraphs::kLine);
  EXPECT_EQ(ParseParagraphs("lines"), std::nullopt);
  for (const TRules r : {TRules::kParts, TRules::kExtended}) EXPECT_EQ(ParseRules(RulesName(r)), r);
  for (const TParagraphs p : {TParagraphs::kLine, kBlank}) {
    EXPECT_EQ(ParseParagraphs(ParagraphsName(p)), p);
  }
}

}  // namespace
}  // namespace kelvane
