// UTF-8 results: glibc's conversion of the bytes the text's own encoding
// gives, on every way through the result stream, and a byte that is not GBK
// refused with its offset before any line of its text is written.
#include "engine/output_encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <thread>

#include "engine/pool.h"
#include "engine/result_stream.h"
#include "engine/sentence_segment.h"
#include "engine/write_all.h"
#include "tests/reference/com_func.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using reference::GbkToUtf8;

TEST(ParseOutputEncoding, NamesInAnyCase) {
  const struct {
    const char* name;
    std::optional<TOutputEncoding> want;
  } kCases[] = {
      {"same", TOutputEncoding::kSame},
      {"SAME", TOutputEncoding::kSame},
      {"utf-8", TOutputEncoding::kUtf8},
      {"UTF8", TOutputEncoding::kUtf8},
      {"", std::nullopt},
      {"gbk", std::nullopt},
      {"auto", std::nullopt},
      {"utf-16", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseOutputEncoding(c.name), c.want);
  }
}

// Converts `bytes` cut after `cut` bytes, or one byte at a time for npos.
// Returns the bad offset, or npos when all of it converted.
size_t Convert(std::string_view bytes, size_t cut, std::string* out, uint8_t* bad_byte) {
  TGbkToUtf8 convert;
  bool ok = true;
  if (cut == std::string_view::npos) {
    for (size_t i = 0; ok && i < bytes.size(); ++i) ok = convert.Feed(bytes.substr(i, 1), out);
  } else {
    ok = convert.Feed(bytes.substr(0, cut), out) && convert.Feed(bytes.substr(cut), out);
  }
  ok = ok && convert.Finish();
  *bad_byte = convert.bad_byte();
  return ok ? std::string_view::npos : convert.bad_offset();
}

TEST(TGbkToUtf8, AsGlibcInPiecesOfEverySize) {
  constexpr size_t kOk = std::string_view::npos;
  const struct {
    std::string bytes;
    size_t bad;  // offset of the byte refused
  } kCases[] = {
      {"", kOk},
      {"plain ASCII, long enough for whole blocks of sixteen bytes", kOk},
      {"\xA1\xA3 He \xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3 \xB0\x41\xB0\x7E", kOk},  // ASCII trail bytes
      {"\x80", kOk},                                                           // the euro sign
      {"ab\xFF", 2},
      {"ab\xA1", 2},      // cut short at the end
      {"\xA1\n", 0},      // a lead byte before a line end
      {"x\xA1\x40y", 1},  // a pair glibc does not map
      {"\xA1\xA3\xA1\xA3\xA1", 4},
      {std::string("\xA1\0", 2), 0},  // NUL is no second byte
      {"twenty-two ASCII bytes\xB0\xA1\xB0", 24},
  };
  for (const auto& c : kCases) {
    for (size_t cut = 0; cut <= c.bytes.size() + 1; ++cut) {
      const size_t at = cut > c.bytes.size() ? std::string_view::npos : cut;
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " cut " + std::to_string(at));
      std::string out;
      uint8_t byte = 0;
      const size_t bad = Convert(c.bytes, at, &out, &byte);
      EXPECT_EQ(bad, c.bad);
      if (c.bad == kOk) {
        EXPECT_EQ(out, GbkToUtf8(c.bytes));
        EXPECT_EQ(Convert(c.bytes, at, nullptr, &byte), kOk);  // checking only
      } else {
        EXPECT_EQ(byte, static_cast<uint8_t>(c.bytes[c.bad]));
      }
    }
  }
}

// Random GBK text, in random pieces; and the same with one byte 0xFF put in
// at a character boundary.
TEST(TGbkToUtf8, RandomTextsInRandomPieces) {
  std::mt19937 rng(18);
  static const char* const kParts[] = {"He said. ", "\xA1\xA3", "\xA3\xC5", "\xB0\xA1",
                                       "\xB0\x41",  "\x81\x40", "\x80",     "\r\n",
                                       "x",         "\xFE\x4F", "\xA1\xB0"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    std::vector<size_t> boundaries = {0};
    const size_t parts = rng() % 64;
    for (size_t i = 0; i < parts; ++i) {
      text += kParts[rng() % std::size(kParts)];
      boundaries.push_back(text.size());
    }
    const bool spoil = round % 2 == 1;
    const size_t bad = boundaries[rng() % boundaries.size()];
    if (spoil) text.insert(bad, "\xFF");
    TGbkToUtf8 convert;
    std::string out;
    bool ok = true;
    for (size_t at = 0; ok && at < text.size();) {
      const size_t n = std::min(text.size() - at, size_t{1} + rng() % 7);
      ok = convert.Feed(std::string_view(text).substr(at, n), &out);
      at += n;
    }
    ok = ok && convert.Finish();
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(ok, !spoil);
    if (spoil) {
      EXPECT_EQ(convert.bad_offset(), bad);
      EXPECT_EQ(convert.bad_byte(), 0xFF);
    } else {
      EXPECT_EQ(out, GbkToUtf8(text));
    }
  }
}

class OutputEncodingTest : public ::testing::Test {
 protected:
  // The result of `texts` (files in the folder) in one stream; each text is
  // read through a pipe when `pipe`.
  std::string Segment(const std::vector<std::string>& texts, TTextOptions options,
                      TResultOptions layout = {}, TPool* pool = nullptr, bool pipe = false,
                      std::string* errors = nullptr) {
    TStringSink sink;
    TResultStream stream(abbrevs_, layout, sink, nullptr, pool);
    for (const std::string& text : texts) {
      try {
        if (pipe) {
          ::signal(SIGPIPE, SIG_IGN);
          int fds[2];
          EXPECT_EQ(::pipe(fds), 0);
          const std::string bytes = testutil::ReadFile(dir_ / text);
          std::thread writer([&] {
            WriteAll(fds[1], bytes);
            ::close(fds[1]);
          });
          // Whatever the stream reads, the writer is let go: a text that
          // ends early leaves it waiting for a reader.
          const auto done = [&] {
            ::close(fds[0]);
            writer.join();
          };
          try {
            // A descriptor is named in messages as given: quoted, as the
            // file would be.
            TInputFile in(fds[0], QuotedName(text));
            stream.Segment(in, options);
          } catch (...) {
            done();
            throw;
          }
          done();
        } else {
          TInputFile in(text);
          stream.Segment(in, options);
        }
      } catch (const EFileError& e) {
        if (errors == nullptr) throw;
        *errors += std::string(e.what()) + "\n";
      }
    }
    stream.Flush();
    return sink.text;
  }
  void Write(const std::string& name, const std::string& bytes) {
    testutil::WriteFile(dir_ / name, bytes);
  }

  testutil::TempDir dir_;
  testutil::ScopedCwd cwd_{dir_.path()};  // texts are named as given
  const TAbbrevList abbrevs_ = TAbbrevList::FromBytes("Mr.\n");
};

// The README's example text in GBK, and typed as UTF-8.
constexpr char kGbk[] =
    "He said \"No!\" Then Mr. Lee left\xA1\xA3 It rained.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3 "
    "\xB0\xA1 is kept\xA3\xA1\n";
constexpr char kUtf8[] = "She said, \xE2\x80\x9CMr. Lee is here\xE3\x80\x82\xE2\x80\x9D Then\n";

TEST_F(OutputEncodingTest, Utf8ResultIsTheConvertedResultOnEveryWay) {
  std::mt19937 rng(3);
  std::string big;
  while (big.size() < (9 << 20)) big += kGbk;
  Write("text.txt", kGbk);
  Write("big.txt", big);
  Write("utf8.txt", kUtf8);
  Write("bom.txt", std::string(kUtf8Bom) + kUtf8);
  TPool pool(4);
  const struct {
    const char* name;
    std::vector<std::string> texts;
    TEncoding encoding;
  } kCases[] = {
      {"one text", {"text.txt"}, TEncoding::kGbk},
      {"blocks after a text", {"text.txt", "big.txt"}, TEncoding::kGbk},
      {"auto", {"text.txt", "text.txt"}, TEncoding::kAuto},
  };
  for (const auto& c : kCases) {
    for (const unsigned bits : {0u, 7u, 8u, 15u}) {
      const TResultOptions layout = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                     (bits & 8) != 0 ? TNewline::kLf : TNewline::kCrLf};
      for (const bool pipe : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " layout " + std::to_string(bits) +
                     (pipe ? " pipe" : ""));
        const std::string same = Segment(c.texts, {.encoding = c.encoding}, layout, &pool, pipe);
        EXPECT_EQ(Segment(c.texts, {.encoding = c.encoding, .output = TOutputEncoding::kUtf8},
                          layout, &pool, pipe),
                  GbkToUtf8(same));
      }
    }
  }
  // UTF-8 texts are written unchanged, a byte-order mark kept where asked.
  for (const bool pipe : {false, true}) {
    for (const TEncoding encoding : {TEncoding::kUtf8, TEncoding::kAuto}) {
      for (const std::vector<std::string>& texts :
           {std::vector<std::string>{"utf8.txt"}, std::vector<std::string>{"bom.txt"}}) {
        const TTextOptions same = {.encoding = encoding, .keep_bom = true};
        TTextOptions utf8 = same;
        utf8.output = TOutputEncoding::kUtf8;
        EXPECT_EQ(Segment(texts, utf8, {}, nullptr, pipe), Segment(texts, same, {}, nullptr, pipe));
      }
    }
  }
}

// With every result UTF-8, texts that read as either encoding may share one.
TEST_F(OutputEncodingTest, AutoMixesEncodingsOnlyIntoUtf8Results) {
  Write("gbk.txt", kGbk);
  Write("utf8.txt", kUtf8);
  const std::vector<std::string> texts = {"gbk.txt", "utf8.txt", "gbk.txt"};
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    std::string errors;
    const std::string mixed =
        Segment(texts, {.encoding = TEncoding::kAuto, .output = TOutputEncoding::kUtf8}, {},
                nullptr, pipe, &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(mixed, Segment({"gbk.txt"}, {.output = TOutputEncoding::kUtf8}) +
                         Segment({"utf8.txt"}, {.encoding = TEncoding::kUtf8}) +
                         Segment({"gbk.txt"}, {.output = TOutputEncoding::kUtf8}));
    const std::string same =
        Segment(texts, {.encoding = TEncoding::kAuto}, {}, nullptr, pipe, &errors);
    EXPECT_EQ(errors,
              "\"utf8.txt\" reads as utf-8, the texts before it as gbk; one result "
              "never mixes them\n");
    // A stream is refused at its first line with a byte above 0x7F, and
    // the ASCII before it goes with it: a refused text leaves nothing.
    const std::string gbk = Segment({"gbk.txt"}, {});
    EXPECT_EQ(same, gbk + gbk);
  }
}

// A text that is not GBK leaves nothing of itself in a result when it is a
// file; a stream stops at the byte.
TEST_F(OutputEncodingTest, ByteThatIsNotGbkIsRefusedWithItsOffset) {
  Write("good.txt", "It is one. Two.\n");
  const struct {
    const char* name;
    std::string bytes;
    TEncoding encoding;
    const char* error;
    std::string stream_written;  // its lines before the byte, when read through a pipe
  } kCases[] = {
      {"stray", "Line one.\n\xA3\xC5nd \xFF here.\n", TEncoding::kGbk,
       "Byte 0xFF at offset 15 is not GBK", "Line one.\r\nEnd\r\n"},
      {"auto", "Line one.\nA \xA1\xA3 then \x80\xFF.\n", TEncoding::kAuto,
       "Byte 0xFF at offset 21 is not GBK", "Line one.\r\nA . then \xE2\x82\xAC\r\n"},
      {"cut-short", "Line one.\nEnd\xA1", TEncoding::kGbk, "Byte 0xA1 at offset 13 is not GBK",
       "Line one.\r\nEnd\r\n"},
      {"before-line-end", "Line one.\nEnd\xA1\r\nMore.\n", TEncoding::kGbk,
       "Byte 0xA1 at offset 13 is not GBK", "Line one.\r\nEnd\r\n"},
      {"unmapped-pair", "\xA1\x40", TEncoding::kGbk, "Byte 0xA1 at offset 0 is not GBK", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".txt";
    Write(name, c.bytes);
    const TTextOptions options = {.encoding = c.encoding, .output = TOutputEncoding::kUtf8};
    const std::string want_error =
        "Cannot convert \"" + name + "\" to UTF-8. " + std::string(c.error) + "\n";
    const std::string good = Segment({"good.txt"}, options);
    std::string errors;
    EXPECT_EQ(Segment({"good.txt", name, "good.txt"}, options, {}, nullptr, false, &errors),
              good + good);
    EXPECT_EQ(errors, want_error);
    errors.clear();
    EXPECT_EQ(Segment({"good.txt", name, "good.txt"}, options, {}, nullptr, true, &errors),
              good + c.stream_written + good);
    EXPECT_EQ(errors, want_error);
    // The text's own encoding converts nothing and refuses nothing.
    EXPECT_NO_THROW(Segment({name}, {.encoding = c.encoding}));
  }
  // After a NUL nothing is read, so nothing there is refused.
  Write("nul.txt", std::string("Line one.\n\0\xFF", 12));
  for (const bool pipe : {false, true}) {
    EXPECT_EQ(Segment({"nul.txt"}, {.output = TOutputEncoding::kUtf8}, {}, nullptr, pipe),
              "Line one.\r\n");
  }
}

// A stream is read in large pieces and scanned with a few bytes left over
// between them: wherever the byte lies, the result is that of the text
// before it.
TEST_F(OutputEncodingTest, StreamEndsJustBeforeTheByteWhereverItLies) {
  std::mt19937 rng(7);
  static const char* const kParts[] = {"He met Mr. Brown. ", "\xA1\xA3 ", "\xB0\xA1",
                                       "It rained\xA3\xA1 ", "\r\n",      "x"};
  std::string text;
  std::vector<size_t> boundaries;
  while (text.size() < (600 << 10)) {
    text += kParts[rng() % std::size(kParts)];
    boundaries.push_back(text.size());
  }
  const TTextOptions options = {.output = TOutputEncoding::kUtf8};
  for (const size_t near : {size_t{1} << 18, (size_t{1} << 18) + 5, size_t{300001}}) {
    for (const TEncoding encoding : {TEncoding::kGbk, TEncoding::kAuto}) {
      const size_t bad = *std::lower_bound(boundaries.begin(), boundaries.end(), near);
      SCOPED_TRACE(std::to_string(bad) + (encoding == TEncoding::kAuto ? " auto" : " gbk"));
      std::string spoilt = text;
      spoilt.insert(bad, "\xFF");
      Write("spoilt.txt", spoilt);
      Write("prefix.txt", text.substr(0, bad));
      std::string errors;
      TTextOptions with = options;
      with.encoding = encoding;
      EXPECT_EQ(Segment({"spoilt.txt"}, with, {.LineNo = true}, nullptr, true, &errors),
                Segment({"prefix.txt"}, options, {.LineNo = true}));
      EXPECT_EQ(errors, "Cannot convert \"spoilt.txt\" to UTF-8. Byte 0xFF at offset " +
                            std::to_string(bad) + " is not GBK\n");
    }
  }
}

TEST_F(OutputEncodingTest, TheWindowsSegmenterSavesUtf8AndLf) {
  Write("gbk.txt", kGbk);
  Write("bad.txt", "\xFF");
  const TResultOptions layout = {.ParaNo = true, .newline = TNewline::kLf};
  std::vector<std::string> messages;
  TSentenceSegment seg(
      abbrevs_, [&](const std::string& m) { messages.push_back(m); }, TEncoding::kGbk,
      TOutputEncoding::kUtf8);
  seg.ExpectLayout(layout);
  seg.SegmentFile(dir_ / "gbk.txt");
  EXPECT_THROW(seg.SegmentFile(dir_ / "bad.txt"), ENotGbk);
  ASSERT_TRUE(seg.SaveResults(dir_ / "out.seg", layout));
  EXPECT_EQ(testutil::ReadFile(dir_ / "out.seg"),
            GbkToUtf8(Segment({"gbk.txt"}, {}, {.ParaNo = true, .newline = TNewline::kLf})));
  EXPECT_EQ(messages, std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvane
