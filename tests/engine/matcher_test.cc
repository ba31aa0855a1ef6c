/*
 * Pins down the regular expressions used for splitting: which single bytes the character classes
 * accept, and which offsets a search reports for a match and its group.
 */
#include "tests/reference/matcher.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace kelvane::reference {
namespace {

// Latin1 makes each byte one character, so bytes above 0x7F can be tested alone. The explicit
// length lets NUL through too.
bool FullMatchLatin1(const std::string& pattern, char byte) {
  RE2::Options options(RE2::Latin1);
  const RE2 re(pattern, options);
  EXPECT_TRUE(re.ok()) << re.error();
  return RE2::FullMatch(re2::StringPiece(&byte, 1), re);
}

// The splitting rules depend on these classes being exactly these bytes.
TEST(RegexMatcher, ByteClassesAreExact) {
  // An int counter, because a char could not reach 256 and the loop would not end.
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
  auto marks = TMatcher::New(kMarkPattern);
  auto periods = TMatcher::New(kPeriodPattern);
  ASSERT_NE(marks, nullptr);
  ASSERT_NE(periods, nullptr);
  EXPECT_EQ(TMatcher::New("("), nullptr);

  TMatch m;
  ASSERT_TRUE(periods->Search("It was late. The end.", 0, &m));
  // Ends are exclusive: the match is " late. T", bytes 6 to 13, and the group is "late.", bytes 7
  // to 11.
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

}  // namespace
}  // namespace kelvane::reference
