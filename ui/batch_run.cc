#include "ui/batch_run.h"

#include <QLocale>
#include <QString>
#include <memory>

#include "engine/result_name.h"
#include "engine/sentence_segment.h"

namespace kelvane {
namespace {

// Enables the working page again however the run ends.
class TPageDisabled {
 public:
  explicit TPageDisabled(TBatchWindow& window) : FWindow(window) {
    FWindow.SetWorkingPageEnabled(false);
  }
  ~TPageDisabled() { FWindow.SetWorkingPageEnabled(true); }
  TPageDisabled(const TPageDisabled&) = delete;
  TPageDisabled& operator=(const TPageDisabled&) = delete;

 private:
  TBatchWindow& FWindow;
};

}  // namespace

std::string FinalMessage(int count, int64_t elapsed_ms) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const QString seconds = locale.toString(static_cast<double>(elapsed_ms) / 1000, 'g', 15);
  return std::to_string(count) + " file(s), " + seconds.toStdString() + " second(s)!";
}

std::string OneFileName(std::string typed) {
  if (!typed.ends_with(".seg")) typed += ".seg";
  return typed;
}

void RunBatch(const TBatchInput& input, TBatchWindow& window) {
  const int64_t start = window.Milliseconds();
  auto segmenter = std::make_unique<TSentenceSegment>(
      "abbrev.ini", [&window](const std::string& message) { window.ShowMessage(message); },
      input.Encoding);
  segmenter->ExpectLayout(input.Options);  // the options cannot change during the run
  window.ShowProgress(input.SelectedCount);
  TPageDisabled page_disabled(window);

  for (int i = 0; i < static_cast<int>(input.Items.size()); ++i) {
    window.ProcessEvents();
    const TBatchItem& item = input.Items[i];
    if (!item.Ticked) continue;
    window.SelectItem(i);
    window.StepProgress();
    segmenter->SegmentFile(item.Path);
    if (input.OneFile) continue;
    segmenter->SaveResults(ResultNameFor(item.Path), input.Options);
    segmenter->ClearResults();
  }
  const int64_t stop = window.Milliseconds();

  if (input.OneFile) {
    // Cancelling drops the results without a word.
    if (std::optional<std::string> typed = window.AskSaveName()) {
      // Texts of several encodings may be joined: no byte-order mark.
      segmenter->SaveResults(OneFileName(*typed), input.Options, TSentenceSegment::TBom::kNever);
    }
  }
  segmenter.reset();
  window.HideProgress();
  window.ShowFinalMessage(FinalMessage(input.SelectedCount, stop - start));
}

}  // namespace kelvane
