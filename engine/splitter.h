// The two splitting passes over one normalised paragraph.
#ifndef KELVANE_ENGINE_SPLITTER_H_
#define KELVANE_ENGINE_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/matcher.h"

namespace kelvane {

// A piece of text and the 1-based number of the paragraph it came from.
struct TSegmentEntry {
  std::string Text;
  int64_t ParaNo = 0;

  bool operator==(const TSegmentEntry&) const = default;
};

// Cuts paragraphs into sentences. Pass 1 cuts after "!" and "?" and after
// ".", "!" or "?" followed by one or two quote bytes; pass 2 cuts after
// period-final tokens that are not abbreviations. Cutting never makes an
// empty piece and loses no byte: the pieces of a pass, joined, are its input.
// Time is linear in the length of the text. Immutable once built.
class TSplitter {
 public:
  // The splitter the engine uses (the hand-written scanners).
  TSplitter();

  // The same splitter over the RE2 patterns as written: the reference the
  // scanners are tested against.
  static TSplitter Reference();

  // Pass 1: appends the pieces of `text`, each with `para_no`, to `target`.
  // A piece ends with the whitespace byte before the next sentence.
  void SplitByMarks(int64_t para_no, std::string_view text,
                    std::vector<TSegmentEntry>& target) const;

  // Pass 2: the same, cutting after period-final tokens that `abbrevs` does
  // not list (a leading bracket of the token is ignored for the lookup). The
  // first token of the text, of each remainder, and the token right after an
  // abbreviation are never examined.
  void SplitByPeriods(int64_t para_no, std::string_view text, const TAbbrevList& abbrevs,
                      std::vector<TSegmentEntry>& target) const;

  // Both passes over one normalised paragraph: pass 1, then pass 2 over each
  // trimmed, non-empty piece of pass 1.
  void SplitParagraph(int64_t para_no, std::string_view paragraph, const TAbbrevList& abbrevs,
                      std::vector<TSegmentEntry>& target) const;

 private:
  TSplitter(std::unique_ptr<TMatcher> marks, std::unique_ptr<TMatcher> periods, bool reference);

  template <class OnPiece>
  void MarkCuts(std::string_view text, OnPiece&& on_piece) const;
  template <class OnPiece>
  void PeriodCuts(std::string_view text, const TAbbrevList& abbrevs, OnPiece&& on_piece) const;

  std::shared_ptr<const TMatcher> marks_;
  std::shared_ptr<const TMatcher> periods_;
  bool reference_;  // strips brackets through TComFunc::RegexPos, as defined
};

// Segments one text line after line: normalises each raw line, skips the
// ones that end up empty, numbers the others as paragraphs from 1 and splits
// them. One object per text.
class TTextSegmenter {
 public:
  TTextSegmenter(const TSplitter& splitter, const TAbbrevList& abbrevs)
      : splitter_(splitter), abbrevs_(abbrevs) {}

  // Appends the sentences of one raw line (no CR, LF or NUL) to `target`.
  void AddLine(std::string_view raw_line, std::vector<TSegmentEntry>& target);

  // Paragraphs seen so far.
  int64_t paragraphs() const { return para_no_; }

 private:
  const TSplitter& splitter_;
  const TAbbrevList& abbrevs_;
  int64_t para_no_ = 0;
  std::string paragraph_;  // reused from line to line
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SPLITTER_H_
