// kelvane-seg's output choices and conveniences, each against its default
// (the same bytes when it is not used) and in its error cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::WriteFile;

// GBK with full-width letters and a character that stays (B0 A1, U+554A).
constexpr char kGbk[] = "He said \"No!\" Then he left.\r\n\r\n\xA3\xC5nd \xB0\xA1\xA1\xA3\r\n";
// The empty line of kGbk yields no line of its own, the full-width A3 C5 becomes a plain E and A1
// A3 a full stop, while B0 A1 passes through as its two bytes.
constexpr char kGbkSeg[] = "He said \"No!\"\r\nThen he left.\r\nEnd \xB0\xA1.\r\n";
// Differs from kGbkSeg in one character: B0 A1 is now the three bytes E5 95 8A. Tests of
// --output-encoding tell converted results from unconverted ones by this alone.
constexpr char kUtf8Seg[] = "He said \"No!\"\r\nThen he left.\r\nEnd \xE5\x95\x8A.\r\n";
// The same typed as UTF-8.
constexpr char kUtf8[] =
    "He said \xE2\x80\x9CNo\xEF\xBC\x81\xE2\x80\x9D Then he left\xE3\x80\x82\n\n\xEF\xBC\xA5nd "
    "\xE5\x95\x8A\xE3\x80\x82\n";

// `text` with every CR LF made LF.
std::string Lf(std::string text) {
  // Erasing one byte at the match drops the CR and leaves the LF. The search starts over from the
  // front each time, which is fine for the short texts here.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// googletest builds a new fixture for each test, so every test starts with its own directory
// holding just the three sources, and files written by one test are not seen by another.
class SegOptionsTest : public ::testing::Test {
 protected:
  // dir_ is declared last but is still constructed before this body runs, so Path works here. The
  // three sources are GBK, plain ASCII (the same bytes in either encoding) and UTF-8. BadUsage and
  // FilesFromANulSeparatedList compare the whole directory listing, so a source added here has to
  // be added there too.
  SegOptionsTest() {
    WriteFile(Path("a.txt"), kGbk);
    WriteFile(Path("b.txt"), "It was late. The end.\n");
    WriteFile(Path("u.txt"), kUtf8);
  }
  // Arguments are handed over as separate strings with no shell command built from them, so names
  // with spaces or newlines need no quoting. The run gets the temporary directory, which is why
  // tests can name sources relatively.
  testutil::ProcessResult Seg(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), KELVANE_SEG);
    return testutil::Run(args, dir_.path(), input);
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  testutil::TempDir dir_;
};

// What a run gave: its status, standard output and error, and every result.
std::string Outcome(const testutil::ProcessResult& r, const std::string& dir) {
  // The status comes first because DefaultsGiveTheSameBytes looks for a leading "0|". The parts
  // are joined into one string so that a single comparison covers everything a run left behind.
  std::string all = std::to_string(r.status) + "|" + r.out + "|" + r.err;
  // A result under any other name is neither compared nor removed, so a run that writes one needs
  // its name in this list.
  for (const char* name : {"a.seg", "b.seg", "u.seg", "all.seg"}) {
    if (std::filesystem::exists(dir + "/" + name)) {
      all += std::string("|") + name + ":" + ReadFile(dir + "/" + name);
      // Removed once read, so that the next run has to write the file itself: a leftover would
      // make a result that was never written look correct.
      std::filesystem::remove(dir + "/" + name);
    }
  }
  return all;
}

// Each run is done once plainly, then again with one option that spells out a default, and both
// outcomes must match byte for byte. The directory has no abbrev.ini, which is why --no-abbrev and
// "-a none" count as defaults here; with that file present they would change the result, as NoList
// shows.
TEST_F(SegOptionsTest, DefaultsGiveTheSameBytes) {
  // The length is given because a string built from the literal alone would end at the first NUL:
  // 5 + 1 + 5 + 1 = 12 bytes.
  WriteFile(Path("list"), std::string("a.txt\0b.txt\0", 12));
  const std::vector<std::vector<std::string>> kRuns = {
      {"a.txt", "b.txt"},
      {"-lpt", "a.txt", "b.txt"},
      {"-o", "all.seg", "a.txt", "b.txt"},
      {"-p", "-o", "-", "a.txt", "-"},  // standard input reads kGbk
      {"-e", "auto", "-t", "a.txt", "u.txt"},
  };
  const struct {
    std::vector<std::string> args;
  } kDefaults[] = {
      {{"--output-encoding", "same"}},
      {{"--output-encoding=SAME"}},
      {{"--newline", "crlf"}},
      {{"--newline=CRLF"}},
      {{"-q"}},
      {{"--quiet"}},
      {{"--no-abbrev"}},
      {{"-a", "none"}},
      {{"-e", "cp936"}},
      {{"-e", "Windows-936"}},
      {{"-e", "GB2312"}},
      {{"--rules", "parts"}},
      {{"--rules=PARTS"}},
      {{"--paragraphs", "line"}},
      {{"--paragraphs=Line"}},
  };
  for (const auto& run : kRuns) {
    const std::string want = Outcome(Seg(run, kGbk), dir_.path());
    // With a start position of 0, rfind can match only at the very front, so this asks whether the
    // outcome begins with status 0. Without it, two runs failing in the same way would compare
    // equal and pass.
    EXPECT_EQ(want.rfind("0|", 0), 0u) << want;
    for (const auto& d : kDefaults) {
      std::vector<std::string> args = d.args;
      if (run[0] == "-e" && d.args[0] == "-e") continue;  // auto is part of the run
      args.insert(args.end(), run.begin(), run.end());
      SCOPED_TRACE(testing::PrintToString(args));
      EXPECT_EQ(Outcome(Seg(args, kGbk), dir_.path()), want);
    }
  }
  // The names from a list are the names as operands.
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-p"}, std::vector<std::string>{"-o", "-"}}) {
    // Both start from the same mode options; one then gets the names as operands, the other the
    // list option as its last element, which is swapped below for the form that reads standard
    // input.
    std::vector<std::string> operands = mode, listed = mode;
    operands.insert(operands.end(), {"a.txt", "b.txt"});
    listed.push_back("--files0-from=list");
    const std::string want = Outcome(Seg(operands), dir_.path());
    EXPECT_EQ(Outcome(Seg(listed), dir_.path()), want);
    listed.back() = "--files0-from=-";
    // 11 bytes leave out the final NUL that the file "list" has, so this also covers a last name
    // ended by the end of input.
    EXPECT_EQ(Outcome(Seg(listed, std::string("a.txt\0b.txt", 11)), dir_.path()), want);
  }
}

TEST_F(SegOptionsTest, OutputEncodingAndNewline) {
  WriteFile(Path("bom.txt"), std::string("\xEF\xBB\xBF") + kUtf8);
  // In the -lpt case the columns are a running number, the paragraph, and the sentence within it.
  // "End" gets 3, 2, 1: it stands on the third line of kGbk, but the empty line before it is not
  // counted as a paragraph.
  const struct {
    std::vector<std::string> args;
    std::string input;  // for standard input
    std::string want;   // standard output
  } kCases[] = {
      {{"--output-encoding", "utf-8", "-o", "-", "a.txt"}, "", kUtf8Seg},
      {{"--output-encoding", "UTF8", "-"}, kGbk, kUtf8Seg},
      {{"--output-encoding=utf-8", "--newline=lf", "-o", "-", "a.txt"}, "", Lf(kUtf8Seg)},
      {{"--newline", "LF", "-o", "-", "a.txt"}, "", Lf(kGbkSeg)},
      {{"--newline", "lf", "-lpt"},
       kGbk,
       "1. \t1\t1\t<s>He said \"No!\"</s>\n2. \t1\t2\t<s>Then he left.</s>\n"
       "3. \t2\t1\t<s>End \xB0\xA1.</s>\n"},
      // UTF-8 texts stay as they are, a byte-order mark included.
      {{"-e", "utf-8", "--output-encoding", "utf-8", "-o", "-", "u.txt"}, "", kUtf8Seg},
      {{"-e", "utf8", "--output-encoding", "utf-8", "-"},
       std::string("\xEF\xBB\xBF") + kUtf8,
       std::string("\xEF\xBB\xBF") + kUtf8Seg},
      {{"-e", "auto", "--output-encoding", "utf-8", "--newline", "lf", "-o", "-", "a.txt", "u.txt"},
       "",
       Lf(std::string(kUtf8Seg) + kUtf8Seg)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = Seg(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.want);
  }
  // Results beside their sources: the GBK one converted, the marked UTF-8
  // one keeping its mark.
  const auto r = Seg({"-e", "auto", "--output-encoding", "utf-8", "a.txt", "bom.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // An exact match, so converting GBK to UTF-8 adds no byte-order mark of its own.
  EXPECT_EQ(ReadFile(Path("a.seg")), kUtf8Seg);
  EXPECT_EQ(ReadFile(Path("bom.seg")), std::string("\xEF\xBB\xBF") + kUtf8Seg);
}

// One result may hold texts of both encodings only when all of it is UTF-8.
TEST_F(SegOptionsTest, AutoMixesEncodingsOnlyIntoUtf8Results) {
  // The first source settles the encoding of the shared result. u.txt then disagrees and is left
  // out whole, while the sentences of a.txt are still written and the status becomes 1.
  auto r = Seg({"-e", "auto", "-o", "all.seg", "a.txt", "u.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kelvane-seg: \"u.txt\" reads as utf-8, the texts before it as gbk; one result "
            "never mixes them\n");
  EXPECT_EQ(ReadFile(Path("all.seg")), kGbkSeg);
  r = Seg({"-e", "auto", "--output-encoding", "utf-8", "-o", "all.seg", "a.txt", "u.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // all.seg still held the previous run's result, so two copies and not three also show that a run
  // replaces an existing result instead of adding to it.
  EXPECT_EQ(ReadFile(Path("all.seg")), std::string(kUtf8Seg) + kUtf8Seg);
}

TEST_F(SegOptionsTest, ByteThatIsNotGbkIsReportedAndTheRestIsDone) {
  // The reported offset counts source bytes from 0 across the whole file, not within the line:
  // "One. Two." and its newline take 0 to 9, "Three " 10 to 15, A3 C5 16 and 17, the space 18, so
  // 0xFF is at 19.
  WriteFile(Path("bad.txt"), "One. Two.\nThree \xA3\xC5 \xFF.\n");
  const std::string refused =
      "kelvane-seg: Cannot convert \"bad.txt\" to UTF-8. Byte 0xFF at offset 19 is not GBK\n";
  auto r = Seg({"--output-encoding", "utf-8", "a.txt", "bad.txt", "b.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused);
  EXPECT_EQ(ReadFile(Path("a.seg")), kUtf8Seg);
  EXPECT_EQ(ReadFile(Path("b.seg")), "It was late.\r\nThe end.\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("bad.seg")));  // no result, not half of one

  r = Seg({"--output-encoding", "utf-8", "-o", "all.seg", "a.txt", "bad.txt", "b.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused);
  // Nothing of bad.txt is here, not even its first line, which could have been converted. A file
  // is refused as a whole, unlike the stream below, whose earlier text has already gone out.
  EXPECT_EQ(ReadFile(Path("all.seg")), std::string(kUtf8Seg) + "It was late.\r\nThe end.\r\n");

  // A stream ends before the byte, its lines up to there whole.
  r = Seg({"--output-encoding", "utf-8"}, "One. Two.\nThree \xA3\xC5 \xFF.\nFour.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "One. Two.\r\nThree E\r\n");
  EXPECT_EQ(r.err,
            "kelvane-seg: Cannot convert standard input to UTF-8. Byte 0xFF at offset 19 is not "
            "GBK\n");
  // The same bytes in their own encoding are refused by nothing.
  r = Seg({"-o", "-", "bad.txt"});
  EXPECT_EQ(r.status, 0);
  // A3 C5 still becomes E, so keeping the encoding does not mean copying the text unchanged; only
  // the 0xFF passes through as it is.
  EXPECT_EQ(r.out, "One. Two.\r\nThree E \xFF.\r\n");
}

TEST_F(SegOptionsTest, BadUsage) {
  // A valid list, so that the extra operand is the one thing wrong in the cases that use it.
  WriteFile(Path("list"), std::string("a.txt\0", 6));
  // The expected text is the middle of the message; the program name and the help hint are added
  // in the loop. An empty value after "=" is a bad value, whereas an option at the very end lacks
  // its argument. In "--paragraphs a.txt" the file name is taken as the option's value, and in
  // "-qx" the q is accepted and just the x reported.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {{"--output-encoding", "gbk", "a.txt"}, "\"gbk\" is not an output encoding (same or utf-8)"},
      {{"--output-encoding=", "a.txt"}, "\"\" is not an output encoding (same or utf-8)"},
      {{"a.txt", "--output-encoding"}, "option \"--output-encoding\" needs an argument"},
      {{"--newline", "cr", "a.txt"}, "\"cr\" is not a newline (crlf or lf)"},
      {{"--newline=crlf2", "a.txt"}, "\"crlf2\" is not a newline (crlf or lf)"},
      {{"--files0-from=list", "a.txt"},
       "extra operand \"a.txt\": file operands cannot be combined with --files0-from"},
      {{"--files0-from=list", "-"},
       "extra operand \"-\": file operands cannot be combined with --files0-from"},
      {{"--files0-from"}, "option \"--files0-from\" needs an argument"},
      {{"--no-abbrev=yes", "a.txt"}, "option \"--no-abbrev\" takes no argument"},
      {{"--quiet=1", "a.txt"}, "option \"--quiet\" takes no argument"},
      {{"-qx", "a.txt"}, "unknown option \"-x\""},
      {{"-e", "gb18030", "a.txt"}, "\"gb18030\" is not an encoding (gbk, utf-8 or auto)"},
      {{"--rules", "strict", "a.txt"}, "\"strict\" is not a rule set (parts or extended)"},
      {{"--rules=", "a.txt"}, "\"\" is not a rule set (parts or extended)"},
      {{"a.txt", "--rules"}, "option \"--rules\" needs an argument"},
      {{"--paragraphs", "blanks", "a.txt"},
       "\"blanks\" is not a kind of paragraph (line or blank)"},
      {{"--paragraphs", "a.txt"}, "\"a.txt\" is not a kind of paragraph (line or blank)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    const auto r = Seg(c.args);
    // Status 2 is for a command line that is refused; sources that fail give 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kelvane-seg: " + c.error + " (try 'kelvane-seg --help')\n");
  }
  // The sources and the list are all that is left: a refused command line writes no result, even
  // where it names a good source.
  EXPECT_EQ(ListDir(dir_.path()), "a.txt b.txt list u.txt ");
}

// Hard-wrapped text, each paragraph's lines joined, in every mode and
// with the blocks of a large file.
TEST_F(SegOptionsTest, ParagraphsEndAtBlankLines) {
  // The separating line holds a space, so a line of blanks also ends a paragraph, and the text
  // stops without a newline, so its last paragraph ends with the text. A line break inside a
  // paragraph is expected to come out as one space, as in "Mr. Brown".
  const std::string kWrapped = "He met Mr.\r\nBrown today. It\r\nrained.\r\n \r\nThen\r\nhe left.";
  const std::string kSeg =
      "1\t1\tHe met Mr. Brown today.\r\n1\t2\tIt rained.\r\n2\t1\tThen he left.\r\n";
  WriteFile(Path("w.txt"), kWrapped);
  // With "Mr." listed, the joined first paragraph is not cut after it; the case with "-a none"
  // shows the cut.
  WriteFile(Path("list.ini"), "Mr.\n");
  // The last case keeps the default, where every line that is not blank is a paragraph: "Then" is
  // the fifth line of kWrapped but gets number 4.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string want;
  } kCases[] = {
      {{"--paragraphs", "blank", "-p", "-a", "list.ini"}, kWrapped, kSeg},
      // In one result the sentence number goes on into the next text.
      {{"--paragraphs=BLANK", "-pa", "list.ini", "-o", "-", "w.txt", "-"},
       kWrapped,
       kSeg + "1\t2\tHe met Mr. Brown today.\r\n1\t3\tIt rained.\r\n2\t1\tThen he left.\r\n"},
      // Paragraph numbers start again with every text, as lines' do.
      {{"--paragraphs", "blank", "-p", "-a", "none", "-o", "-", "w.txt", "b.txt"},
       "",
       "1\t1\tHe met Mr.\r\n1\t2\tBrown today.\r\n1\t3\tIt rained.\r\n2\t1\tThen he "
       "left.\r\n1\t2\tIt was late.\r\n1\t3\tThe end.\r\n"},
      {{"-p", "--no-abbrev", "-"},
       kWrapped,
       "1\t1\tHe met Mr.\r\n2\t1\tBrown today.\r\n2\t2\tIt\r\n3\t1\trained.\r\n4\t1\tThen\r\n"
       "5\t1\the left.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = Seg(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  const auto r = Seg({"--paragraphs", "blank", "-p", "-a", "list.ini", "w.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("w.seg")), kSeg);

  // Large enough for blocks on every core: the same bytes as one thread.
  std::string big;
  while (big.size() < (size_t{20} << 20)) big += kWrapped + "\n\n";
  // Of the two newlines after each copy, the first ends "he left." and the second makes the blank
  // line that keeps it apart from the next copy's "He met".
  WriteFile(Path("big.txt"), big);
  std::string want;
  for (const auto& jobs : {"1", "8"}) {
    const auto run =
        Seg({"--paragraphs", "blank", "-p", "-a", "list.ini", "-j", jobs, "-o", "-", "big.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The run with one thread comes first and becomes the reference for the run with eight. Its
    // opening is checked against kSeg, so that two equally wrong outputs do not pass.
    if (want.empty()) {
      want = run.out;
      EXPECT_EQ(want.substr(0, kSeg.size()), kSeg);
    } else {
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
      EXPECT_TRUE(run.out == want) << "-j " << jobs;
    }
  }
}

TEST_F(SegOptionsTest, FilesFromANulSeparatedList) {
  std::filesystem::create_directory(Path("sub dir"));
  WriteFile(Path("sub dir/c d.txt"), "Name with a space. Yes.\n");
  WriteFile(Path("n\nl.txt"), "A newline in the name.\n");
  // The numbers in the errors count entries of the list, empty ones included: a NUL, "b.txt", a
  // bare NUL and "a.txt" make four entries, of which 1 and 3 are empty. A bad entry sets the
  // status to 1, but the other names are still processed.
  const struct {
    const char* name;
    std::string list;
    bool from_stdin;
    int status;
    std::string err;
    std::vector<std::string> results;
  } kCases[] = {
      {"names as they are",
       std::string("sub dir/c d.txt\0n\nl.txt\0", 24),
       false,
       0,
       "",
       {"sub dir/c d.seg", "n\nl.seg"}},
      {"last without NUL", std::string("b.txt\0a.txt", 11), true, 0, "", {"a.seg", "b.seg"}},
      {"empty names",
       std::string("\0b.txt\0\0a.txt\0", 14),
       false,
       1,
       "kelvane-seg: \"list\":1: invalid zero-length file name\n"
       "kelvane-seg: \"list\":3: invalid zero-length file name\n",
       {"a.seg", "b.seg"}},
      {"empty names on standard input",
       std::string("b.txt\0\0", 7),
       true,
       1,
       "kelvane-seg: standard input:2: invalid zero-length file name\n",
       {"b.seg"}},
      {"standard input among the names",
       std::string("-\0b.txt\0", 8),
       true,
       1,
       "kelvane-seg: standard input:1: when reading file names from standard input, no file "
       "name of \"-\" allowed\n",
       {"b.seg"}},
      {"a name that is no file",
       std::string("b.txt\0nope.txt\0", 15),
       false,
       1,
       "kelvane-seg: Cannot open file \"nope.txt\". No such file or directory\n",
       {"b.seg"}},
      {"no names: nothing to do, standard input unread", "", false, 0, "", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written for the cases on standard input as well, so that the directory listing below is the
    // same for every case.
    WriteFile(Path("list"), c.list);
    // When the list is a file, standard input carries a text that must stay unread. If it were
    // taken as a source, as happens when no operand is given, its sentence would show up in r.out.
    const auto r = c.from_stdin ? Seg({"--files0-from", "-"}, c.list)
                                : Seg({"--files0-from=list"}, "It is no text.\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    for (const std::string& result : c.results) {
      EXPECT_TRUE(std::filesystem::exists(Path(result))) << result;
      std::filesystem::remove(Path(result));
    }
    // The expected results have just been removed, so what remains must be the sources and the
    // list; an unexpected result would show here.
    EXPECT_EQ(ListDir(dir_.path()), "a.txt b.txt list n\nl.txt sub dir u.txt ");
  }
  // One-file mode in the list's order; a list that is not there does nothing.
  WriteFile(Path("list"), std::string("b.txt\0a.txt\0", 12));
  auto r = Seg({"--files0-from=list", "-o", "-"});
  EXPECT_EQ(r.out, std::string("It was late.\r\nThe end.\r\n") + kGbkSeg);
  r = Seg({"--files0-from=missing", "-o", "all.seg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvane-seg: Cannot open file \"missing\". No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(Path("all.seg")));
  // The list is read by the run, so no result replaces it.
  WriteFile(Path("a.seg"), std::string("a.txt\0", 6));
  // The result of a.txt would be a.seg, which is the list itself; the run refuses to write it and
  // the list keeps its bytes.
  r = Seg({"--files0-from=a.seg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvane-seg: Can't save results to \"a.seg\". It is one of the sources\n");
  EXPECT_EQ(ReadFile(Path("a.seg")), std::string("a.txt\0", 6));
}

TEST_F(SegOptionsTest, NoList) {
  WriteFile(Path("m.txt"), "He met Mr. Brown. Then he left.\n");
  WriteFile(Path("abbrev.ini"), "Mr.\n");
  WriteFile(Path("none"), "Mr.\n");
  const std::string kept = "He met Mr. Brown. Then he left.\r\n";
  const std::string cut = "He met Mr.\r\nBrown. Then he left.\r\n";
  // The last of the -a and --no-abbrev options decides. A bare "none" means no list even though a
  // file of that name exists here, while "./none" reads that file. With no option at all,
  // abbrev.ini in the working directory is used.
  const struct {
    std::vector<std::string> args;
    std::string want;
  } kCases[] = {
      {{}, kept},  // ./abbrev.ini
      {{"--no-abbrev"}, cut},
      {{"-a", "none"}, cut},
      {{"-anone"}, cut},
      {{"--abbrev=none"}, cut},
      {{"-a", "./none"}, kept},  // a file of that name
      {{"-a", "none", "-a", "abbrev.ini"}, kept},
      {{"--no-abbrev", "-a", "abbrev.ini"}, kept},
      {{"-a", "abbrev.ini", "--no-abbrev"}, cut},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "-", "m.txt"});
    const auto r = Seg(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

// A run whose standard error is a terminal, reading `fifo` as its last
// source: what the terminal showed while the run waited for the FIFO's
// writer (`wait_ms`, or until a progress line shows), and after.
struct TTerminalRun {
  // -1 means that no terminal could be opened, -2 that writing to the FIFO failed, 127 that the
  // child could not change directory or start the program, and 128 that it did not exit normally.
  // Otherwise it is the run's own exit status.
  int status = -1;
  // `all` begins with what is in `waiting`.
  std::string waiting, all;
};

// The child runs with the terminal's slave side as its standard error while the parent reads the
// master side: first while the run waits on the FIFO, then, after feeding it one line, until the
// run ends. args[0] must be the program's path, and `fifo` a path that works from the parent's
// directory, since only the child changes into `dir`.
TTerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& dir,
                           const std::string& fifo, bool stdout_on_terminal, int wait_ms) {
  TTerminalRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(stdout_on_terminal ? slave : null, 1);
    ::dup2(slave, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // execv needs a null-terminated array of char*; the pointers refer to the strings in `args`,
    // which stay alive until the program is replaced.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  // Reads what the terminal shows for `ms` milliseconds, or to its end.
  const auto read_for = [&](int ms, bool until_progress) {
    std::string got;
    // The deadline is fixed once and poll gets just the time left, so output that keeps coming
    // cannot stretch the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      // This end is reached because the parent has closed its own copy of the slave. With that
      // still open, the loop would go on waiting for its full time after the child had exited.
      if (n <= 0) break;  // EIO: every writer has gone
      got.append(buf, static_cast<size_t>(n));
      // The search covers all that was collected, so a marker split between two reads is still
      // found.
      if (until_progress && got.find(" MB/s") != std::string::npos) break;
    }
    return got;
  };
  // Returns early once a progress line shows; a run that shows none takes the whole of wait_ms.
  run.waiting = read_for(wait_ms, true);
  // Opening for writing blocks until the run has the FIFO open for reading, so `args` must name it
  // as a source.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  if (writer >= 0) {
    const char text[] = "It came last.\n";
    // The size less one leaves out the literal's closing NUL. The close that follows gives the run
    // its end of input.
    if (::write(writer, text, sizeof text - 1) < 0) run.status = -2;
    ::close(writer);
  }
  // Read before waiting for the child: a run blocked on a full terminal buffer would never exit,
  // and its last output, such as the clearing of the progress line, would be missed.
  run.all = run.waiting + read_for(10000, false);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Keeps the -2 of a failed write, which the exit status would otherwise hide.
  if (run.status == -1) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return run;
}

TEST_F(SegOptionsTest, ProgressLineOnlyOnATerminalAndNotWithQuiet) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // Standard error a terminal: the line shows files done and MB/s, and is
  // cleared at the end.
  // The line is redrawn every quarter second.
  TTerminalRun r =
      RunOnTerminal({KELVANE_SEG, "a.txt", "fifo"}, dir_.path(), Path("fifo"), false, 5000);
  EXPECT_EQ(r.status, 0);
  // a.txt is done and the FIFO still waits for its writer, hence 1 of 2. The carriage return and
  // the escape sequence go back to the line's start and erase it, so each redraw replaces the one
  // before.
  EXPECT_NE(r.waiting.find("\r\033[K1/2 files, "), std::string::npos) << r.waiting;
  EXPECT_NE(r.waiting.find(" MB/s"), std::string::npos) << r.waiting;
  // Stops the test here if the output is shorter, since the size less 4 would wrap around and
  // substr would throw.
  ASSERT_GE(r.all.size(), 4u);
  EXPECT_EQ(r.all.substr(r.all.size() - 4), "\r\033[K");
  EXPECT_EQ(r.all.find('\n'), std::string::npos) << r.all;
  EXPECT_EQ(ReadFile(Path("fifo.seg")), "It came last.\r\n");

  // -q: errors only, and nothing else on the terminal.
  r = RunOnTerminal({KELVANE_SEG, "-q", "a.txt", "fifo"}, dir_.path(), Path("fifo"), false, 800);
  EXPECT_EQ(r.status, 0);
  // 800 ms is time for about three redraws, so a progress line that ignored -q would have been
  // caught.
  EXPECT_EQ(r.all, "");
  r = RunOnTerminal({KELVANE_SEG, "--quiet", "missing.txt", "fifo"}, dir_.path(), Path("fifo"),
                    false, 800);
  EXPECT_EQ(r.status, 1);
  // The terminal turns the message's LF into CR LF. -q leaves the error and the status of 1 as
  // they are.
  EXPECT_EQ(r.all, "kelvane-seg: Cannot open file \"missing.txt\". No such file or directory\r\n");

  // Results on the same terminal: no line to mix into them.
  r = RunOnTerminal({KELVANE_SEG, "-o", "-", "b.txt", "fifo"}, dir_.path(), Path("fifo"), true,
                    800);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.all, "It was late.\r\r\nThe end.\r\r\nIt came last.\r\r\n");  // the terminal adds CR
}

}  // namespace
}  // namespace kelvane
