#include "ui/batch_run.h"

#include <QLocale>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/file_error.h"
#include "engine/result_name.h"
#include "engine/sentence_segment.h"

namespace kelvane {
namespace {

// How many names a line of the final message shows before "and N more".
constexpr size_t kNamesShown = 3;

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

// `"a", "b", "c" and 2 more`, each name quoted so that none can forge a
// line, and followed by what `detail` says of it.
template <class T, class Detail>
std::string Names(const std::vector<T>& items, Detail detail) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < kNamesShown; ++i) {
    if (i > 0) text += ", ";
    text += detail(items[i]);
  }
  if (items.size() > kNamesShown) {
    text += " and " + std::to_string(items.size() - kNamesShown) + " more";
  }
  return text;
}

}  // namespace

std::string FinalMessage(int count, int64_t elapsed_ms) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const QString seconds = locale.toString(static_cast<double>(elapsed_ms) / 1000, 'g', 15);
  return std::to_string(count) + " file(s), " + seconds.toStdString() + " second(s)!";
}

std::string FinalMessage(const TBatchOutcome& outcome) {
  std::string text = FinalMessage(outcome.Written, outcome.ElapsedMs);
  if (outcome.Failed > 0) {
    text +=
        "\n" + std::to_string(outcome.Failed) + " file(s) failed: their results are not written.";
  }
  if (outcome.Cancelled > 0) {
    text += "\nThe save dialog was cancelled: the results of " + std::to_string(outcome.Cancelled) +
            " file(s) are not saved.";
  }
  if (!outcome.EndedAtNul.empty()) {
    const auto at = [](const std::pair<std::string, uint64_t>& nul) {
      return QuotedName(nul.first) + " at byte " + std::to_string(nul.second);
    };
    text +=
        "\nEnded at a NUL byte, the rest of the text left out: " + Names(outcome.EndedAtNul, at) +
        ".";
  }
  if (!outcome.LookUtf8.empty()) {
    const auto quoted = [](const std::string& path) { return QuotedName(path); };
    text += "\nRead as GBK, but they look like UTF-8 (\"UTF-8\" or \"Detect\" reads them): " +
            Names(outcome.LookUtf8, quoted) + ".";
  }
  return text;
}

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

std::string OneFileName(std::string typed) {
  if (!typed.ends_with(".seg")) typed += ".seg";
  return typed;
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
  auto segmenter = std::make_unique<TSentenceSegment>(
      "abbrev.ini",
      [&window, &boxed](const std::string& message) {
        boxed([&] { window.ShowMessage(message); });
      },
      input.Encoding, input.Output);
  segmenter->ExpectLayout(input.Options);  // the options cannot change during the run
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

  TBatchOutcome outcome;
  int held = 0;  // one-file mode: texts whose results wait for the save dialog
  for (int i = 0; i < static_cast<int>(input.Items.size()); ++i) {
    window.ProcessEvents();
    const TBatchItem& item = input.Items[i];
    if (!item.Ticked) continue;
    window.SelectItem(i);
    window.StepProgress();
    TSentenceSegment::TFileInfo info;
    try {
      // A listed FIFO would hang the window until someone wrote to it.
      // Per file, the result is written while the text is read, as
      // kelvane-seg does.
      info = input.OneFile ? segmenter->SegmentFile(item.Path, TFileKinds::kRegularOnly)
                           : segmenter->SegmentFileInto(item.Path, ResultNameFor(item.Path),
                                                        input.Options, TFileKinds::kRegularOnly);
    } catch (const std::exception& failure) {
      // One text that cannot be read must not cost the others their results.
      boxed([&] { window.ShowError(failure.what()); });
      ++outcome.Failed;
      continue;
    }
    if (info.Refused) {
      ++outcome.Failed;
      continue;
    }
    if (info.Nul) outcome.EndedAtNul.emplace_back(item.Path, info.NulAt);
    if (info.LooksUtf8) outcome.LookUtf8.push_back(item.Path);
    if (input.OneFile) {
      ++held;
      continue;
    }
    if (info.Saved) {
      ++outcome.Written;
    } else {
      ++outcome.Failed;
    }
  }
  outcome.ElapsedMs = window.Milliseconds() - start - in_boxes;

  if (input.OneFile && held > 0) {
    if (std::optional<std::string> typed = window.AskSaveName()) {
      // Texts of several encodings may be joined: no byte-order mark.
      if (segmenter->SaveResults(OneFileName(*typed), input.Options,
                                 TSentenceSegment::TBom::kNever)) {
        outcome.Written = held;
      } else {
        outcome.Failed += held;
      }
    } else {
      outcome.Cancelled = held;
    }
  }
  segmenter.reset();
  progress.Hide();
  window.ShowFinalMessage(FinalMessage(outcome));
}

}  // namespace kelvane
