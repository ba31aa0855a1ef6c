#include "engine/com_func.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelvane {
namespace {

struct Case {
  std::string input;
  std::string want;
};

TEST(FullToHalf, ReplacesWholeCharactersOnly) {
  const Case kCases[] = {
      // Ｈｅｌｌｏ，ｗｏｒｌｄ！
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

// The table applied as written: 78 replacements one after another, each a
// scan from the left that counts only matches on character boundaries.
std::string FullToHalfByRows(std::string text) {
  std::vector<std::pair<std::string, std::string>> rows = {{"\xA1\xAA\xA1\xAA", " --- "},
                                                           {"\xA3\xBB", ";"},
                                                           {"\xA3\xBA", ":"},
                                                           {"\xA1\xAE", "'"},
                                                           {"\xA1\xB0", "\""},
                                                           {"\xA1\xB1", "\""},
                                                           {"\xA1\xAF", "'"},
                                                           {"\xA3\xAC", ","},
                                                           {"\xA1\xA3", "."},
                                                           {"\xA3\xBF", "?"},
                                                           {"\xA1\xA2", ","},
                                                           {"\xA3\xA1", "!"},
                                                           {"\xA3\xA8", "("},
                                                           {"\xA3\xA9", ")"},
                                                           {"\xA1\xBE", "["},
                                                           {"\xA1\xBF", "]"}};
  for (int b = 0xE1; b <= 0xFA; ++b) rows.push_back({{'\xA3', char(b)}, {char(b - 0x80)}});
  for (int b = 0xC1; b <= 0xDA; ++b) rows.push_back({{'\xA3', char(b)}, {char(b - 0x80)}});
  for (int b = 0xB0; b <= 0xB9; ++b) rows.push_back({{'\xA3', char(b)}, {char(b - 0x80)}});
  EXPECT_EQ(rows.size(), 78u);
  for (const auto& [from, to] : rows) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      if (text.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        continue;
      }
      // Not here: step over one whole character.
      const auto b = static_cast<unsigned char>(text[i]);
      const size_t size = b >= 0x81 && b <= 0xFE && i + 1 < text.size() ? 2 : 1;
      out.append(text, i, size);
      i += size;
    }
    text = out;
  }
  return text;
}

// Mostly plain text, so that whole sixteen-byte blocks occur, with the bytes
// that matter to the table and to squeezing mixed in.
std::string RandomGbkLine(std::mt19937& rng) {
  static const std::string kPlain = "abcdefgh ijklmn.";
  static const std::string kOdd = std::string("  \t\xA1\xA3\xAA\xA2\xBB\xE1\xB0\x80\xFF\xFE", 13);
  std::uniform_int_distribution<size_t> len(0, 70), plain(0, kPlain.size() - 1),
      odd(0, kOdd.size() - 1), choice(0, 9);
  std::string line(len(rng), ' ');
  const size_t oddness = choice(rng);
  for (char& c : line) c = choice(rng) < oddness ? kOdd[odd(rng)] : kPlain[plain(rng)];
  return line;
}

TEST(NormaliseLine, OnePassEqualsTheStepsAsWritten) {
  std::mt19937 rng(936);
  for (int round = 0; round < 30000; ++round) {
    const std::string line = RandomGbkLine(rng);
    SCOPED_TRACE(testing::PrintToString(line));
    const std::string half = TComFunc::FullToHalf(line);
    ASSERT_EQ(half, FullToHalfByRows(line));
    std::string squeezed = half;
    while (squeezed.find("  ") != std::string::npos) squeezed.replace(squeezed.find("  "), 2, " ");
    ASSERT_EQ(TComFunc::SqueezeSpaces(half), TComFunc::Trim(squeezed));
    ASSERT_EQ(TComFunc::NormaliseLine(line), TComFunc::Trim(squeezed));
  }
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
}  // namespace kelvane
