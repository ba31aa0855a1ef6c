// The run behind "Segment Now!": segments every ticked file of the list and
// saves the results beside each source or into one file, then reports how
// many texts have their results written, how many failed, and the time
// taken. The window is reached only through TBatchWindow, so a scripted
// fake can drive a whole run.
//
//   TBatchInput input{.Items = {{"/texts/a.txt", true}}, .SelectedCount = 1};
//   RunBatch(input, window);
#ifndef KELVANE_UI_BATCH_RUN_H_
#define KELVANE_UI_BATCH_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encoding.h"
#include "engine/output_encoding.h"
#include "engine/result_writer.h"
#include "engine/run_report.h"
#include "engine/text_options.h"

namespace kelvane {

// The window operations a run performs. Paths and messages are bytes, as
// the engine has them.
class TBatchWindow {
 public:
  virtual ~TBatchWindow() = default;

  // A monotonic clock in milliseconds.
  virtual int64_t Milliseconds() = 0;

  // Shows the progress bar at position 0 of `maximum`.
  virtual void ShowProgress(int maximum) = 0;
  // Moves the progress bar on by one.
  virtual void StepProgress() = 0;
  virtual void HideProgress() = 0;

  // Disables or enables the working page as a whole; its controls keep
  // their own enabled states.
  virtual void SetWorkingPageEnabled(bool enabled) = 0;

  // Lets pending window events be handled.
  virtual void ProcessEvents() = 0;

  // Makes item `index` of the file list the current one, without the
  // effects of a click.
  virtual void SelectItem(int index) = 0;

  // Asks for the name of the one result file; nothing when cancelled.
  virtual std::optional<std::string> AskSaveName() = 0;

  // Shows a message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the message that ends a run (TRunReport::Message()).
  virtual void ShowFinalMessage(const std::string& text) = 0;
};

struct TBatchItem {
  std::string Path;
  bool Ticked = false;
};

// The list and the options as they stand when the run starts.
struct TBatchInput {
  std::vector<TBatchItem> Items;
  bool OneFile = false;  // "Save Results as One File"
  TResultOptions Options{};
  TEncoding Encoding = TEncoding::kGbk;             // every text of the run is read in it
  TOutputEncoding Output = TOutputEncoding::kSame;  // "Results in"
  TRules Rules = TRules::kParts;                    // the rules that end a sentence
  TParagraphs Paragraphs = TParagraphs::kLine;      // what a paragraph is
  int SelectedCount = 0;               // ticked files as last counted: the progress bar's end
  std::string DecimalSeparator = ".";  // the user's, for the seconds of the final message
};

// Runs the batch. The segmenter uses "abbrev.ini" of the working directory.
// A text that cannot be read or whose result cannot be saved does not stop
// the run: its failure waits for the final message, which gathers the
// failures of the run (TRunReport), so that a folder of unreadable texts
// gives one box, not one each. Only an abbreviation file that cannot be
// created stops the run, as an exception, before anything is shown. The
// working page is enabled again and the progress bar hidden however the
// run ends.
void RunBatch(const TBatchInput& input, TBatchWindow& window);

// Where a one-file run keeps its results until the save dialog:
// $XDG_CACHE_HOME/kelvane (~/.cache/kelvane when that is unset or
// relative), made when missing. Empty when it cannot be made.
std::string ResultsCacheFolder();

}  // namespace kelvane

#endif  // KELVANE_UI_BATCH_RUN_H_
