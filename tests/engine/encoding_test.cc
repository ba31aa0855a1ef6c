/*
 * Tests the choice of an encoding for input bytes, from parsing an encoding's name to validating
 * UTF-8 and settling between GBK and UTF-8. The validator is held to the reference converter's
 * answer, with the bytes fed whole, split in two or one at a time, because a sequence may straddle
 * two calls to Feed. Fixed tables cover the edges of the rules, and random texts cover how those
 * edges line up with the kernels' vectors. The last test writes each text to a file and requires
 * the explained choice to match the one made from the same bytes in memory.
 */
#include "engine/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/read_file.h"
#include "tests/reference/com_func.h"
#include "tests/support/kernels.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// Near misses matter as much as the accepted names: a name with a letter too many, a blank inside
// or an accepted name repeated has to give nullopt, so matching a prefix would fail here.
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
    // The expected value of complete(), which is stricter than having met no wrong byte:
    // "a\xE3\x80" is false because the last character lacks its third byte.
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
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // A validator carries its state from one Feed to the next, so each row and each way of feeding
    // needs a fresh one.
    TUtf8Validator check;
    check.Feed(c.bytes);
    EXPECT_EQ(check.complete(), c.valid);
    // The table itself is checked against the converter, so a wrong row shows up here and is not
    // blamed on the validator.
    EXPECT_EQ(reference::ConverterAcceptsUtf8(c.bytes), c.valid);
    // Fed a byte at a time, the answer is the same.
    TUtf8Validator bytewise;
    // The view covers one loop variable that is gone after the call, so an unfinished sequence has
    // to survive in the validator's own state.
    for (const char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.complete(), c.valid);
  }
}

// Long texts built at random from pieces, fed whole, in two pieces and a
// byte at a time, with each kernel selected: the answers are those of the
// converter, whether the pieces fall on whole vectors or across them.
TEST(TUtf8Validator, LongTextsAsTheConverterDecides) {
  // 27 bytes long; the loop below takes a random prefix of 1 to 27 bytes, which shifts the pieces
  // after it to varying offsets within a vector.
  const std::string kAscii = "The quick brown fox, 1897. ";
  // Entry 0 is the ASCII piece, which has a weight of its own and is skipped when a valid piece is
  // drawn. The others sit largely at the limits of the well-formed ranges, such as ED 9F BF just
  // below the surrogates and EE 80 80 just above them.
  const std::vector<std::string> kValid = {
      kAscii,
      "a",
      "\xC2\x80",
      "\xDF\xBF",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xEF\xBC\x8C",
      "\xE3\x80\x82",
      "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF3\xBF\xBF\xBF",
      std::string("\0", 1),
  };
  // Each is ill-formed alone, yet neighbours can repair one another: C2 followed by the piece 80
  // makes a valid pair. Drawing from this list therefore does not settle the answer, and the
  // converter is asked about the finished text.
  const std::vector<std::string> kInvalid = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xC2",
      "\xE3\x80",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF8",
      "\xFF",
      "\xC2\x80\x80",
      "\xE3\x80\x82\x82",
      "\xF0\x90\x80",
      "\xD6\xD0",  // GBK
  };
  // The weights are relative to their sum, which must not be zero because the picks are taken
  // modulo it.
  const struct Case {
    const char* name;
    int valid_weight;       // of the valid pieces after the first (ASCII)
    int ascii_weight;       // of the ASCII piece
    int invalid_weight;     // of an invalid piece
    size_t length;          // about this many bytes
    std::string tail = "";  // then these
  } kCases[] = {
      {"prose with full-width marks", 1, 12, 0, 300},
      {"dense multi-byte", 10, 1, 0, 300},
      {"prose with one error here and there", 2, 12, 1, 400},
      {"dense with errors", 10, 1, 1, 200},
      {"long prose", 1, 20, 0, 5000},
      {"long prose, rare errors", 1, 40, 1, 5000},
      {"ASCII, then a character cut short", 0, 1, 0, 100, "\xE3\x80"},
      {"ASCII, then a four-byte one cut short", 0, 1, 0, 100, "\xF0\x90\x80"},
  };
  // The fixed seed, with picks taken by remainder and not by a library distribution, gives the
  // same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int total = c.ascii_weight + c.valid_weight + c.invalid_weight;
    for (int round = 0; round < 300; ++round) {
      std::string text;
      while (text.size() < c.length) {
        // With weights 12, 2 and 1 the total is 15: picks 0 to 11 add ASCII, 12 and 13 a valid
        // piece, and 14 an invalid one.
        const int pick = static_cast<int>(random() % static_cast<unsigned>(total));
        if (pick < c.ascii_weight) {
          text += kAscii.substr(0, 1 + random() % kAscii.size());
        } else if (pick < c.ascii_weight + c.valid_weight) {
          text += kValid[1 + random() % (kValid.size() - 1)];
        } else {
          text += kInvalid[random() % kInvalid.size()];
        }
      }
      // Added after the length is reached, so that a sequence cut short really is the end of the
      // text.
      text += c.tail;
      const bool want = reference::ConverterAcceptsUtf8(text);
      TUtf8Validator bytewise;
      for (const char b : text) bytewise.Feed(std::string_view(&b, 1));
      ASSERT_EQ(bytewise.complete(), want) << testing::PrintToString(text);
      // The cut may be 0 or the full size, so one of the two pieces can be empty, and it may also
      // fall inside a character.
      const size_t cut = random() % (text.size() + 1);
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(KernelName(kernel));
        TUtf8Validator whole;
        whole.Feed(text);
        // Within the lambda a failed ASSERT leaves only this kernel's run; the other kernels are
        // still tried.
        ASSERT_EQ(whole.complete(), want) << testing::PrintToString(text);
        // The converter gives only a yes or no for the text, so valid() and multibyte() are
        // compared with the bytewise validator, whose own verdict was checked above.
        EXPECT_EQ(whole.valid(), bytewise.valid());
        EXPECT_EQ(whole.multibyte(), bytewise.multibyte());
        TUtf8Validator two;
        two.Feed(std::string_view(text).substr(0, cut));
        two.Feed(std::string_view(text).substr(cut));
        EXPECT_EQ(two.complete(), want) << testing::PrintToString(text) << " cut at " << cut;
        EXPECT_EQ(two.multibyte(), bytewise.multibyte());
      });
    }
  }
}

// ASCII alone gives GBK, a leading byte-order mark gives UTF-8 even before a bad byte, and
// otherwise multi-byte text is UTF-8 only if all of it is valid. Bytes that are well-formed in
// both encodings, such as C3 A9 C3 A9, therefore go to UTF-8.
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

namespace kelvane {
namespace {

// The reason kAuto gives, and that it is the rule's own choice, with the
// first bad byte on either side of a piece's end (the file is read 64 KiB
// at a time).
TEST(ExplainFileEncoding, SaysWhyAndWhere) {
  using TWhy = TEncodingReason::TWhy;
  // Longer than one piece of 65536 bytes, so the last 4464 bytes are read with the second.
  const std::string ascii(70000, 'a');
  const std::string yes = "\xE2\x9C\x93";  // U+2713
  const struct Case {
    const char* name;
    std::string bytes;
    TEncoding encoding;
    TWhy why;
    // The offset where the bad sequence starts, not where it breaks: "ab\xE2\x9C" followed by "c"
    // gives 2, though the byte that breaks it is at 4. It is 0 when the reason is not kNotUtf8.
    uint64_t at;
  } kCases[] = {
      {"empty", "", TEncoding::kGbk, TWhy::kAscii, 0},
      {"ascii", "It is. Two.\n", TEncoding::kGbk, TWhy::kAscii, 0},
      {"long ascii", ascii, TEncoding::kGbk, TWhy::kAscii, 0},
      {"mark", "\xEF\xBB\xBFIt is.\xFF", TEncoding::kUtf8, TWhy::kMark, 0},
      {"utf-8", "It is " + yes + ".", TEncoding::kUtf8, TWhy::kUtf8, 0},
      {"gbk", "It is \xA3\xA1.", TEncoding::kGbk, TWhy::kNotUtf8, 6},
      {"a stray Latin-1 byte", "caf\xE9 " + yes, TEncoding::kGbk, TWhy::kNotUtf8, 3},
      {"a stray byte after utf-8", yes + "ab\xFF", TEncoding::kGbk, TWhy::kNotUtf8, 5},
      {"a sequence that breaks off",
       "ab\xE2\x9C"
       "c",
       TEncoding::kGbk, TWhy::kNotUtf8, 2},
      {"a sequence cut short by the end", "ab" + yes + "\xE2\x9C", TEncoding::kGbk, TWhy::kNotUtf8,
       5},
      {"a stray continuation byte", "ab\x80", TEncoding::kGbk, TWhy::kNotUtf8, 2},
      {"an overlong form", "ab\xC0\xAF", TEncoding::kGbk, TWhy::kNotUtf8, 2},
      {"bad past the first piece", ascii + yes + "\xFF", TEncoding::kGbk, TWhy::kNotUtf8, 70003},
      {"bad at the first piece's end", std::string(65535, 'a') + "\xFF", TEncoding::kGbk,
       TWhy::kNotUtf8, 65535},
      {"a sequence over the pieces' border that breaks off",
       std::string(65534, 'a') + "\xE2\x9C"
                                 "c",
       TEncoding::kGbk, TWhy::kNotUtf8, 65534},
      {"a sequence over the pieces' border cut short", std::string(65535, 'a') + "\xE2\x9C",
       TEncoding::kGbk, TWhy::kNotUtf8, 65535},
      {"utf-8 over the pieces' border", std::string(65535, 'a') + yes, TEncoding::kUtf8,
       TWhy::kUtf8, 0},
  };
  testutil::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(dir / "t.txt", c.bytes);
    // Opened after the file is rewritten and closed at the end of the iteration, before the next
    // row overwrites the same path.
    const TInputFile file(dir / "t.txt");
    const TEncodingReason reason = ExplainFileEncoding(file, 0);
    EXPECT_EQ(reason.encoding, c.encoding);
    EXPECT_EQ(reason.encoding, DecideEncoding(c.bytes));
    EXPECT_EQ(reason.why, c.why);
    EXPECT_EQ(reason.not_utf8_at, c.at);
  }
}

}  // namespace
}  // namespace kelvane
