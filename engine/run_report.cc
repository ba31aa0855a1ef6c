/*
 * Gathers what became of the files of a run and words it for the user. The adding methods of
 * TRunReport raise counters and fill lists, and Message() reads that state without changing it, so
 * what it says covers the calls made before it. Failures are grouped as they arrive, which keeps a
 * run with many alike failures down to a few lines. The free functions after the class build
 * single messages and share no state with it. Text that goes through Tr() is translated before its
 * places are filled; the last four functions fill English templates directly.
 */
#include "engine/run_report.h"

#include <clocale>
#include <cstdio>

#include "engine/file_error.h"
#include "engine/message_text.h"

// Marks a template for Qt's lupdate, which reads this macro in any source;
// the engine has no Qt, so it is the text itself.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace kelvane {
namespace {

// How many names a list shows before it says how many more there are.
constexpr size_t kNamesShown = 3;

// How many kinds of failure the closing message tells apart.
constexpr size_t kKindsShown = 5;

// Callers wrap the literal in QT_TRANSLATE_NOOP themselves, since lupdate collects literals from
// the source and can't see what is passed here at run time. The context in the macro has to stay
// the same "Report" that is looked up here.
std::string Tr(const char* english) { return TranslatedTemplate("Report", english); }

std::string Number(int64_t n) { return std::to_string(n); }

// `"a", "b", "c" and 2 more`: the first of `items`, each as it is shown,
// and how many of the `total` are left unnamed.
std::string ListOf(const std::vector<std::string>& items, size_t total) {
  std::string text;
  const std::string separator = Tr(QT_TRANSLATE_NOOP("Report", ", "));
  for (size_t i = 0; i < items.size() && i < kNamesShown; ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  // `total` may exceed items.size(), so a caller need only prepare the first kNamesShown items.
  // With fewer than that and a larger total, the number left unnamed would come out too small.
  if (total > kNamesShown) {
    text = FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "%1 and %2 more")),
                        {text, Number(static_cast<int64_t>(total - kNamesShown))});
  }
  return text;
}

std::string ListOf(const std::vector<std::string>& items) { return ListOf(items, items.size()); }

}  // namespace

// Gives seconds with up to three decimals and no trailing zeros: 12340 ms is "12.34" with "." as
// separator, 12000 ms is "12", -50 ms is "-0.05".
std::string SecondsText(int64_t elapsed_ms, std::string_view decimal_separator) {
  // From the integer, not from a double: no C locale's decimal point, and
  // no floating to_chars, which the page's C++ library lacks. Below 10^15
  // ms the exact seconds have at most 15 significant digits.
  constexpr int64_t kExact = 1'000'000'000'000'000;
  // Besides the digits, this bound keeps the negation further down defined: INT64_MIN, which has
  // no positive counterpart, is handled here. Values this large are rounded to 15 significant
  // digits, and the largest come out with an exponent.
  if (elapsed_ms <= -kExact || elapsed_ms >= kExact) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.15g", static_cast<double>(elapsed_ms) / 1000);
    std::string text = digits;
    const std::string point = std::localeconv()->decimal_point;
    // snprintf() writes the C locale's decimal point, so that is what gets replaced. The check for
    // an empty one matters because find() would match it at 0 and the separator would land in
    // front of the number.
    if (const size_t at = text.find(point); !point.empty() && at != std::string::npos) {
      text.replace(at, point.size(), decimal_separator);
    }
    return text;
  }
  std::string text = elapsed_ms < 0 ? "-" : "";
  const uint64_t ms = elapsed_ms < 0 ? uint64_t(-elapsed_ms) : uint64_t(elapsed_ms);
  text += std::to_string(ms / 1000);
  // Adding 1000 keeps the leading zeros: 5 ms gives "1005", then "005", where plain to_string()
  // would give "5" and read as half a second.
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) {
    text.append(decimal_separator);
    text += fraction;
  }
  return text;
}

void TRunReport::AddWritten(int count) { written_ += count; }

// Failures whose messages differ only in the file's name become one kind, found by comparing
// shapes. This works only when the message holds the name just as QuotedName() writes it;
// otherwise the shape is the whole message, and only an identical one joins it. Only the first
// occurrence of the name is marked.
void TRunReport::AddFailure(std::string_view name, std::string message) {
  ++failed_;
  const std::string quoted = QuotedName(name);
  std::string shape = message;
  if (const size_t at = message.find(quoted); at != std::string::npos) {
    // The name's place marked by a byte no quoted name holds.
    shape = message.substr(0, at) + '\x01' + message.substr(at + quoted.size());
  }
  for (TFailureKind& kind : failures_) {
    if (kind.shape == shape) {
      // The later message itself is dropped: it equals the first but for the name, which is kept
      // for "The same for".
      kind.others.push_back(quoted);
      ++kind.count;
      return;
    }
  }
  // `others` starts empty because the first file is already named in its own message, so the count
  // is one more than the names in `others`.
  failures_.push_back({std::move(shape), std::move(message), {}, 1});
}

// For failures known only by number. Each call makes a kind of its own, even for a repeated
// message, and the empty shape keeps named failures with a message from joining it. A count of
// zero or less is ignored, so it takes up none of the kinds shown.
void TRunReport::AddFailures(int count, std::string message) {
  if (count <= 0) return;
  failed_ += count;
  failures_.push_back({"", std::move(message), {}, count});
}

void TRunReport::AddCancelled(int count) { cancelled_ += count; }

void TRunReport::AddEndedAtNul(std::string_view name, uint64_t offset) {
  // Stored as a finished phrase, name and offset together, so that ListOf() can treat it like a
  // plain name. Its translation is therefore looked up now, not when Message() runs.
  ended_at_nul_.push_back(FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "%1 at byte %2")),
                                       {QuotedName(name), std::to_string(offset)}));
}

void TRunReport::AddLooksUtf8(std::string_view name) { look_utf8_.push_back(QuotedName(name)); }

// The first line is there even when nothing was written; each later section appears only if it has
// something to tell, on a new line.
std::string TRunReport::Message(int64_t elapsed_ms, std::string_view decimal_separator) const {
  std::string text = FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "%1 file(s), %2 second(s)!")),
                                  {Number(written_), SecondsText(elapsed_ms, decimal_separator)});
  if (failed_ > 0) {
    text += '\n';
    text += FillTemplate(
        Tr(QT_TRANSLATE_NOOP("Report", "%1 file(s) failed: their results are not written.")),
        {Number(failed_)});
    // Both ways of adding a failure raise failed_ and a kind's count by the same amount, so what
    // remains after the loop is the files of the kinds not shown. With seven kinds of one file
    // each, five are told and 2 remain. Kinds come in the order they first occurred, not by size.
    int untold = failed_;
    for (size_t k = 0; k < failures_.size() && k < kKindsShown; ++k) {
      const TFailureKind& kind = failures_[k];
      text += '\n';
      text += kind.first;
      if (!kind.others.empty()) {
        text += '\n';
        text += FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "The same for %1.")),
                             {ListOf(kind.others)});
      }
      untold -= kind.count;
    }
    if (untold > 0) {
      text += '\n';
      text +=
          FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "%1 more file(s) failed for other reasons.")),
                       {Number(untold)});
    }
  }
  if (cancelled_ > 0) {
    text += '\n';
    text += FillTemplate(
        Tr(QT_TRANSLATE_NOOP("Report",
                             "The save dialog was cancelled: the results of %1 file(s) are "
                             "not saved.")),
        {Number(cancelled_)});
  }
  if (!ended_at_nul_.empty()) {
    text += '\n';
    text += FillTemplate(
        Tr(QT_TRANSLATE_NOOP("Report", "Ended at a NUL byte, the rest of the text left out: %1.")),
        {ListOf(ended_at_nul_)});
  }
  if (!look_utf8_.empty()) {
    text += '\n';
    text += FillTemplate(Tr(QT_TRANSLATE_NOOP("Report",
                                              "Read as GBK, but they look like UTF-8 (\"UTF-8\" "
                                              "or \"Detect\" reads them): %1.")),
                         {ListOf(look_utf8_)});
  }
  return text;
}

std::string AlreadyListedMessage(const std::vector<std::string>& paths) {
  if (paths.size() == 1) {
    return FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "The file %1 has already in the list!")),
                        {QuotedName(paths.front())});
  }
  std::vector<std::string> quoted;
  // Only the names that will be shown are quoted; the full number goes to ListOf() separately. For
  // five paths, three are quoted and the list ends in "and 2 more".
  for (size_t i = 0; i < paths.size() && i < kNamesShown; ++i) {
    quoted.push_back(QuotedName(paths[i]));
  }
  return FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "%1 files have already in the list: %2!")),
                      {Number(static_cast<int64_t>(paths.size())), ListOf(quoted, paths.size())});
}

// The comparison is case-sensitive and an other extension is kept: "a.txt" becomes "a.txt.seg" and
// "a.SEG" becomes "a.SEG.seg". An empty name becomes ".seg".
std::string OneFileName(std::string typed) {
  if (!typed.ends_with(".seg")) typed += ".seg";
  return typed;
}

std::string CantSaveMessage(std::string_view file_name) {
  return FillTemplate(
      Tr(QT_TRANSLATE_NOOP(
          "Report", "Can't save results to %1, please check whether the folder is writable!")),
      {QuotedName(file_name)});
}

std::string ClaimedMessage(std::string_view file_name) {
  return FillTemplate(Tr(QT_TRANSLATE_NOOP("Report",
                                           "The results are not saved to %1: an earlier text of "
                                           "this run has its results there.")),
                      {QuotedName(file_name)});
}

std::string CantLoadMessage(std::string_view file_name) {
  return FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "Can't load %1!")), {QuotedName(file_name)});
}

// Unlike the messages above, this one takes the name as the caller wants it shown and adds no
// quoting; `reason` follows the full stop, so it should read as a sentence of its own.
std::string CannotSegmentMessage(std::string_view shown_name, std::string_view reason) {
  return FillTemplate(Tr(QT_TRANSLATE_NOOP("Report", "Cannot segment %1. %2")),
                      {shown_name, reason});
}

// Not passed through Tr(), so it stays English whatever the language, as do the messages after it.
std::string EndsAtNulMessage(std::string_view shown_name, uint64_t offset) {
  return FillTemplate("%1: the text ends at its first NUL byte, at offset %2; the rest is not read",
                      {shown_name, std::to_string(offset)});
}

std::string LooksUtf8Message(std::string_view shown_name) {
  return FillTemplate("Read as GBK, but it looks like UTF-8 (-e utf-8 or -e auto reads it): %1.",
                      {shown_name});
}

std::string CantSaveResultsMessage(std::string_view path, std::string_view reason) {
  return FillTemplate("Can't save results to %1. %2", {QuotedName(path), reason});
}

// For a result whose name alone doesn't tell which text it belongs to: both paths are quoted here,
// so callers pass them raw.
std::string CantSaveResultsForMessage(std::string_view result, std::string_view source,
                                      std::string_view reason) {
  return FillTemplate("Can't save results to %1 for %2. %3",
                      {QuotedName(result), QuotedName(source), reason});
}

}  // namespace kelvane
