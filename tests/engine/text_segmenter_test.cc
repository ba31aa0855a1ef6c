/*
 * Feeds text to the segmenter line by line and through a read callback, and checks that paragraph
 * numbers skip blank lines and that the size of the chunks read does not affect the sentences.
 */
#include "engine/text_segmenter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/entry_printer.h"

namespace kelvane {
namespace {

TEST(TTextSegmenter, NumbersNonEmptyLinesOnly) {
  const TSplitter splitter;
  const TAbbrevList abbrevs;
  TTextSegmenter text(splitter, abbrevs);
  std::vector<TSegmentEntry> got;
  for (const char* line : {"It is one. Two.", "", " \t ", "\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3"}) {
    text.AddLine(line, got);
  }
  EXPECT_EQ(got, (std::vector<TSegmentEntry>{{"It is one. ", 1}, {"Two.", 1}, {"End.", 2}}));
}

// The text arrives in pieces of every size; the sentences do not change.
TEST(SegmentText, SameSentencesWhateverTheChunks) {
  const std::string text =
      "He said \"No!\" Then he left.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3 It rained. "
      "Mr. Brown.\rLast line";
  const TSplitter splitter;
  const TAbbrevList abbrevs;
  std::vector<TSegmentEntry> whole;
  TTextSegmenter all(splitter, abbrevs);
  ForEachLine(text, [&](std::string_view line) { all.AddLine(line, whole); });
  for (size_t piece : {1, 2, 3, 7, 1000}) {
    SCOPED_TRACE(piece);
    size_t at = 0;
    // Hands out the least of the piece size, the buffer's room and what is left, and so returns 0
    // at the end of the text. With pieces of 1 byte, CR LF pairs and two-byte characters are split
    // between calls.
    const auto read = [&](char* buffer, size_t size) {
      const size_t n = std::min({piece, size, text.size() - at});
      std::memcpy(buffer, text.data() + at, n);
      at += n;
      return n;
    };
    std::vector<TSegmentEntry> got;
    SegmentText(read, splitter, abbrevs, [&](std::string_view text, int64_t para_no) {
      got.push_back({std::string(text), para_no});
    });
    EXPECT_EQ(got, whole);
  }
}

}  // namespace
}  // namespace kelvane
