#include "ui/batch_run.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "engine/file_error.h"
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

// Hides the progress bar however the run ends, before the final message
// when it comes.
class TProgressShown {
 public:
  TProgressShown(TBatchWindow& window, int maximum) : FWindow(window) {
    FWindow.ShowProgress(maximum);
  }
  ~TProgressShown() { Hide(); }
  void Hide() {
    if (FShown) FWindow.HideProgress();
    FShown = false;
  }
  TProgressShown(const TProgressShown&) = delete;
  TProgressShown& operator=(const TProgressShown&) = delete;

 private:
  TBatchWindow& FWindow;
  bool FShown = true;
};

// The messages the segmenter gives about the text at hand, kept for the
// final message; at other times (the list that cannot be loaded) they are
// shown at once.
class TTextMessages {
 public:
  // From now on messages are kept, until Take().
  void Keep() { FKeeping = true; }
  bool keeping() const { return FKeeping; }
  void Add(const std::string& message) {
    if (!FKept.empty()) FKept += '\n';
    FKept += message;
  }
  // The messages kept, one a line, and an end to keeping.
  std::string Take() {
    FKeeping = false;
    return std::exchange(FKept, {});
  }

 private:
  bool FKeeping = false;
  std::string FKept;
};

}  // namespace

std::string ResultsCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string folder;
  if (cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.cache";
  } else {
    return {};
  }
  folder += "/kelvane";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed || !std::filesystem::is_directory(folder, failed)) return {};
  return folder;
}

void RunBatch(const TBatchInput& input, TBatchWindow& window) {
  const int64_t start = window.Milliseconds();
  int64_t in_boxes = 0;
  // A box waits for a person: that time is not the run's.
  const auto boxed = [&window, &in_boxes](const auto& show) {
    const int64_t at = window.Milliseconds();
    show();
    in_boxes += window.Milliseconds() - at;
  };
  TTextMessages messages;
  auto segmenter = std::make_unique<TSentenceSegment>(
      "abbrev.ini",
      [&](const std::string& message) {
        if (messages.keeping()) return messages.Add(message);
        boxed([&] { window.ShowMessage(message); });
      },
      input.Encoding, input.Output);
  segmenter->ExpectLayout(input.Options);  // the options cannot change during the run
  segmenter->UseRules(input.Rules, input.Paragraphs);
  if (input.OneFile) {
    // Every text's results wait for the save dialog: on disk, not in
    // memory, which a big run would fill. Memory serves where no cache
    // folder can be had.
    if (const std::string cache = ResultsCacheFolder(); !cache.empty()) {
      try {
        segmenter->KeepResultsIn(cache);
      } catch (const EFileError&) {
      }
    }
  }
  TProgressShown progress(window, input.SelectedCount);
  TPageDisabled page_disabled(window);

  TRunReport report;
  int held = 0;  // one-file mode: texts whose results wait for the save dialog
  for (int i = 0; i < static_cast<int>(input.Items.size()); ++i) {
    window.ProcessEvents();
    const TBatchItem& item = input.Items[i];
    if (!item.Ticked) continue;
    window.SelectItem(i);
    window.StepProgress();
    TSentenceSegment::TFileInfo info;
    std::string failure;
    messages.Keep();
    try {
      // A listed FIFO would hang the window until someone wrote to it.
      // Per file, the result is written while the text is read, as
      // kelvane-seg does.
      info = input.OneFile ? segmenter->SegmentFile(item.Path, TFileKinds::kRegularOnly)
                           : segmenter->SegmentFileInto(item.Path, ResultNameFor(item.Path),
                                                        input.Options, TFileKinds::kRegularOnly);
    } catch (const std::bad_alloc& e) {
      info = segmenter->last_info();
      failure = CannotSegmentMessage(QuotedName(item.Path), ReasonOf(e));
    } catch (const std::exception& e) {
      // One text that cannot be read must not cost the others their results.
      info = segmenter->last_info();
      failure = e.what();
    }
    // What the segmenter said of the text (a refusal, a result not saved).
    const std::string said = messages.Take();
    if (info.LooksUtf8) report.AddLooksUtf8(item.Path);
    if (!failure.empty() || info.Refused || (!input.OneFile && !info.Saved)) {
      report.AddFailure(item.Path, failure.empty() ? said : failure);
      continue;
    }
    if (info.Nul) report.AddEndedAtNul(item.Path, info.NulAt);
    if (input.OneFile) {
      ++held;
    } else {
      report.AddWritten();
    }
  }
  const int64_t elapsed = window.Milliseconds() - start - in_boxes;

  if (input.OneFile && held > 0) {
    if (std::optional<std::string> typed = window.AskSaveName()) {
      messages.Keep();
      // Texts of several encodings may be joined: no byte-order mark.
      const bool saved = segmenter->SaveResults(OneFileName(*typed), input.Options,
                                                TSentenceSegment::TBom::kNever);
      const std::string said = messages.Take();
      if (saved) {
        report.AddWritten(held);
      } else {
        report.AddFailures(held, said);
      }
    } else {
      report.AddCancelled(held);
    }
  }
  segmenter.reset();
  progress.Hide();
  window.ShowFinalMessage(report.Message(elapsed, input.DecimalSeparator));
}

}  // namespace kelvane
