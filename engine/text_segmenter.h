// Segmenting a whole text: lines, normalising, paragraph numbers and both
// passes, as the text streams in.
#ifndef KELVANE_ENGINE_TEXT_SEGMENTER_H_
#define KELVANE_ENGINE_TEXT_SEGMENTER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/com_func.h"
#include "engine/splitter.h"
#include "engine/text_lines.h"

namespace kelvane {

// Segments one text line after line: normalises each raw line, skips the
// ones that end up empty, numbers the others as paragraphs from 1 and splits
// them. One object per text.
class TTextSegmenter {
 public:
  TTextSegmenter(const TSplitter& splitter, const TAbbrevList& abbrevs)
      : splitter_(splitter), abbrevs_(abbrevs) {}

  // Hands the sentences of one raw line (no CR, LF or NUL) to
  // on_sentence(std::string_view text, int64_t para_no), in order; the views
  // last until the next call.
  template <class OnSentence>
  void AddLine(std::string_view raw_line, OnSentence&& on_sentence) {
    const std::string_view paragraph = TComFunc::NormaliseLine(raw_line, &scratch_);
    if (paragraph.empty()) return;
    const int64_t para_no = ++para_no_;
    splitter_.ForEachSentence(paragraph, abbrevs_,
                              [&](std::string_view text) { on_sentence(text, para_no); });
  }

  // Appends the sentences of one raw line to `target`.
  void AddLine(std::string_view raw_line, std::vector<TSegmentEntry>& target) {
    AddLine(raw_line, [&](std::string_view text, int64_t para_no) {
      target.push_back({std::string(text), para_no});
    });
  }

 private:
  const TSplitter& splitter_;
  const TAbbrevList& abbrevs_;
  int64_t para_no_ = 0;
  std::string scratch_;  // the normalised line, reused from line to line
};

// Segments the text that `read(buffer, size)` delivers (the number of bytes
// read, 0 at the end), handing each sentence to on_sentence(text, para_no)
// (see TTextSegmenter::AddLine). Stops at the first NUL byte. Memory is
// bounded by the longest line.
template <class Read, class OnSentence>
void SegmentText(Read&& read, const TSplitter& splitter, const TAbbrevList& abbrevs,
                 OnSentence&& on_sentence) {
  TTextSegmenter text(splitter, abbrevs);
  TLineSplitter lines;
  const auto on_line = [&](std::string_view line) { text.AddLine(line, on_sentence); };
  thread_local std::vector<char> chunk(1 << 18);  // kept: files come one after another
  while (const size_t n = read(chunk.data(), chunk.size())) {
    if (!lines.Feed(std::string_view(chunk.data(), n), on_line)) break;
  }
  lines.Finish(on_line);
}

}  // namespace kelvane

#endif  // KELVANE_ENGINE_TEXT_SEGMENTER_H_
