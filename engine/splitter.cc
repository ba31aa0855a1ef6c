/*
 * Binds the two matchers to the cutting templates and stores their pieces: views into the text
 * become owned copies in `target`, which is appended to, not cleared.
 */
#include "engine/splitter.h"

namespace kelvane {

TSplitter::TSplitter() : TSplitter(NewMarkScanner(), NewPeriodScanner(), false) {}

TSplitter TSplitter::Reference() {
  return TSplitter(NewRegexMatcher(kMarkPattern), NewRegexMatcher(kPeriodPattern), true);
}

// The matchers become shared and const here, so copies of a splitter use the same pair.
TSplitter::TSplitter(std::unique_ptr<TMatcher> marks, std::unique_ptr<TMatcher> periods,
                     bool reference)
    : marks_(std::move(marks)), periods_(std::move(periods)), reference_(reference) {}

void TSplitter::SplitByMarks(int64_t para_no, std::string_view text,
                             std::vector<TSegmentEntry>& target) const {
  // The rest after the last cut is handed over unconditionally, so even a text without a cut adds
  // one entry.
  MarkCuts(text, [&](std::string_view piece) { target.push_back({std::string(piece), para_no}); });
}

void TSplitter::SplitByPeriods(int64_t para_no, std::string_view text, const TAbbrevList& abbrevs,
                               std::vector<TSegmentEntry>& target) const {
  PeriodCuts(text, abbrevs, [&](std::string_view piece) {
    target.push_back({std::string(piece), para_no});
  });
}

void TSplitter::SplitParagraph(int64_t para_no, std::string_view paragraph,
                               const TAbbrevList& abbrevs,
                               std::vector<TSegmentEntry>& target) const {
  // Only pass 1 pieces are trimmed: a sentence cut by pass 2 keeps its trailing whitespace byte. A
  // blank paragraph adds nothing.
  ForEachSentence(paragraph, abbrevs, [&](std::string_view sentence) {
    target.push_back({std::string(sentence), para_no});
  });
}

}  // namespace kelvane
