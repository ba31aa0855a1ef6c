/*
 * Table-driven checks of how a text's encoding is settled: by a name, or from the bytes
 * themselves. The name parser must give an encoding or nullopt. The UTF-8 validator is fed whole
 * strings and single bytes, and its answers are also held against the reference converter. The
 * last test takes complete byte strings and expects UTF-8 or GBK from the decision.
 */
#include "engine/encoding.h"

#include <gtest/gtest.h>

#include "tests/reference/com_func.h"

namespace kelvane {
namespace {

// The whole name has to match: "windows-9360" and "autoo" begin with accepted names and still give
// nullopt, as does the empty name.
TEST(ParseEncoding, NamesInAnyCase) {
  const struct {
    const char* name;
    std::optional<TEncoding> want;
  } kCases[] = {
      {"GBK", TEncoding::kGbk},
      {"cp936", TEncoding::kGbk},
      {"CP936", TEncoding::kGbk},
      {"Windows-936", TEncoding::kGbk},
      {"gb2312", TEncoding::kGbk},
      {"GB2312", TEncoding::kGbk},
      {"Utf-8", TEncoding::kUtf8},
      {"utf8", TEncoding::kUtf8},
      {"UTF8", TEncoding::kUtf8},
      {"AUTO", TEncoding::kAuto},
      {"", std::nullopt},
      {"utf", std::nullopt},
      {"utf-16", std::nullopt},
      {"gb18030", std::nullopt},  // not GBK: four-byte forms
      {"windows-9360", std::nullopt},
      {"cp 936", std::nullopt},
      {"latin1", std::nullopt},
      {"autoo", std::nullopt},
      {"windows-936-windows-936", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseEncoding(c.name), c.want);
  }
}

TEST(TUtf8Validator, StrictAndAsTheConverterDecides) {
  const struct {
    std::string bytes;
    bool valid;
  } kCases[] = {
      {"", true},
      {"plain ASCII, long enough for whole blocks of sixteen", true},
      {std::string("\0", 1), true},
      {"\xC2\x80\xDF\xBF", true},
      {"\xE0\xA0\x80\xEF\xBF\xBF\xEF\xBF\xBE", true},  // noncharacters are valid
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},  // overlong
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},       // stray continuation
      {"a\xE3\x80", false},  // cut short
      {"\xE3\x80"
       "a",
       false},
      {"0123456789abcdef\xE3\x80\x82", true},  // after a whole block
  };
  for (const auto& c : kCases) {
    // Printed in escaped form, since the cases hold NUL and bytes that are not text.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TUtf8Validator check;
    check.Feed(c.bytes);
    // False for a sequence still open at the end as well as for a wrong byte: in "a\xE3\x80" the
    // E3 needs two continuation bytes and gets one.
    EXPECT_EQ(check.complete(), c.valid);
    EXPECT_EQ(reference::ConverterAcceptsUtf8(c.bytes), c.valid);
    // Fed a byte at a time, the answer is the same.
    TUtf8Validator bytewise;
    // One validator takes all the bytes, so it has to remember an open sequence from one Feed to
    // the next.
    for (const char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.complete(), c.valid);
  }
}

// Valid UTF-8 alone is not enough: pure ASCII is valid and still gives GBK.
TEST(DecideEncoding, ExactRule) {
  const struct {
    std::string bytes;
    TEncoding want;
  } kCases[] = {
      {"Only ASCII.", TEncoding::kGbk},
      {"Full-width \xA1\xA3 GBK", TEncoding::kGbk},
      {"\xD6\xD0\xCE\xC4", TEncoding::kGbk},   // GBK that is not UTF-8
      {"\xC3\xA9\xC3\xA9", TEncoding::kUtf8},  // GBK characters that form valid UTF-8 pairs
      {"\xE3\x80\x82", TEncoding::kUtf8},
      {"\xEF\xBB\xBF"
       "ascii",
       TEncoding::kUtf8},
      {"\xEF\xBB\xBF\xFF", TEncoding::kUtf8},                   // the mark decides
      {std::string("\xE3\x80\x82\0\xFF", 5), TEncoding::kGbk},  // bytes after a NUL count
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(DecideEncoding(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace kelvane
