// Segmenting texts into one result: the loop that reads a text, cuts it into
// sentences and writes their result lines, written once for every face.
//
// How bytes flow through the engine:
//
//   file or standard input     TInputFile (read_file.h)
//     -> encoding              kGbk, kUtf8, or kAuto's rule (encoding.h); a
//                              stream's start waits while its encoding may
//                              still refuse it
//     -> lines                 CR, LF, CR LF; nothing after a NUL
//     -> the scan              one pass per byte: full-width characters and
//                              spaces normalised, both splitting passes
//                              decided, result lines laid out in place
//                              (scan.h, internal)
//     -> the result stream     one loop for every caller (this header):
//          one thread          the scan lays lines out with the running
//                              numbers (TResultFormatter) as it goes
//          blocks on a TPool   a large file cut at line ends into blocks of
//                              about 1 MiB, read into buffers reused for the
//                              whole run, a bounded number in flight; each
//                              block's scan gives bare sentences and where
//                              they start; the writing thread lays each line
//                              out once, in order, with the running numbers;
//                              a line longer than a block is scanned in
//                              pieces by the writing thread (pool.h)
//     -> the output encoding   the text's own, or UTF-8: GBK lines through
//                              glibc's iconv (output_encoding.h)
//     -> the file              TResultFile: an unnamed file, named when whole
//                              (result_writer.h); TResultFileSink around it
//                              for kelvane-seg and the module (result_sinks.h)
//
// Which class to use:
//   TResultStream     texts straight into a result: kelvane-seg, the module,
//                     the page, the benchmarks.
//   TSentenceSegment  the window's run (sentence_segment.h): sentences
//                     kept until SaveResults(), in memory or
//                     (KeepResultsIn) in a file without a name; or each
//                     text straight into its result (SegmentFileInto).
//   PreviewSentences  a short text in memory, with the entries that held
//                     (preview.h).
//   TAbbrevList       the abbreviation list; TResultFormatter the layout,
//                     and TResultCounters to number a part of a result as
//                     the continuation of the parts before it.
//   TSentenceList     sentences kept in memory as a stream laid them out
//                     (the window's run and the preview).
//
//   TFdSink out(STDOUT_FILENO, "standard output");
//   TResultStream stream(abbrevs, {.ParaNo = true}, out);
//   TInputFile text("a.txt");
//   stream.Segment(text, {.encoding = TEncoding::kUtf8});
//   stream.Flush();
#ifndef KELVANE_ENGINE_RESULT_STREAM_H_
#define KELVANE_ENGINE_RESULT_STREAM_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/file_error.h"
#include "engine/output_encoding.h"
#include "engine/read_file.h"
#include "engine/result_writer.h"
#include "engine/text_options.h"

namespace kelvane {

// Where result bytes go.
class TResultSink {
 public:
  virtual ~TResultSink() = default;
  // Takes the next bytes of the result, in order. Throws to stop the stream.
  virtual void Write(std::string_view bytes) = 0;
};

// A sink that writes to a file descriptor, unbuffered (the stream buffers).
// Failures throw EFileError `Cannot write to NAME. REASON`.
class TFdSink : public TResultSink {
 public:
  TFdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string name_;
};

// A sink that keeps the result in memory.
class TStringSink : public TResultSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// How one text is read, and in which encoding its result lines are written.
struct TTextOptions {
  TEncoding encoding = TEncoding::kGbk;
  // The rules that end a sentence, and what a paragraph is.
  TRules rules = TRules::kParts;
  TParagraphs paragraphs = TParagraphs::kLine;
  // When the text is read as UTF-8 and starts with a byte-order mark, the
  // result starts with one too (a result per source); off for a result
  // that gathers several texts, which never holds one.
  bool keep_bom = false;
  // The bytes continue a text begun elsewhere (a later block of a file
  // shared out between processes): a U+FEFF at their start is a character
  // of the text, not a mark, and its first bytes are no UTF-16 or UTF-32 mark.
  bool continues_text = false;
  // With continues_text: the paragraphs of the text before these bytes,
  // so that its paragraphs are numbered on.
  int64_t paras_before = 0;
  // kUtf8 converts the lines of a text read as GBK with glibc's iconv; a
  // text read as UTF-8 is written unchanged either way.
  TOutputEncoding output = TOutputEncoding::kSame;
};

// What Segment() found out about a text.
struct TTextInfo {
  uint64_t bytes = 0;   // bytes read
  bool bom = false;     // it started with a byte-order mark read as such
  bool nul = false;     // it ended early, at a NUL byte
  uint64_t nul_at = 0;  // with `nul`: that byte's offset from the text's first byte
  int64_t paras = 0;    // paragraphs (lines) read, as the numbers of -p count them
};

class TPool;

// Where a sentence came from: bytes [begin, end) of its text, counted from
// the text's first byte read, from the sentence's first non-blank byte to
// its last, so that those bytes are the sentence as typed.
struct TSourceSpan {
  int64_t para_no = 0;  // its paragraph in the text, as -p numbers them
  uint64_t begin = 0, end = 0;
  bool gbk = false;  // the text is read as GBK (its line too, unless converted)
};

// Sees where each sentence came from: once a sentence, in the order of the
// lines, before its line reaches the sink.
class TSourceObserver {
 public:
  virtual ~TSourceObserver() = default;
  virtual void OnSource(const TSourceSpan& span) = 0;
};

// Sees where sentences start and which tokens the list kept, as offsets
// into the whole result (for the preview and for storing sentences), as
// the scan finds them.
class TScanObserver {
 public:
  virtual ~TScanObserver() = default;
  // A sentence of paragraph `para_no` starts at `at` (after its prefix).
  virtual void OnSentence(uint64_t at, int64_t para_no) = 0;
  // Bytes [begin, end) are an entry of the list that kept a sentence going.
  virtual void OnKept(uint64_t begin, uint64_t end) = 0;
};

// A text refused because its result would be in the other encoding than
// that of the texts before it in the same result.
class EEncodingMismatch : public EFileError {
 public:
  using EFileError::EFileError;
};

// The refusal of the text shown as `shown_name`, whose results would be in
// `result`, after texts whose results are in `before`.
EEncodingMismatch MixRefusal(std::string_view shown_name, TEncoding result, TEncoding before);

// Segments texts, one after another, into one result. Line and sentence
// numbers run on across the texts; paragraph numbers start again at 1 with
// each (see TResultFormatter).
class TResultStream {
 public:
  // `abbrevs`, `sink`, `observer` and `pool` must outlive the stream.
  // `observer`, when given, sees where each sentence starts in the result.
  // With a `pool` of more than one thread, a regular file or a text in
  // memory of kBlocksPayFrom bytes or more, with a line end near its first
  // block's end or near its middle one's, is cut at line ends into blocks that the pool's threads
  // segment at once into buffers that live as long as the stream; this
  // thread lays their lines out in order with the running numbers, so the
  // result is the same bytes. A line longer than a block is segmented in
  // pieces on this thread: memory never grows with a line.
  TResultStream(const TAbbrevList& abbrevs, TResultOptions layout, TResultSink& sink,
                TScanObserver* observer = nullptr, TPool* pool = nullptr);
  ~TResultStream();

  // Segments all of `text` and appends its result lines. When `text` is not
  // a regular file (standard input, a pipe), everything decided so far goes
  // to the sink before each read, so a pipeline sees each paragraph's
  // sentences as soon as its line is complete. Memory does not grow with
  // the length of a line. Throws EFileError when the text cannot be read
  // (what was written stays written) and whatever the sink throws. With
  // kAuto, a text whose result lines would be in the other encoding than
  // those of an earlier text of this stream (the encoding it is read in,
  // or UTF-8 for every text with TOutputEncoding::kUtf8) is refused with
  // EEncodingMismatch before any of its non-ASCII lines is written: a result
  // never mixes encodings. A text that starts with a UTF-16 or UTF-32
  // byte-order mark is refused with EFileError, whatever the encoding asked
  // for, before anything of it is written. A text read as GBK for a UTF-8
  // result that holds a byte glibc's GBK converter refuses (up to its first
  // NUL) throws ENotGbk; a regular file is checked first, so that none of
  // its lines is written, a stream when the byte is read.
  TTextInfo Segment(TInputFile& text, TTextOptions options);

  // The same for a text in memory, taken as a regular file.
  TTextInfo SegmentBytes(std::string_view text, TTextOptions options);

  // The same for bytes [begin, end) of `file`, a regular file, read as they
  // are needed (fewer if it is shorter), taken as a regular file of their
  // own: memory does not grow with them.
  TTextInfo SegmentRange(TInputFile& file, uint64_t begin, uint64_t end, TTextOptions options);

  // The encoding Segment() reads `text` in (kGbk or kUtf8) with `options`,
  // decided as Segment() decides it, and refused as Segment() refuses it
  // (EFileError for a UTF-16 or UTF-32 text, ENotGbk for a GBK text that a
  // UTF-8 result cannot take, EEncodingMismatch for the other encoding than
  // earlier texts'); a text not refused counts as one of the stream's
  // texts. Reads all of a regular file for kAuto or a UTF-8 result, leaving
  // it where it was; returns options.encoding for a stream, which only its
  // reading decides. Writes nothing: for planning work before it is done.
  TEncoding Decide(TInputFile& text, TTextOptions options);

  // The encoding of the result lines of the texts so far that hold a byte
  // above 0x7F, against which kAuto refuses a text; none before the first.
  // A stream that goes on another's texts (a piece of a run shared out
  // between processes) is given the run's.
  std::optional<TEncoding> result_encoding() const;
  void set_result_encoding(std::optional<TEncoding> encoding);

  // Hands everything buffered to the sink.
  void Flush();

  // From the next text on, `sources` (null for none) sees where each
  // sentence came from; blocks stay on. It must outlive the texts.
  void set_source_observer(TSourceObserver* sources);

  // Starts a new result into `sink` as a new stream would, keeping the
  // buffers (the blocks' too): for many results one after another. What
  // was not flushed is dropped.
  void Restart(TResultSink& sink);

  // Numbers the lines to come as the continuation of a result whose
  // numbering stands at `counters` (for a result put together from parts
  // made apart); counters() says where it stands after the texts so far.
  void Continue(const TResultCounters& counters);
  const TResultCounters& counters() const;

  // Whether `file`, a regular file read from where it stands, would be cut
  // into blocks (its size aside): false when no line end (no blank line
  // with kBlank) is near its first block's end nor near its middle one's.
  // Reads up to a few blocks. For choosing the threads of a run.
  static bool BlocksCanPay(const TInputFile& file, TParagraphs paragraphs);

  // Texts of at least `bytes` bytes are cut into blocks (kBlocksPayFrom
  // unless set); texts up to two blocks never are.
  void set_blocks_from(uint64_t bytes);

  // Blocks of a large file segmented ahead of the one being written, each
  // in buffers of about 2.5 times kBlockBytes: by default one more than the
  // pool has threads.
  void set_blocks_in_flight(unsigned blocks);

  // Result bytes made so far, handed to the sink or buffered: unchanged by
  // a text that failed before any of its lines was made.
  uint64_t produced() const;

  // Where the stream stands between two texts: what Rewind() goes back to.
  struct TMark {
    uint64_t produced = 0;
    TResultCounters counters;
    std::optional<TEncoding> result_encoding;  // of the texts so far, once one decided it
  };
  TMark Mark() const;

  // Goes back to `mark`, taken between two texts, as if the texts given
  // since had never been: the numbering, the encoding later texts must
  // match, and the buffered bytes. The bytes the sink took since then are
  // the caller's to drop; the offsets an observer sees go on from
  // mark.produced. For a text that failed part way.
  void Rewind(const TMark& mark);

  // Texts of at least this many bytes are cut into blocks on a pool; below
  // it one thread is faster (measured: see docs/speed.md).
  static constexpr uint64_t kBlocksPayFrom = uint64_t{8} << 20;
  // The bytes of a block, a little more to reach a line end.
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  TResultStream(const TResultStream&) = delete;
  TResultStream& operator=(const TResultStream&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_STREAM_H_
