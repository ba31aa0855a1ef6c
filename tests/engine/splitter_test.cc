#include "engine/splitter.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/entry_printer.h"

namespace kelvane {
namespace {

using Texts = std::vector<std::string>;

Texts TextsOf(const std::vector<TSegmentEntry>& entries) {
  Texts texts;
  for (const auto& e : entries) texts.push_back(e.Text);
  return texts;
}

// Both splitters must agree, so every case runs on each.
class SplitterTest : public ::testing::TestWithParam<bool> {
 protected:
  SplitterTest() : splitter_(GetParam() ? TSplitter::Reference() : TSplitter()) {}
  TSplitter splitter_;
};
INSTANTIATE_TEST_SUITE_P(FastAndReference, SplitterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Reference" : "Fast"; });

// Each row: a normalised paragraph, the abbreviation file, and the final
// sentences. A piece that pass 2 cut keeps its whitespace byte.
TEST_P(SplitterTest, BothPasses) {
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
    std::vector<TSegmentEntry> got;
    splitter_.SplitParagraph(7, c.paragraph, TAbbrevList::FromBytes(c.abbrevs), got);
    EXPECT_EQ(TextsOf(got), c.want);
    for (const auto& e : got) EXPECT_EQ(e.ParaNo, 7);
  }
}

TEST_P(SplitterTest, PassOnePiecesKeepTheirWhitespace) {
  std::vector<TSegmentEntry> got;
  splitter_.SplitByMarks(1, "A! B?\tC.\" D", got);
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
  static const char* const kGaps[] = {" ", " ", " ", "\t", "  ", " \t"};
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<size_t> gap(0, std::size(kGaps) - 1);
  std::string text;
  for (int n = count(rng); n > 0; --n) text.append(kWords[word(rng)]).append(kGaps[gap(rng)]);
  return text;
}

TEST(Splitter, FastEqualsReferenceAndLosesNothing) {
  const TSplitter fast;
  const TSplitter reference = TSplitter::Reference();
  const TAbbrevList lists[] = {TAbbrevList(), TAbbrevList::FromBytes("Mr.\nFig.\ne.g.\nDr.")};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomParagraph(rng);
    const TAbbrevList& abbrevs = lists[round % 2];
    SCOPED_TRACE(testing::PrintToString(text));
    std::vector<TSegmentEntry> got, want;
    fast.SplitParagraph(1, text, abbrevs, got);
    reference.SplitParagraph(1, text, abbrevs, want);
    ASSERT_EQ(got, want);

    for (const bool marks : {true, false}) {
      std::vector<TSegmentEntry> pieces;
      if (marks) {
        fast.SplitByMarks(1, text, pieces);
      } else {
        fast.SplitByPeriods(1, text, abbrevs, pieces);
      }
      std::string joined;
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size()) {
          ASSERT_FALSE(pieces[i].Text.empty());
        }
        joined += pieces[i].Text;
      }
      ASSERT_EQ(joined, text);
    }
  }
}

}  // namespace
}  // namespace kelvane
