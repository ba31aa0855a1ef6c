// The segmenter: reads text files, cuts every paragraph into sentences and
// saves them, one sentence a line.
//
// The map of the engine, and which class each front end uses, heads
// result_stream.h.
//
//   TSentenceSegment seg("abbrev.ini", [](const std::string& m) { Show(m); });
//   seg.SegmentFile("/texts/a.txt");            // throws EFileError
//   seg.SaveResults("/texts/a.seg", {.ParaNo = true});
//   seg.ClearResults();
#ifndef KELVANE_ENGINE_SENTENCE_SEGMENT_H_
#define KELVANE_ENGINE_SENTENCE_SEGMENT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/file_error.h"
#include "engine/read_file.h"
#include "engine/result_stream.h"
#include "engine/result_writer.h"
#include "engine/run_report.h"
#include "engine/sentence_list.h"

namespace kelvane {

// Shows one message to the user; the window makes it a message box.
using TMessageFn = std::function<void(const std::string& message)>;

// One segmenter serves one run: it holds the abbreviation list and the
// sentences of every file segmented since the last ClearResults().
class TSentenceSegment {
 public:
  // Loads the abbreviation file `abbrev_file_name`, resolved against the
  // working directory. When no file of that name exists, an empty one is
  // created first; failing that throws EFileError (`Cannot create file
  // "FULL PATH". REASON`). When the file cannot be read, `on_message` gets
  // `Can't load "NAME"!` and the list is empty. Texts are read in
  // `encoding` (kAuto decides for each file); results are written in
  // `output` (see TTextOptions).
  TSentenceSegment(const std::string& abbrev_file_name, TMessageFn on_message,
                   TEncoding encoding = TEncoding::kGbk,
                   TOutputEncoding output = TOutputEncoding::kSame);

  // Uses `abbrevs` as the list; touches no file.
  TSentenceSegment(TAbbrevList abbrevs, TMessageFn on_message, TEncoding encoding = TEncoding::kGbk,
                   TOutputEncoding output = TOutputEncoding::kSame);

  // What SegmentFile() found out about a text.
  struct TFileInfo {
    // Read in the other encoding than an earlier text of these results:
    // reported through `on_message`, nothing of it kept.
    bool Refused = false;
    bool Nul = false;    // it ended early, at a NUL byte
    uint64_t NulAt = 0;  // with Nul: that byte's offset in the file
    // Read as GBK, though it is valid UTF-8 holding a non-ASCII character:
    // UTF-8 or kAuto would read it as UTF-8.
    bool LooksUtf8 = false;
    bool Saved = false;  // SegmentFileInto() wrote the result
  };

  // Reads the text file at `file_name` and appends its sentences, with
  // paragraph numbers counted from 1 in this file, to the results. Throws
  // EFileError (`Cannot open file "PATH". REASON`) when it cannot be read,
  // and ENotGbk when a text read as GBK cannot be converted for a UTF-8
  // result; the results are then as they were. A text refused for
  // mixing encodings (see TResultStream::Segment) goes to `on_message`.
  // With TFileKinds::kRegularOnly a FIFO or a device is refused so
  // (`Cannot open file "PATH". Not a regular file`), without waiting.
  TFileInfo SegmentFile(const std::string& file_name, TFileKinds kinds = TFileKinds::kAny);

  // Segments the text at `file_name` straight into the result file
  // `result_name`, laid out as `options` say, as SegmentFile(),
  // SaveResults(result_name, options) and ClearResults() would one after
  // another, but writing while it reads: nothing of the text is held, so
  // memory stays small, and the writing overlaps the scan. Held results
  // are not touched. Throws as SegmentFile() does, and then writes no
  // result; a result that cannot be saved is reported as SaveResults()
  // reports it, the returned info then has Saved false.
  TFileInfo SegmentFileInto(const std::string& file_name, const std::string& result_name,
                            TResultOptions options, TFileKinds kinds = TFileKinds::kAny);

  // What the last SegmentFile() or SegmentFileInto() found out about its
  // text, also when it threw: a text that failed may still look like UTF-8.
  const TFileInfo& last_info() const { return FLastInfo; }

  // Writes the results to `file_name` (see TResultFormatter for the layout),
  // replacing it as a whole. On failure, including a `file_name` that names
  // one of this run's source files or a read-only file, `on_message` gets
  // `Can't save results to "NAME", please check whether the folder is
  // writable!`, no file is changed, and false is returned; a `file_name`
  // that an earlier call of this run already saved to is refused with
  // ClaimedMessage() instead. The results stay.
  // A UTF-8 byte-order mark starts the file when `bom` is kAsSource and the
  // results are those of one text, read as UTF-8, that started with one.
  enum class TBom { kAsSource, kNever };
  bool SaveResults(const std::string& file_name, TResultOptions options,
                   TBom bom = TBom::kAsSource);

  // Says which layout SaveResults() will most likely be given: the results
  // are then kept laid out that way, and saving them is writing them. In
  // memory any other layout still saves correctly, only slower; kept in a
  // file (KeepResultsIn()) they save in this layout only, and another is
  // refused as a save that failed. Has no effect while results are held.
  void ExpectLayout(TResultOptions options);

  // Keeps the results from now on in a file without a name in `folder`
  // instead of memory, so that memory does not grow with them: the file
  // goes away with the segmenter, or with the process however it ends.
  // They can then be saved only in the layout ExpectLayout() gave, which
  // must not change, and Sentences() gives none. Throws EFileError when no
  // such file can be made there; has no effect while results are held.
  void KeepResultsIn(const std::string& folder);

  // Cuts the texts segmented from now on by `rules`, into `paragraphs`
  // (see TTextOptions); parts and line until then.
  void UseRules(TRules rules, TParagraphs paragraphs) {
    FRules = rules;
    FParagraphs = paragraphs;
  }

  // Forgets the results.
  void ClearResults();

  // The sentences segmented since the last ClearResults(), as a result
  // holds them (trimmed); none while they are kept in a file.
  std::vector<TSegmentEntry> Sentences() const;

  ~TSentenceSegment();

 private:
  class TSpool;
  // Takes `file` as a source of this run, what SegmentFile() and
  // SegmentFileInto() both begin with.
  void AddSource(const TInputFile& file, TFileInfo& info);
  void NewStream();
  bool HoldsResults() const;

  TAbbrevList FAbbrevs;
  TMessageFn FOnMessage;
  TEncoding FEncoding;
  TOutputEncoding FOutput;
  TRules FRules = TRules::kParts;
  TParagraphs FParagraphs = TParagraphs::kLine;
  TResultOptions FLayout;  // how the results are laid out
  TSourceSet FSources;
  TSentenceList FSentences;
  std::unique_ptr<TSpool> FSpool;  // with KeepResultsIn(): the results, instead of FSentences
  std::unique_ptr<TResultStream> FStream;
  TFileInfo FLastInfo;
  int FTexts = 0;     // texts segmented since the last ClearResults()
  bool FBom = false;  // the last of them started with a byte-order mark
};

// True when `file`, read in `encoding`, is read as GBK though kAuto would
// read it as UTF-8: a regular file of valid UTF-8 with a non-ASCII
// character, or with a UTF-8 byte-order mark. Reads the file up to its
// first byte that is not UTF-8, leaving it where it was. TFileInfo says it
// of the window's texts; the page asks it of those it reads.
bool LooksUtf8(const TInputFile& file, TEncoding encoding);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SENTENCE_SEGMENT_H_
