#include "engine/result_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Format(abc, c.options), c.want);
  }
  EXPECT_EQ(Format({}, {.LineNo = true}), "");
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
        dir / "folder.seg", dir / "missing/x.seg"}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(TResultFile::Create(target, sources), EFileError);
  }
  EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "source");
  EXPECT_EQ(testutil::ReadFile(dir / "ro.seg"), "kept");
  EXPECT_EQ(testutil::ListDir(dir.path()), "a.txt folder.seg hard.seg link.seg ro.seg sub ");
}

}  // namespace
}  // namespace kelvane
