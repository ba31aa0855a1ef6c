#include "engine/sentence_segment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/entry_printer.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// Runs in a fresh working directory, where "abbrev.ini" is looked for, and
// collects the messages the segmenter shows.
class SentenceSegmentTest : public ::testing::Test {
 protected:
  SentenceSegmentTest() : cwd_(dir_.path()) {}

  // The callback holds a pointer to the fixture and appends, so messages_ keeps the order in which
  // they were shown. A test that checks several failures in turn has to clear it in between.
  TMessageFn Collect() {
    return [this](const std::string& m) { messages_.push_back(m); };
  }

  // Members are initialised in declaration order, so dir_ must stay above cwd_, whose constructor
  // argument is its path. Destruction runs the other way round, cwd_ first.
  testutil::TempDir dir_;
  testutil::ScopedCwd cwd_;
  std::vector<std::string> messages_;
};

TEST_F(SentenceSegmentTest, TypicalRoad) {
  // The last line is four two-byte GBK characters that come out as the four ASCII bytes of "End.".
  // The blank line before it takes no paragraph number, so "End." is in paragraph 2, not 3.
  testutil::WriteFile(dir_ / "a.txt",
                      "He said \"No!\" Then he left. It rained.\r\n\r\n"
                      "\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3\r\n");
  TSentenceSegment seg("abbrev.ini", Collect());
  // The list was missing, so the constructor has made an empty one. This is checked before any
  // text is segmented.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "abbrev.ini"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "abbrev.ini"), 0u);
  seg.SegmentFile(dir_ / "a.txt");
  EXPECT_EQ(seg.Sentences(),
            (std::vector<TSegmentEntry>{
                {"He said \"No!\"", 1}, {"Then he left.", 1}, {"It rained.", 1}, {"End.", 2}}));
  // ParaNo puts two columns before the text: the paragraph, then the sentence's place in it, which
  // runs 1, 2, 3 in paragraph 1 and starts at 1 again in paragraph 2.
  EXPECT_TRUE(seg.SaveResults(dir_ / "a.seg", {.ParaNo = true}));
  EXPECT_EQ(testutil::ReadFile(dir_ / "a.seg"),
            "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained.\r\n2\t1\tEnd.\r\n");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SentenceSegmentTest, UsesTheListAndNumbersOnAcrossFiles) {
  testutil::WriteFile(dir_ / "abbrev.ini", "Mr.\n");
  testutil::WriteFile(dir_ / "1.txt", "He met Mr. Brown. Then he left.\nB.");
  testutil::WriteFile(dir_ / "2.txt", "C.");
  TSentenceSegment seg("abbrev.ini", Collect());
  seg.SegmentFile(dir_ / "1.txt");
  seg.SegmentFile(dir_ / "2.txt");
  // The first column counts on over both files, 1 to 3. "C." is in paragraph 1 of its own file,
  // yet its sentence number is 2: a new file does not start that count afresh.
  EXPECT_TRUE(seg.SaveResults(dir_ / "all.seg", {.LineNo = true, .ParaNo = true}));
  EXPECT_EQ(testutil::ReadFile(dir_ / "all.seg"),
            "1. \t1\t1\tHe met Mr. Brown. Then he left.\r\n2. \t2\t1\tB.\r\n3. \t1\t2\tC.\r\n");
  seg.ClearResults();
  // With no results left, saving still succeeds and makes an empty file.
  EXPECT_TRUE(seg.SaveResults(dir_ / "empty.seg", {}));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "empty.seg"), 0u);
}

TEST_F(SentenceSegmentTest, AbbrevFileThatCannotBeCreated) {
  // A directory that has the list's name can be neither read as a list nor replaced by an empty
  // file, so the constructor has to throw. The message gives the full path although the name
  // passed in is relative.
  std::filesystem::create_directory(dir_ / "abbrev.ini");
  try {
    TSentenceSegment seg("abbrev.ini", Collect());
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" +
                                         std::filesystem::current_path().string() +
                                         "/abbrev.ini\". Is a directory");
  }
}

TEST_F(SentenceSegmentTest, AbbrevFileThatCannotBeRead) {
  // Opens as a file but fails on reading, also for root.
  std::filesystem::create_symlink("/proc/self/mem", dir_ / "abbrev.ini");
  testutil::WriteFile(dir_ / "a.txt", "He met Mr. Brown. Then.");
  // A list that exists but cannot be read is reported by a message, not by an exception, and the
  // segmenter stays usable.
  TSentenceSegment seg("abbrev.ini", Collect());
  EXPECT_EQ(messages_, std::vector<std::string>{"Can't load \"abbrev.ini\"!"});
  seg.SegmentFile(dir_ / "a.txt");
  // The two sentences are "He met Mr." and "Brown. Then.". With "Mr." in the list the first cut
  // would not be made, so the count shows that no entry was loaded.
  EXPECT_EQ(seg.Sentences().size(), 2u);  // the empty list: cut after "Mr."
}

// A FIFO would wait for a writer for ever; its name is quoted so that it
// cannot forge a line of the message.
TEST_F(SentenceSegmentTest, AbbrevFileThatIsAFifo) {
  // ASSERT, because without the FIFO the name would be missing, and a missing list is simply
  // created without a message.
  ASSERT_EQ(::mkfifo((dir_ / "l\nx.ini").c_str(), 0600), 0);
  TSentenceSegment seg("l\nx.ini", Collect());
  // The expected text has a backslash and the letter n where the name has a line feed.
  EXPECT_EQ(messages_, std::vector<std::string>{"Can't load \"l\\nx.ini\"!"});
}

TEST_F(SentenceSegmentTest, SourceThatCannotBeReadLeavesResultsAsTheyWere) {
  testutil::WriteFile(dir_ / "a.txt", "It is one. Two.");
  std::filesystem::create_directory(dir_ / "notes.txt");
  // Opens, then fails on reading, also for root.
  std::filesystem::create_symlink("/proc/self/mem", dir_ / "locked.txt");
  TSentenceSegment seg("abbrev.ini", Collect());
  seg.SegmentFile(dir_ / "a.txt");
  // Three ways to fail: a directory, a name that does not exist, and a file that opens but gives
  // no bytes. The message starts with "Cannot open file" for the last one too.
  for (const std::string& path : {dir_ / "notes.txt", dir_ / "missing.txt", dir_ / "locked.txt"}) {
    SCOPED_TRACE(path);
    try {
      seg.SegmentFile(path);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      // rfind() with position 0 can match only at the start, so this is a prefix test. The
      // system's reason after the prefix is left unchecked.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + path + "\". ", 0), 0u)
          << e.what();
    }
  }
  // Still the two sentences of a.txt: none of the three failures added or removed one.
  EXPECT_EQ(seg.Sentences().size(), 2u);
}

// A text that fails once it is open (here at its first read) leaves the
// results as if it had never been given: the sentences, their numbers in
// any layout, and the encoding the texts after it must read in.
TEST_F(SentenceSegmentTest, TextThatFailsWhenReadLeavesNoTrace) {
  testutil::WriteFile(dir_ / "a.txt", "A one. A two.\n");
  std::filesystem::create_symlink("/proc/self/mem", dir_ / "locked.txt");
  testutil::WriteFile(dir_ / "c.txt", "C one.\n");
  const struct {
    const char* name;
    TResultOptions layout;
    const char* want;
  } kCases[] = {
      {"bare", {}, "A one.\r\nA two.\r\nC one.\r\n"},
      {"paragraph numbers", {.ParaNo = true}, "1\t1\tA one.\r\n1\t2\tA two.\r\n1\t3\tC one.\r\n"},
      {"all three",
       {.LineNo = true, .ParaNo = true, .SenTag = true},
       "1. \t1\t1\t<s>A one.</s>\r\n2. \t1\t2\t<s>A two.</s>\r\n3. \t1\t3\t<s>C one.</s>\r\n"},
  };
  testutil::TempDir cache;
  for (const auto& c : kCases) {
    // Kept as laid out for another layout, for this one, or in a file.
    for (const char* kept : {"memory", "memory laid out", "file"}) {
      SCOPED_TRACE(std::string(c.name) + ", kept in " + kept);
      TSentenceSegment seg(TAbbrevList(), Collect());
      if (std::string_view(kept) != "memory") seg.ExpectLayout(c.layout);
      if (std::string_view(kept) == "file") seg.KeepResultsIn(cache.path());
      seg.SegmentFile(dir_ / "a.txt");
      EXPECT_THROW(seg.SegmentFile(dir_ / "locked.txt"), EFileError);
      seg.SegmentFile(dir_ / "c.txt");
      if (std::string_view(kept) != "file") {
        EXPECT_EQ(seg.Sentences(),
                  (std::vector<TSegmentEntry>{{"A one.", 1}, {"A two.", 1}, {"C one.", 1}}));
      }
      EXPECT_TRUE(seg.SaveResults(dir_ / "out.seg", c.layout));
      EXPECT_EQ(testutil::ReadFile(dir_ / "out.seg"), c.want);
    }
  }
  // A result read as UTF-8 stays UTF-8 across the failed text.
  testutil::WriteFile(dir_ / "u.txt", "A caf\xC3\xA9. Yes.\n");
  testutil::WriteFile(dir_ / "g.txt", "\xA3\xC1.\n");
  TSentenceSegment seg(TAbbrevList(), Collect(), TEncoding::kAuto);
  seg.SegmentFile(dir_ / "u.txt");
  EXPECT_THROW(seg.SegmentFile(dir_ / "locked.txt"), EFileError);
  EXPECT_TRUE(seg.SegmentFile(dir_ / "g.txt").Refused);
  EXPECT_EQ(seg.Sentences(), (std::vector<TSegmentEntry>{{"A caf\xC3\xA9.", 1}, {"Yes.", 1}}));
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SentenceSegmentTest, OddBytesAreText) {
  // The explicit lengths keep the NUL bytes, at which a plain literal would end. In the 28-byte
  // row the text stops at the NUL after "Two.", so "Three. Four." is dropped. A lead byte at the
  // end of a line does not swallow the line feed, since lines are cut first. Spaces are squeezed
  // as bytes: the three after \xE9 become one, even though GBK would pair the first of them with
  // \xE9. Trimming takes \x01 and \x02 but leaves \x7F.
  const struct {
    std::string bytes;
    std::vector<TSegmentEntry> want;
  } kCases[] = {
      {"", {}},
      {"\r\n \t \r\n", {}},
      {std::string("It is one. Two.\0Three. Four.", 28), {{"It is one.", 1}, {"Two.", 1}}},
      {"Lead at the end\xA3\nThe next. Line",
       {{"Lead at the end\xA3", 1}, {"The next.", 2}, {"Line", 2}}},
      {"Caf\xC3\xA9 au lait. Ol\xC3\xA9!", {{"Caf\xC3\xA9 au lait.", 1}, {"Ol\xC3\xA9!", 1}}},
      {"Caf\xE9   noir. \xC9t\xE9 fini.", {{"Caf\xE9 noir.", 1}, {"\xC9t\xE9 fini.", 1}}},
      {std::string("\x01\x02\xFF\xFE\x80 . \x7F\x00", 10), {{"\xFF\xFE\x80 . \x7F", 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    testutil::WriteFile(dir_ / "t.txt", c.bytes);
    // A new segmenter for each row, so that sentences of the row before are not in the comparison.
    // The list is passed in directly, so no list file is involved.
    TSentenceSegment seg(TAbbrevList(), Collect());
    seg.SegmentFile(dir_ / "t.txt");
    EXPECT_EQ(seg.Sentences(), c.want);
  }
}

// The hint that a GBK run reads a UTF-8 file, the auto decision over a
// file and a stream's decision are one rule: each case holds for all three,
// also where the deciding byte lies past the first reads.
TEST_F(SentenceSegmentTest, HintAndAutoDecisionAgree) {
  const std::string ascii(100000, 'a');
  const struct {
    const char* what;
    std::string bytes;
    off_t start;
    TEncoding want;
    bool high;
  } kCases[] = {
      {"empty", "", 0, TEncoding::kGbk, false},
      {"ASCII", "Plain. Text.\n", 0, TEncoding::kGbk, false},
      {"UTF-8", "A caf\xC3\xA9.\n", 0, TEncoding::kUtf8, true},
      {"a mark before ASCII", "\xEF\xBB\xBFPlain.\n", 0, TEncoding::kUtf8, true},
      {"a mark not at the start", "\xEF\xBB\xBFPlain.\n", 3, TEncoding::kGbk, false},
      {"GBK", "\xA3\xC1.\n", 0, TEncoding::kGbk, true},
      {"UTF-8 far on", ascii + "caf\xC3\xA9.\n", 0, TEncoding::kUtf8, true},
      {"UTF-8, then GBK far on", "caf\xC3\xA9. " + ascii + "\xA3\xC1.\n", 0, TEncoding::kGbk, true},
      {"a character across the first read", std::string(4095, 'a') + "\xC3\xA9", 0,
       TEncoding::kUtf8, true},
      {"cut short at the end", "caf\xC3", 0, TEncoding::kGbk, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(dir_ / "t.txt", c.bytes);
    TInputFile file(dir_ / "t.txt");
    char buffer[1 << 16];
    bool high = !c.high;
    EXPECT_EQ(DecideFileEncoding(file, c.start, buffer, sizeof buffer, &high), c.want);
    EXPECT_EQ(high, c.high);
    if (c.start != 0) continue;
    EXPECT_EQ(LooksUtf8(file, TEncoding::kGbk), c.want == TEncoding::kUtf8);
    EXPECT_FALSE(LooksUtf8(file, TEncoding::kUtf8));
    TStringSink sink;
    const TAbbrevList abbrevs;  // outlives the stream, which keeps a reference
    TResultStream stream(abbrevs, {}, sink);
    EXPECT_EQ(stream.Decide(file, {.encoding = TEncoding::kAuto}), c.want);
  }
}

TEST_F(SentenceSegmentTest, HundredMegabyteLine) {
  std::string line(100 << 20, 'x');
  // The 12 bytes replace 12 others, so the length stays 104857600. " ends." fills bytes 1000 to
  // 1005, which makes the first sentence 1006 bytes long. Byte 1006 is the space that gets
  // trimmed, and the second sentence starts at 1007.
  line.replace(1000, 12, " ends. Then ");
  testutil::WriteFile(dir_ / "big.txt", line);
  TSentenceSegment seg(TAbbrevList(), Collect());
  seg.SegmentFile(dir_ / "big.txt");
  ASSERT_EQ(seg.Sentences().size(), 2u);
  EXPECT_EQ(seg.Sentences()[0].Text, line.substr(0, 1006));  // written trimmed
  EXPECT_EQ(seg.Sentences()[1].Text.size(), line.size() - 1007);
}

TEST_F(SentenceSegmentTest, FailedSaveChangesNothing) {
  testutil::WriteFile(dir_ / "a.txt", "It is one. Two.");
  testutil::WriteFile(dir_ / "ro.seg", "kept");
  ::chmod((dir_ / "ro.seg").c_str(), 0444);
  std::filesystem::create_directory(dir_ / "folder.seg");
  TSentenceSegment seg(TAbbrevList(), Collect());
  seg.SegmentFile(dir_ / "a.txt");
  // The first save of a.seg is this run's; a later text with the same
  // result name, however the path is written, must not replace it.
  EXPECT_TRUE(seg.SaveResults(dir_ / "a.seg", {}));
  // a.txt is named once by its full path and once relative to the working directory, and both must
  // be recognised as the source. The name of 300 bytes is over the 255 that Linux file systems
  // commonly allow.
  const struct {
    std::string target;
    std::string reason;  // the message's second line
  } kCases[] = {
      {dir_ / "a.txt", "It is one of the sources"},
      {"./a.txt", "It is one of the sources"},
      {dir_ / "ro.seg", "Permission denied"},
      {dir_ / "folder.seg", "Is a directory"},
      {dir_ / "missing/a.seg", "No such file or directory"},
      {dir_ / std::string(300, 'n'), "File name too long"},
      {"./a.seg", ""},  // taken: not a failure of the folder, so no hint about it
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    messages_.clear();
    EXPECT_FALSE(seg.SaveResults(c.target, {}));
    const std::string want =
        c.reason.empty() ? "The results are not saved to \"" + c.target +
                               "\": an earlier text of this run has its results there."
                         : "Can't save results to \"" + c.target +
                               "\", please check whether the folder is writable!\n" + c.reason;
    // The whole list is compared, so a failed save must show exactly one message.
    EXPECT_EQ(messages_, std::vector<std::string>{want});
  }
  messages_.clear();
  EXPECT_FALSE(seg.SaveResults("no\nne/a.seg", {}));
  EXPECT_EQ(messages_, std::vector<std::string>{"Can't save results to \"no\\nne/a.seg\", please "
                                                "check whether the folder is writable!\n"
                                                "No such file or directory"});
  EXPECT_EQ(testutil::ReadFile(dir_ / "a.txt"), "It is one. Two.");
  EXPECT_EQ(testutil::ReadFile(dir_ / "a.seg"), "It is one.\r\nTwo.\r\n");
  EXPECT_EQ(testutil::ReadFile(dir_ / "ro.seg"), "kept");
  // The listing is exact, so a failed save may not leave a partial or temporary file behind
  // either.
  EXPECT_EQ(testutil::ListDir(dir_.path()), "a.seg a.txt folder.seg ro.seg ");
  EXPECT_EQ(seg.Sentences().size(), 2u);
}

// Results kept in the layout expected are saved in any layout all the same,
// line ends included.
TEST_F(SentenceSegmentTest, ExpectedLayoutChangesNoByte) {
  testutil::WriteFile(dir_ / "1.txt", "He said \"No!\" Then he left. It rained.\n\nEnd.");
  testutil::WriteFile(dir_ / "2.txt", "<s>C.</s> is 3. Done.");
  // Without an expected layout ExpectLayout() is not called at all, and that run is the yardstick
  // for the others. When it is called, it comes before the first text.
  const auto saved = [&](std::optional<TResultOptions> expected, TResultOptions options) {
    TSentenceSegment seg(TAbbrevList(), Collect());
    if (expected) seg.ExpectLayout(*expected);
    seg.SegmentFile(dir_ / "1.txt");
    seg.SegmentFile(dir_ / "2.txt");
    // Four sentences come from 1.txt and two from 2.txt, so index 4 is the first of the second
    // file. The tags in it belong to the source and must be read back as text whatever layout the
    // results are kept in.
    EXPECT_EQ(seg.Sentences().size(), 6u);
    EXPECT_EQ(seg.Sentences()[4].Text, "<s>C.</s> is 3.");
    EXPECT_TRUE(seg.SaveResults(dir_ / "out.seg", options));
    return testutil::ReadFile(dir_ / "out.seg");
  };
  // Bits 0 to 2 set the first three options and bit 3 picks the line end: 9, binary 1001, means
  // the first option with LF.
  const auto layout = [](unsigned bits) {
    return TResultOptions{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                          (bits & 8) != 0 ? TNewline::kLf : TNewline::kCrLf};
  };
  for (unsigned a = 0; a < 16; ++a) {
    const TResultOptions expected = layout(a);
    // Steps of 3 give 0, 3, 6, 9, 12 and 15, in which every bit is set three times and clear three
    // times. That makes 96 pairs instead of 256.
    for (unsigned b = 0; b < 16; b += 3) {
      const TResultOptions options = layout(b);
      SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
      EXPECT_EQ(saved(expected, options), saved(std::nullopt, options));
    }
  }
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// Results kept in a file without a name give the bytes kept in memory
// give, a text that fails leaves nothing of itself there, and nothing of
// the file is left to see in its folder at any time.
TEST_F(SentenceSegmentTest, ResultsKeptInAFileSaveTheSameBytes) {
  std::string big;
  while (big.size() < (3 << 20)) big += "It was late. Dr. Lee came in. The end.\n\n";
  testutil::WriteFile(dir_ / "1.txt", "He said \"No!\" Then he left. It rained.\n\nEnd.");
  testutil::WriteFile(dir_ / "big.txt", big);  // more than the file's buffer
  std::filesystem::create_directory(dir_ / "bad.txt");
  testutil::WriteFile(dir_ / "2.txt", "<s>C.</s> is 3. Done.");
  testutil::TempDir cache;
  for (unsigned a = 0; a < 8; ++a) {
    const TResultOptions layout = {(a & 1) != 0, (a & 2) != 0, (a & 4) != 0};
    SCOPED_TRACE(a);
    const auto run = [&](bool in_file) {
      TSentenceSegment seg(TAbbrevList::FromBytes("Dr.\n"), Collect());
      seg.ExpectLayout(layout);
      if (in_file) seg.KeepResultsIn(cache.path());
      seg.SegmentFile(dir_ / "1.txt");
      seg.SegmentFile(dir_ / "big.txt");
      EXPECT_THROW(seg.SegmentFile(dir_ / "bad.txt"), EFileError);
      seg.SegmentFile(dir_ / "2.txt");
      EXPECT_EQ(testutil::ListDir(cache.path()), "");
      EXPECT_TRUE(seg.SaveResults(dir_ / "out.seg", layout, TSentenceSegment::TBom::kNever));
      return testutil::ReadFile(dir_ / "out.seg");
    };
    const std::string in_memory = run(false);
    EXPECT_EQ(run(true), in_memory);
    EXPECT_GT(in_memory.size(), big.size() / 2);
  }
  EXPECT_EQ(testutil::ListDir(cache.path()), "");

  // Kept in a file, they save in the layout expected only: another is a
  // save that failed, the old result as it was.
  TSentenceSegment seg(TAbbrevList(), Collect());
  seg.ExpectLayout({.ParaNo = true});
  seg.KeepResultsIn(cache.path());
  seg.SegmentFile(dir_ / "2.txt");
  testutil::WriteFile(dir_ / "old.seg", "old");
  messages_.clear();
  EXPECT_FALSE(seg.SaveResults(dir_ / "old.seg", {.LineNo = true}));
  EXPECT_EQ(testutil::ReadFile(dir_ / "old.seg"), "old");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind(CantSaveMessage(dir_ / "old.seg") + "\n", 0), 0u) << messages_[0];
  EXPECT_TRUE(seg.SaveResults(dir_ / "new.seg", {.ParaNo = true}));
  EXPECT_EQ(testutil::ReadFile(dir_ / "new.seg"), "1\t1\t<s>C.</s> is 3.\r\n1\t2\tDone.\r\n");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// Straight into the result, the bytes are those of SegmentFile() and
// SaveResults(); a text that fails leaves the old result as it was.
TEST_F(SentenceSegmentTest, SegmentFileIntoWritesWhatSavingWould) {
  testutil::WriteFile(dir_ / "a.txt",
                      "He said \"No!\" Then he left. It rained.\n\n\xA3\xC5\xA3\xEE\xA1\xA3");
  testutil::WriteFile(dir_ / "bom.txt", "\xEF\xBB\xBFOne. Two.\n");
  testutil::WriteFile(dir_ / "wide.txt", std::string("\xFF\xFE"
                                                     "A\0.\0",
                                                     6));
  for (unsigned a = 0; a < 8; ++a) {
    const TResultOptions layout = {(a & 1) != 0, (a & 2) != 0, (a & 4) != 0};
    for (const TEncoding encoding : {TEncoding::kGbk, TEncoding::kAuto}) {
      for (const char* text : {"a.txt", "bom.txt"}) {
        SCOPED_TRACE(std::to_string(a) + " " + text);
        TSentenceSegment saved(TAbbrevList(), Collect(), encoding);
        saved.SegmentFile(dir_ / text);
        ASSERT_TRUE(saved.SaveResults(dir_ / "saved.seg", layout));
        TSentenceSegment into(TAbbrevList(), Collect(), encoding);
        EXPECT_TRUE(into.SegmentFileInto(dir_ / text, dir_ / "into.seg", layout).Saved);
        EXPECT_EQ(testutil::ReadFile(dir_ / "into.seg"), testutil::ReadFile(dir_ / "saved.seg"));
      }
    }
  }
  EXPECT_TRUE(messages_.empty());

  TSentenceSegment seg(TAbbrevList(), Collect());
  testutil::WriteFile(dir_ / "wide.seg", "old");
  EXPECT_THROW(seg.SegmentFileInto(dir_ / "wide.txt", dir_ / "wide.seg", {}), EFileError);
  EXPECT_EQ(testutil::ReadFile(dir_ / "wide.seg"), "old");
  EXPECT_THROW(seg.SegmentFileInto(dir_ / "missing.txt", dir_ / "missing.seg", {}), EFileError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.seg"));
  // A source that opens and then fails to read leaves the old result.
  std::filesystem::create_symlink("/proc/self/mem", dir_ / "locked.txt");
  testutil::WriteFile(dir_ / "locked.seg", "old");
  EXPECT_THROW(seg.SegmentFileInto(dir_ / "locked.txt", dir_ / "locked.seg", {}), EFileError);
  EXPECT_EQ(testutil::ReadFile(dir_ / "locked.seg"), "old");
  EXPECT_TRUE(messages_.empty());
  // The result's own failures are messages, as a failed save's.
  EXPECT_FALSE(seg.SegmentFileInto(dir_ / "a.txt", dir_ / "nowhere/a.seg", {}).Saved);
  EXPECT_FALSE(seg.SegmentFileInto(dir_ / "a.txt", dir_ / "a.txt", {}).Saved);
  EXPECT_TRUE(seg.SegmentFileInto(dir_ / "a.txt", dir_ / "a.seg", {}).Saved);
  EXPECT_FALSE(seg.SegmentFileInto(dir_ / "bom.txt", "./a.seg", {}).Saved);
  EXPECT_EQ(messages_,
            (std::vector<std::string>{
                "Can't save results to \"" + (dir_ / "nowhere/a.seg") +
                    "\", please check whether the folder is writable!\nNo such file or directory",
                "Can't save results to \"" + (dir_ / "a.txt") +
                    "\", please check whether the folder is writable!\nIt is one of the sources",
                "The results are not saved to \"./a.seg\": an earlier text of this run has its "
                "results there."}));
  EXPECT_EQ(testutil::ReadFile(dir_ / "a.seg"),
            "He said \"No!\"\r\nThen he left.\r\nIt rained.\r\nEn.\r\n");
}

}  // namespace
}  // namespace kelvane
