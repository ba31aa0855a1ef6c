// kelvane-seg's runs over large files, whose blocks go to several threads:
// the same bytes as one thread, in bounded memory, and nothing of a text
// that is refused.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ReadFile;
using testutil::WriteFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

constexpr size_t kMiB = size_t{1} << 20;

std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

class RunnerTest : public ::testing::Test {
 protected:
  // kelvane-seg with `args` through /bin/sh after `prefix` (e.g. a ulimit).
  testutil::ProcessResult Seg(const std::string& args, const std::string& input = "",
                              const std::string& prefix = "") {
    return testutil::Run({"/bin/sh", "-c", prefix + "exec \"$0\" " + args, KELVANE_SEG},
                         dir_.path(), input);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  testutil::TempDir dir_;
};

// One line of 83 MB between two small texts, in one result: segmented in
// pieces, so memory holds neither the line nor its result.
TEST_F(RunnerTest, LineLongerThanMemoryAllows) {
  WriteFile(Path("a.txt"), "First. Second.\n");
  WriteFile(Path("huge.txt"), Repeat("Word word. Then ", 83 * kMiB / 16) + "end.");
  WriteFile(Path("b.txt"), "Last one.\n");
  const auto one = Seg("-j 1 -lp -o one.seg a.txt huge.txt b.txt");
  ASSERT_EQ(one.status, 0) << one.err;
  // Without a limit a sanitized build still goes through the same pieces.
  const auto r =
      Seg("-j 4 -lp -o out.seg a.txt huge.txt b.txt", "", kSanitized ? "" : "ulimit -v 150000; ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(Path("out.seg")) == ReadFile(Path("one.seg")));
}

// What still runs out of memory in one result (here the first line of a
// stream whose encoding is undecided, held until it ends) is reported, and
// the other sources' results are written. Without a memory limit, as in a
// sanitized build, the same run just succeeds.
TEST_F(RunnerTest, OneResultGoesOnAfterASourceOutOfMemory) {
  WriteFile(Path("a.txt"), "First. Second.\n");
  WriteFile(Path("b.txt"), "Last one.\n");
  const auto r =
      Seg("-e auto -o out.seg a.txt - b.txt", "\xE2\x80\x9C" + std::string(200 * kMiB, 'x'),
          kSanitized ? "" : "ulimit -v 150000; ");
  if (kSanitized) {
    EXPECT_EQ(r.status, 0) << r.err;
    return;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvane-seg: Cannot segment standard input. Cannot allocate memory\n");
  EXPECT_EQ(ReadFile(Path("out.seg")), "First. Second.\r\nLast one.\r\n");
}

// A list entry and a token of 300,000 bytes in a file cut into blocks.
TEST_F(RunnerTest, ListEntryLongerThanABlocksFirstBuffer) {
  WriteFile(Path("ab.ini"), std::string(300000, 'B') + ".\n");
  WriteFile(Path("t.txt"), Repeat("One. Two.\n", 840000) + "Hi " + std::string(300000, 'A') +
                               ". Next. " + std::string(300000, 'B') + ". Kept.\n");
  const auto one = Seg("-j 1 -a ab.ini -o - t.txt");
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* args : {"-j 2 -a ab.ini -o - t.txt", "-j 2 -a ab.ini t.txt"}) {
    SCOPED_TRACE(args);
    const auto r = Seg(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE((r.out.empty() ? ReadFile(Path("t.seg")) : r.out) == one.out);
  }
}

// A text whose first paragraph lies past its first block numbers its
// sentences on from the text before it.
TEST_F(RunnerTest, SentenceNumbersAfterABlockWithoutASentence) {
  WriteFile(Path("a.txt"), "A.\n");
  WriteFile(Path("b.txt"), std::string(8 * kMiB, '\n') + "B. C.\n");
  WriteFile(Path("c.txt"), "D.\n");
  const std::string want = "1\t1\tA.\r\n1\t2\tB. C.\r\n1\t3\tD.\r\n";
  for (const char* jobs : {"-j 1", "-j 4", ""}) {
    SCOPED_TRACE(jobs);
    const auto r = Seg(std::string(jobs) + " -p -o - a.txt b.txt c.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

// A stream refused for its encoding leaves nothing in the result, the ASCII
// lines before its first other byte included, however many there are.
TEST_F(RunnerTest, RefusedStreamLeavesNothing) {
  WriteFile(Path("u.txt"), "Then rain\xef\xbc\x81\n");
  WriteFile(Path("a.txt"), "The end.\n");
  const std::string many = Repeat("An ASCII line. Another one.\n", 3 * kMiB / 28);
  const struct {
    const char* name;
    std::string stream;
  } kCases[] = {
      {"the line", "He ran\xa1\xa3\n"},
      {"ASCII lines first", "First line.\r\nSecond\r\nHe ran\xa1\xa3\n"},
      {"megabytes of ASCII first", many + "He ran\xa1\xa3\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* source : {"-", "fifo"}) {
      SCOPED_TRACE(source);
      std::string prefix;
      if (std::string(source) == "fifo") {
        WriteFile(Path("in.txt"), c.stream);
        prefix = "rm -f fifo; mkfifo fifo; cat in.txt > fifo & ";
      }
      const auto r = Seg(std::string("-e auto -o all.seg u.txt ") + source + " a.txt",
                         source[0] == '-' ? c.stream : "", prefix);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("reads as gbk, the texts before it as utf-8"), std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFile(Path("all.seg")), "Then rain!\r\nThe end.\r\n");
    }
  }
  // Held while undecided, the same stream in the same encoding gives its
  // result whole.
  WriteFile(Path("g.txt"), "He ran\xa1\xa3\n");
  const auto file = Seg("-e auto -o - g.txt a.txt");
  const auto piped = Seg("-e auto -o - g.txt - a.txt", many + "He ran\xa1\xa3\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == "He ran.\r\n" + Seg("-o - -", many).out + "He ran.\r\nThe end.\r\n");
  EXPECT_EQ(file.out, "He ran.\r\nThe end.\r\n");
}

}  // namespace
}  // namespace kelvane
