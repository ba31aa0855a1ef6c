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
  for (int i = 0; i < 60000; ++i) big += "It is one. Two, three and four. Five!\n";
  big += '\0';
  std::vector<std::string> files;
  std::string want;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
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
    for (int run = 0; run < 3; ++run) {
      std::vector<std::string> args = {KELVANE_SEG};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), files.begin(), files.end());
      const auto r = testutil::Run(args, dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, want);
    }
  }
}

}  // namespace
}  // namespace kelvane
