// The two splitting passes over one normalised paragraph.
#ifndef KELVANE_ENGINE_SPLITTER_H_
#define KELVANE_ENGINE_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/com_func.h"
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

  // The same, handing each sentence to on_sentence(std::string_view) in
  // order instead of storing it. The views point into `paragraph`.
  // on_kept(std::string_view token) sees every looked-up token that the
  // list held, as a view into `paragraph`.
  template <class OnSentence, class OnKept = void (*)(std::string_view)>
  void ForEachSentence(
      std::string_view paragraph, const TAbbrevList& abbrevs, OnSentence&& on_sentence,
      OnKept&& on_kept = [](std::string_view) {}) const {
    MarkCuts(paragraph, [&](std::string_view piece) {
      const std::string_view trimmed = TComFunc::Trim(piece);
      if (!trimmed.empty()) PeriodCuts(trimmed, abbrevs, on_sentence, on_kept);
    });
  }

 private:
  TSplitter(std::unique_ptr<TMatcher> marks, std::unique_ptr<TMatcher> periods, bool reference);

  // The offset of the first "<", "(", "[" or "{" of a token, or npos; the
  // tokens are short, so a plain loop beats four memchr calls.
  static size_t FirstBracket(std::string_view token) {
    for (size_t i = 0; i < token.size(); ++i) {
      const char c = token[i];
      if (c == '<' || c == '(' || c == '[' || c == '{') return i;
    }
    return std::string_view::npos;
  }

  template <class OnPiece>
  void MarkCuts(std::string_view text, OnPiece&& on_piece) const;
  template <class OnPiece, class OnKept = void (*)(std::string_view)>
  void PeriodCuts(
      std::string_view text, const TAbbrevList& abbrevs, OnPiece&& on_piece,
      OnKept&& on_kept = [](std::string_view) {}) const;

  std::shared_ptr<const TMatcher> marks_;
  std::shared_ptr<const TMatcher> periods_;
  bool reference_;  // strips brackets through TComFunc::RegexPos, as defined
};

// Each cut hands the piece before it to on_piece and goes on with the rest
// of the text as a new text. Since the patterns look at no byte before a
// match, searching the rest is searching from the cut: no byte is searched
// twice, which keeps a long paragraph linear.
template <class OnPiece>
inline void TSplitter::MarkCuts(std::string_view text, OnPiece&& on_piece) const {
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

template <class OnPiece, class OnKept>
inline void TSplitter::PeriodCuts(std::string_view text, const TAbbrevList& abbrevs,
                                  OnPiece&& on_piece, OnKept&& on_kept) const {
  size_t begin = 0;
  size_t from = 0;
  TMatch m;
  while (periods_->Search(text, from, &m)) {
    std::string_view token =
        TComFunc::Trim(text.substr(m.group_start, m.group_end - m.group_start));
    // Look "(Dr." up as "Dr.": everything through the first bracket goes.
    // The 1-based position of that bracket, 0 for none (npos + 1 is 0).
    const size_t bracket =
        reference_ ? TComFunc::RegexPos(token, kBracketPattern, false) : FirstBracket(token) + 1;
    token.remove_prefix(bracket);
    if (abbrevs.IsAbbreviation(token)) {
      // Go on behind the match, so the word after an abbreviation is never examined.
      on_kept(token);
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

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SPLITTER_H_
