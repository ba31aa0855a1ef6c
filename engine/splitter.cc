#include "engine/splitter.h"

#include "engine/com_func.h"

namespace kelvane {

TSplitter::TSplitter() : TSplitter(NewMarkScanner(), NewPeriodScanner(), false) {}

TSplitter TSplitter::Reference() {
  return TSplitter(NewRegexMatcher(kMarkPattern), NewRegexMatcher(kPeriodPattern), true);
}

TSplitter::TSplitter(std::unique_ptr<TMatcher> marks, std::unique_ptr<TMatcher> periods,
                     bool reference)
    : marks_(std::move(marks)), periods_(std::move(periods)), reference_(reference) {}

// Each cut hands the piece before it to on_piece and goes on with the rest
// of the text as a new text. Since the patterns look at no byte before a
// match, searching the rest is searching from the cut: no byte is searched
// twice, which keeps a long paragraph linear.
template <class OnPiece>
void TSplitter::MarkCuts(std::string_view text, OnPiece&& on_piece) const {
  size_t begin = 0;
  TMatch m;
  while (marks_->Search(text, begin, &m)) {
    // The piece ends with the whitespace byte, the last byte but one of the match.
    const size_t cut = m.end - 1;
    on_piece(text.substr(begin, cut - begin));
    begin = cut;
  }
  on_piece(text.substr(begin));
}

template <class OnPiece>
void TSplitter::PeriodCuts(std::string_view text, const TAbbrevList& abbrevs,
                           OnPiece&& on_piece) const {
  size_t begin = 0;
  size_t from = 0;
  TMatch m;
  while (periods_->Search(text, from, &m)) {
    std::string_view token =
        TComFunc::Trim(text.substr(m.group_start, m.group_end - m.group_start));
    // Look "(Dr." up as "Dr.": everything through the first bracket goes.
    // The 1-based position of that bracket, 0 for none (npos + 1 is 0).
    const size_t bracket = reference_ ? TComFunc::RegexPos(token, kBracketPattern, false)
                                      : token.find_first_of("<([{") + 1;
    token.remove_prefix(bracket);
    if (abbrevs.IsAbbreviation(token)) {
      // Go on behind the match, so the word after an abbreviation is never examined.
      from = m.end;
    } else {
      // The piece ends with the whitespace byte after the token.
      const size_t cut = m.group_end + 1;
      on_piece(text.substr(begin, cut - begin));
      begin = from = cut;
    }
  }
  on_piece(text.substr(begin));
}

void TSplitter::SplitByMarks(int64_t para_no, std::string_view text,
                             std::vector<TSegmentEntry>& target) const {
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
  MarkCuts(paragraph, [&](std::string_view piece) {
    const std::string_view trimmed = TComFunc::Trim(piece);
    if (!trimmed.empty()) SplitByPeriods(para_no, trimmed, abbrevs, target);
  });
}

void TTextSegmenter::AddLine(std::string_view raw_line, std::vector<TSegmentEntry>& target) {
  TComFunc::NormaliseLine(raw_line, &paragraph_);
  if (paragraph_.empty()) return;
  splitter_.SplitParagraph(++para_no_, paragraph_, abbrevs_, target);
}

}  // namespace kelvane
