/*
 * Runs the text through a result stream into an in-memory list, then walks the list's sentences
 * and kept ranges side by side, turning text-wide offsets into offsets within each sentence.
 */
#include "engine/preview.h"

#include "engine/result_stream.h"
#include "engine/sentence_list.h"

namespace kelvane {

std::vector<TPreviewSentence> PreviewSentences(std::string_view text, const TAbbrevList& abbrevs,
                                               TEncoding encoding, TRules rules,
                                               TParagraphs paragraphs) {
  TSentenceList list;
  {
    // The inner scope flushes and destroys the stream before the list is read.
    TResultStream stream(abbrevs, list.layout(), list, &list);
    stream.SegmentBytes(text, {.encoding = encoding, .rules = rules, .paragraphs = paragraphs});
    stream.Flush();
  }
  std::vector<TPreviewSentence> sentences;
  sentences.reserve(list.size());
  size_t next_kept = 0;
  const auto& kept = list.kept();
  list.ForEach([&](std::string_view sentence, int64_t para_no, uint64_t at) {
    TPreviewSentence s{std::string(sentence), para_no, {}};
    const uint64_t end = at + sentence.size();
    // The index carries over from sentence to sentence, so one pass serves them all; this needs
    // both in ascending offset order. A range 104 to 107 in a sentence at 100 gives Begin 4, End
    // 7.
    for (; next_kept < kept.size() && kept[next_kept].first < end; ++next_kept) {
      const auto begin = static_cast<size_t>(kept[next_kept].first - at);
      const auto entry_end = static_cast<size_t>(kept[next_kept].second - at);
      const std::string_view entry = std::string_view(s.Text).substr(begin, entry_end - begin);
      s.Kept.push_back({begin, entry_end, abbrevs.IsAbbreviation(entry)});
    }
    sentences.push_back(std::move(s));
  });
  return sentences;
}

}  // namespace kelvane
