/*
 * Checks which bytes of an abbreviation list become entries and how lookups match them. Lists are
 * built from bytes in memory or read from a file in a temporary directory, then asked about single
 * words. An entry is a whole line compared byte for byte, and a NUL ends the list in both ways of
 * loading. Paths that cannot be read as a list must raise EFileError with a message that names the
 * path.
 */
#include "engine/abbrev_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/file_error.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

TEST(TAbbrevList, EntriesAreWholeLinesByteForByte) {
  // CR LF, a lone CR and a lone LF each end an entry here. The empty line and the second "Dr." do
  // no harm, and "e.g." is not found because its line goes on with a tab and an x.
  const TAbbrevList list =
      TAbbrevList::FromBytes("Dr.\r\nMr. \r[Abbreviations]\ne.g.\tx\n\nVol.\nDr.\n");
  EXPECT_TRUE(list.IsAbbreviation("Dr."));
  EXPECT_TRUE(list.IsAbbreviation("Vol."));
  EXPECT_TRUE(list.IsAbbreviation("[Abbreviations]"));
  EXPECT_FALSE(list.IsAbbreviation("dr."));
  EXPECT_FALSE(list.IsAbbreviation("DR."));
  EXPECT_FALSE(list.IsAbbreviation("(Dr."));
  EXPECT_FALSE(list.IsAbbreviation("Mr."));  // the entry has a trailing space
  EXPECT_FALSE(list.IsAbbreviation("e.g."));

  const std::string long_entry(40, 'x');
  // The last entry has no line end and still counts. The entry of 40 bytes makes sure that length
  // does not keep a line out.
  const TAbbrevList with_long = TAbbrevList::FromBytes("Dr.\n" + long_entry + "\nA.");
  EXPECT_TRUE(with_long.IsAbbreviation(long_entry));
  EXPECT_TRUE(with_long.IsAbbreviation("A."));
  EXPECT_FALSE(with_long.IsAbbreviation("A.."));
  EXPECT_FALSE(with_long.IsAbbreviation("Dr"));
}

TEST(TAbbrevList, ByteOrderMarkStaysInFirstEntry) {
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the D of "Dr." is one.
  const TAbbrevList list = TAbbrevList::FromBytes(
      "\xEF\xBB\xBF"
      "Dr.\nMr.");
  EXPECT_FALSE(list.IsAbbreviation("Dr."));
  EXPECT_TRUE(
      list.IsAbbreviation("\xEF\xBB\xBF"
                          "Dr."));
  EXPECT_TRUE(list.IsAbbreviation("Mr."));
}

TEST(TAbbrevList, NothingAfterNul) {
  // The 13 bytes include the NUL. What stands before it on its line, "Mr", is still an entry,
  // while the rest of that line and the line after it are dropped.
  const TAbbrevList list = TAbbrevList::FromBytes(std::string("Dr.\nMr\0.\nSt.\n", 13));
  EXPECT_TRUE(list.IsAbbreviation("Dr."));
  EXPECT_TRUE(list.IsAbbreviation("Mr"));
  EXPECT_FALSE(list.IsAbbreviation("St."));
}

TEST(TAbbrevList, ReadFileFailsClearly) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "abbrev.ini", "Fig.\r\nNo.");
  const TAbbrevList list = TAbbrevList::ReadFile(dir / "abbrev.ini");
  EXPECT_TRUE(list.IsAbbreviation("Fig."));
  EXPECT_TRUE(list.IsAbbreviation("No."));

  std::filesystem::create_directory(dir / "folder.ini");
  for (const std::string name : {"missing.ini", "folder.ini"}) {
    SCOPED_TRACE(name);
    try {
      TAbbrevList::ReadFile(dir / name);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      // Only the start of the message is compared, as the reason after it differs between a
      // missing file and a directory.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + (dir / name) + "\". ", 0), 0u)
          << e.what();
    }
  }
}

TEST(TAbbrevList, ReadFileStopsAtTheFirstNul) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "nul.ini", std::string("Dr.\nMr.\0St.\n", 12));
  const TAbbrevList list = TAbbrevList::ReadFile(dir / "nul.ini");
  EXPECT_TRUE(list.IsAbbreviation("Mr."));
  EXPECT_FALSE(list.IsAbbreviation("St."));
}

// A list is a regular file: a FIFO without a writer must not hang the
// caller, nor an endless device fill its memory. A link to a file is read.
TEST(TAbbrevList, ReadFileTakesOnlyRegularFiles) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "real.ini", "Mr.\n");
  // The link must be judged by the file it points to, not refused for being a link.
  std::filesystem::create_symlink(dir / "real.ini", dir / "link.ini");
  EXPECT_TRUE(TAbbrevList::ReadFile(dir / "link.ini").IsAbbreviation("Mr."));

  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);  // nobody writes
  for (const std::string& path :
       {dir / "fifo.ini", std::string("/dev/zero"), std::string("/dev/urandom")}) {
    SCOPED_TRACE(path);
    try {
      TAbbrevList::ReadFile(path);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". Not a regular file");
    }
  }
}

}  // namespace
}  // namespace kelvane
