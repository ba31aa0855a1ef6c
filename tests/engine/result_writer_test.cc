#include "engine/result_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/file_error.h"
#include "engine/result_name.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

std::string Format(const std::vector<TSegmentEntry>& entries, TResultOptions options) {
  TResultFormatter formatter(options);
  std::string out;
  for (const auto& e : entries) formatter.Append(e, out);
  return out;
}

TEST(TResultFormatter, Layouts) {
  const std::vector<TSegmentEntry> abc = {{"A.", 1}, {"B. ", 1}, {"C.", 2}};
  const struct {
    TResultOptions options;
    std::string want;
  } kCases[] = {
      {{}, "A.\r\nB.\r\nC.\r\n"},
      {{.ParaNo = true}, "1\t1\tA.\r\n1\t2\tB.\r\n2\t1\tC.\r\n"},
      {{.LineNo = true}, "1. \tA.\r\n2. \tB.\r\n3. \tC.\r\n"},
      {{.SenTag = true}, "<s>A.</s>\r\n<s>B.</s>\r\n<s>C.</s>\r\n"},
      {{.LineNo = true, .ParaNo = true, .SenTag = true},
       "1. \t1\t1\t<s>A.</s>\r\n2. \t1\t2\t<s>B.</s>\r\n3. \t2\t1\t<s>C.</s>\r\n"},
      {{.newline = TNewline::kLf}, "A.\nB.\nC.\n"},
      {{.SenTag = true, .newline = TNewline::kLf}, "<s>A.</s>\n<s>B.</s>\n<s>C.</s>\n"},
      {{.LineNo = true, .ParaNo = true, .newline = TNewline::kLf},
       "1. \t1\t1\tA.\n2. \t1\t2\tB.\n3. \t2\t1\tC.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Format(abc, c.options), c.want);
  }
  EXPECT_EQ(Format({}, {.LineNo = true}), "");
}

TEST(ParseNewline, NamesInAnyCase) {
  EXPECT_EQ(ParseNewline("crlf"), TNewline::kCrLf);
  EXPECT_EQ(ParseNewline("CRLF"), TNewline::kCrLf);
  EXPECT_EQ(ParseNewline("Lf"), TNewline::kLf);
  for (const char* bad : {"", "cr", "lfcr", "crlf ", "unix", "\n"}) {
    EXPECT_EQ(ParseNewline(bad), std::nullopt) << bad;
  }
}

TEST(TResultFormatter, SentenceCounterRunsOnAcrossFiles) {
  // File 1 gives paragraphs 1 and 2, file 2 starts again at paragraph 1: the
  // counter restarts only where the paragraph number goes up by one.
  EXPECT_EQ(Format({{"A.", 1}, {"B.", 2}, {"C.", 1}}, {.ParaNo = true}),
            "1\t1\tA.\r\n2\t1\tB.\r\n1\t2\tC.\r\n");
  // Paragraph 2 missing from the list (it had no sentence) does not restart.
  EXPECT_EQ(Format({{"A.", 1}, {"B.", 3}, {"C.", 4}}, {.ParaNo = true}),
            "1\t1\tA.\r\n3\t2\tB.\r\n4\t1\tC.\r\n");
}

TEST(ResultNameFor, ReplacesOnlyTheFileNamesOwnExtension) {
  const struct {
    const char* source;
    const char* want;
  } kCases[] = {
      {"/t/a.txt", "/t/a.seg"},
      {"/t/b.TXT", "/t/b.seg"},
      {"/t/c.tXt", "/t/c.seg"},
      {"notes.txt/a.txt", "notes.txt/a.seg"},
      {"a.txt.txt", "a.txt.seg"},
      {"/t.txt/readme", "/t.txt/readme.seg"},
      {"/t/a.text", "/t/a.text.seg"},
      {"a.seg", "a.seg.seg"},
      {"txt", "txt.seg"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ResultNameFor(c.source), c.want) << c.source;
}

TEST(ResultPathInFolder, StaysInsideTheFolderByItsName) {
  const struct {
    const char* source;
    const char* want;
  } kCases[] = {
      {"a.txt", "a.seg"},
      {"./a.TXT", "a.seg"},
      {"texts//b/a.txt", "texts/b/a.seg"},
      {"/data/a.txt", "data/a.seg"},
      {"//data/./a", "data/a.seg"},
      {"../b.txt", "b.seg"},
      {"../../up/b.txt", "up/b.seg"},
      {"x/../../c.txt", "c.seg"},
      {"x/y/../c.txt", "x/c.seg"},
      {"a.txt/", "a.seg"},
      {"..a/..b.txt", "..a/..b.seg"},
      {"/", ".seg"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ResultPathInFolder(c.source), c.want) << c.source;
}

// A result made in an open folder never leaves it: a link at its name is
// refused, not followed, and the folder is the one opened even when its path
// is made to lead elsewhere before the result is written.
TEST(TResultFile, CreateInStaysInTheFolderOpened) {
  const struct Case {
    const char* name;
    const char* setup;  // what "in/r.seg" is before: "", "file", "link", "folder"
    bool swap;          // "in" is renamed and a link to "outside" put there first
    const char* error;  // a part of the refusal, "" when written
  } kCases[] = {
      {"a new result", "", false, ""},
      {"a result replaced", "file", false, ""},
      {"a link at its name", "link", false, "Too many levels of symbolic links"},
      {"a folder at its name", "folder", false, "Is a directory"},
      {"the folder's path swapped for a link", "", true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "outside");
    const std::string setup = c.setup;
    if (setup == "file") testutil::WriteFile(dir / "in/r.seg", "old");
    if (setup == "link") std::filesystem::create_symlink("../outside/r.seg", dir / "in/r.seg");
    if (setup == "folder") std::filesystem::create_directory(dir / "in/r.seg");
    const int folder = ::open((dir / "in").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    if (c.swap) {
      std::filesystem::rename(dir / "in", dir / "moved");
      std::filesystem::create_symlink("outside", dir / "in");
    }
    std::string error;
    try {
      TResultFile file = TResultFile::CreateIn(folder, "r.seg", dir / "in/r.seg", TSourceSet());
      file.Write("new");
      file.Commit();
    } catch (const EFileError& e) {
      error = e.what();
    }
    ::close(folder);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    if (*c.error != '\0') {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(testutil::ReadFile(dir / (c.swap ? "moved/r.seg" : "in/r.seg")), "new");
  }
}

TEST(TResultFile, CommitReplacesWholeAndLeavesNothingElse) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "a.seg", "old");
  {
    TResultFile file = TResultFile::Create(dir / "a.seg", TSourceSet());
    file.Write("new ");
    EXPECT_EQ(testutil::ReadFile(dir / "a.seg"), "old");  // untouched until committed
    file.Write("bytes");
    file.Commit();
  }
  EXPECT_EQ(testutil::ReadFile(dir / "a.seg"), "new bytes");
  {
    TResultFile dropped = TResultFile::Create(dir / "a.seg", TSourceSet());
    dropped.Write("half");
  }
  EXPECT_EQ(testutil::ReadFile(dir / "a.seg"), "new bytes");
  EXPECT_EQ(testutil::ListDir(dir.path()), "a.seg ");
}

// A replacement many megabytes long, sent to the disk in stretches while
// it is written, arrives whole, and the old result stays as it was until
// the commit, whatever the size of the pieces written.
TEST(TResultFile, ALargeReplacementArrivesWhole) {
  struct Case {
    const char* name;
    size_t piece;
  };
  const Case kCases[] = {
      {"pieces of 64 KiB", size_t{64} << 10},
      {"pieces just under 1 MiB", (size_t{1} << 20) - 1},
      {"pieces of 3 MiB and a few bytes", (size_t{3} << 20) + 5},
      {"one piece", size_t{14} << 20},
  };
  testutil::TempDir dir;
  std::string bytes(size_t{14} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(dir / "a.seg", "old");
    TResultFile file = TResultFile::Create(dir / "a.seg", TSourceSet());
    for (size_t at = 0; at < bytes.size(); at += c.piece) {
      file.Write(std::string_view(bytes).substr(at, c.piece));
    }
    EXPECT_EQ(testutil::ReadFile(dir / "a.seg"), "old");
    file.Commit();
    EXPECT_TRUE(testutil::ReadFile(dir / "a.seg") == bytes);
    EXPECT_EQ(testutil::ListDir(dir.path()), "a.seg ");
  }
}

TEST(TResultFile, RefusesSourcesReadOnlyFilesFoldersAndMissingFolders) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "a.txt", "source");
  testutil::WriteFile(dir / "ro.seg", "kept");
  ::chmod((dir / "ro.seg").c_str(), 0444);
  std::filesystem::create_directory(dir / "folder.seg");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "a.txt", dir / "link.seg");
  std::filesystem::create_hard_link(dir / "a.txt", dir / "hard.seg");
  TSourceSet sources;
  sources.Add(dir / "a.txt");

  for (const std::string& target :
       {dir / "a.txt", dir / "sub/../a.txt", dir / "link.seg", dir / "hard.seg", dir / "ro.seg",
        dir / "folder.seg", dir / "missing/x.seg", dir / "folder.seg/"}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(TResultFile::Create(target, sources), EFileError);
  }
  EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "source");
  EXPECT_EQ(testutil::ReadFile(dir / "ro.seg"), "kept");
  EXPECT_EQ(testutil::ListDir(dir.path()), "a.txt folder.seg hard.seg link.seg ro.seg sub ");
}

TEST(TResultFile, HonoursAFoldersWriteBitsEvenForRoot) {
  testutil::TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  testutil::WriteFile(dir / "ro/a.seg", "kept");
  ::chmod((dir / "ro").c_str(), 0555);
  for (const std::string& target : {dir / "ro/a.seg", dir / "ro/new.seg"}) {
    SCOPED_TRACE(target);
    try {
      TResultFile::Create(target, TSourceSet());
      ADD_FAILURE() << "created";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.reason(), "Permission denied");
    }
  }
  EXPECT_EQ(testutil::ReadFile(dir / "ro/a.seg"), "kept");
  EXPECT_EQ(testutil::ListDir(dir / "ro"), "a.seg ");
}

// A replaced result keeps what the user set on the old one; a link keeps
// naming the file; a name as long as the folder allows still works.
TEST(TResultFile, ReplacesOnlyTheBytes) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "a.seg", "old");
  ::chmod((dir / "a.seg").c_str(), 0640);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "a.seg").c_str(), 1234, 5678), 0);
  }
  std::filesystem::create_symlink("a.seg", dir / "link.seg");
  const std::string long_name = std::string(251, 'n') + ".seg";  // NAME_MAX
  for (const std::string& target : {dir / "a.seg", dir / "link.seg", dir / long_name}) {
    SCOPED_TRACE(target);
    TResultFile file = TResultFile::Create(target, TSourceSet());
    file.Write("new");
    file.Commit();
    EXPECT_EQ(testutil::ReadFile(target), "new");
  }
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.seg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.seg"));
  EXPECT_EQ(testutil::ListDir(dir.path()), "a.seg link.seg " + long_name + " ");
}

TEST(TResultFile, WritesIntoATargetThatIsNotARegularFile) {
  testutil::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.seg").c_str(), 0666), 0);
  const bool have_null = ::mknod((dir / "null.seg").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  int reader = ::open((dir / "fifo.seg").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    TResultFile file = TResultFile::Create(dir / "fifo.seg", TSourceSet());
    file.Write("through");
    file.Commit();
  }
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(reader);
  EXPECT_EQ(std::filesystem::status(dir / "fifo.seg").type(), std::filesystem::file_type::fifo);
  if (have_null) {  // creating a device node needs CAP_MKNOD
    TResultFile file = TResultFile::Create(dir / "null.seg", TSourceSet());
    file.Write("gone");
    file.Commit();
    EXPECT_EQ(std::filesystem::status(dir / "null.seg").type(),
              std::filesystem::file_type::character);
  }
  EXPECT_EQ(testutil::ListDir(dir.path()), have_null ? "fifo.seg null.seg " : "fifo.seg ");
}

// Results being written have no name in the folder, so nothing can be
// left behind; once the handler has run, no result gets a name. The
// handler ends the process it runs in, so it runs in a child: the process
// running the other tests goes on saving.
TEST(TResultFile, NothingIsNamedBeforeCommitNorAfterRemoveTemporaryFiles) {
  testutil::TempDir dir;
  testutil::WriteFile(dir / "old.seg", "old");
  TResultFile done = TResultFile::Create(dir / "done.seg", TSourceSet());
  done.Write("done");
  done.Commit();
  EXPECT_EXIT(
      {
        TResultFile open = TResultFile::Create(dir / "open.seg", TSourceSet());
        TResultFile old = TResultFile::Create(dir / "old.seg", TSourceSet());
        open.Write("half");
        old.Write("new");
        if (testutil::ListDir(dir.path()) != "done.seg old.seg ") std::_Exit(1);
        RemoveTemporaryFiles();
        for (TResultFile* file : {&open, &old}) {
          try {
            file->Commit();
            std::_Exit(2);
          } catch (const EFileError& e) {
            if (e.reason() != "Interrupted system call") std::_Exit(3);
          }
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(testutil::ListDir(dir.path()), "done.seg old.seg ");
  EXPECT_EQ(testutil::ReadFile(dir / "old.seg"), "old");
  EXPECT_EQ(testutil::ReadFile(dir / "done.seg"), "done");
  TResultFile after = TResultFile::Create(dir / "old.seg", TSourceSet());
  after.Write("after");
  after.Commit();
  EXPECT_EQ(testutil::ReadFile(dir / "old.seg"), "after");
}

// What a killed writer left between naming a result and renaming it goes
// with the next result made in the folder; what a live writer holds stays.
// A process sweeps a folder once, and a folder of an earlier test may have
// had this one's inode, so the test runs in a process of its own.
TEST(TResultFile, RemovesTemporariesThatNoWriterHolds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testutil::TempDir dir;
  testutil::WriteFile(dir / ".kelvane-0123456789ab.part", "abandoned");
  testutil::WriteFile(dir / ".kelvane-ba9876543210.part", "in use");
  testutil::WriteFile(dir / ".kelvane-notes", "not ours");
  const int held = ::open((dir / ".kelvane-ba9876543210.part").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EXIT(
      {
        TResultFile file = TResultFile::Create(dir / "a.seg", TSourceSet());
        file.Commit();
        const std::string left = testutil::ListDir(dir.path());
        std::fprintf(stderr, "left: %s\n", left.c_str());
        std::_Exit(left == ".kelvane-ba9876543210.part .kelvane-notes a.seg " ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  ::close(held);
}

// The sweep takes only the names writers make: a user's file that merely
// looks like one stays, whoever holds it (nobody does here).
TEST(TResultFile, TheSweepLeavesNamesItDidNotMake) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const kNotOurs[] = {
      ".kelvane-draft.part",          // not hex
      ".kelvane-0.part",              // too few digits
      ".kelvane-0123456789abc.part",  // too many
      ".kelvane-0123456789AB.part",   // upper case
      ".kelvane-.part",
      ".kelvane-0123456789ab.parts",
  };
  // The child runs the test again from its start, in a folder of its own.
  testutil::TempDir dir;
  for (const char* name : kNotOurs) testutil::WriteFile(dir / name, "mine");
  testutil::WriteFile(dir / ".kelvane-00000000cafe.part", "abandoned");
  EXPECT_EXIT(
      {
        TResultFile file = TResultFile::Create(dir / "a.seg", TSourceSet());
        file.Commit();
        const std::string left = testutil::ListDir(dir.path());
        bool kept = left.find(".kelvane-00000000cafe.part") == std::string::npos;
        for (const char* name : kNotOurs) {
          kept = kept && left.find(std::string(name) + " ") != std::string::npos &&
                 testutil::ReadFile(dir / name) == "mine";
        }
        std::fprintf(stderr, "left: %s\n", left.c_str());
        std::_Exit(kept ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A name taken by another writer between Create() and Commit() is
// replaced whole, as an existing result is.
TEST(TResultFile, ANameTakenMeanwhileIsReplaced) {
  testutil::TempDir dir;
  TResultFile file = TResultFile::Create(dir / "a.seg", TSourceSet());
  file.Write("mine");
  testutil::WriteFile(dir / "a.seg", "theirs");
  file.Commit();
  EXPECT_EQ(testutil::ReadFile(dir / "a.seg"), "mine");
  EXPECT_EQ(testutil::ListDir(dir.path()), "a.seg ");
}

TEST(TSourceSet, ClaimsEachResultOnceWhateverThePath) {
  testutil::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "alias");
  TSourceSet set;
  set.ClaimResult(dir / "sub/a.seg");
  set.ClaimResult(dir / "sub/b.seg");
  set.ClaimResult(dir / "missing/a.seg");
  for (const std::string& again : {dir / "sub/a.seg", dir / "sub/./a.seg", dir / "alias/a.seg",
                                   dir / "sub/../sub/b.seg", dir / "missing/a.seg"}) {
    SCOPED_TRACE(again);
    EXPECT_THROW(set.ClaimResult(again), EFileError);
  }
  set.ClaimResult(dir / "sub/A.seg");  // another name, even where the file system folds case
}

}  // namespace
}  // namespace kelvane
