#include "engine/preview.h"

#include "engine/com_func.h"
#include "engine/splitter.h"
#include "engine/text_lines.h"

namespace kelvane {

std::vector<TPreviewSentence> PreviewSentences(std::string_view text, const TAbbrevList& abbrevs,
                                               TEncoding /*encoding*/) {
  std::vector<TPreviewSentence> sentences;
  const TSplitter splitter;
  int64_t para_no = 0;
  std::string scratch;
  ForEachLine(text, [&](std::string_view line) {
    const std::string_view paragraph = TComFunc::NormaliseLine(line, &scratch);
    if (paragraph.empty()) return;
    ++para_no;
    std::vector<std::string_view> kept;
    splitter.ForEachSentence(
        paragraph, abbrevs,
        [&](std::string_view sentence) {
          const std::string_view trimmed = TComFunc::Trim(sentence);
          TPreviewSentence s{std::string(trimmed), para_no, {}};
          for (const std::string_view k : kept) {
            if (k.data() >= trimmed.data() && k.data() + k.size() <= trimmed.data() + trimmed.size()) {
              const size_t begin = k.data() - trimmed.data();
              s.Kept.push_back({begin, begin + k.size()});
            }
          }
          kept.clear();
          sentences.push_back(std::move(s));
        },
        [&](std::string_view token) { kept.push_back(token); });
  });
  return sentences;
}

}  // namespace kelvane
