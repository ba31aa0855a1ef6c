#include "engine/preview.h"

#include "engine/result_stream.h"
#include "engine/scan.h"

namespace kelvane {
namespace {

class TPreviewCollector : public TResultSink, public TScanObserver {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  void OnSentence(uint64_t at, int64_t para_no) override { starts.push_back({at, para_no}); }
  void OnKept(uint64_t begin, uint64_t end) override { kept.push_back({begin, end}); }

  std::string text;
  std::vector<std::pair<uint64_t, int64_t>> starts;
  std::vector<std::pair<uint64_t, uint64_t>> kept;
};

}  // namespace

std::vector<TPreviewSentence> PreviewSentences(std::string_view text, const TAbbrevList& abbrevs,
                                               TEncoding encoding) {
  TPreviewCollector collector;
  {
    TResultStream stream(abbrevs, {}, collector, &collector);
    stream.SegmentBytes(text, {.encoding = encoding});
    stream.Flush();
  }
  std::vector<TPreviewSentence> sentences;
  size_t next_kept = 0;
  for (const auto& [at, para_no] : collector.starts) {
    const size_t end = collector.text.find("\r\n", at);
    TPreviewSentence s{collector.text.substr(at, end - at), para_no, {}};
    for (; next_kept < collector.kept.size() && collector.kept[next_kept].first < end;
         ++next_kept) {
      s.Kept.push_back({static_cast<size_t>(collector.kept[next_kept].first - at),
                        static_cast<size_t>(collector.kept[next_kept].second - at)});
    }
    sentences.push_back(std::move(s));
  }
  return sentences;
}

}  // namespace kelvane
