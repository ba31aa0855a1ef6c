#include "engine/matcher.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

namespace kelvane {
namespace {

bool FullMatchLatin1(const std::string& pattern, char byte) {
  RE2::Options options(RE2::Latin1);
  const RE2 re(pattern, options);
  EXPECT_TRUE(re.ok()) << re.error();
  return RE2::FullMatch(re2::StringPiece(&byte, 1), re);
}

// The splitting rules depend on these classes being exactly these bytes.
TEST(RegexMatcher, ByteClassesAreExact) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    const bool space = b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x0C;
    const bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(FullMatchLatin1(R"(\s)", c), space);
    EXPECT_EQ(FullMatchLatin1(R"(\S)", c), !space);
    EXPECT_EQ(FullMatchLatin1(R"([a-z])", c), lower);
    EXPECT_EQ(FullMatchLatin1(R"([^a-z\s])", c), !space && !lower);
  }
}

TEST(RegexMatcher, PatternsCompileAndReportGroups) {
  auto marks = NewRegexMatcher(kMarkPattern);
  auto periods = NewRegexMatcher(kPeriodPattern);
  ASSERT_NE(marks, nullptr);
  ASSERT_NE(periods, nullptr);
  EXPECT_EQ(NewRegexMatcher("("), nullptr);

  TMatch m;
  ASSERT_TRUE(periods->Search("It was late. The end.", 0, &m));
  EXPECT_EQ(m.start, 6u);
  EXPECT_EQ(m.end, 14u);
  EXPECT_EQ(m.group_start, 7u);
  EXPECT_EQ(m.group_end, 12u);

  // {1,2} takes both quotes.
  ASSERT_TRUE(marks->Search("a.'\" B", 0, &m));
  EXPECT_EQ(m.start, 1u);
  EXPECT_EQ(m.end, 6u);
  // Searching from an offset ignores what lies before it.
  EXPECT_FALSE(periods->Search("x late. The", 2, &m));
}

// Random text over the bytes the patterns care about, plus GBK bytes.
std::string RandomText(std::mt19937& rng, size_t max_len) {
  static const std::string kAlphabet =
      std::string(" \t\n\r\f\x0B.!?\"'(<[{aZ9.. ..Mr") + std::string("\0\xA1\xA3\xFF", 4);
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string text(len(rng), ' ');
  for (char& c : text) c = kAlphabet[pick(rng)];
  return text;
}

TEST(Scanners, EqualThePatternsOnRandomText) {
  const struct {
    const char* pattern;
    std::unique_ptr<TMatcher> scanner;
  } kPairs[] = {{kMarkPattern, NewMarkScanner()}, {kPeriodPattern, NewPeriodScanner()}};
  std::mt19937 rng(20261222);
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.pattern);
    const auto regex = NewRegexMatcher(pair.pattern);
    for (int round = 0; round < 20000; ++round) {
      const std::string text = RandomText(rng, 48);
      for (size_t from = 0; from <= text.size(); ++from) {
        TMatch want, got;
        const bool found = regex->Search(text, from, &want);
        ASSERT_EQ(pair.scanner->Search(text, from, &got), found)
            << testing::PrintToString(text) << " from " << from;
        if (!found) continue;
        ASSERT_EQ(std::tie(got.start, got.end, got.group_start, got.group_end),
                  std::tie(want.start, want.end, want.group_start, want.group_end))
            << testing::PrintToString(text) << " from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
