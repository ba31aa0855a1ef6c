// The recipes the docs give for many files, run as written on names that
// break line-separated lists: a newline, a space, a leading dash, .TXT.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

TEST(Recipes, EveryTextWhateverItsName) {
  const struct Case {
    const char* name;
    const char* command;  // run by /bin/sh in the corpus' parent; $SEG is kelvane-seg
  } kCases[] = {
      {"--files0-from", "find corpus -iname '*.txt' -print0 | $SEG --files0-from=- --no-abbrev"},
      {"xargs", "find corpus -iname '*.txt' -print0 | xargs -0 -P 4 -n 2 $SEG -j 1 --no-abbrev"},
      {"parallel",
       "find corpus -iname '*.txt' -print0 | parallel --will-cite -0 -X $SEG -j 1 --no-abbrev"},
      {"--output-dir",
       "find corpus -iname '*.txt' -print0 | $SEG --files0-from=- --no-abbrev --output-dir seg "
       "&& cd seg"},
  };
  const char* const kNames[] = {"a\nb.txt", "two words.TXT", "-dash.txt", "sub/c.Txt", "d.txt"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    std::filesystem::create_directories(dir / "corpus/sub");
    for (const char* name : kNames)
      testutil::WriteFile(dir / ("corpus/" + std::string(name)), "It is. Two.\n");
    testutil::WriteFile(dir / "corpus/notes.md", "Not a text. No.\n");
    ::setenv("SEG", KELVANE_SEG, 1);
    const auto r = testutil::Run(
        {"/bin/sh", "-c", std::string(c.command) + " && find corpus -name '*.seg' | wc -l"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A name with a newline counts as two lines of find's own list.
    EXPECT_EQ(r.out, "6\n");
    for (const char* name : kNames) {
      std::string result = std::string(c.name) == std::string("--output-dir") ? "seg/" : "";
      result += "corpus/" + std::string(name);
      result = result.substr(0, result.rfind('.')) + ".seg";
      EXPECT_EQ(testutil::ReadFile(dir / result), "It is.\r\nTwo.\r\n") << result;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "corpus/notes.seg"));
  }
}

}  // namespace
}  // namespace kelvane
