// The result stream: a large file cut into blocks on several threads gives
// the same bytes as one thread, numbering included, also after other texts.
#include "engine/result_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "engine/pool.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
// Cut into a few blocks.
constexpr size_t kLarge = 5 * kMiB;

// Prose lines with the odd empty line, CR LF and full-width mark.
std::string Prose(size_t bytes, std::mt19937& rng) {
  static const char* const kParts[] = {
      "He met Mr. Brown. ", "It rained! ", "Why? ", "\"Go.\" Then ", "x ", "3.5 ",
      "\xA1\xA3 ",          "end.",        "\r\n",  "\n\n",          "\r", "a. B"};
  std::string text;
  while (text.size() < bytes) text += kParts[rng() % std::size(kParts)];
  return text;
}

// One line of `bytes` bytes that holds sentences but no line end.
std::string LongLine(size_t bytes, std::mt19937& rng) {
  std::string line = Prose(bytes, rng);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

std::string SegmentAll(const std::vector<std::string>& paths, TResultOptions layout, TPool* pool,
                       const TAbbrevList& abbrevs, TEncoding encoding, TOutputEncoding output) {
  TStringSink sink;
  TResultStream stream(abbrevs, layout, sink, nullptr, pool);
  stream.set_blocks_from(0);
  for (const std::string& path : paths) {
    TInputFile in(path);
    stream.Segment(in, {.encoding = encoding, .output = output});
  }
  stream.Flush();
  return sink.text;
}

// Bits 1, 2 and 4 the decorations, 8 LF line ends.
TResultOptions Layout(unsigned bits) {
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
          (bits & 8) != 0 ? TNewline::kLf : TNewline::kCrLf};
}

struct Case {
  const char* name;
  std::function<std::string(std::mt19937&)> text;
  std::vector<unsigned> layouts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 15};
  TEncoding encoding = TEncoding::kGbk;
  std::string list = "Mr.\n";
  TOutputEncoding output = TOutputEncoding::kSame;
};

// Every text goes between two small ones, so that numbers run on into it
// and out of it.
TEST(ResultStream, BlocksOnThreadsGiveTheSameBytes) {
  const std::string long_entry(300000, 'B');
  const Case kCases[] = {
      {"prose", [](std::mt19937& rng) { return Prose(kLarge, rng); }},
      {"a NUL in a later block",
       [](std::mt19937& rng) {
         std::string text = Prose(kLarge, rng);
         text[kLarge / 2] = '\0';
         return text;
       },
       {0, 3}},
      // Blocks with no sentence at all before the first paragraph.
      {"3 MiB of line ends first",
       [](std::mt19937& rng) { return std::string(3 * kMiB, '\n') + Prose(2 * kMiB, rng); },
       {2, 3}},
      {"lines longer than a block",
       [](std::mt19937& rng) {
         return LongLine(5 * kMiB / 2, rng) + "\n" + Prose(3 * kMiB, rng) + "\r\n" +
                LongLine(5 * kMiB / 2 + 17, rng) + "\r\n" + Prose(kMiB, rng) + "\n" +
                LongLine(13 * kMiB / 10, rng) + "\n" + LongLine(13 * kMiB / 10, rng) + "\n" +
                LongLine(5 * kMiB / 2, rng);  // the last without a line end
       },
       {0, 3, 4, 7}},
      // Prose at the start and in the middle: blocks still pay, and the
      // long lines go in pieces among them.
      {"lines longer than a block among prose",
       [](std::mt19937& rng) {
         return Prose(2 * kMiB, rng) + "\n" + LongLine(5 * kMiB / 2, rng) + "\r\n" +
                Prose(3 * kMiB, rng) + "\n" + LongLine(13 * kMiB / 10, rng) + "\n" +
                LongLine(5 * kMiB / 2, rng);  // the last without a line end
       },
       {0, 3, 4, 7}},
      {"UTF-8 with a byte-order mark",
       [](std::mt19937& rng) {
         const std::string gbk = Prose(kLarge, rng);
         std::string text = "\xEF\xBB\xBF";
         for (size_t i = 0; i < gbk.size(); ++i) {
           if (gbk.compare(i, 2, "\xA1\xA3") == 0) {
             text += "\xE3\x80\x82";
             ++i;
           } else {
             text += gbk[i];
           }
         }
         return text;
       },
       {0, 7},
       TEncoding::kAuto},
      // An entry and a token far longer than what a block's result holds at
      // first.
      {"a list entry of 300,000 bytes",
       [&](std::mt19937& rng) {
         return Prose(kLarge - kMiB, rng) + "\nHi " + std::string(300000, 'A') + ". Next " +
                long_entry + ". Kept.\n" + Prose(kMiB, rng);
       },
       {0, 3},
       TEncoding::kGbk,
       "Mr.\n" + long_entry + ".\n"},
      {"GBK into UTF-8",
       [](std::mt19937& rng) { return Prose(kLarge, rng); },
       {0, 11},
       TEncoding::kGbk,
       "Mr.\n",
       TOutputEncoding::kUtf8},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir / "small.txt", "First one. Second one.\nThird.\n");
  TPool pool(4);
  std::mt19937 rng(4);
  for (const Case& c : kCases) {
    testutil::WriteFile(dir / "big.txt", c.text(rng));
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.list);
    const std::vector<std::string> files = {dir / "small.txt", dir / "big.txt", dir / "small.txt"};
    for (const unsigned bits : c.layouts) {
      SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(bits));
      const std::string one =
          SegmentAll(files, Layout(bits), nullptr, abbrevs, c.encoding, c.output);
      const std::string blocks =
          SegmentAll(files, Layout(bits), &pool, abbrevs, c.encoding, c.output);
      EXPECT_EQ(blocks.size(), one.size());
      EXPECT_TRUE(blocks == one);  // not printed: megabytes
    }
  }
}

// Blocks pay where a line end (a blank line with kBlank) is near the end of
// the first block or of the middle one.
TEST(ResultStream, BlocksPayWhereLinesEndNearBlockEdges) {
  struct Case {
    const char* name;
    std::function<std::string(std::mt19937&)> text;
    TParagraphs paragraphs;
    bool pays;
  };
  const Case kCases[] = {
      {"prose", [](std::mt19937& rng) { return Prose(kLarge, rng); }, TParagraphs::kLine, true},
      {"one line", [](std::mt19937& rng) { return LongLine(kLarge, rng); }, TParagraphs::kLine,
       false},
      {"one line ending in a line end",
       [](std::mt19937& rng) { return LongLine(kLarge, rng) + "\n"; }, TParagraphs::kLine, false},
      {"a long line, then prose from the middle on",
       [](std::mt19937& rng) { return LongLine(2 * kMiB, rng) + "\n" + Prose(3 * kMiB, rng); },
       TParagraphs::kLine, true},
      {"prose, then a long line over the middle",
       [](std::mt19937& rng) { return Prose(kMiB, rng) + "\n" + LongLine(4 * kMiB, rng); },
       TParagraphs::kLine, true},
      {"a CR alone near the first block's end",
       [](std::mt19937&) { return std::string(kMiB, 'a') + "\r" + std::string(4 * kMiB, 'b'); },
       TParagraphs::kLine, true},
      {"a NUL near the middle block's end",
       [](std::mt19937&) { return std::string(3 * kMiB, 'a') + '\0' + std::string(2 * kMiB, 'b'); },
       TParagraphs::kLine, true},
      {"lines but no blank line, kBlank",
       [](std::mt19937&) {
         std::string text;
         while (text.size() < kLarge) text += "Words on a line.\n";
         return text;
       },
       TParagraphs::kBlank, false},
      {"lines and blank lines, kBlank",
       [](std::mt19937&) {
         std::string text;
         while (text.size() < kLarge) text += "Words on a line.\nAnd more.\n\n";
         return text;
       },
       TParagraphs::kBlank, true},
      {"a block and a half or less",
       [](std::mt19937& rng) { return Prose(kMiB, rng).substr(0, kMiB + kMiB / 2); },
       TParagraphs::kLine, false},
  };
  testutil::TempDir dir;
  std::mt19937 rng(9);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(dir / "t.txt", c.text(rng));
    const TInputFile in(dir / "t.txt");
    EXPECT_EQ(TResultStream::BlocksCanPay(in, c.paragraphs), c.pays);
  }
}

// A result made of parts numbers on when each part starts from the counters
// the one before ended with.
TEST(ResultStream, PartsContinueTheNumbering) {
  const std::string a = "A b. C d.\nE f.\n", b = "G h. I j.\n\nK l.\n", c = "M n.\n";
  const TAbbrevList abbrevs;
  const TResultOptions layout = {.LineNo = true, .ParaNo = true};
  TStringSink whole_sink;
  TResultStream whole(abbrevs, layout, whole_sink);
  whole.SegmentBytes(a + b, {});
  whole.SegmentBytes(c, {});
  whole.Flush();

  TStringSink parts_sink;
  TResultCounters counters;
  int64_t paras = 0;
  for (const std::string* part : {&a, &b}) {  // one text cut at a line end
    TResultStream stream(abbrevs, layout, parts_sink);
    stream.Continue(counters);
    paras += stream.SegmentBytes(*part, {.continues_text = paras > 0, .paras_before = paras}).paras;
    stream.Flush();
    counters = stream.counters();
  }
  TResultStream last(abbrevs, layout, parts_sink);
  last.Continue(counters);
  last.SegmentBytes(c, {});
  last.Flush();
  EXPECT_EQ(parts_sink.text, whole_sink.text);
  EXPECT_EQ(last.counters(), (TResultCounters{.lines = 7, .para_no = 1, .sen_no = 2}));
}

// What a text shared out in pieces between processes needs of the stream:
// a later piece's U+FEFF is a character, the pieces' paragraph counts add
// up to the whole text's, and Decide() refuses what Segment() refuses.
TEST(ResultStream, PiecesOfATextAddUpToTheText) {
  const TAbbrevList abbrevs;
  const auto segment = [&](std::string_view text, TTextOptions options, TTextInfo* info) {
    TStringSink sink;
    TResultStream stream(abbrevs, {}, sink);
    *info = stream.SegmentBytes(text, options);
    stream.Flush();
    return sink.text;
  };
  const struct {
    std::string first, rest;
  } kCases[] = {
      {"One. Two.\n", "\xEF\xBB\xBF three. Four.\n"},
      {"\xEF\xBB\xBFOne.\r\n\r\n", "\xEF\xBB\xBF\xEF\xBB\xBF x.\n\nlast"},
      {"a.\n\n\n", "b.\rc.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first + c.rest);
    const TTextOptions utf8 = {.encoding = TEncoding::kUtf8};
    TTextInfo whole, first, rest;
    const std::string want = segment(c.first + c.rest, utf8, &whole);
    const std::string got =
        segment(c.first, utf8, &first) +
        segment(c.rest, {.encoding = TEncoding::kUtf8, .continues_text = true}, &rest);
    EXPECT_EQ(got, want);
    EXPECT_EQ(first.paras + rest.paras, whole.paras);
    EXPECT_GT(whole.paras, first.paras);
  }

  testutil::TempDir dir;
  testutil::WriteFile(dir / "g.txt", "\xA1\xA3 GBK.\n");
  testutil::WriteFile(dir / "u.txt", "UTF-8 \xE2\x80\x9Cquoted\xE2\x80\x9D.\n");
  TStringSink sink;
  TResultStream planned(abbrevs, {}, sink), run(abbrevs, {}, sink);
  TInputFile g(dir / "g.txt"), u(dir / "u.txt"), g2(dir / "g.txt"), u2(dir / "u.txt");
  EXPECT_EQ(planned.Decide(g, {.encoding = TEncoding::kAuto}), TEncoding::kGbk);
  std::string planned_error, run_error;
  try {
    planned.Decide(u, {.encoding = TEncoding::kAuto});
  } catch (const EEncodingMismatch& e) {
    planned_error = e.what();
  }
  run.Segment(g2, {.encoding = TEncoding::kAuto});
  try {
    run.Segment(u2, {.encoding = TEncoding::kAuto});
  } catch (const EEncodingMismatch& e) {
    run_error = e.what();
  }
  EXPECT_FALSE(planned_error.empty());
  EXPECT_EQ(planned_error, run_error);
  EXPECT_EQ(planned.Decide(u, {.encoding = TEncoding::kUtf8}), TEncoding::kUtf8);
  // Into a UTF-8 result both go, and a byte GBK lacks is refused before any work.
  TResultStream to_utf8(abbrevs, {}, sink);
  const TTextOptions auto_utf8 = {.encoding = TEncoding::kAuto, .output = TOutputEncoding::kUtf8};
  EXPECT_EQ(to_utf8.Decide(g, auto_utf8), TEncoding::kGbk);
  EXPECT_EQ(to_utf8.Decide(u, auto_utf8), TEncoding::kUtf8);
  testutil::WriteFile(dir / "bad.txt", "Fine.\n\x80\xFF no.\n");
  TInputFile bad(dir / "bad.txt");
  EXPECT_THROW(to_utf8.Decide(bad, {.output = TOutputEncoding::kUtf8}), ENotGbk);
}

// Planning a text and segmenting it admit it alike: the same refusal with
// the same message, or none, after the same texts before it.
// A range of a file segments as the same bytes in memory do, read as it
// is needed: a block of a file shared out between processes.
TEST(ResultStream, ARangeOfAFileIsItsBytes) {
  const TAbbrevList abbrevs;
  const struct {
    const char* what;
    std::string text;
    uint64_t begin, end;
    TTextOptions options;
  } kCases[] = {
      {"a middle block", "One. Two.\nThree. Mr. Li came.\nFour.\n", 10, 30, {}},
      {"to the end, past it", "One. Two.\nThree.\n", 10, 1000, {}},
      {"a later mark is text",
       "One.\n\xEF\xBB\xBF two. x.\n",
       5,
       100,
       {.encoding = TEncoding::kUtf8, .continues_text = true}},
      {"a leading mark", "\xEF\xBB\xBFOne. Two.\n", 0, 100, {.encoding = TEncoding::kAuto}},
      {"GBK to UTF-8",
       "a.\r\n\xA1\xB0Go.\xA1\xB1 He.\r\n",
       4,
       100,
       {.encoding = TEncoding::kGbk, .output = TOutputEncoding::kUtf8}},
      {"decided over the range",
       "\xA1\xB0Go.\n\xE2\x80\x9CGo.\xE2\x80\x9D He.\n",
       5,
       100,
       {.encoding = TEncoding::kAuto}},
      {"nothing", "One.\n", 5, 5, {}},
      {"paragraphs on",
       "a.\n\nb. c.\n\nd.\n",
       4,
       100,
       {.paragraphs = TParagraphs::kBlank, .continues_text = true, .paras_before = 1}},
  };
  testutil::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(dir / "t.txt", c.text);
    TInputFile in(dir / "t.txt");
    TStringSink from_file, from_bytes;
    TResultStream file_stream(abbrevs, {}, from_file), bytes_stream(abbrevs, {}, from_bytes);
    const TTextInfo got = file_stream.SegmentRange(in, c.begin, c.end, c.options);
    const size_t begin = std::min<size_t>(c.begin, c.text.size());
    const TTextInfo want = bytes_stream.SegmentBytes(
        std::string_view(c.text).substr(begin, c.end - c.begin), c.options);
    file_stream.Flush();
    bytes_stream.Flush();
    EXPECT_EQ(from_file.text, from_bytes.text);
    EXPECT_FALSE(from_file.text.empty() && c.begin < c.end);
    EXPECT_EQ(got.paras, want.paras);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(file_stream.result_encoding(), bytes_stream.result_encoding());
  }
}

TEST(ResultStream, DecideAdmitsWhatSegmentAdmits) {
  const TAbbrevList abbrevs;
  const TTextOptions to_utf8 = {.encoding = TEncoding::kAuto, .output = TOutputEncoding::kUtf8};
  const struct {
    const char* what;
    std::string before, text;
    TTextOptions options;
    const char* refusal;  // "" for none
  } kCases[] = {
      {"a UTF-16 mark",
       "",
       std::string("\xFF\xFE"
                   "a\0.\0",
                   6),
       {},
       "EFileError"},
      {"a UTF-16 mark where the text goes on",
       "",
       std::string("\xFF\xFE"
                   "a\0.\0",
                   6),
       {.continues_text = true},
       ""},
      {"a UTF-32 mark where the text goes on",
       "",
       std::string("\xFF\xFE\0\0", 4),
       {.continues_text = true},
       ""},
      {"a byte GBK lacks, for a UTF-8 result",
       "",
       "Fine.\n\x80\xFF no.\n",
       {.output = TOutputEncoding::kUtf8},
       "ENotGbk"},
      {"UTF-8 after GBK",
       "\xA3\xC1.\n",
       "caf\xC3\xA9.\n",
       {.encoding = TEncoding::kAuto},
       "EEncodingMismatch"},
      {"ASCII after GBK", "\xA3\xC1.\n", "Plain.\n", {.encoding = TEncoding::kAuto}, ""},
      {"UTF-8 after GBK, for a UTF-8 result", "\xA3\xC1.\n", "caf\xC3\xA9.\n", to_utf8, ""},
  };
  testutil::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(dir / "t.txt", c.text);
    const auto refusal = [&](bool plan) -> std::string {
      TStringSink sink;
      TResultStream stream(abbrevs, {}, sink);
      TTextOptions before = c.options;
      before.continues_text = false;
      if (!c.before.empty()) stream.SegmentBytes(c.before, before);
      TInputFile in(dir / "t.txt");
      try {
        if (plan) {
          stream.Decide(in, c.options);
        } else {
          stream.Segment(in, c.options);
        }
      } catch (const ENotGbk& e) {
        return std::string("ENotGbk ") + e.what();
      } catch (const EEncodingMismatch& e) {
        return std::string("EEncodingMismatch ") + e.what();
      } catch (const EFileError& e) {
        return std::string("EFileError ") + e.what();
      }
      return "";
    };
    const std::string planned = refusal(true);
    EXPECT_EQ(planned, refusal(false));
    EXPECT_EQ(planned.substr(0, planned.find(' ')), c.refusal);
  }
}

TEST(TPool, TasksMayWaitForTasks) {
  TPool pool(3);
  std::atomic<int> done{0};
  TPool::TGroup outer(pool);
  for (int i = 0; i < 8; ++i) {
    outer.Run([&] {
      TPool::TGroup inner(pool);
      for (int k = 0; k < 8; ++k) inner.Run([&] { ++done; });
      inner.Wait();
    });
  }
  outer.Wait();
  EXPECT_EQ(done, 64);

  // A thread that waits without helping still gets its task done when
  // every helper is busy waiting too.
  std::atomic<bool> inner_done{false}, outer_done{false};
  TPool::TGroup waiting(pool);
  for (int i = 0; i < 2; ++i) {
    waiting.Run([&] {
      TPool::TGroup inner(pool);
      inner.Run([&] { inner_done = true; });
      pool.WaitUntil([&] { return inner_done.load(); });
      outer_done = true;
    });
  }
  pool.WaitUntil([&] { return outer_done.load(); });
  waiting.Wait();
  EXPECT_TRUE(inner_done);

  TPool::TGroup failing(pool);
  failing.Run([] { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.Wait(), std::runtime_error);
}

// The times the threads other than this one went to sleep (from
// /proc/self/task/*/status).
uint64_t OtherThreadsSlept() {
  uint64_t slept = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    const std::string status = testutil::ReadFile(task.path() / "status");
    const std::string key = "\nvoluntary_ctxt_switches:";
    const size_t at = status.find(key);
    if (at != std::string::npos) slept += std::stoull(status.substr(at + key.size()));
  }
  return slept;
}

// A task queued wakes one idle thread, not every one: the others sleep on.
TEST(TPool, ATaskWakesOneThread) {
  TPool pool(8);
  constexpr int kTasks = 200;
  const auto run_tasks = [&pool] {
    for (int i = 0; i < kTasks; ++i) {
      std::atomic<bool> done{false};
      TPool::TGroup group(pool);
      group.Run([&] { done = true; });
      pool.WaitUntil([&] { return done.load(); });  // left to an idle helper
    }
  };
  run_tasks();  // every helper started and idle
  const uint64_t before = OtherThreadsSlept();
  run_tasks();
  const uint64_t slept = OtherThreadsSlept() - before;
  // One helper a task sleeps again after it; waking all seven would make
  // them sleep seven times or more a task.
  EXPECT_LT(slept, 3u * kTasks);
  std::printf("%d tasks: the helpers slept %llu times\n", kTasks,
              static_cast<unsigned long long>(slept));
}

}  // namespace
}  // namespace kelvane
