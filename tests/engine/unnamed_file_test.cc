// Scratch files where the file system makes no unnamed ones: this test is
// linked with the shim that refuses O_TMPFILE, so the named files made
// instead are what the engine uses, and none of them may be left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/read_file.h"
#include "engine/result_stream.h"
#include "engine/sentence_segment.h"
#include "engine/write_all.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// The result of a GBK text followed by `text`, both in memory.
std::string FromMemory(const std::string& text) {
  TStringSink sink;
  const TAbbrevList abbrevs;  // outlives the stream, which keeps a reference
  TResultStream stream(abbrevs, {}, sink);
  stream.SegmentBytes("\xA3\xC1 first.\n", {.encoding = TEncoding::kAuto});
  stream.SegmentBytes(text, {.encoding = TEncoding::kAuto});
  stream.Flush();
  return sink.text;
}

// The same with `text` read from a pipe, whose undecided start waits in a
// scratch file in `folder` once it outgrows memory.
std::string FromAPipe(const std::string& text, const std::string& folder) {
  ::setenv("TMPDIR", folder.c_str(), 1);
  TStringSink sink;
  const TAbbrevList abbrevs;  // outlives the stream, which keeps a reference
  TResultStream stream(abbrevs, {}, sink);
  stream.SegmentBytes("\xA3\xC1 first.\n", {.encoding = TEncoding::kAuto});
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    WriteAll(fds[1], text);
    ::close(fds[1]);
  });
  TInputFile in(fds[0], "standard input");
  const auto end = [&] {
    ::close(fds[0]);  // a writer still writing stops
    writer.join();
    ::unsetenv("TMPDIR");
  };
  try {
    stream.Segment(in, {.encoding = TEncoding::kAuto});
  } catch (...) {
    end();
    throw;
  }
  end();
  stream.Flush();
  return sink.text;
}

TEST(UnnamedFiles, NamedInsteadWhereTheFileSystemMakesNone) {
  ::signal(SIGPIPE, SIG_IGN);
  testutil::TempDir dir;
  std::string text;
  while (text.size() < (3 << 20)) text += "It was late. Dr. Lee came in.\n";
  text += "The end \xA3\xC1.\n";
  testutil::WriteFile(dir / "g.txt", "\xA3\xC1 first.\n");
  testutil::WriteFile(dir / "big.txt", text);
  const std::string scratch = dir / "scratch";
  std::filesystem::create_directory(scratch);

  // The window's results, kept in a file in `folder` (in memory for "").
  const auto window = [&](const std::string& folder) {
    TSentenceSegment seg(TAbbrevList(), nullptr);
    if (!folder.empty()) seg.KeepResultsIn(folder);
    seg.SegmentFile(dir / "g.txt");
    seg.SegmentFile(dir / "big.txt");
    EXPECT_EQ(testutil::ListDir(scratch), "");
    EXPECT_TRUE(seg.SaveResults(dir / "out.seg", {}));
    return testutil::ReadFile(dir / "out.seg");
  };
  const struct Case {
    const char* what;
    std::function<std::string(const std::string& folder)> run;
    std::string want;
    std::string refused;  // with no folder to make scratch files in
  } kCases[] = {
      {"a stream's undecided start", [&](const std::string& f) { return FromAPipe(text, f); },
       FromMemory(text), "Cannot segment standard input. No such file or directory"},
      {"the window's results", window, window(""),
       "Cannot create file \"" + scratch + "/missing\". No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(scratch), c.want);
    EXPECT_EQ(testutil::ListDir(scratch), "");
    try {
      c.run(scratch + "/missing");
      ADD_FAILURE() << "no refusal";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.what(), c.refused);
    }
  }
}

}  // namespace
}  // namespace kelvane
