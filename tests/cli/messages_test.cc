// What kelvane-seg says on standard error: the order of its messages,
// whatever the threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// Files that fail at once (missing) among files that take a while and are
// told only at their end (a NUL at the end of some MB): threads finish
// them out of order, and the messages must not follow.
TEST(Messages, ComeInTheOrderOfTheArguments) {
  // Each set begins with -j and its count, since the trace below reads options[1] without checking
  // the size. The sets also vary where results go (beside the sources, into one file, into a
  // folder), yet all must give the same messages.
  const struct Case {
    std::vector<std::string> options;
  } kCases[] = {
      {{"-j", "8"}},
      {{"-j", "3"}},
      {{"-j", "1"}},
      {{"-j", "8", "-o", "all.seg"}},
      {{"-j", "8", "--output-dir", "out"}},
  };
  testutil::TempDir dir;
  std::string big;
  // One round is 38 bytes, so 60000 of them make 2,280,000 bytes and the NUL lands at offset
  // 2280000, the last byte. Reading must go through the whole text before there is anything to
  // report.
  for (int i = 0; i < 60000; ++i) big += "It is one. Two, three and four. Five!\n";
  // Added as a char: the literal "\0" would count as an empty C string and append nothing.
  big += '\0';
  std::vector<std::string> files;
  std::string want;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Even names are written, odd ones stay missing, so slow and instant failures alternate. The
    // expected text grows in the same loop as the argument list, which ties its order to the
    // arguments.
    if (i % 2 == 0) {
      testutil::WriteFile(dir / name, big);
      want += "kelvane-seg: \"" + name + "\": the text ends at its first NUL byte, at offset " +
              std::to_string(big.size() - 1) + "; the rest is not read\n";
    } else {
      want += "kelvane-seg: Cannot open file \"" + name + "\". No such file or directory\n";
    }
    files.push_back(name);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " " + c.options[2] : ""));
    // A wrong order depends on how the threads happen to be scheduled, so one passing run proves
    // little. Later runs find the results of earlier ones already in the folder.
    for (int run = 0; run < 3; ++run) {
      std::vector<std::string> args = {KELVANE_SEG};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), files.begin(), files.end());
      const auto r = testutil::Run(args, dir.path());
      EXPECT_EQ(r.status, 1);
      // Comparing the whole stream also catches a message that is doubled, missing or mixed into
      // another.
      EXPECT_EQ(r.err, want);
    }
  }
}

// -v says which list, what each text is read as and why, and the threads;
// a text read as GBK that is UTF-8 gets the hint, which -q hides; neither
// changes the exit status.
TEST(Messages, VerboseAndTheHint) {
  // The count matches the two lines written to list.ini below; change both together.
  const std::string kList = "kelvane-seg: abbreviation list \"list.ini\": 2 entries\n";
  // The err text is compared whole, so a case with an empty err demands silence. Only the case
  // with missing.txt expects status 1, which shows that hints and -v lines alone leave it at 0.
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    std::string err;
  } kCases[] = {
      {"-e auto says why",
       {"-v", "-e", "auto", "-j", "2", "-a", "list.ini", "latin1.txt", "utf8.txt", "ascii.txt",
        "gbk.txt", "mark.txt", "cut.txt"},
       "",
       0,
       kList + "kelvane-seg: using 2 threads\n"
               "kelvane-seg: \"latin1.txt\": read as GBK (-e auto): the byte 0xE9 at offset 3 is "
               "not UTF-8\n"
               "kelvane-seg: \"utf8.txt\": read as UTF-8 (-e auto): all of it is UTF-8, with "
               "characters beyond ASCII\n"
               "kelvane-seg: \"ascii.txt\": read as GBK (-e auto): all of it is ASCII, which both "
               "encodings read alike\n"
               "kelvane-seg: \"gbk.txt\": read as GBK (-e auto): the byte 0xA3 at offset 6 is not "
               "UTF-8\n"
               "kelvane-seg: \"mark.txt\": read as UTF-8 (-e auto): it starts with a UTF-8 "
               "byte-order mark\n"
               "kelvane-seg: \"cut.txt\": read as GBK (-e auto): the byte 0xE2 at offset 4 is not "
               "UTF-8\n"},
      {"a named encoding",
       {"-v", "-e", "UTF-8", "-j", "1", "-a", "list.ini", "utf8.txt"},
       "",
       0,
       kList +
           "kelvane-seg: using 1 thread\nkelvane-seg: \"utf8.txt\": read as UTF-8 (-e utf-8)\n"},
      {"the default list and the hint",
       {"-v", "--no-abbrev", "-j", "1", "utf8.txt", "missing.txt"},
       "",
       1,
       "kelvane-seg: no abbreviation list (--no-abbrev or -a none)\n"
       "kelvane-seg: using 1 thread\n"
       "kelvane-seg: \"utf8.txt\": read as GBK (-e gbk)\n"
       "kelvane-seg: Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto reads it): "
       "\"utf8.txt\".\n"
       "kelvane-seg: Cannot open file \"missing.txt\". No such file or directory\n"},
      {"the hint alone, in the order of the texts",
       {"-j", "4", "ascii.txt", "utf8.txt", "gbk.txt", "mark.txt"},
       "",
       0,
       "kelvane-seg: Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto reads it): "
       "\"utf8.txt\".\n"
       "kelvane-seg: Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto reads it): "
       "\"mark.txt\".\n"},
      {"the hint into one file",
       {"-o", "all.seg", "utf8.txt"},
       "",
       0,
       "kelvane-seg: Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto reads it): "
       "\"utf8.txt\".\n"},
      {"no hint for what -e auto reads", {"-e", "auto", "utf8.txt", "latin1.txt"}, "", 0, ""},
      {"-q hides the hint", {"-q", "utf8.txt"}, "", 0, ""},
      {"the last of -v and -q counts", {"-v", "-q", "utf8.txt"}, "", 0, ""},
      {"the last of -q and -v counts",
       {"-q", "-v", "-j", "1", "-a", "list.ini", "ascii.txt"},
       "",
       0,
       kList + "kelvane-seg: using 1 thread\nkelvane-seg: \"ascii.txt\": read as GBK (-e gbk)\n"},
      {"a stream with -e auto",
       {"-v", "-e", "auto", "-a", "list.ini"},
       "It is \xE2\x9C\x93.\n",
       0,
       kList + "kelvane-seg: using 1 thread\n"
               "kelvane-seg: standard input: -e auto decides at its first line that holds a byte "
               "of 0x80 or above\n"},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir / "list.ini", "Mr.\nDr.\n");
  // The space after 0xE9 breaks the UTF-8 sequence that byte opens, so offset 3 is reported
  // although a valid UTF-8 character follows later.
  testutil::WriteFile(dir / "latin1.txt", "caf\xE9 is. \xE2\x9C\x93 Two.\n");
  testutil::WriteFile(dir / "utf8.txt", "It is \xE2\x9C\x93. Two.\n");
  testutil::WriteFile(dir / "ascii.txt", "It is. Two.\n");
  // 0xA3 can only continue a UTF-8 character, never start one, so it fails where it stands, after
  // the six bytes of "It is ".
  testutil::WriteFile(dir / "gbk.txt", "It is \xA3\xA1. Two.\n");
  // The text holds a valid character beyond ASCII too, but the expected reason is the mark.
  testutil::WriteFile(dir / "mark.txt", "\xEF\xBB\xBFIt is \xE2\x9C\x93.\n");
  // The file ends after two bytes of a three-byte character. The offset expected is 4, where that
  // character starts, not 6, where the bytes run out.
  testutil::WriteFile(dir / "cut.txt", "It. \xE2\x9C");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {KELVANE_SEG};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Cases share the folder, so results from earlier cases remain; no case reads them as input.
    const auto r = testutil::Run(args, dir.path(), c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kelvane
