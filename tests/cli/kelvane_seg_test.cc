// Runs the built kelvane-seg binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/sentence_segment.h"
#include "kelvane_version.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::WriteFile;

constexpr char kRoad[] =
    "He said \"No!\" Then he left. It rained.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3\r\n";
constexpr char kRoadSeg[] =
    "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained.\r\n2\t1\tEnd.\r\n";

class KelvaneSegTest : public ::testing::Test {
 protected:
  testutil::ProcessResult Seg(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), KELVANE_SEG);
    return testutil::Run(args, dir_.path(), input);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  testutil::TempDir dir_;
};

TEST_F(KelvaneSegTest, HelpVersionAndBadUsage) {
  const auto help = Seg({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kelvane-seg [OPTIONS] [FILE...]\n", 0), 0u);
  const auto version = Seg({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvane-seg " KELVANE_VERSION "\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"-x"}, {"-j", "0"}, {"-o"}}) {
    const auto r = Seg(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("kelvane-seg: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(ListDir(dir_.path()), "");
}

TEST_F(KelvaneSegTest, PerFileResultsBesideTheSources) {
  WriteFile(Path("a.txt"), kRoad);
  WriteFile(Path("b.TXT"), "It is one. Two.\n");
  const auto r = Seg({"-p", "a.txt", Path("b.TXT")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress line on a pipe
  EXPECT_EQ(ReadFile(Path("a.seg")), kRoadSeg);
  EXPECT_EQ(ReadFile(Path("b.seg")), "1\t1\tIt is one.\r\n1\t2\tTwo.\r\n");
  EXPECT_EQ(ListDir(dir_.path()), "a.seg a.txt b.TXT b.seg ");  // no abbrev.ini made
}

TEST_F(KelvaneSegTest, OneFileNumbersOnAcrossFiles) {
  WriteFile(Path("1.txt"), "A one.\nB two.\n");
  WriteFile(Path("2.txt"), "C three.\n");
  const std::string want = "1. \t1\t1\tA one.\r\n2. \t2\t1\tB two.\r\n3. \t1\t2\tC three.\r\n";
  auto r = Seg({"-lp", "-o", "all", "1.txt", "2.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("all")), want);  // the name as given
  r = Seg({"-lp", "-o", "-", "1.txt", "2.txt"});
  EXPECT_EQ(r.out, want);
  r = Seg({"-lp", "-o", "-", "1.txt", "-"}, "C three.\n");
  EXPECT_EQ(r.out, want);
}

TEST_F(KelvaneSegTest, FilterFromStandardInput) {
  const auto r = Seg({"-lpt"}, kRoad);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1. \t1\t1\t<s>He said \"No!\"</s>\r\n2. \t1\t2\t<s>Then he left.</s>\r\n"
            "3. \t1\t3\t<s>It rained.</s>\r\n4. \t2\t1\t<s>End.</s>\r\n");
  EXPECT_EQ(Seg({"-"}, "").out, "");
}

// Each paragraph's sentences arrive while the input is still open, as an
// interactive pipeline or a map step needs.
TEST_F(KelvaneSegTest, AnswersEachParagraphBeforeTheInputEnds) {
  testutil::Process p({KELVANE_SEG, "-p"}, dir_.path());
  p.Send("It is one. Two.\n");
  const std::string first = "1\t1\tIt is one.\r\n1\t2\tTwo.\r\n";
  EXPECT_EQ(p.ReadOutput(first.size()), first);
  p.Send("Three.\n");
  EXPECT_EQ(p.ReadOutput(10), "2\t1\tThree.\r\n");
  EXPECT_EQ(p.Finish().status, 0);
}

TEST_F(KelvaneSegTest, SameBytesWhateverTheJobsAndAsTheEngine) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "Paragraph " + std::to_string(i) + " starts. Mr. Smith left! Did he? \"Yes.\" Then.\n";
    WriteFile(Path("f" + std::to_string(i) + ".txt"), text);
  }
  const auto engine_result = [&](int i) {
    TSentenceSegment seg(TAbbrevList::FromBytes("Mr."), nullptr);
    seg.SegmentFile(Path("f" + std::to_string(i) + ".txt"));
    seg.SaveResults(Path("engine.seg"), {.LineNo = true, .ParaNo = true, .SenTag = true});
    return ReadFile(Path("engine.seg"));
  };
  WriteFile(Path("abbrev.ini"), "Mr.\n");
  for (const char* jobs : {"1", "7"}) {
    std::vector<std::string> a = {"-lpt", "-j", jobs};
    for (int i = 0; i < 40; ++i) a.push_back("f" + std::to_string(i) + ".txt");
    ASSERT_EQ(Seg(a).status, 0);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(ReadFile(Path("f" + std::to_string(i) + ".seg")), engine_result(i)) << jobs;
    }
  }
}

TEST_F(KelvaneSegTest, AbbreviationList) {
  WriteFile(Path("a.txt"), "He met Mr. Brown. Then he left.\n");
  WriteFile(Path("mine.ini"), "Mr.\r\n");
  EXPECT_EQ(Seg({"-o", "-", "a.txt"}).out, "He met Mr.\r\nBrown. Then he left.\r\n");
  EXPECT_EQ(Seg({"-a", "mine.ini", "-o", "-", "a.txt"}).out, "He met Mr. Brown. Then he left.\r\n");
  WriteFile(Path("abbrev.ini"), "Mr.\n");
  EXPECT_EQ(Seg({"-o", "-", "a.txt"}).out, "He met Mr. Brown. Then he left.\r\n");

  std::filesystem::create_directory(Path("dir.ini"));
  for (const std::string& list : {std::string("missing.ini"), std::string("dir.ini")}) {
    const auto r = Seg({"-a", list, "a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kelvane-seg: Cannot open file \"" + list + "\". ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("a.seg")));
}

TEST_F(KelvaneSegTest, FailuresAreReportedAndTheRestIsDone) {
  WriteFile(Path("good.txt"), "It is one. Two.\n");
  std::filesystem::create_directory(Path("notes.txt"));
  WriteFile(Path("c.txt"), "C.\n");
  std::filesystem::create_directory(Path("c.seg"));  // the result cannot go there
  const auto r = Seg({"missing.txt", "notes.txt", "c.txt", "good.txt", "sub/x.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("kelvane-seg: Cannot open file \"missing.txt\". No such file or directory\n"),
      std::string::npos);
  EXPECT_NE(r.err.find("kelvane-seg: Cannot open file \"notes.txt\". Is a directory\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("kelvane-seg: Can't save results to \"c.seg\". Is a directory\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(Path("good.seg")), "It is one.\r\nTwo.\r\n");
  EXPECT_EQ(ListDir(dir_.path()), "c.seg c.txt good.seg good.txt notes.txt ");
}

TEST_F(KelvaneSegTest, NeverWritesOverItsInput) {
  WriteFile(Path("a.txt"), "It is one. Two.\n");
  WriteFile(Path("a.seg"), "It is an input too.\n");
  // a.txt's result would be the input a.seg; -o naming an input is refused too.
  auto r = Seg({"a.txt", "a.seg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(Path("a.seg")), "It is an input too.\n");
  EXPECT_EQ(ReadFile(Path("a.seg.seg")), "It is an input too.\r\n");
  r = Seg({"-o", "./a.txt", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvane-seg: Can't save results to \"./a.txt\". It is one of the sources\n");
  EXPECT_EQ(ReadFile(Path("a.txt")), "It is one. Two.\n");
}

// The typical road typed with a Chinese input method and saved as UTF-8.
constexpr char kRoadUtf8[] =
    "He said \xE2\x80\x9CNo\xEF\xBC\x81\xE2\x80\x9D Then he left\xE3\x80\x82 It "
    "rained\xE3\x80\x82\r\n\r\n\xEF\xBC\xA5\xEF\xBD\x8E\xEF\xBD\x84\xE3\x80\x82\r\n";

TEST_F(KelvaneSegTest, EncodingsPerFile) {
  const struct {
    const char* name;
    std::string text;
    const char* encoding;
    std::string want;
  } kCases[] = {
      {"ascii", "It is one. Two.\n", "auto", "1\t1\tIt is one.\r\n1\t2\tTwo.\r\n"},
      {"gbk", kRoad, "auto", kRoadSeg},
      // GBK characters that are valid UTF-8 pairs, then a full-width stop that is not.
      {"gbk-pairs", "A caf\xC3\xA9\xA1\xA3 Then.\n", "auto",
       "1\t1\tA caf\xC3\xA9.\r\n1\t2\tThen.\r\n"},
      // All of it valid UTF-8: read as UTF-8, which changes none of its bytes.
      {"gbk-all-pairs", "A \xC3\xA9\xC3\xA9. Then.\n", "auto",
       "1\t1\tA \xC3\xA9\xC3\xA9.\r\n1\t2\tThen.\r\n"},
      {"utf8", kRoadUtf8, "auto", kRoadSeg},
      {"utf8-named", kRoadUtf8, "UTF-8", kRoadSeg},
      {"utf8-bom", std::string("\xEF\xBB\xBF") + kRoadUtf8, "auto",
       std::string("\xEF\xBB\xBF") + kRoadSeg},
      {"utf8-as-gbk", kRoadUtf8, "gbk",
       "1\t1\tHe said \xE2\x80\x9CNo\xEF\xBC\x81\xE2\x80\x9D Then he left\xE3\x80\x82 It "
       "rained\xE3\x80\x82\r\n2\t1\t\xEF\xBC\xA5\xEF\xBD\x8E\xEF\xBD\x84\xE3\x80\x82\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(std::string(c.name) + ".txt"), c.text);
    const auto r = Seg({"-p", "-e", c.encoding, std::string(c.name) + ".txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path(std::string(c.name) + ".seg")), c.want);
  }
}

// One result never mixes encodings: with auto, the later text of the other
// kind is refused and the rest is done; named, both are read as named.
TEST_F(KelvaneSegTest, OneFileNeverMixesEncodings) {
  WriteFile(Path("u.txt"), kRoadUtf8);
  WriteFile(Path("g.txt"), kRoad);
  WriteFile(Path("a.txt"), "It is plain. Text.\n");
  auto r = Seg({"-e", "auto", "-o", "-", "u.txt", "g.txt", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"g.txt\" reads as gbk, the texts before it as utf-8"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out,
            "He said \"No!\"\r\nThen he left.\r\nIt rained.\r\nEnd.\r\nIt is plain.\r\nText.\r\n");
  r = Seg({"-e", "auto", "-o", "-", "-"}, std::string("\xEF\xBB\xBF") + kRoadUtf8);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "He said \"No!\"\r\nThen he left.\r\nIt rained.\r\nEnd.\r\n");  // no mark
}

// A NUL on standard input ends the text there, as in a file, and says so once.
TEST_F(KelvaneSegTest, NulEndsStandardInput) {
  const std::string nul(1, '\0');
  const auto r = Seg({"-"}, "It is one. Two.\nThree" + nul + ". Four.\n" + nul + "x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "It is one.\r\nTwo.\r\nThree\r\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelvane
