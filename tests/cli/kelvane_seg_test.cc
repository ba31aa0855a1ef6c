// Runs the built kelvane-seg binary.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "engine/sentence_segment.h"
#include "kelvane_version.h"
#include "tests/support/cpus.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::WriteFile;

// Two paragraphs with a blank line between them. The second is written in double-byte characters,
// and the expected rows below show it must come out as plain "End.", so comparing the two checks
// both splitting and the change to half-width text.
constexpr char kRoad[] =
    "He said \"No!\" Then he left. It rained.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3\r\n";
// A row is paragraph number, tab, sentence number, tab, text, CRLF. The sentence number starts
// again with each paragraph, and the blank line takes no number: the text after it is paragraph 2,
// not 3.
constexpr char kRoadSeg[] =
    "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained.\r\n2\t1\tEnd.\r\n";

// GoogleTest builds a new fixture object for each test, so each one starts with its own temp
// directory and nothing an earlier test wrote, such as an abbrev.ini, can change its outcome.
class KelvaneSegTest : public ::testing::Test {
 protected:
  // The program runs with the temp directory as its working directory, so bare names in args
  // resolve there. args is taken by value because the binary's path is inserted in front; callers
  // that loop over a list still see it unchanged.
  testutil::ProcessResult Seg(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), KELVANE_SEG);
    return testutil::Run(args, dir_.path(), input);
  }
  // For the test's own reads and writes. The program mostly gets the bare name and has to find the
  // same file through its working directory.
  std::string Path(const std::string& name) const { return dir_ / name; }

  testutil::TempDir dir_;
};

TEST_F(KelvaneSegTest, HelpVersionAndBadUsage) {
  const auto help = Seg({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
  // the rest of the help text free to change.
  EXPECT_EQ(help.out.rfind("Usage: kelvane-seg [OPTIONS] [FILE...]\n", 0), 0u);
  const auto version = Seg({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvane-seg " KELVANE_VERSION "\n");
  // One case each of an unknown option, a value out of range and a missing argument. Each must
  // give status 2, which the tests below keep apart from status 1 for a run that failed on its
  // data.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-x"}, {"-j", "0"}, {"-o"}}) {
    const auto r = Seg(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("kelvane-seg: ", 0), 0u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // ListDir puts a space after each name, so an empty string means that neither the help nor a
  // rejected command line left a file behind.
  EXPECT_EQ(ListDir(dir_.path()), "");
}

// --options-info tells a tool that forwards options which of them take a
// value; the tools' own steps are not among them.
TEST_F(KelvaneSegTest, OptionsInfoNamesWhatAPersonMayType) {
  const auto r = Seg({"--options-info"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct {
    const char* line;
    bool listed;
  } kLines[] = {
      {"long --line-numbers\n", true},
      {"short -l\n", true},
      {"long --output=\n", true},
      {"short -o=\n", true},
      {"long --output-dir=\n", true},
      {"long --verbose\n", true},
      {"short -v\n", true},
      {"long --format=\n", true},
      {"long --plan\n", false},
      {"long --run-plan=\n", false},
      {"long --options-info\n", false},
  };
  for (const auto& l : kLines) {
    EXPECT_EQ(("\n" + r.out).find(std::string("\n") + l.line) != std::string::npos, l.listed)
        << l.line;
  }
  EXPECT_EQ(Seg({"--options-info", "a.txt"}).status, 2);
}

TEST_F(KelvaneSegTest, PerFileResultsBesideTheSources) {
  WriteFile(Path("a.txt"), kRoad);
  WriteFile(Path("b.TXT"), "It is one. Two.\n");
  // One source is given relative to the working directory and one by its path; both results must
  // land beside their source. The upper-case .TXT is replaced by .seg just as .txt is.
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
  // The first number runs on over both files. The paragraph number goes back to 1 for the second
  // file, while the sentence number continues from the row before: after "2. 2 1" comes "3. 1 2",
  // not "3. 1 1".
  const std::string want = "1. \t1\t1\tA one.\r\n2. \t2\t1\tB two.\r\n3. \t1\t2\tC three.\r\n";
  auto r = Seg({"-lp", "-o", "all", "1.txt", "2.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("all")), want);  // the name as given
  // As the argument of -o, "-" means standard output; as a source, in the run after this one, it
  // means standard input. Both must give the same bytes as the named files.
  r = Seg({"-lp", "-o", "-", "1.txt", "2.txt"});
  EXPECT_EQ(r.out, want);
  r = Seg({"-lp", "-o", "-", "1.txt", "-"}, "C three.\n");
  EXPECT_EQ(r.out, want);
}

TEST_F(KelvaneSegTest, FilterFromStandardInput) {
  // With no file named, the program reads standard input and writes to standard output. The
  // running line number does not restart at paragraph 2, so "End." is row 4.
  const auto r = Seg({"-lpt"}, kRoad);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1. \t1\t1\t<s>He said \"No!\"</s>\r\n2. \t1\t2\t<s>Then he left.</s>\r\n"
            "3. \t1\t3\t<s>It rained.</s>\r\n4. \t2\t1\t<s>End.</s>\r\n");
  // Empty input gives no row at all, not even a bare line end.
  EXPECT_EQ(Seg({"-"}, "").out, "");
}

// Each paragraph's sentences arrive while the input is still open, as an
// interactive pipeline or a map step needs.
TEST_F(KelvaneSegTest, AnswersEachParagraphBeforeTheInputEnds) {
  // Process keeps standard input open between calls, which Run does not offer. Both reads happen
  // before Finish, so rows held back until the end of input would not be there to read.
  testutil::Process p({KELVANE_SEG, "-p"}, dir_.path());
  p.Send("It is one. Two.\n");
  const std::string first = "1\t1\tIt is one.\r\n1\t2\tTwo.\r\n";
  EXPECT_EQ(p.ReadOutput(first.size()), first);
  // The newline completes the paragraph and so releases its row. The number 2 shows that the count
  // carries on from the text sent earlier.
  p.Send("Three.\n");
  EXPECT_EQ(p.ReadOutput(10), "2\t1\tThree.\r\n");
  EXPECT_EQ(p.Finish().status, 0);
}

TEST_F(KelvaneSegTest, SameBytesWhateverTheJobsAndAsTheEngine) {
  // text is never cleared, so f0.txt holds one line and f39.txt forty. With uneven sizes, files
  // handled by several jobs can finish in another order than they were named.
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "Paragraph " + std::to_string(i) + " starts. Mr. Smith left! Did he? \"Yes.\" Then.\n";
    WriteFile(Path("f" + std::to_string(i) + ".txt"), text);
  }
  // Computes the expected bytes by calling the engine directly with the layout that -lpt selects.
  // Each call writes over the same engine.seg, so the bytes are read back before the next call.
  const auto engine_result = [&](int i) {
    TSentenceSegment seg(TAbbrevList::FromBytes("Mr."), nullptr);
    seg.SegmentFile(Path("f" + std::to_string(i) + ".txt"));
    seg.SaveResults(Path("engine.seg"), {.LineNo = true, .ParaNo = true, .SenTag = true});
    return ReadFile(Path("engine.seg"));
  };
  // Gives the program the same single abbreviation the engine gets from memory. It must exist
  // before the runs below; without it "Mr. Smith" would be split in one result and not in the
  // other.
  WriteFile(Path("abbrev.ini"), "Mr.\n");
  // The second round replaces the results of the first, and each round is compared with the engine
  // and not with the other round, so an error common to both job counts is still seen.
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
  EXPECT_EQ(Seg({"--no-abbrev", "-o", "-", "a.txt"}).out, "He met Mr.\r\nBrown. Then he left.\r\n");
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

// Without -a and ./abbrev.ini the list that came with the program is used:
// share/kelvane/abbrev.ini beside the folder of the program, as an install
// under any prefix and the build folder lay it out.
TEST_F(KelvaneSegTest, ShippedListByDefault) {
  const std::string text = "He met Mr. Brown. Then he left. It was Xyz. Then he came.\n";
  // "Mr." is in the shipped list, "Xyz." in none but the install's below.
  const std::string kNoList =
      "He met Mr.\r\nBrown. Then he left.\r\nIt was Xyz.\r\nThen he came.\r\n";
  const std::string kShipped =
      "He met Mr. Brown. Then he left.\r\nIt was Xyz.\r\nThen he came.\r\n";
  struct Case {
    const char* name;
    bool copied;             // run a copy of kelvane-seg in prefix/bin, beside its own list
    const char* local_list;  // ./abbrev.ini, if any
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"the build's list", false, nullptr, {}, kShipped},
      {"./abbrev.ini first", false, "Dr.\n", {}, kNoList},
      {"-a first",
       false,
       nullptr,
       {"-a", "mine.ini"},
       "He met Mr.\r\nBrown. Then he left.\r\nIt was Xyz. Then he came.\r\n"},
      {"--no-abbrev", false, nullptr, {"--no-abbrev"}, kNoList},
      {"-a none", false, nullptr, {"-a", "none"}, kNoList},
      {"an install's list",
       true,
       nullptr,
       {},
       "He met Mr. Brown. Then he left.\r\nIt was Xyz. Then he came.\r\n"},
      {"an install, --no-abbrev", true, nullptr, {"--no-abbrev"}, kNoList},
  };
  const std::filesystem::path prefix = dir_ / "prefix";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share/kelvane");
  std::filesystem::copy_file(KELVANE_SEG, prefix / "bin/kelvane-seg");
  WriteFile(prefix / "share/kelvane/abbrev.ini", "Mr.\nXyz.\n");
  WriteFile(Path("mine.ini"), "Xyz.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("abbrev.ini"));
    if (c.local_list) WriteFile(Path("abbrev.ini"), c.local_list);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.copied ? (prefix / "bin/kelvane-seg").string() : KELVANE_SEG);
    const auto r = testutil::Run(args, dir_.path(), text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // --help names the list it would use.
  const std::filesystem::path built =
      std::filesystem::path(KELVANE_SEG).parent_path().parent_path() / "share/kelvane/abbrev.ini";
  EXPECT_NE(
      Seg({"--help"})
          .out.find("\nThe shipped list: " + std::filesystem::canonical(built).string() + "\n"),
      std::string::npos);
  const auto copied_help =
      testutil::Run({(prefix / "bin/kelvane-seg").string(), "--help"}, dir_.path(), "");
  EXPECT_NE(
      copied_help.out.find("\nThe shipped list: " + std::filesystem::canonical(prefix).string() +
                           "/share/kelvane/abbrev.ini\n"),
      std::string::npos);
}

TEST_F(KelvaneSegTest, FailuresAreReportedAndTheRestIsDone) {
  WriteFile(Path("good.txt"), "It is one. Two.\n");
  std::filesystem::create_directory(Path("notes.txt"));
  WriteFile(Path("c.txt"), "C.\n");
  std::filesystem::create_directory(Path("c.seg"));  // the result cannot go there
  // The good source stands between bad ones, so it is done only if the run goes on after a
  // failure. The messages are searched for one by one, which leaves their order open.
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
  // The full listing also rules out leftovers: no partial result for notes.txt, no new sub
  // directory, and c.seg still in place.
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
  // "./a.txt" and "a.txt" are spelled differently but are one file, so comparing the names as
  // strings would miss the clash. The message quotes the name as typed.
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
  // name is both the trace label and the stem of the files written. want holds the exact bytes of
  // the result, so it also shows when a mark is kept and when characters pass through untouched.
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
    // A named encoding overrides what the bytes look like: in "utf8-as-gbk" no wide stop is
    // recognised, so each paragraph stays one sentence and its bytes come back unchanged.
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
  // u.txt settles the run as utf-8. a.txt is plain ASCII, which fits either encoding, so it is
  // still done after g.txt has been refused.
  auto r = Seg({"-e", "auto", "-o", "-", "u.txt", "g.txt", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"g.txt\" reads as gbk, the texts before it as utf-8"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out,
            "He said \"No!\"\r\nThen he left.\r\nIt rained.\r\nEnd.\r\nIt is plain.\r\nText.\r\n");
  // Standard input is named as every message names it.
  r = Seg({"-e", "auto", "-o", "-", "u.txt", "-"}, kRoad);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kelvane-seg: standard input reads as gbk, the texts before it as utf-8"),
            std::string::npos)
      << r.err;
  // The "utf8-bom" case above keeps the mark in a per-file result; on standard output it must be
  // dropped.
  r = Seg({"-e", "auto", "-o", "-", "-"}, std::string("\xEF\xBB\xBF") + kRoadUtf8);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "He said \"No!\"\r\nThen he left.\r\nIt rained.\r\nEnd.\r\n");  // no mark
}

// JSON lines are UTF-8 whatever their texts were read as, so -e auto takes
// texts of either encoding into one; TSV keeps the texts' bytes and
// refuses the other encoding as the default layout does.
TEST_F(KelvaneSegTest, JsonLinesMixEncodingsAndTsvDoesNot) {
  const std::string kUtf8Quote = "Go \xE2\x80\x9Cnow.\xE2\x80\x9D Yes.\n";
  const std::string kGbkHan = "He said \xC4\xE3\xBA\xC3 twice. Then.\r\n";
  const std::string kUtf8Records =
      "{\"file\":\"u.txt\",\"paragraph\":1,\"sentence\":1,\"start\":0,\"end\":13,"
      "\"text\":\"Go \\\"now.\\\"\"}\n"
      "{\"file\":\"u.txt\",\"paragraph\":1,\"sentence\":2,\"start\":14,\"end\":18,"
      "\"text\":\"Yes.\"}\n";
  const auto gbk_records = [](const std::string& name) {
    return "{\"file\":\"" + name +
           "\",\"paragraph\":1,\"sentence\":1,\"start\":0,\"end\":19,"
           "\"text\":\"He said \xE4\xBD\xA0\xE5\xA5\xBD twice.\"}\n"
           "{\"file\":\"" +
           name +
           "\",\"paragraph\":1,\"sentence\":2,\"start\":20,\"end\":25,"
           "\"text\":\"Then.\"}\n";
  };
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    const char* err;  // a part of the messages
  } kCases[] = {
      {"JSON lines, GBK after UTF-8",
       {"-e", "auto", "--format=jsonl", "-o", "-", "u.txt", "g.txt"},
       "",
       0,
       kUtf8Records + gbk_records("g.txt"),
       ""},
      {"JSON lines, UTF-8 after GBK on standard input",
       {"-e", "auto", "--format", "jsonl", "-o", "-", "-", "u.txt"},
       kGbkHan,
       0,
       gbk_records("-") + kUtf8Records,
       ""},
      {"TSV, GBK after UTF-8",
       {"-e", "auto", "--format=tsv", "-o", "-", "u.txt", "g.txt"},
       "",
       1,
       "file\tparagraph\tsentence\tstart\tend\ttext\nu.txt\t1\t1\t0\t13\tGo \"now.\"\n"
       "u.txt\t1\t2\t14\t18\tYes.\n",
       "kelvane-seg: \"g.txt\" reads as gbk, the texts before it as utf-8; one result never mixes "
       "them\n"},
  };
  WriteFile(Path("u.txt"), kUtf8Quote);
  WriteFile(Path("g.txt"), kGbkHan);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto r = Seg(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// A NUL ends the text there, as it always has; every kind of source says
// where, once, and the run fails. A large file on several threads (blocks)
// finds the same offset.
TEST_F(KelvaneSegTest, NulEndsTheTextAndIsReported) {
  // Built by count, because a string made from the literal "\0" would stop at the NUL and be
  // empty.
  const std::string nul(1, '\0');
  WriteFile(Path("nul.txt"), "A b. C d." + nul + "E f. G h.\n");
  std::string big;
  while (big.size() < (9u << 20)) big += "It is one. Two.\n";
  // A line of big is 16 bytes, and 6 MiB is a multiple of 16, so the NUL falls 5 bytes into a
  // line, right after "It is".
  const size_t big_nul = (6u << 20) + 5;
  big[big_nul] = '\0';
  WriteFile(Path("big.txt"), big);
  WriteFile(Path("b.txt"), "B.\n");
  // err is the middle of the message; the check below adds the program name and the ending.
  // Offsets count bytes from 0 and include a leading mark: 3 for the mark, 1 for Z, 2 for the
  // accented letter and 1 for the stop make 7.
  const struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;  // the one message
  } kCases[] = {
      {{"-o", "-", "nul.txt", "b.txt"},
       "",
       "\"nul.txt\": the text ends at its first NUL byte, at offset 9"},
      {{"-j", "1", "nul.txt"}, "", "\"nul.txt\": the text ends at its first NUL byte, at offset 9"},
      {{"-"},
       "It is one. Two.\nThree" + nul + ". Four.\n" + nul + "x",
       "standard input: the text ends at its first NUL byte, at offset 21"},
      {{"-e", "auto", "-o", "-", "-", "b.txt"},
       "\xEF\xBB\xBFZ\xC3\xA9." + nul + "x",
       "standard input: the text ends at its first NUL byte, at offset 7"},
      {{"-j", "4", "-o", "-", "big.txt"},
       "",
       "\"big.txt\": the text ends at its first NUL byte, at offset " + std::to_string(big_nul)},
      {{"-j", "4", "big.txt"},
       "",
       "\"big.txt\": the text ends at its first NUL byte, at offset " + std::to_string(big_nul)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const auto r = Seg(c.args, c.input);
    EXPECT_EQ(r.status, 1) << r.err;
    // Comparing the whole of err proves the message comes once, even when the input holds a second
    // NUL or several threads read it.
    EXPECT_EQ(r.err, "kelvane-seg: " + c.err + "; the rest is not read\n");
  }
  EXPECT_EQ(Seg({"-o", "-", "nul.txt", "b.txt"}).out, "A b.\r\nC d.\r\nB.\r\n");
  // nul.seg and big.seg were written by the cases in the loop that have no -o, so these checks
  // must stay after it.
  EXPECT_EQ(ReadFile(Path("nul.seg")), "A b.\r\nC d.\r\n");  // the result is kept
  EXPECT_EQ(Seg({"-"}, "Three" + nul + ". Four.\n").out, "Three\r\n");
  // Each full line becomes "It is one." and "Two." with CRLF, 12 + 6 = 18 bytes, for 6 MiB / 16
  // lines. The cut line adds "It is" and CRLF, 7 bytes.
  EXPECT_EQ(ReadFile(Path("big.seg")).size(), (6u << 20) / 16 * 18 + 7);
}

// A text saved as UTF-16 or UTF-32 is refused in every encoding, before
// anything of it is written; the other sources are done.
TEST_F(KelvaneSegTest, Utf16AndUtf32AreRefused) {
  const struct Case {
    std::string mark;
    std::string encoding;
  } kMarks[] = {
      {"\xFF\xFE", "UTF-16LE"},
      {"\xFE\xFF", "UTF-16BE"},
      {std::string("\xFF\xFE\0\0", 4), "UTF-32LE"},
      {std::string("\0\0\xFE\xFF", 4), "UTF-32BE"},
  };
  WriteFile(Path("a.txt"), "It is one. Two.\n");
  for (const Case& c : kMarks) {
    // "Hi. Yes." after the mark, as each encoding writes it.
    std::string text = c.mark;
    for (const char ch : std::string("Hi. Yes.\n")) {
      const std::string zeros(c.mark.size() - 1, '\0');
      text += c.encoding.substr(6) == "LE" ? ch + zeros : zeros + ch;
    }
    WriteFile(Path("w.txt"), text);
    WriteFile(Path("w.seg"), "old");
    const std::string family = c.encoding.substr(0, 6);
    const std::string message = " is " + c.encoding +
                                " text (it starts with a byte-order mark), which is not read; "
                                "convert it to UTF-8 first, for example with iconv -f " +
                                family + " -t UTF-8\n";
    for (const std::string encoding : {"gbk", "utf-8", "auto"}) {
      SCOPED_TRACE(c.encoding + " as " + encoding);
      auto r = Seg({"-e", encoding, "-o", "-", "a.txt", "w.txt", "a.txt"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "kelvane-seg: \"w.txt\"" + message);
      EXPECT_EQ(r.out, "It is one.\r\nTwo.\r\nIt is one.\r\nTwo.\r\n");
      r = Seg({"-e", encoding, "w.txt", "a.txt"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "kelvane-seg: \"w.txt\"" + message);
      EXPECT_EQ(ReadFile(Path("w.seg")), "old");
      EXPECT_EQ(ReadFile(Path("a.seg")), "It is one.\r\nTwo.\r\n");
      // A stream is refused before anything of it is written; standard
      // input is named as every message names it.
      r = Seg({"-e", encoding, "-o", "-", "-", "a.txt"}, text);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "kelvane-seg: standard input" + message);
      EXPECT_EQ(r.out, "It is one.\r\nTwo.\r\n");
    }
  }
  // Only a whole mark counts: these are read as they always were.
  WriteFile(Path("n.txt"), std::string("\xFE", 1));
  EXPECT_EQ(Seg({"-o", "-", "n.txt"}).status, 0);
  EXPECT_EQ(Seg({"-o", "-", "-"}, "\xFF").out, "\xFF\r\n");
}

// Threads follow the CPUs the process may use (taskset, a batch system's
// binding): a large file's blocks on a machine of many cores, under a mask
// of one or two CPUs, start no more threads than that. Counted from
// /proc while it runs, at every moment.
// ThreadSanitizer's runtime keeps a thread of its own in every process.
#ifdef __SANITIZE_THREAD__
constexpr size_t kRuntimeThreads = 1;
#else
constexpr size_t kRuntimeThreads = 0;
#endif

TEST_F(KelvaneSegTest, ThreadsFollowTheAffinityMask) {
  std::string text;
  while (text.size() < (size_t{24} << 20)) text += "It is one. He met Mr. Li. Then x.\n";
  WriteFile(Path("big.txt"), text);
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const std::vector<int> cpus = testutil::CpusIn(allowed);
  for (const size_t keep : {size_t{1}, size_t{2}}) {
    if (keep > cpus.size()) continue;
    for (const char* mode : {"-o", ""}) {
      SCOPED_TRACE(std::to_string(keep) + " CPUs, " + (*mode ? "one result" : "per file"));
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < keep; ++i) CPU_SET(cpus[i], &some);
      // The child takes this thread's mask with it.
      ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
      std::vector<std::string> args = {KELVANE_SEG, "big.txt"};
      if (*mode) args.insert(args.begin() + 1, {"-o", "all.seg"});
      testutil::Process seg(args, dir_.path());
      ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
      const std::string tasks = "/proc/" + std::to_string(seg.pid()) + "/task";
      size_t most = 0;
      std::thread watch([&] {
        std::error_code gone;
        for (auto at = std::filesystem::directory_iterator(tasks, gone); !gone;
             at = std::filesystem::directory_iterator(tasks, gone)) {
          size_t n = 0;
          for (; at != std::filesystem::directory_iterator(); at.increment(gone)) ++n;
          most = std::max(most, n);
        }
      });
      const auto r = seg.Finish();
      watch.join();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_GE(most, 1u);
      EXPECT_LE(most, keep + kRuntimeThreads);
    }
  }
}

}  // namespace
}  // namespace kelvane
