// Results as records for programs to read: a line a sentence with its
// file, paragraph, sentence number and source byte range, as tab-separated
// values or as JSON lines.
//
//   TRecordSink records(TRecordFormat::kJsonl, out);
//   TResultStream stream(abbrevs, kRecordLayout, records);
//   stream.set_source_observer(&records);
//   records.BeginText("a.txt");
//   stream.Segment(text, {.encoding = TEncoding::kAuto});
//   stream.Flush();
//
// TSV: a header line, then the columns file, paragraph, sentence, start,
// end, text; in the file name and the text a TAB is written \t, a line
// feed \n, a carriage return \r and a backslash \\, so that no byte of
// them can shift a column or a line. The text is in the result's encoding.
//
// JSON lines: one object a sentence, {"file", "paragraph", "sentence",
// "start", "end", "text"}, always valid UTF-8: a GBK text's sentence is
// converted; a byte that does not decode (not UTF-8, or not GBK in a GBK
// text) is written as the lone surrogate \udcXX of its value, as Python's
// surrogateescape reads it back, and the object has "file_escaped": true
// or "text_escaped": true (the fields are there only when true).
#ifndef KELVANE_ENGINE_RESULT_RECORDS_H_
#define KELVANE_ENGINE_RESULT_RECORDS_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result_stream.h"

namespace kelvane {

enum class TRecordFormat { kTsv, kJsonl };

// "tsv" or "jsonl".
std::optional<TRecordFormat> ParseRecordFormat(std::string_view name);

// The layout a stream writes into a TRecordSink: bare lines ended by LF.
inline constexpr TResultOptions kRecordLayout = {.newline = TNewline::kLf};

// The header line of TSV, with its line end.
inline constexpr std::string_view kTsvHeader = "file\tparagraph\tsentence\tstart\tend\ttext\n";

// Takes a stream's bare lines and the source spans of their sentences, and
// writes a record for each to `out`. `lines_utf8`: the stream converts GBK
// texts' lines to UTF-8 (TOutputEncoding::kUtf8).
class TRecordSink : public TResultSink, public TSourceObserver {
 public:
  TRecordSink(TRecordFormat format, TResultSink& out, bool lines_utf8 = false);
  ~TRecordSink() override;

  // Records go to `out` from now on (a new result); what was not written
  // is dropped.
  void Restart(TResultSink& out);
  // Writes the TSV header line (nothing for JSON lines).
  void Header();
  // The sentences to come are of the file shown as `name` (bytes, as
  // given); their paragraphs and sentences are numbered from 1.
  void BeginText(std::string_view name);

  void Write(std::string_view bytes) override;
  void OnSource(const TSourceSpan& span) override;

  TRecordSink(const TRecordSink&) = delete;
  TRecordSink& operator=(const TRecordSink&) = delete;

 private:
  struct TGbkChars;
  // A number as decimal digits, counted on in place: most records' numbers
  // are the last ones plus one.
  struct TDecimal {
    char digits[24] = {'0'};
    size_t size = 1;
    void Set(uint64_t n);
    void Increment();
    // Adds `delta`, making the number `sum`.
    void Add(uint64_t delta, uint64_t sum);
    void CarryInto(size_t n);
  };

  template <TRecordFormat kFormat>
  const char* RecordLine(const char* p, const char* end);
  void StartName(std::string_view name);

  // The stream hands lines on later than it finds their sentences: each
  // span and each name keeps the number of the text it is of.
  struct TQueued {
    TSourceSpan span;
    uint64_t text;
  };

  TRecordFormat format_;
  TResultSink* out_;
  bool lines_utf8_;
  std::string name_;  // escaped for the format, with its separator, then padding
  size_t name_size_ = 0;
  bool name_escaped_ = false;
  std::vector<TQueued> spans_;  // [next_, queued_): of lines not complete yet
  size_t next_ = 0, queued_ = 0;
  std::deque<std::string> names_;  // of texts begun, whose lines are still to come
  uint64_t texts_ = 0;             // texts begun
  uint64_t text_ = 0;              // the text of the last record
  std::string partial_;            // the start of a line not complete yet
  int64_t para_no_ = 0, sen_no_ = 0;
  TDecimal para_, sen_;
  // A record's offsets: from the last record's end, where that is known.
  TDecimal begin_, end_;
  uint64_t last_end_ = 0;
  bool offsets_known_ = false;
  size_t used_ = 0;
  std::string record_;              // sized to its capacity; the records are its first bytes
  std::unique_ptr<TGbkChars> gbk_;  // GBK to UTF-8, made when first needed
};

// The escapes of both formats, for a face that writes records itself.
// TSV: TAB, LF, CR and backslash.
void AppendTsvEscaped(std::string_view bytes, std::string& out);
// A JSON string's contents for UTF-8 `bytes`, a byte that does not decode
// as \udcXX; returns whether one did not.
bool AppendJsonEscaped(std::string_view bytes, std::string& out);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_RECORDS_H_
