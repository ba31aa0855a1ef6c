// Segmenting a short text in memory to show what the abbreviation list does.
#ifndef KELVANE_ENGINE_PREVIEW_H_
#define KELVANE_ENGINE_PREVIEW_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/text_options.h"

namespace kelvane {

// One sentence as a result holds it (trimmed), with every place where an
// entry of the list kept the sentence from ending.
struct TPreviewSentence {
  std::string Text;
  int64_t ParaNo = 0;
  // A token that an abbreviation held: bytes [Begin, End) of Text are the
  // entry that matched (a leading bracket of the token is not part of it).
  struct TKept {
    size_t Begin = 0;
    size_t End = 0;
    // In the list given; else one the extended rules know themselves (an
    // initial, "D.C.", "Inc.").
    bool Listed = true;
    bool operator==(const TKept&) const = default;
  };
  std::vector<TKept> Kept;
};

// Cuts `text` exactly as a run with `rules` and `paragraphs` would, read in
// `encoding` (kAuto decides on `text` as on a file). The same engine code as
// a run; linear in the size of `text`.
std::vector<TPreviewSentence> PreviewSentences(std::string_view text, const TAbbrevList& abbrevs,
                                               TEncoding encoding = TEncoding::kGbk,
                                               TRules rules = TRules::kParts,
                                               TParagraphs paragraphs = TParagraphs::kLine);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_PREVIEW_H_
