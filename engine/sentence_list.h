// The sentences of a result stream kept in memory, as the stream laid them
// out, with where each one starts: for the window's run and the preview.
#ifndef KELVANE_ENGINE_SENTENCE_LIST_H_
#define KELVANE_ENGINE_SENTENCE_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/result_stream.h"
#include "engine/result_writer.h"

namespace kelvane {

// Give it to a TResultStream as both its sink and its observer, with the
// stream's layout.
class TSentenceList : public TResultSink, public TScanObserver {
 public:
  explicit TSentenceList(TResultOptions layout = {}) : layout_(layout) {}

  void Write(std::string_view bytes) override { lines_.append(bytes); }
  void OnSentence(uint64_t at, int64_t para_no) override { starts_.push_back({at, para_no}); }
  void OnKept(uint64_t begin, uint64_t end) override { kept_.push_back({begin, end}); }

  // The result lines, laid out as the stream was told.
  const std::string& lines() const { return lines_; }
  TResultOptions layout() const { return layout_; }
  size_t size() const { return starts_.size(); }

  // Offsets in lines() of the entries of the list that kept sentences going.
  const std::vector<std::pair<uint64_t, uint64_t>>& kept() const { return kept_; }

  // Calls on_sentence(sentence, para_no, offset in lines()) for every
  // sentence, in order. Where each ends follows from where the next starts
  // and what the layout puts in front of it.
  template <class OnSentence>
  void ForEach(OnSentence&& on_sentence) const {
    TResultFormatter layout(layout_);
    char prefix[TResultFormatter::kMaxPrefix];
    const size_t line_end = layout.LineEnd().size();
    if (!starts_.empty()) layout.BeginLine(starts_[0].second, prefix);
    for (size_t i = 0; i < starts_.size(); ++i) {
      size_t next = lines_.size();
      if (i + 1 < starts_.size()) {
        next = starts_[i + 1].first - (layout.BeginLine(starts_[i + 1].second, prefix) - prefix);
      }
      const size_t begin = starts_[i].first;
      on_sentence(std::string_view(lines_).substr(begin, next - line_end - begin),
                  starts_[i].second, begin);
    }
  }

  // Keeps the first `count` sentences, the lines up to `bytes` and the
  // kept entries before them.
  void Truncate(size_t count, size_t bytes) {
    starts_.resize(count);
    lines_.resize(bytes);
    while (!kept_.empty() && kept_.back().first >= bytes) kept_.pop_back();
  }
  void Reserve(size_t bytes) { lines_.reserve(bytes); }
  void Clear() { Truncate(0, 0); }

 private:
  TResultOptions layout_;
  std::string lines_;
  std::vector<std::pair<uint64_t, int64_t>> starts_;  // offset after the prefix, paragraph
  std::vector<std::pair<uint64_t, uint64_t>> kept_;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SENTENCE_LIST_H_
