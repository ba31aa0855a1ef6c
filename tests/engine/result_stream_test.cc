// The result stream: a large file cut into blocks on several threads gives
// the same bytes as one thread, numbering included, also after other texts.
#include "engine/result_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/pool.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// Prose lines with the odd empty line, CR LF and full-width mark.
std::string Prose(size_t bytes, std::mt19937& rng) {
  static const char* const kParts[] = {
      "He met Mr. Brown. ", "It rained! ", "Why? ", "\"Go.\" Then ", "x ", "3.5 ",
      "\xA1\xA3 ",          "end.",        "\r\n",  "\n\n",          "\r", "a. B"};
  std::string text;
  while (text.size() < bytes) text += kParts[rng() % std::size(kParts)];
  return text;
}

std::string SegmentAll(const std::vector<std::string>& paths, TResultOptions layout, TPool* pool) {
  TStringSink sink;
  const TAbbrevList abbrevs = TAbbrevList::FromBytes("Mr.\n");
  TResultStream stream(abbrevs, layout, sink, nullptr, pool);
  for (const std::string& path : paths) {
    TInputFile in(path);
    stream.Segment(in, {});
  }
  stream.Flush();
  return sink.text;
}

TEST(ResultStream, BlocksOnThreadsGiveTheSameBytes) {
  testutil::TempDir dir;
  std::mt19937 rng(4);
  testutil::WriteFile(dir / "small.txt", "First one. Second one.\nThird.\n");
  testutil::WriteFile(dir / "big.txt", Prose(9 << 20, rng));
  std::string with_nul = Prose(9 << 20, rng);
  with_nul[6 << 20] = '\0';
  testutil::WriteFile(dir / "nul.txt", with_nul);
  TPool pool(4);
  const struct {
    std::vector<std::string> files;
  } kCases[] = {
      {{dir / "big.txt"}},
      {{dir / "small.txt", dir / "big.txt", dir / "small.txt"}},
      {{dir / "nul.txt", dir / "small.txt"}},
  };
  for (const auto& c : kCases) {
    for (const unsigned bits : {0u, 3u, 6u, 7u}) {
      const TResultOptions layout = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
      SCOPED_TRACE(c.files.back() + " layout " + std::to_string(bits));
      EXPECT_EQ(SegmentAll(c.files, layout, &pool), SegmentAll(c.files, layout, nullptr));
    }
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

  TPool::TGroup failing(pool);
  failing.Run([] { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.Wait(), std::runtime_error);
}

}  // namespace
}  // namespace kelvane
