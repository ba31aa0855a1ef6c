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
  EXPECT_EQ(planned.Decide(g, TEncoding::kAuto), TEncoding::kGbk);
  std::string planned_error, run_error;
  try {
    planned.Decide(u, TEncoding::kAuto);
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
  EXPECT_EQ(planned.Decide(u, TEncoding::kUtf8), TEncoding::kUtf8);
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
