// The files of a run shared out between processes and machines (kelvane-seg
// --plan, --part, --join): the plan, which says what the run is and how it
// is cut into pieces, and the parts, which hold what pieces gave. Both
// travel between nodes, users and hours in a queue, so the readers here
// take them as untrusted input: every length and count is held against
// what the file holds before anything is allocated, and a checksum over
// each plan and each record of a part says whether its bytes are the ones
// written. A file that fails is refused with the reason (EPlanFormat).
//
// The plan is a list of fields, each ended by a NUL byte, so that any file
// name goes through unchanged; a record is a kind and its fields:
//   kelvane-plan 8 MODE OUT OUTPUT RUN MODE "per-file" or "one-file"; OUT
//                                      the result ("" per file); OUTPUT "ok"
//                                      or "refused"; RUN 32 random hex digits
//                                      that every part of the run starts with
//                  RULES PARAGRAPHS    RULES "parts" or "extended";
//                  FORMAT DIR          PARAGRAPHS "line" or "blank";
//                                      FORMAT "default", "tsv" or "jsonl";
//                                      DIR the folder of per-file results
//                                      ("" beside their sources)
//   source PATH STATE ENCODING RESULT  every FILE in order; STATE "ok" or
//                                      "refused"; ENCODING "gbk", "utf-8",
//                                      or "auto" for a stream; RESULT its
//                                      result per file ("-" for standard
//                                      input), "" into one file
//                      STAMP BEFORE    STAMP "SIZE MTIME-NS DEV INODE" of a
//                                      regular file as planned ("" if not);
//                                      BEFORE, for an undecided text with
//                                      -e auto into one file, the encoding
//                                      of the results of the texts before
//                                      it ("" for none)
//                      CHECK           for a text after such an undecided
//                                      one, the encoding of its results
//                                      if it holds a byte above 0x7F ("" if
//                                      not)
//   piece SOURCE BEGIN END BYTES       the sources' work in order: bytes
//                                      [BEGIN, END) of source number SOURCE,
//                                      END "" for all of it; BYTES its size
//   end PIECES STATUS SUM              the number of pieces; the exit status
//                                      of the checks; SUM 16 hex digits,
//                                      the checksum of every byte before it
//
// A part is "kelvane-part 4\n", the plan's RUN, "\n", and records, one a
// piece. A record is 64-bit little-endian words, so that machines of either
// byte order may do the pieces: the piece, its flags, its paragraphs, its
// lines, its text's bytes, the offset of a NUL or bad byte; per line its
// length (CR LF included), its paragraph, the bytes [START, END) of the
// source it came from and its flags (records only; 0 otherwise); the text,
// its lines undecorated, each ended by CR LF; and the checksum of all of
// the record before it.
#ifndef KELVANE_ENGINE_PLAN_FORMAT_H_
#define KELVANE_ENGINE_PLAN_FORMAT_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/encoding.h"
#include "engine/result_records.h"
#include "engine/result_stream.h"
#include "engine/text_options.h"

namespace kelvane {

// A plan or part that is not what kelvane-seg wrote; what() is the reason,
// for a message that names the file.
class EPlanFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kPlanMagic = "kelvane-plan";
inline constexpr int kPlanVersion = 8;
inline constexpr std::string_view kPartMagic = "kelvane-part";
inline constexpr int kPartVersion = 4;
inline constexpr size_t kRunIdSize = 32;  // hex digits

// A regular file as the plan found it: a piece refuses it changed.
struct TFileStamp {
  uint64_t size = 0;
  uint64_t mtime_ns = 0;  // wrapped, for times before 1970
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const struct stat& st);

struct TPlanSource {
  std::string path;
  bool ok = true;
  TEncoding encoding = TEncoding::kGbk;
  std::string result;               // per file
  std::optional<TFileStamp> stamp;  // none: not a regular file when planned
  // For kAuto into one result: the encoding of the results of the texts
  // before it, when the plan could not decide it (a stream, a file not
  // there yet), so that its piece refuses the other as one run would.
  std::optional<TEncoding> results_before;
  // For kAuto into one result, a text the plan decided after one it could
  // not: the encoding of its results, which only the join can hold against
  // the texts before it. None when it holds no byte above 0x7F.
  std::optional<TEncoding> checked_at_join;
};

struct TPiece {
  size_t source = 0;
  uint64_t begin = 0;
  std::optional<uint64_t> end;  // none: to the end of the source
  uint64_t bytes = 0;
};

struct TPlan {
  std::string run_id;  // written into every part, so that a join takes only this plan's
  bool one_file = false;
  std::string out;
  bool output_ok = true;
  // How the run cuts its texts; the plan's blocks are cut for them, and
  // every step cuts with them.
  TRules rules = TRules::kParts;
  TParagraphs paragraphs = TParagraphs::kLine;
  // Records instead of the layout: the pieces keep what records need.
  std::optional<TRecordFormat> format;
  // Per file: the folder the results go below (--output-dir), if any.
  std::optional<std::string> output_dir;
  std::vector<TPlanSource> sources;
  std::vector<TPiece> pieces;
  int status = 0;
};

// "default", "tsv" or "jsonl", as --format and the plan name them.
std::string_view FormatName(std::optional<TRecordFormat> format);

// The plan's bytes.
std::string FormatPlan(const TPlan& plan);

// The plan in `bytes`. Throws EPlanFormat with the reason when they are no
// plan, a plan of another version, or a damaged one.
TPlan ParsePlan(std::string_view bytes);

// A new run's identity: 128 random bits in hex. Throws EFileError when the
// system gives none.
std::string NewRunId();

// ---- Parts.

// A record's flags.
inline constexpr uint64_t kPieceNul = 1;      // the text ended at a NUL byte in the piece
inline constexpr uint64_t kPieceFailed = 2;   // the piece could not be read to its end
inline constexpr uint64_t kPieceChanged = 4;  // the source is not what the plan found; no lines
inline constexpr uint64_t kPieceNotGbk = 8;   // a byte a UTF-8 result cannot take, in bits 8-15
inline constexpr uint64_t kPieceByteBits = uint64_t{0xFF} << 8;
// A text the plan could not decide: the encoding of the run's results after
// it, which the join holds the texts after it against.
inline constexpr uint64_t kPieceRunGbk = 16;
inline constexpr uint64_t kPieceRunUtf8 = 32;

// What a part starts with: its format and the run it is of.
std::string PartHeader(std::string_view run_id);

// A line's flags.
inline constexpr uint64_t kLineGbk = 1;  // its text was read as GBK

// One line of a record: its length with CR LF, its paragraph in the piece,
// and, for records, the bytes of the source its sentence came from, from
// the source's first byte.
struct TPartLine {
  uint64_t length = 0;
  int64_t para = 0;
  uint64_t begin = 0, end = 0;
  uint64_t flags = 0;
};
inline constexpr uint64_t kPartLineBytes = 5 * 8;

// What a record says of its piece, but for its text.
struct TPartRecordHead {
  uint64_t piece = 0;
  uint64_t flags = 0;
  int64_t paras = 0;
  uint64_t nul_at = 0;  // from the source's first byte, with kPieceNul or kPieceNotGbk
};

// The bytes of a record: `head`, `lines`, and `text`, which they must fill.
std::string FormatPartRecord(const TPartRecordHead& head, const std::vector<TPartLine>& lines,
                             std::string_view text);

// Writes a record to `out` a line and a window at a time, so that no piece
// is held whole: Begin(), each of its lines with Line(), the text's bytes
// in any number of Text() calls, then End(). Throws std::logic_error when
// the lines or the text are not as many as Begin() said.
class TPartRecordWriter {
 public:
  explicit TPartRecordWriter(TResultSink& out) : out_(out) {}
  void Begin(const TPartRecordHead& head, uint64_t lines, uint64_t text_bytes);
  void Line(const TPartLine& line);
  void Text(std::string_view bytes);
  void End();

 private:
  void Drain();

  TResultSink& out_;
  std::string words_;  // not yet written
  uint64_t lines_left_ = 0;
  uint64_t left_ = 0;
  uint64_t sum_ = 0;
};

// Bytes read at an offset: a part on disk, or in memory.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes at `at` into `to`; fewer only at the end.
  virtual size_t ReadAt(uint64_t at, char* to, size_t n) = 0;
};

class TMemoryBytes : public TByteSource {
 public:
  explicit TMemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t at, char* to, size_t n) override;

 private:
  std::string_view bytes_;
};

// Checks that `part` is a part of the plan whose run is `run_id`; returns
// where its first record starts. Throws EPlanFormat, whose what() follows
// the part's name: not a part, a part of another format, or another plan's.
uint64_t CheckPartHeader(TByteSource& part, std::string_view run_id);

// A record read back and checked.
struct TPartRecord {
  TPartRecordHead head;
  uint64_t lines = 0;     // how many
  uint64_t index_at = 0;  // where their lengths and paragraphs start
  uint64_t text_at = 0;   // where the lines' bytes start
  uint64_t next = 0;      // where the next record starts
};

// The record at `at` of `part`, its numbers checked against the part.
// With `verify`, every line and its checksum are checked too, reading all
// of it a window at a time. Throws EPlanFormat with the reason.
TPartRecord ReadPartRecord(TByteSource& part, uint64_t at, bool verify);

// The lines of a record, read in order a window at a time, each checked
// against the record: memory stays that of one run, however many lines.
class TPartLines {
 public:
  static constexpr size_t kWindow = kPartLineBytes << 11;  // whole lines

  TPartLines(TByteSource& part, const TPartRecord& record);
  // The next line; throws EPlanFormat for one the record cannot hold.
  TPartLine Next();
  // Throws EPlanFormat unless the lines so far fill the text.
  void Finish() const;

 private:
  TByteSource& part_;
  uint64_t at_, end_;
  int64_t paras_;
  uint64_t text_left_;
  int64_t last_para_ = 0;
  uint64_t last_begin_ = 0;
  std::string window_;
  size_t pos_ = 0;
};

// The text of a record, read in order a window at a time: memory stays
// that of one run, however long a line.
class TPartText {
 public:
  static constexpr size_t kWindow = size_t{1} << 20;

  TPartText(TByteSource& part, const TPartRecord& record)
      : part_(part), at_(record.text_at), end_(record.next - 8) {}
  // Appends the next `n` bytes to `to`.
  void Take(uint64_t n, std::string& to);
  char Next();

 private:
  void Fill();

  TByteSource& part_;
  uint64_t at_;
  uint64_t end_;
  std::string window_;
  size_t pos_ = 0;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_PLAN_FORMAT_H_
