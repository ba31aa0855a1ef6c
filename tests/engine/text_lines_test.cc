#include "engine/text_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane {
namespace {

std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  ForEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// The same bytes fed one byte at a time, so that every line end falls on a
// chunk boundary somewhere.
std::vector<std::string> LinesByteByByte(std::string_view bytes) {
  std::vector<std::string> lines;
  TLineSplitter splitter;
  const auto add = [&](std::string_view line) { lines.emplace_back(line); };
  for (char c : bytes) splitter.Feed(std::string_view(&c, 1), add);
  splitter.Finish(add);
  return lines;
}

TEST(TLineSplitter, LineEndsAndNul) {
  using V = std::vector<std::string>;
  const struct {
    std::string bytes;
    V want;
  } kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"\n\n", {"", ""}},
      {"a\r", {"a"}},
      {"a\r\r\n", {"a", ""}},
      {std::string("ab\0cd\nef", 8), {"ab"}},
      {std::string("ab\n\0cd", 6), {"ab"}},
      {std::string("\0", 1), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Lines(c.bytes), c.want);
    EXPECT_EQ(LinesByteByByte(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace kelvane
