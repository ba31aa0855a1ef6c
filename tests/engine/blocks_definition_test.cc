// Texts of several blocks, segmented by the result stream on a pool of
// threads, against the definition (tests/reference): GBK, UTF-8 with a
// byte-order mark and both outcomes of kAuto, every layout, every kernel,
// a result per file and one result for several files, read from files or
// given in memory. The lines the rules
// care about are gathered where the blocks end, so that the block edges
// fall among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/pool.h"
#include "engine/result_stream.h"
#include "tests/reference/com_func.h"
#include "tests/reference/splitter.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

constexpr size_t kBlock = TResultStream::kBlockBytes;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One random line without a line end and without a NUL (which would end
// the text): `utf8` keeps only lines that glibc reads as UTF-8.
std::string RandomLine(std::mt19937& rng, bool utf8) {
  for (;;) {
    std::string line = rng() % 2 ? testutil::RandomText(rng) : testutil::RandomProse(rng);
    std::erase_if(line, [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
    if (!utf8 || reference::ConverterAcceptsUtf8(line)) return line;
  }
}

std::string LineEnd(std::mt19937& rng) {
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", " \t\n"};
  return kEnds[rng() % std::size(kEnds)];
}

// About `bytes` of text: plain lines, and near each multiple of a block's
// size a run of random lines, so that the block edges (the first line end a
// block's size after a block's start) fall among them. `long_line` adds a
// line longer than a block.
std::string BlockText(size_t bytes, std::mt19937& rng, bool utf8, bool long_line) {
  static const char* const kPlain[] = {"He met Mr. Brown. ", "It rained! ", "Why? ",
                                       "\"Go.\" Then ",      "x ",          "3.5 is a. B c. "};
  std::string text;
  size_t next_edge = kBlock - 2000;
  while (text.size() < bytes) {
    if (text.size() >= next_edge) {
      for (int i = 0; i < 40; ++i) text += RandomLine(rng, utf8) + LineEnd(rng);
      next_edge += kBlock - rng() % 1000;
      if (long_line) {
        long_line = false;
        for (size_t n = kBlock + kBlock / 2; n > 0; --n) text += "ab cd. "[n % 7];
        text += "\n";
      }
      continue;
    }
    for (int i = 0; i < 12; ++i) text += kPlain[rng() % std::size(kPlain)];
    text += LineEnd(rng);
  }
  return text;
}

struct TText {
  std::string what;
  std::string bytes;
  TEncoding encoding;
};

// A few texts of one encoding that may share a result, with small ones
// between them in that result.
struct TGroup {
  std::string what;
  TEncoding read_as;  // what every text of it is read as
  std::vector<TText> texts;
  TText small;
};

std::vector<TGroup> Groups() {
  std::mt19937 rng(14);
  const size_t kSize = 2 * kBlock + kBlock / 4;
  const TText kSmallGbk = {"small", "First one. Second \xA1\xA3 one.\nThird.", TEncoding::kGbk};
  const TText kSmallUtf8 = {"small", "First one. Second \xE3\x80\x82 one.\nThird.",
                            TEncoding::kUtf8};
  return {
      {"GBK",
       TEncoding::kGbk,
       {{"GBK", BlockText(kSize, rng, false, false), TEncoding::kGbk},
        {"GBK, a line longer than a block", BlockText(kSize, rng, false, true), TEncoding::kGbk},
        {"auto, read as GBK", BlockText(kSize, rng, false, false), TEncoding::kAuto}},
       kSmallGbk},
      {"UTF-8",
       TEncoding::kUtf8,
       {{"UTF-8 with a byte-order mark", std::string(kBom) + BlockText(kSize, rng, true, false),
         TEncoding::kUtf8},
        {"auto, read as UTF-8", BlockText(kSize, rng, true, true), TEncoding::kAuto},
        {"auto with a byte-order mark", std::string(kBom) + BlockText(kSize, rng, false, false),
         TEncoding::kAuto}},
       kSmallUtf8},
  };
}

// The result lines of `sentences` as one result.
std::string Format(const std::vector<TSegmentEntry>& sentences, TResultOptions layout, bool bom) {
  std::string out = bom ? std::string(kBom) : "";
  TResultFormatter formatter(layout);
  for (const TSegmentEntry& e : sentences) formatter.Append(e, out);
  return out;
}

// The texts at `paths` (or, `in_memory`, their bytes) in one result.
std::string Engine(const std::vector<std::string>& paths, const std::vector<const TText*>& texts,
                   const TAbbrevList& abbrevs, TResultOptions layout, bool keep_bom, TPool& pool,
                   bool in_memory) {
  TStringSink sink;
  TResultStream stream(abbrevs, layout, sink, nullptr, &pool);
  stream.set_blocks_from(0);
  for (size_t i = 0; i < paths.size(); ++i) {
    const TTextOptions options = {.encoding = texts[i]->encoding, .keep_bom = keep_bom};
    if (in_memory) {
      stream.SegmentBytes(texts[i]->bytes, options);
      continue;
    }
    TInputFile in(paths[i]);
    stream.Segment(in, options);
  }
  stream.Flush();
  return sink.text;
}

// "" when `got` is `want`, else where they part: a diff of results this
// long would not end.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  const size_t from = at < 80 ? 0 : at - 80;
  return "at byte " + std::to_string(at) + " of " + std::to_string(want.size()) + ": got " +
         testing::PrintToString(got.substr(from, 160)) + ", want " +
         testing::PrintToString(want.substr(from, 160));
}

// Each group's texts with a result per file, and in one result.
class BlocksEqualTheDefinition : public testing::TestWithParam<std::tuple<size_t, bool, bool>> {};

TEST_P(BlocksEqualTheDefinition, PerFileOrInOneResult) {
  static const std::vector<TGroup> kGroups = Groups();
  const auto [group, one_result, in_memory] = GetParam();
  const TGroup& g = kGroups[group];
  std::mt19937 rng(static_cast<unsigned>(group));
  const TAbbrevList& abbrevs = testutil::RandomList(rng);
  testutil::TempDir dir;
  std::vector<std::string> paths;
  std::vector<std::vector<TSegmentEntry>> sentences;
  for (const TText& t : g.texts) {
    ASSERT_EQ(reference::Decide(t.bytes), g.read_as) << t.what;
    paths.push_back(dir / (std::to_string(paths.size()) + ".txt"));
    testutil::WriteFile(paths.back(), t.bytes);
    sentences.push_back(reference::Sentences(t.bytes, abbrevs, t.encoding));
  }
  TPool pool(4);

  // A result per file.
  for (size_t i = 0; i < g.texts.size() && !one_result; ++i) {
    const TText& t = g.texts[i];
    const bool bom = t.bytes.starts_with(kBom);
    for (unsigned bits = 0; bits < 8; ++bits) {
      const TResultOptions layout = testutil::Layout(bits);
      const std::string want = Format(sentences[i], layout, bom);
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(t.what + ", layout " + std::to_string(bits) + ", kernel " +
                     std::string(KernelName(kernel)));
        EXPECT_EQ(
            Difference(Engine({paths[i]}, {&t}, abbrevs, layout, true, pool, in_memory), want), "");
      });
    }
  }

  if (!one_result) return;
  // One result: the small text, then each large one followed by it again.
  const std::string small_path = dir / "small.txt";
  testutil::WriteFile(small_path, g.small.bytes);
  const std::vector<TSegmentEntry> small =
      reference::Sentences(g.small.bytes, abbrevs, g.small.encoding);
  std::vector<const TText*> texts = {&g.small};
  std::vector<std::string> all_paths = {small_path};
  std::vector<TSegmentEntry> all = small;
  for (size_t i = 0; i < g.texts.size(); ++i) {
    texts.insert(texts.end(), {&g.texts[i], &g.small});
    all_paths.insert(all_paths.end(), {paths[i], small_path});
    all.insert(all.end(), sentences[i].begin(), sentences[i].end());
    all.insert(all.end(), small.begin(), small.end());
  }
  for (unsigned bits = 0; bits < 8; ++bits) {
    const TResultOptions layout = testutil::Layout(bits);
    const std::string want = Format(all, layout, false);
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(g.what + " in one result, layout " + std::to_string(bits) + ", kernel " +
                   std::string(KernelName(kernel)));
      EXPECT_EQ(Difference(Engine(all_paths, texts, abbrevs, layout, false, pool, in_memory), want),
                "");
    });
  }
}

INSTANTIATE_TEST_SUITE_P(ResultStream, BlocksEqualTheDefinition,
                         testing::Combine(testing::Values(0, 1), testing::Bool(), testing::Bool()));

}  // namespace
}  // namespace kelvane
