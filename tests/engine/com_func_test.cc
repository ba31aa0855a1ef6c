// The line normalisation as defined.
#include "tests/reference/com_func.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::reference {
namespace {

struct Case {
  std::string input;
  std::string want;
};

TEST(FullToHalf, ReplacesWholeCharactersOnly) {
  const Case kCases[] = {
      // "Hello,world!" in full-width letters and punctuation
      {"\xA3\xC8\xA3\xE5\xA3\xEC\xA3\xEC\xA3\xEF\xA3\xAC\xA3\xF7\xA3\xEF\xA3\xF2\xA3\xEC\xA3\xE4"
       "\xA3\xA1",
       "Hello,world!"},
      {"a\xA1\xAA\xA1\xAA"
       "b",
       "a --- b"},
      {"a \xA1\xAA\xA1\xAA b", "a  ---  b"},
      // Three dashes: the first two pair up, the third stays.
      {"\xA1\xAA\xA1\xAA\xA1\xAA", " --- \xA1\xAA"},
      // Every punctuation row of the table.
      {"\xA3\xBB\xA3\xBA\xA1\xAE\xA1\xB0\xA1\xB1\xA1\xAF\xA3\xAC\xA1\xA3\xA3\xBF\xA1\xA2\xA3\xA1"
       "\xA3\xA8\xA3\xA9\xA1\xBE\xA1\xBF",
       ";:'\"\"',.?,!()[]"},
      {"\xA3\xE1\xA3\xFA\xA3\xC1\xA3\xDA\xA3\xB0\xA3\xB9", "azAZ09"},
      // Single em dash, ideographic space, full-width full stop and straight
      // quotes are not in the table.
      {"\xA1\xAA\xA1\xA1\xA3\xAE\xA3\xA2\xA3\xA7", "\xA1\xAA\xA1\xA1\xA3\xAE\xA3\xA2\xA3\xA7"},
      // A3 BB at an odd offset is the tail of one character and the head of another.
      {"\xB0\xA3\xBB\xC6", "\xB0\xA3\xBB\xC6"},
      // After a UTF-8 byte-order mark the pairing is shifted until an ASCII
      // byte starts a character; the space here is the tail of A1 20.
      {"\xEF\xBB\xBF\xA3\xC8\xA3\xE9\xA3\xA1 \xA3\xC8\xA3\xE9\xA3\xA1",
       "\xEF\xBB\xBF\xA3\xC8\xA3\xE9\xA3\xA1 Hi!"},
      // A lead byte at the end of the line is a character of its own.
      {"x\xA3", "x\xA3"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TComFunc::FullToHalf(c.input), c.want);
  }
}

TEST(SqueezeSpaces, ShrinksSpaceRunsAndTrims) {
  const Case kCases[] = {
      {"  a     b  ", "a b"},
      {"a\tb", "a\tb"},
      {"a\t\tb", "a\t\tb"},  // only the space byte is squeezed
      {" \t  \t ", ""},
      {"\xE9   x", "\xE9 x"},  // also right after a byte above 0x80
      {"a  ---  b", "a --- b"},
      {"\x01x\x1F", "x"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TComFunc::SqueezeSpaces(c.input), c.want);
  }
}

TEST(Trim, RemovesControlBytesAndSpacesOnly) {
  EXPECT_EQ(TComFunc::Trim(std::string("\0\x0B a \x20\x7F", 7)), "a \x20\x7F");
  EXPECT_EQ(TComFunc::Trim("\xA1\xA1 \xA1\xA1"), "\xA1\xA1 \xA1\xA1");
  EXPECT_EQ(TComFunc::Trim(" \t\r\n"), "");
}

TEST(NormaliseLine, LineOfIdeographicSpacesStaysNonEmpty) {
  EXPECT_EQ(TComFunc::NormaliseLine("  \xA1\xA1\xA1\xA1  "), "\xA1\xA1\xA1\xA1");
  EXPECT_EQ(TComFunc::NormaliseLine(" \xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3   "), "End.");
}

TEST(RegexPos, FindsFirstBracket) {
  const struct {
    const char* text;
    int want;
  } kCases[] = {{"(Dr.", 1}, {"x{y.", 2}, {"Dr.", 0}, {"", 0}, {"a<b[c", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TComFunc::RegexPos(c.text, "[<\\(\\[\\{]", false), c.want);
  }
  EXPECT_EQ(TComFunc::RegexPos("abc", "B", false), 2);
  EXPECT_EQ(TComFunc::RegexPos("abc", "B", true), 0);
  EXPECT_EQ(TComFunc::RegexPos("abc", "(", true), 0);  // does not compile: no match
}

}  // namespace
}  // namespace kelvane::reference
