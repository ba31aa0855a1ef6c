// What a run tells the person who started it, written once for every face:
// the message that closes a run of texts (the window's and the page's),
// with the failures it gathered, and the messages a run gives on the way
// (a result that cannot be saved, a text that ends at a NUL byte or cannot
// be segmented). No face types these texts again, and their tests compare
// a face's messages with what these functions say. File names are given
// as the file system has their bytes and quoted here (QuotedName).
//
//   TRunReport report;
//   report.AddWritten();
//   report.AddFailure("/texts/b.txt", failure.what());
//   Show(report.Message(elapsed_ms, "."));
//     1 file(s), 0.016 second(s)!
//     1 file(s) failed: their results are not written.
//     Cannot open file "/texts/b.txt". No such file or directory
//
// The texts the window or the page may show are built from templates that
// go through the translator (message_text.h); kelvane-seg's own stay
// English.
#ifndef KELVANE_ENGINE_RUN_REPORT_H_
#define KELVANE_ENGINE_RUN_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The seconds of `elapsed_ms` as the closing message gives them: in the
// shortest form of up to 15 significant digits, whatever the C locale
// says, with `decimal_separator` for the point ("0.016", "1.25", "2",
// "1234.567"; "1,25" with ",").
std::string SecondsText(int64_t elapsed_ms, std::string_view decimal_separator);

// Gathers what became of the texts of one run, as the run goes, for the
// message that closes it.
class TRunReport {
 public:
  // `count` texts whose results were written.
  void AddWritten(int count = 1);

  // The text `name` got no result, for the reason `message` gives: the
  // failure's own text, naming the file as messages do. Failures alike but
  // for the name are told once (see Message()).
  void AddFailure(std::string_view name, std::string message);

  // `count` texts lost their results to one failure that names none of
  // them (the one result of a one-file run that cannot be saved).
  void AddFailures(int count, std::string message);

  // `count` texts whose results a cancelled save dialog dropped.
  void AddCancelled(int count);

  // The text `name` ended at a NUL byte `offset` bytes from its start; the
  // rest of it was left out.
  void AddEndedAtNul(std::string_view name, uint64_t offset);

  // The text `name` was read as GBK, but it is valid UTF-8 with a
  // non-ASCII character (see LooksUtf8 in sentence_segment.h).
  void AddLooksUtf8(std::string_view name);

  int written() const { return written_; }
  int failed() const { return failed_; }

  // `N file(s), S second(s)!` (N the texts written, S from SecondsText),
  // then a line for each thing that went otherwise, in this order:
  //   `F file(s) failed: their results are not written.`, followed by the
  //     failures' texts; failures whose texts differ only in the file's
  //     name give the first one's text and `The same for "b", "c", "d"
  //     and 2 more.`; past five kinds, `K more file(s) failed for other
  //     reasons.`
  //   `The save dialog was cancelled: the results of C file(s) are not saved.`
  //   `Ended at a NUL byte, the rest of the text left out: "a" at byte 9, ... .`
  //   `Read as GBK, but they look like UTF-8 ("UTF-8" or "Detect" reads
  //     them): "u1", ... .`
  // Lists name three files and say how many more there are.
  std::string Message(int64_t elapsed_ms, std::string_view decimal_separator) const;

 private:
  // Failures whose texts are alike: `shape` is the text with the first
  // file's quoted name taken out.
  struct TFailureKind {
    std::string shape;
    std::string first;                // the first failure's text
    std::vector<std::string> others;  // the other files, quoted
    int count = 0;
  };

  int written_ = 0;
  int failed_ = 0;
  int cancelled_ = 0;
  std::vector<TFailureKind> failures_;
  std::vector<std::string> ended_at_nul_;  // `"a" at byte 9`
  std::vector<std::string> look_utf8_;     // quoted names
};

// `The file "PATH" has already in the list!` for one path; for more,
// `N files have already in the list: "a", "b", "c" and 2 more!`.
std::string AlreadyListedMessage(const std::vector<std::string>& paths);

// The one result file's name for the name typed in the save dialog:
// ".seg" is appended unless the name already ends in it (letter case
// counts: "all.SEG" gives "all.SEG.seg").
std::string OneFileName(std::string typed);

// `Can't save results to "NAME", please check whether the folder is
// writable!`: a result that could not be saved.
std::string CantSaveMessage(std::string_view file_name);

// The text for a result not saved because an earlier text of the same
// run has that result name (a.txt and a.TXT): `The results are not saved
// to "NAME": an earlier text of this run has its results there.`
std::string ClaimedMessage(std::string_view file_name);

// `Can't load "NAME"!`: an abbreviation list that could not be read.
std::string CantLoadMessage(std::string_view file_name);

// `Cannot segment NAME. REASON`: a text that could not be segmented, for
// want of memory or of room to hold it; `shown_name` names it as messages
// do (TInputFile::shown_name()).
std::string CannotSegmentMessage(std::string_view shown_name, std::string_view reason);

// kelvane-seg's and the module's `NAME: the text ends at its first NUL
// byte, at offset N; the rest is not read`, `shown_name` as above.
std::string EndsAtNulMessage(std::string_view shown_name, uint64_t offset);

// kelvane-seg's `Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto
// reads it): NAME.`, the hint the window's closing message gives (see
// TRunReport::AddLooksUtf8), for one text, `shown_name` as above.
std::string LooksUtf8Message(std::string_view shown_name);

// kelvane-seg's `Can't save results to "PATH". REASON`.
std::string CantSaveResultsMessage(std::string_view path, std::string_view reason);

// kelvane-seg's `Can't save results to "RESULT" for "SOURCE". REASON`: a
// source whose result may not be written.
std::string CantSaveResultsForMessage(std::string_view result, std::string_view source,
                                      std::string_view reason);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RUN_REPORT_H_
