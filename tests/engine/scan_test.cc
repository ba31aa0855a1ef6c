// The engine's one-pass scan against the definition (tests/reference): the
// same result bytes for random texts in every encoding, layout and list,
// whatever the pieces the text arrives in and however small the output
// buffer; and the cases that the UTF-8 reading adds.
#include "engine/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "engine/full_width.h"
#include "engine/result_stream.h"
#include "tests/reference/com_func.h"
#include "tests/reference/splitter.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"
#include "tests/support/scan_in_pieces.h"

namespace kelvane {
namespace {

using testutil::Layout;
using testutil::RandomList;
using testutil::RandomProse;
using testutil::RandomText;
using testutil::RowInUtf8;

std::string Engine(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                   TEncoding encoding, bool keep_bom = false) {
  TStringSink sink;
  TResultStream stream(abbrevs, layout, sink);
  stream.SegmentBytes(text, {.encoding = encoding, .keep_bom = keep_bom});
  stream.Flush();
  return sink.text;
}

std::string EngineInPieces(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                           TEncoding encoding, size_t chunk, size_t capacity) {
  return testutil::ScanInPieces(text, abbrevs, layout, encoding, chunk, capacity);
}

TEST(Scan, EqualsTheDefinitionOnRandomTexts) {
  std::mt19937 rng(20261222);
  const TEncoding kEncodings[] = {TEncoding::kGbk, TEncoding::kUtf8, TEncoding::kAuto};
  for (int round = 0; round < 40000; ++round) {
    const std::string text = round % 2 ? RandomText(rng) : RandomProse(rng);
    const TAbbrevList& abbrevs = RandomList(rng);
    const TResultOptions layout = Layout(rng());
    const TEncoding encoding = kEncodings[round % 3];
    const bool keep_bom = round / 2 % 2 == 0;
    const std::string want = reference::Result(text, abbrevs, layout, encoding, keep_bom);
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(testing::PrintToString(text) + " in " + std::string(EncodingName(encoding)) +
                   ", kernel " + std::string(KernelName(kernel)));
      ASSERT_EQ(Engine(text, abbrevs, layout, encoding, keep_bom), want);
    });
    if (HasFatalFailure()) return;
  }
}

TEST(Scan, SameBytesWhateverThePiecesAndTheBufferSize) {
  std::mt19937 rng(936);
  for (int round = 0; round < 4000; ++round) {
    std::string text = round % 2 ? RandomText(rng) + RandomText(rng) : RandomProse(rng);
    const TAbbrevList& abbrevs = RandomList(rng);
    const TResultOptions layout = Layout(rng());
    const TEncoding encoding = round / 2 % 2 ? TEncoding::kUtf8 : TEncoding::kGbk;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.insert(0, "x");  // no byte-order mark here
    const std::string want = reference::Result(text, abbrevs, layout, encoding, false);
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{17}, size_t{4096}}) {
      const size_t capacity = 1 + rng() % 48;
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(testing::PrintToString(text) + " in pieces of " + std::to_string(chunk) +
                     ", buffer " + std::to_string(capacity) + ", kernel " +
                     std::string(KernelName(kernel)));
        ASSERT_EQ(EngineInPieces(text, abbrevs, layout, encoding, chunk, capacity), want);
        ASSERT_EQ(EngineInPieces(text, abbrevs, layout, encoding, chunk, 4096), want);
      });
      if (HasFatalFailure()) return;
    }
  }
}

// After a cut of the period pass, the blanks up to the next byte above
// 0x20 are trimmed off the next sentence; but control bytes after its
// last whitespace byte still belong to its first token, which the list
// is asked about and which is never "." alone.
TEST(Scan, ControlBytesStartingTheTokenAfterACut) {
  const struct Case {
    std::string text;
    std::string abbrevs;
    std::string want;
  } kCases[] = {
      {"\xea S. \x08\t\x01. .", "", "\xea S.\r\n.\r\n.\r\n"},
      {"p e. \x13\t\x0e. E", "", "p e.\r\n.\r\nE\r\n"},
      {"p e. \x13\t\x0e. E", ".", "p e.\r\n. E\r\n"},        // the key is the token trimmed
      {"p e. \x13\t\x0eMr. E", "Mr.", "p e.\r\nMr. E\r\n"},  // the same key as without them
      {"p e. \x13\x0e\t. E", "", "p e.\r\n. E\r\n"},         // "." alone after the TAB
      {"p e. \x13\x0e. E", "", "p e.\r\n. E\r\n"},           // no whitespace: not examined
      {"p e. \x13\t\x0e\x01\x02. E", "", "p e.\r\n.\r\nE\r\n"},
      {"p e.  \t\x01. E", "", "p e. \t\x01.\r\nE\r\n"},  // no cut: whitespace after the blank
  };
  const TEncoding kEncodings[] = {TEncoding::kGbk, TEncoding::kUtf8, TEncoding::kAuto};
  for (const Case& c : kCases) {
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.abbrevs);
    for (const TEncoding encoding : kEncodings) {
      SCOPED_TRACE(testing::PrintToString(c.text) + " in " + std::string(EncodingName(encoding)));
      EXPECT_EQ(reference::Result(c.text, abbrevs, {}, encoding, false), c.want);
      testutil::ForEachKernel([&](TKernel kernel) {
        EXPECT_EQ(Engine(c.text, abbrevs, {}, encoding), c.want) << KernelName(kernel);
      });
    }
  }
}

// A kernel looks at no byte after the bytes it is given, also when the
// text ends in the first two bytes of a character: here the byte after
// them would make a character that the kernels copy as a comma.
TEST(Scan, KernelsReadNothingPastTheText) {
  testutil::ForEachKernel([](TKernel kernel) {
    for (size_t plain = 1; plain < 80; ++plain) {
      const std::string bytes = std::string(plain, 'b') + "\xE3\x80\x81";
      const size_t size = bytes.size() - 1;
      const std::string want =
          reference::Result(bytes.substr(0, size), TAbbrevList(), {}, TEncoding::kUtf8, false);
      for (const bool last : {false, true}) {
        SCOPED_TRACE(std::string(KernelName(kernel)) + ", " + std::to_string(plain) + " bytes" +
                     (last ? ", last" : ""));
        TStringSink sink;
        TResultFormatter formatter({});
        TOutBuffer out(sink, 4096);
        const TAbbrevList abbrevs;
        TScanner scanner(abbrevs, formatter, out, TEncoding::kUtf8);
        const size_t used = scanner.Scan(bytes.data(), size, last);
        ASSERT_LE(used, size);
        const std::string rest = bytes.substr(used, size - used);
        scanner.Scan(rest.data(), rest.size(), true);
        scanner.Finish();
        out.Drain();
        EXPECT_EQ(sink.text, want);
      }
    }
  });
}

// A token longer than the output buffer: what Flush() drops of it must still
// decide the lookup exactly.
TEST(Scan, TokensLongerThanTheBuffer) {
  const TAbbrevList abbrevs = TAbbrevList::FromBytes("Dr.\nMr.\n\x01\x01Mr.");
  const std::string kLong(300, 'x');
  const std::string kControls(300, '\x01');
  const struct {
    std::string text;
  } kCases[] = {
      {"Go to " + kLong + "(Dr. Who now."},      // bracket after the dropped head: listed
      {"Go to (" + kLong + "Dr. Who now."},      // bracket in the dropped head: too long
      {"Go to " + kLong + "Dr. Who now."},       // no bracket: too long
      {"Go to " + kControls + "Mr. Who now."},   // only control bytes dropped: listed
      {"Go to x" + kControls + "Mr. Who now."},  // a letter dropped: too long
      {kLong + "Dr. Who now."},                  // the first token is never examined
      {"Go " + std::string(150, '\t') + "\x01 Mr. Who now."},        // a long run of blanks inside
      {"It ends. \x02" + std::string(200, ' ') + "\x03\tDr. X y."},  // after a cut
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::string want = reference::Result(c.text, abbrevs, {}, TEncoding::kGbk, false);
    for (const size_t capacity : {size_t{8}, size_t{64}, size_t{1000}}) {
      EXPECT_EQ(EngineInPieces(c.text, abbrevs, {}, TEncoding::kGbk, 7, capacity), want);
    }
  }
}

// Each row's UTF-8 side is its GBK code as the converter decodes it.
TEST(FullWidthTable, Utf8SideIsTheConvertedGbkCode) {
  for (const TFullWidthRow& row : FullWidthTable()) {
    const std::string gbk = {static_cast<char>(row.Gbk >> 8), static_cast<char>(row.Gbk & 0xFF)};
    char32_t cp = 0;
    const std::string utf8 = reference::GbkToUtf8(gbk);
    ASSERT_EQ(utf8.size(), 3u) << row.Ascii;
    cp = ((utf8[0] & 0x0Fu) << 12) | ((utf8[1] & 0x3Fu) << 6) | (utf8[2] & 0x3Fu);
    EXPECT_EQ(cp, row.CodePoint) << row.Ascii;
  }
}

// The check that keeps a faulty table from building (full_width.h asserts
// it of the real one): the table with one faulty row more.
TEST(FullWidthTable, AFaultyRowIsNamed) {
  static_assert(FullWidthFault(FullWidthTable().data(), kFullWidthRows).empty());
  const struct Case {
    TFullWidthRow row;
    std::string_view fault;
  } kCases[] = {
      {{0xA3FE, U'\uFFE3', "~"}, ""},
      {{0xA2A1, U'\uFFE3', "~"}, "a GBK code is not led by A1 or A3"},
      {{0xA37F, U'\uFFE3', "~"}, "a GBK second byte is not one"},
      {{0xA3FE, U'\u00E9', "e"}, "a character is not three bytes in UTF-8"},
      {{0xA3FE, U'\U0001F600', "e"}, "a character is not three bytes in UTF-8"},
      {{0xA3FE, char32_t{0xD800}, "e"}, "a character is not three bytes in UTF-8"},
      {{0xA3AC, U'\uFFE3', "~"}, "a GBK code has two rows"},
      {{0xA3FE, U'\uFF0C', "~"}, "a character has two rows"},
      {{0xA3FE, U'\uFFE3', "~~"}, "a replacement is not one byte"},
      {{0xA3FE, U'\uFFE3', ""}, "a replacement is not one byte"},
      {{0xA3FE, U'\uFFE3', " "}, "a replacement is no visible ASCII byte"},
      {{0xA3FE, U'\uFFE3', "\x01"}, "a replacement is no visible ASCII byte"},
      {{0xA3FE, U'\uFFE3', "\xA3"}, "a replacement is no visible ASCII byte"},
      {{0xA1AB, U'\u2015', " - ", true}, "more than one row is a character twice"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.row.Ascii)) + " for " +
                 std::to_string(c.row.Gbk));
    const auto table = FullWidthTable();
    std::vector<TFullWidthRow> rows(table.begin(), table.end());
    rows.push_back(c.row);
    EXPECT_EQ(FullWidthFault(rows.data(), rows.size()), c.fault);
  }
}

// Every row once, in a line of its own, read as UTF-8.
TEST(Scan, EveryRowInUtf8) {
  for (const TFullWidthRow& row : FullWidthTable()) {
    const std::string line = "a" + RowInUtf8(row) + "b\n";
    SCOPED_TRACE(row.Ascii);
    EXPECT_EQ(Engine(line, TAbbrevList(), {}, TEncoding::kUtf8),
              reference::Result(line, TAbbrevList(), {}, TEncoding::kUtf8, false));
    EXPECT_EQ(Engine(line, TAbbrevList(), {}, TEncoding::kUtf8),
              "a" + std::string(row.Ascii) + "b\r\n");
  }
}

TEST(Scan, Utf8Cases) {
  const struct {
    std::string text;
    TEncoding encoding;
    bool keep_bom;
    std::string want;
  } kCases[] = {
      // He said "No!" Then he left. It rained. End. typed with a Chinese input method.
      {"He said \xE2\x80\x9CNo\xEF\xBC\x81\xE2\x80\x9D Then he left\xE3\x80\x82 It "
       "rained\xEF\xBC\x8E "
       "\xEF\xBC\xA5\xEF\xBD\x8E\xEF\xBD\x84\xE3\x80\x82\n",
       TEncoding::kUtf8, false,
       "He said \"No!\"\r\nThen he left.\r\nIt rained\xEF\xBC\x8E End.\r\n"},
      // A sequence cut short at the end of a line, invalid and overlong bytes: left as they are.
      {"Stop\xE3\x80\nGo\xC0\xAE \xED\xA0\x80! Now\xFF.", TEncoding::kUtf8, false,
       "Stop\xE3\x80\r\nGo\xC0\xAE \xED\xA0\x80!\r\nNow\xFF.\r\n"},
      // A byte-order mark alone: a per-file result of exactly those bytes.
      {"\xEF\xBB\xBF", TEncoding::kUtf8, true, "\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF", TEncoding::kAuto, true, "\xEF\xBB\xBF"},
      {"\xEF\xBB\xBF", TEncoding::kUtf8, false, ""},
      // Before full-width text it belongs to the file, not to the first sentence; a second is text.
      {"\xEF\xBB\xBF\xEF\xBC\xA8i\xEF\xBC\x81 \xEF\xBB\xBFOk.", TEncoding::kAuto, true,
       "\xEF\xBB\xBFHi!\r\n\xEF\xBB\xBFOk.\r\n"},
      // In GBK the same bytes are text as they always were.
      {"\xEF\xBB\xBF\xA3\xC8i", TEncoding::kGbk, true, "\xEF\xBB\xBF\xA3\xC8i\r\n"},
      // The full-width full stop and ideographic space stay, a single em dash too.
      {"A\xEF\xBC\x8E\xE3\x80\x80\xE2\x80\x94 B\xE2\x80\x94\xE2\x80\x94"
       "C",
       TEncoding::kUtf8, false, "A\xEF\xBC\x8E\xE3\x80\x80\xE2\x80\x94 B --- C\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Engine(c.text, TAbbrevList(), {}, c.encoding, c.keep_bom), c.want);
    EXPECT_EQ(reference::Result(c.text, TAbbrevList(), {}, c.encoding, c.keep_bom), c.want);
  }
}

// kAuto on a stream decides at the first line with a byte above 0x7F, by
// that line alone, and still answers each line before the input ends.
TEST(ResultStream, AutoOnAStream) {
  const std::string kCases[] = {
      "Plain. Lines.\nThen \xE2\x80\x9CQuoted\xE3\x80\x82\xE2\x80\x9D More.\n\xA3\xA1 x\n",
      "Plain. Lines.\nThen \xA1\xB0Quoted\xA1\xA3\xA1\xB1 More.\n\xE3\x80\x82 x\n",
      "\xEF\xBB\xBFGo\xEF\xBC\x81 Now.\n",
      "Only\xE2\x80\x9C ascii first\r\nthen\xE2\x80\x9D more" + std::string(1, '\0') + " \xA3\xA1",
  };
  for (const std::string& text : kCases) {
    SCOPED_TRACE(testing::PrintToString(text));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (const char c : text) (void)!::write(fds[1], &c, 1);  // a byte at a time
      ::close(fds[1]);
    });
    TStringSink sink;
    {
      TInputFile in(fds[0], "standard input");
      const TAbbrevList abbrevs;
      TResultStream stream(abbrevs, {.ParaNo = true}, sink);
      stream.Segment(in, {.encoding = TEncoding::kAuto, .keep_bom = true});
      stream.Flush();
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(sink.text, reference::Result(text, TAbbrevList(), {.ParaNo = true}, TEncoding::kAuto,
                                           true, /*stream=*/true));
  }
}

}  // namespace
}  // namespace kelvane
