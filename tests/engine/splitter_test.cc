// The splitting rules: the definition's pieces, and the engine's sentences
// for the same paragraphs.
#include "tests/reference/splitter.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/preview.h"
#include "tests/reference/com_func.h"
#include "tests/support/entry_printer.h"

namespace kelvane {
namespace {

using reference::TComFunc;
using reference::TSplitter;

using Texts = std::vector<std::string>;

// Drops the paragraph numbers but leaves whitespace in place, so a comparison still sees what each
// piece kept.
Texts TextsOf(const std::vector<TSegmentEntry>& entries) {
  Texts texts;
  for (const auto& e : entries) texts.push_back(e.Text);
  return texts;
}

// Each row: a normalised paragraph, the abbreviation file, and the final
// sentences. A piece that pass 2 cut keeps its whitespace byte; the engine
// writes every sentence trimmed.
TEST(Splitter, BothPasses) {
  // Many rows come in pairs that differ in one thing. The list is case-sensitive: "dr." and "DR."
  // do not protect "Dr.". After a period, a single whitespace byte allows a cut, but a space with
  // a tab does not. A lower-case word after the gap prevents it too. The first word of a piece is
  // not cut off by its own period, so "Yes. Then we left." stays whole after the cut before it.
  const struct {
    std::string paragraph;
    std::string abbrevs;
    Texts want;
  } kCases[] = {
      {"He shouted \"Stop!\" Then he left.", "", {"He shouted \"Stop!\"", "Then he left."}},
      {"He said \"No!\" Then he left. It rained.",
       "",
       {"He said \"No!\"", "Then he left. ", "It rained."}},
      {"Really? yes, really.", "", {"Really? yes, really."}},
      {"Wait! 3 more.", "", {"Wait!", "3 more."}},
      {"She said 'no.' Then", "", {"She said 'no.'", "Then"}},
      {"Stop!\"' Go", "", {"Stop!\"'", "Go"}},
      {"Stop!\"'\" Go", "", {"Stop!\"'\" Go"}},  // three quotes are too many
      {"It was late. The end.", "", {"It was late. ", "The end."}},
      {"It rained. Yes. Then we left.", "", {"It rained. ", "Yes. Then we left."}},
      {"Mr. Brown. Then", "", {"Mr. Brown. ", "Then"}},
      {"Mr. Brown. Then", "Mr.", {"Mr. Brown. ", "Then"}},
      {"He met Mr. Brown. Then he left.", "Mr.", {"He met Mr. Brown. Then he left."}},
      {"He met Mr. Brown. Then he left.", "", {"He met Mr. ", "Brown. Then he left."}},
      {"He met Dr. J. Smith. They left.", "Dr.", {"He met Dr. J. Smith. ", "They left."}},
      {"He met Dr. J. Smith. They left.", "dr.\nDR.", {"He met Dr. ", "J. Smith. ", "They left."}},
      {"See (Fig. 3) for details. Next", "Fig.", {"See (Fig. 3) for details. ", "Next"}},
      {"See x(Fig. 3) now.", "Fig.", {"See x(Fig. 3) now."}},
      {"He paused . Then he left.", "", {"He paused . Then he left."}},
      {"He paused .. Then he left.", "", {"He paused .. ", "Then he left."}},
      {"x \x0BMr. Brown now.", "Mr.", {"x \x0BMr. Brown now."}},
      {"x \x0BMr. Brown now.", "", {"x \x0BMr. ", "Brown now."}},
      {"It was late. \tWalk on.", "", {"It was late. \tWalk on."}},
      {"It was late.\t Walk on.", "", {"It was late.\t Walk on."}},
      {"It was late.\tWalk on.", "", {"It was late.\t", "Walk on."}},
      {"Why?\tNo! Yes", "", {"Why?", "No!", "Yes"}},
      {"It cost 3.5 dollars. (Cheap.)", "", {"It cost 3.5 dollars. ", "(Cheap.)"}},
      {"It ended. \xD5\xE2 is next.", "", {"It ended. ", "\xD5\xE2 is next."}},
      {"It ended. a new one.", "", {"It ended. a new one."}},
      {"Dr. ", "", {"Dr."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.paragraph) + " with " + c.abbrevs);
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.abbrevs);
    std::vector<TSegmentEntry> got;
    // 7 has no meaning of its own; it is checked below on every piece, to show that the number
    // passed in is carried through.
    TSplitter().SplitParagraph(7, c.paragraph, abbrevs, got);
    EXPECT_EQ(TextsOf(got), c.want);
    for (const auto& e : got) EXPECT_EQ(e.ParaNo, 7);

    // The same paragraph now goes through the engine. The expected pieces are trimmed first,
    // because `want` is written the way the reference returns them. If only one of the two
    // comparisons fails, it tells which side has moved.
    Texts engine, trimmed;
    for (const auto& s : PreviewSentences(c.paragraph, abbrevs)) engine.push_back(s.Text);
    for (const auto& w : c.want) trimmed.emplace_back(TComFunc::Trim(w));
    EXPECT_EQ(engine, trimmed);
  }
}

TEST(Splitter, PassOnePiecesKeepTheirWhitespace) {
  std::vector<TSegmentEntry> got;
  // Called alone, this pass leaves the whitespace after each mark on the piece: the 11 bytes
  // become pieces of 3, 3, 4 and 1. SplitParagraph() returns such pieces without it, as "Wait!" in
  // the rows above shows.
  TSplitter().SplitByMarks(1, "A! B?\tC.\" D", got);
  EXPECT_EQ(TextsOf(got), (Texts{"A! ", "B?\t", "C.\" ", "D"}));
}

// Random paragraphs over the bytes the rules care about.
std::string RandomParagraph(std::mt19937& rng) {
  static const char* const kWords[] = {"Mr.",
                                       "Dr.",
                                       "(Fig.",
                                       "a.",
                                       "The",
                                       "end.",
                                       "x",
                                       "Why?",
                                       "No!",
                                       "\"Go.\"",
                                       "'s'.'",
                                       ".",
                                       "..",
                                       "3.5",
                                       "\xA3\xA1",
                                       "\x0B"
                                       "Mr.",
                                       "e.g."};
  // The single space is listed three times out of six, so about half of the gaps are plain ones at
  // which a cut is possible.
  static const char* const kGaps[] = {" ", " ", " ", "\t", "  ", " \t"};
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<size_t> gap(0, std::size(kGaps) - 1);
  std::string text;
  // A gap follows each word, so a text that is not empty ends in whitespace. With a count of 0 the
  // text is empty, which the test must cope with too.
  for (int n = count(rng); n > 0; --n) text.append(kWords[word(rng)]).append(kGaps[gap(rng)]);
  return text;
}

TEST(Splitter, PiecesLoseNothing) {
  const TSplitter splitter;
  const TAbbrevList abbrevs = TAbbrevList::FromBytes("Mr.\nFig.\ne.g.\nDr.");
  // The fixed seed repeats the same paragraphs on each run with a given standard library, so a
  // failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 5000; ++round) {
    const std::string text = RandomParagraph(rng);
    SCOPED_TRACE(testing::PrintToString(text));
    // Each pass is tested alone on the raw paragraph, not the second on the output of the first.
    for (const bool marks : {true, false}) {
      std::vector<TSegmentEntry> pieces;
      if (marks) {
        splitter.SplitByMarks(1, text, pieces);
      } else {
        splitter.SplitByPeriods(1, text, abbrevs, pieces);
      }
      std::string joined;
      for (size_t i = 0; i < pieces.size(); ++i) {
        // Only the last piece may be empty: of three pieces, 0 and 1 must hold text.
        if (i + 1 < pieces.size()) {
          ASSERT_FALSE(pieces[i].Text.empty());
        }
        joined += pieces[i].Text;
      }
      // Joined in order, the pieces must give back the paragraph byte for byte, whitespace
      // included. ASSERT ends the test at the first bad round instead of reporting thousands.
      ASSERT_EQ(joined, text);
    }
  }
}

}  // namespace
}  // namespace kelvane
