#include "cli/plan.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/runner.h"
#include "engine/file_error.h"
#include "engine/output_encoding.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_sinks.h"
#include "engine/result_stream.h"
#include "engine/run_report.h"
#include "engine/text_breaks.h"
#include "engine/write_all.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";
constexpr std::string_view kPlanMagic = "kelvane-plan";
constexpr std::string_view kPlanVersion = "4";
constexpr std::string_view kPartMagic = "kelvane-part 2\n";
constexpr size_t kRunIdSize = 32;  // hex digits
constexpr std::string_view kPartPrefix = "part-";

// A regular file as the plan found it: a piece refuses it changed.
struct TFileStamp {
  uint64_t size = 0;
  uint64_t mtime_ns = 0;  // wrapped, for times before 1970
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_size),
          static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000 +
              static_cast<uint64_t>(st.st_mtim.tv_nsec),
          static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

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
  std::vector<TPlanSource> sources;
  std::vector<TPiece> pieces;
  int status = 0;
};

// ---- The plan on paper: NUL-ended fields.

void Field(std::string& out, std::string_view field) {
  out.append(field);
  out.push_back('\0');
}

std::string Format(const TPlan& plan) {
  std::string out;
  for (const std::string_view f :
       {kPlanMagic, kPlanVersion, std::string_view(plan.one_file ? "one-file" : "per-file"),
        std::string_view(plan.out), std::string_view(plan.output_ok ? "ok" : "refused"),
        std::string_view(plan.run_id), RulesName(plan.rules), ParagraphsName(plan.paragraphs)}) {
    Field(out, f);
  }
  for (const TPlanSource& s : plan.sources) {
    Field(out, "source");
    Field(out, s.path);
    Field(out, s.ok ? "ok" : "refused");
    Field(out, EncodingName(s.encoding));
    Field(out, s.result);
    Field(out, s.stamp ? std::to_string(s.stamp->size) + " " + std::to_string(s.stamp->mtime_ns) +
                             " " + std::to_string(s.stamp->dev) + " " + std::to_string(s.stamp->ino)
                       : "");
    Field(out, s.results_before ? EncodingName(*s.results_before) : "");
  }
  for (const TPiece& p : plan.pieces) {
    Field(out, "piece");
    Field(out, std::to_string(p.source));
    Field(out, std::to_string(p.begin));
    Field(out, p.end ? std::to_string(*p.end) : "");
    Field(out, std::to_string(p.bytes));
  }
  Field(out, "end");
  Field(out, std::to_string(plan.pieces.size()));
  Field(out, std::to_string(plan.status));
  return out;
}

uint64_t ToNumber(std::string_view field) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) {
    throw std::invalid_argument("number");
  }
  return n;
}

// Reads the fields of a plan in order; any fault makes it no plan.
class TFields {
 public:
  explicit TFields(std::string_view bytes) : rest_(bytes) {}
  std::string_view Next() {
    const size_t end = rest_.find('\0');
    if (end == std::string_view::npos) throw std::invalid_argument("field");
    const std::string_view field = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return field;
  }
  uint64_t Number() { return ToNumber(Next()); }
  void Expect(std::string_view want) {
    if (Next() != want) throw std::invalid_argument("kind");
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

TPlan ReadPlan(const std::string& path) {
  // A FIFO would wait for a writer that may never come.
  TInputFile file(path, TFileKinds::kRegularOnly);
  std::string bytes;
  char buffer[1 << 16];
  while (const size_t n = file.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  try {
    TFields f(bytes);
    TPlan plan;
    f.Expect(kPlanMagic);
    f.Expect(kPlanVersion);
    const std::string_view mode = f.Next();
    if (mode != "one-file" && mode != "per-file") throw std::invalid_argument("mode");
    plan.one_file = mode == "one-file";
    plan.out = f.Next();
    plan.output_ok = f.Next() == "ok";
    plan.run_id = f.Next();
    if (plan.run_id.size() != kRunIdSize ||
        plan.run_id.find_first_not_of("0123456789abcdef") != std::string::npos) {
      throw std::invalid_argument("run");
    }
    // Only the names the plan writes: a name in other letters is no plan's.
    const std::string_view rules = f.Next();
    const std::string_view paragraphs = f.Next();
    const auto rules_set = ParseRules(rules);
    const auto paragraphs_kind = ParseParagraphs(paragraphs);
    if (!rules_set || RulesName(*rules_set) != rules || !paragraphs_kind ||
        ParagraphsName(*paragraphs_kind) != paragraphs) {
      throw std::invalid_argument("cut");
    }
    plan.rules = *rules_set;
    plan.paragraphs = *paragraphs_kind;
    for (std::string_view kind = f.Next();; kind = f.Next()) {
      if (kind == "source") {
        TPlanSource& s = plan.sources.emplace_back();
        s.path = f.Next();
        s.ok = f.Next() == "ok";
        const auto encoding = ParseEncoding(f.Next());
        if (!encoding) throw std::invalid_argument("encoding");
        s.encoding = *encoding;
        s.result = f.Next();
        if (const std::string_view stamp = f.Next(); !stamp.empty()) {
          uint64_t n[4];
          std::string spaced(stamp);
          for (char& c : spaced) c = c == ' ' ? '\0' : c;
          spaced.push_back('\0');
          TFields numbers(spaced);
          for (uint64_t& v : n) v = numbers.Number();
          if (!numbers.empty()) throw std::invalid_argument("stamp");
          s.stamp = TFileStamp{n[0], n[1], n[2], n[3]};
        }
        if (const std::string_view before = f.Next(); !before.empty()) {
          const auto encoding = ParseEncoding(before);
          if (!encoding || *encoding == TEncoding::kAuto) throw std::invalid_argument("before");
          s.results_before = *encoding;
        }
      } else if (kind == "piece") {
        TPiece& p = plan.pieces.emplace_back();
        p.source = f.Number();
        p.begin = f.Number();
        if (const std::string_view end = f.Next(); !end.empty()) p.end = ToNumber(end);
        p.bytes = f.Number();
        if (p.source >= plan.sources.size()) throw std::invalid_argument("source");
      } else if (kind == "end") {
        if (f.Number() != plan.pieces.size()) throw std::invalid_argument("count");
        plan.status = static_cast<int>(f.Number());
        if (!f.empty()) throw std::invalid_argument("trailer");
        return plan;
      } else {
        throw std::invalid_argument("kind");
      }
    }
  } catch (const std::invalid_argument&) {
    throw EFileError(QuotedName(path) + " is not a plan of kelvane-seg --plan");
  }
}

// A new run's identity: 128 random bits.
std::string NewRunId() {
  unsigned char bits[kRunIdSize / 2];
  for (size_t got = 0; got < sizeof bits;) {
    const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFileError(std::string("Cannot make a plan. ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  std::string id;
  for (const unsigned char b : bits) {
    id += "0123456789abcdef"[b >> 4];
    id += "0123456789abcdef"[b & 15];
  }
  return id;
}

// ---- Parts: what pieces gave, for --join. Numbers are 64-bit little-endian,
// so that machines of either byte order may do the pieces.

constexpr uint64_t kNul = 1;     // the text ended at a NUL byte in the piece
constexpr uint64_t kFailed = 2;  // the piece could not be read to its end
constexpr char kChangedReason[] = "It changed since the plan was made";
constexpr uint64_t kChanged = 4;  // the source is not what the plan found; no lines
constexpr uint64_t kNotGbk = 8;   // a byte a UTF-8 result cannot take, in bits 8-15
constexpr uint64_t kByteBits = uint64_t{0xFF} << 8;
constexpr size_t kHeaderWords = 6;  // piece, flags, paragraphs, lines, text bytes, NUL offset

void PutWord(std::string& out, uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
}

uint64_t GetWord(const char* p) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(p[i]);
  return n;
}

// Bytes [begin, end) of `file`, or to its end; fewer if it is shorter.
std::string ReadRange(TInputFile& file, uint64_t begin, std::optional<uint64_t> end) {
  std::string bytes;
  char buffer[1 << 16];
  for (uint64_t at = begin; !end || at < *end;) {
    const size_t want = end ? std::min<uint64_t>(sizeof buffer, *end - at) : sizeof buffer;
    const ssize_t n = ::pread(file.fd(), buffer, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CannotOpenFile(file.path(), errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return bytes;
}

// The paragraph of each result line.
class TLineParas : public TScanObserver {
 public:
  void OnSentence(uint64_t, int64_t para_no) override { paras.push_back(para_no); }
  void OnKept(uint64_t, uint64_t) override {}
  std::vector<int64_t> paras;
};

// Segments one piece of a one-file plan, its lines undecorated, into the
// record --join reads. A source that cannot be read is reported; what it
// gave up to then stays, as in one run.
std::string SegmentPiece(size_t index, const TPiece& piece, const TPlanSource& source,
                         const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter) {
  const TOutputEncoding output = options.output_encoding;
  TStringSink text;
  TLineParas lines;
  TResultStream stream(abbrevs, {}, text, &lines);
  TTextInfo info;
  uint64_t flags = 0;
  uint64_t bad_at = 0;  // with kNotGbk
  if (source.results_before) stream.set_result_encoding(source.results_before);
  try {
    if (source.path == kStdin) throw EFileError("standard input cannot be a piece of a plan");
    TInputFile in(source.path);
    // Bytes the plan did not see would be cut where it did not look; the
    // join says so once for the source.
    const auto changed = [&] {
      struct stat st;
      return source.stamp && (::fstat(in.fd(), &st) != 0 || !(StampOf(st) == *source.stamp));
    };
    if (changed()) {
      flags |= kChanged;
    } else if (piece.begin == 0 && !piece.end) {
      info = stream.Segment(in, {.encoding = source.encoding,
                                 .rules = options.rules,
                                 .paragraphs = options.paragraphs,
                                 .output = output});
    } else {
      const std::string bytes = ReadRange(in, piece.begin, piece.end);
      try {
        info = stream.SegmentBytes(bytes, {.encoding = source.encoding,
                                           .rules = options.rules,
                                           .paragraphs = options.paragraphs,
                                           .continues_text = piece.begin > 0,
                                           .output = output});
      } catch (const ENotGbk& e) {
        // The plan found none before the text's first NUL, which one run
        // reads no further than and an earlier piece may hold: the join
        // says so if it gets this far, counted as the file.
        flags |= kNotGbk | (uint64_t{static_cast<uint8_t>(bytes[e.offset()])} << 8);
        bad_at = piece.begin + e.offset();
      }
    }
    if (!(flags & kChanged) && changed()) flags |= kChanged;
  } catch (const EFileError& e) {
    reporter.Error(e.what());
    flags |= kFailed;
  }
  stream.Flush();
  if (flags & kChanged) {
    text.text.clear();
    lines.paras.clear();
    info = {};
  }
  if (info.nul) flags |= kNul;

  std::string record;
  for (const uint64_t word :
       {uint64_t{index}, flags, static_cast<uint64_t>(info.paras), uint64_t{lines.paras.size()},
        uint64_t{text.text.size()}, info.nul ? piece.begin + info.nul_at : bad_at}) {
    PutWord(record, word);
  }
  // The scan's offsets are those of the lines before any conversion to
  // UTF-8, so the lines are found by their ends: undecorated lines follow
  // one another, each ended by CR LF, and neither a sentence nor a
  // converted character holds a CR or an LF.
  size_t at = 0;
  for (const int64_t para : lines.paras) {
    const size_t end = text.text.find("\r\n", at);
    if (end == std::string::npos) throw std::logic_error("a piece gave fewer lines than the scan");
    PutWord(record, end + 2 - at);
    PutWord(record, static_cast<uint64_t>(para));
    at = end + 2;
  }
  if (at != text.text.size()) throw std::logic_error("a piece gave more lines than the scan");
  record += text.text;
  return record;
}

// A record of a part: where it is.
struct TRecordAt {
  size_t part = 0;
  uint64_t offset = 0;
  uint64_t flags = 0;
};

// A record read back.
struct TRecord {
  uint64_t flags = 0;
  uint64_t nul_at = 0;  // from the text's first byte
  int64_t paras = 0;
  std::vector<std::pair<uint64_t, int64_t>> lines;  // length with CR LF, paragraph
  uint64_t text_at = 0;                             // where the lines' bytes start
};

void ReadAt(TInputFile& file, char* to, size_t size, uint64_t at) {
  const std::string bytes = ReadRange(file, at, at + size);
  if (bytes.size() != size) throw EFileError(QuotedName(file.path()) + " is cut short");
  std::memcpy(to, bytes.data(), size);
}

// Parts come from other processes, other machines and hours in a queue:
// every number of a record is held against what the part holds before it
// is used, and a part that fails is refused whole, by name.
EFileError Damaged(const TInputFile& file) {
  return EFileError(QuotedName(file.path()) +
                    " is damaged: it is not what kelvane-seg --part wrote");
}

// The record at `at` of `file`, a part of `size` bytes, checked, but for
// its text. `next` is where the next record starts.
TRecord ReadRecord(TInputFile& file, uint64_t size, uint64_t at, uint64_t& next) {
  char header[kHeaderWords * 8];
  if (at > size || size - at < sizeof header) throw Damaged(file);
  ReadAt(file, header, sizeof header, at);
  TRecord r;
  r.flags = GetWord(header + 8);
  const uint64_t paras = GetWord(header + 16);
  const uint64_t count = GetWord(header + 24);
  const uint64_t bytes = GetWord(header + 32);
  r.nul_at = GetWord(header + 40);
  const uint64_t room = size - at - sizeof header;
  if ((r.flags & ~(kNul | kFailed | kChanged | kNotGbk | kByteBits)) != 0 ||
      paras > uint64_t{INT64_MAX} || count > room / 16 || bytes > room - count * 16) {
    throw Damaged(file);
  }
  r.paras = static_cast<int64_t>(paras);
  const uint64_t text_at = at + sizeof header + count * 16;
  r.text_at = text_at;
  next = text_at + bytes;
  const std::string index = ReadRange(file, at + sizeof header, text_at);
  if (index.size() != count * 16) throw EFileError(QuotedName(file.path()) + " is cut short");
  r.lines.reserve(count);
  uint64_t total = 0;
  int64_t last_para = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t length = GetWord(index.data() + 16 * i);
    const uint64_t para = GetWord(index.data() + 16 * i + 8);
    // Each line holds at least its CR LF; they fill the text exactly; their
    // paragraphs are the piece's own, in order.
    if (length < 2 || length > bytes - total || para > paras ||
        static_cast<int64_t>(para) < last_para) {
      throw Damaged(file);
    }
    total += length;
    last_para = static_cast<int64_t>(para);
    r.lines.emplace_back(length, last_para);
  }
  if (total != bytes) throw Damaged(file);
  return r;
}

// The text of a record, read in order a window at a time: memory stays
// that of one run, however long a line.
class TRecordText {
 public:
  static constexpr size_t kWindow = size_t{1} << 20;

  TRecordText(TInputFile& file, uint64_t at) : file_(file), at_(at) {}
  // Appends the next `n` bytes to `to`.
  void Take(uint64_t n, std::string& to) {
    while (n > 0) {
      if (pos_ == window_.size()) Fill();
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, window_.size() - pos_));
      to.append(window_, pos_, k);
      pos_ += k;
      n -= k;
    }
  }
  char Next() {
    if (pos_ == window_.size()) Fill();
    return window_[pos_++];
  }

 private:
  void Fill() {
    window_ = ReadRange(file_, at_, at_ + kWindow);
    if (window_.empty()) throw EFileError(QuotedName(file_.path()) + " is cut short");
    at_ += window_.size();
    pos_ = 0;
  }

  TInputFile& file_;
  uint64_t at_;
  std::string window_;
  size_t pos_ = 0;
};

// What a part starts with: its format and the run it is of.
std::string PartHeader(const TPlan& plan) { return std::string(kPartMagic) + plan.run_id + "\n"; }

// Every record of every part in `folder`, by piece. Every record is
// checked here, so that a damaged part, one of another plan, or a piece
// done twice is refused before any result is written.
std::vector<std::optional<TRecordAt>> FindRecords(const std::string& folder, const TPlan& plan,
                                                  std::vector<std::string>& parts) {
  const size_t pieces = plan.pieces.size();
  const std::string header = PartHeader(plan);
  std::vector<std::optional<TRecordAt>> found(pieces);
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw CannotOpenFile(folder, errno);
  for (const dirent* e; (e = ::readdir(dir)) != nullptr;) {
    if (std::string_view(e->d_name).substr(0, kPartPrefix.size()) == kPartPrefix) {
      parts.push_back(folder + "/" + e->d_name);
    }
  }
  ::closedir(dir);
  for (size_t p = 0; p < parts.size(); ++p) {
    TInputFile file(parts[p], TFileKinds::kRegularOnly);  // a FIFO would wait
    const uint64_t size = static_cast<uint64_t>(file.info().st_size);
    const std::string head = ReadRange(file, 0, header.size());
    if (head.compare(0, kPartMagic.size(), kPartMagic) != 0) {
      throw EFileError(QuotedName(parts[p]) + " is not a part of kelvane-seg --part");
    }
    if (head != header) throw EFileError(QuotedName(parts[p]) + " is a part of another plan");
    for (uint64_t at = header.size(), next = 0; at < size; at = next) {
      char word[8];
      const uint64_t flags = ReadRecord(file, size, at, next).flags;
      ReadAt(file, word, sizeof word, at);
      const uint64_t piece = GetWord(word);
      if (piece >= pieces) throw Damaged(file);
      if (found[piece]) {
        // Which of them is stale cannot be told.
        throw EFileError(QuotedName(parts[p]) + " and " + QuotedName(parts[found[piece]->part]) +
                         " both hold piece " + std::to_string(piece) + " of the plan");
      }
      found[piece] = TRecordAt{p, at, flags};
    }
  }
  return found;
}

// A source, and where in it a run of pieces starts unless at its start.
std::string PieceName(const TPlan& plan, const TPiece& piece) {
  std::string name = QuotedName(plan.sources[piece.source].path);
  if (piece.begin > 0) name += " from byte " + std::to_string(piece.begin);
  return name;
}

TSourceSet PlanSources(const TPlan& plan, TSourceSet kept) {
  for (const TPlanSource& s : plan.sources) {
    if (s.path != kStdin) kept.Add(s.path);
  }
  return kept;
}

// ---- The three steps.

// The pieces of source `index` of a one-file run: all of it, or blocks of
// about `block_size` bytes cut after a line feed, so that no paragraph is
// cut and each block segments as it would in one piece.
void AddPieces(size_t index, TInputFile& in, uint64_t block_size, TParagraphs paragraphs,
               TPlan& plan) {
  const uint64_t size = static_cast<uint64_t>(in.info().st_size);
  uint64_t begin = 0;
  while (block_size > 0 && size - begin > block_size) {
    uint64_t cut = 0;
    char window[1 << 16];
    // A paragraph that runs over lines is kept whole: it is cut after a
    // blank line only.
    TTextBreaks breaks(paragraphs);
    for (uint64_t at = begin + block_size; cut == 0 && at < size;) {
      const ssize_t n = ::pread(in.fd(), window, sizeof window, static_cast<off_t>(at));
      if (n <= 0) break;
      if (paragraphs == TParagraphs::kLine) {
        if (const void* lf = std::memchr(window, '\n', static_cast<size_t>(n))) {
          cut = at + static_cast<uint64_t>(static_cast<const char*>(lf) - window) + 1;
        }
      } else if (const size_t k = breaks.Next({window, static_cast<size_t>(n)});
                 k != TTextBreaks::kNone) {
        cut = at + k;
      }
      at += static_cast<uint64_t>(n);
    }
    if (cut == 0 || cut >= size) break;
    plan.pieces.push_back({index, begin, cut, cut - begin});
    begin = cut;
  }
  plan.pieces.push_back({index, begin, std::nullopt, size - begin});
}

int Plan(const TOptions& options, TSourceSet kept, TReporter& reporter) {
  TPlan plan;
  plan.run_id = NewRunId();
  plan.one_file = options.output.has_value();
  plan.out = options.output.value_or("");
  plan.rules = options.rules;
  plan.paragraphs = options.paragraphs;
  TSourceSet sources = std::move(kept);
  for (const std::string& file : options.files) {
    if (file != kStdin) sources.Add(file);
  }
  std::vector<std::string> refusals(options.files.size());
  if (!plan.one_file) {
    refusals = ClaimResults(options.files, sources);
  } else if (plan.out != kStdin) {
    // A device or FIFO is only opened to be written, and opening a FIFO
    // waits for its reader: the join finds out whether it takes the bytes.
    struct stat st;
    const bool direct =
        ::stat(plan.out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!direct || sources.Contains(plan.out)) {
      try {
        TResultFileSink check(plan.out, sources);  // dropped: leaves nothing
      } catch (const TWriteError& e) {
        reporter.Error(e.what());
        plan.output_ok = false;
      }
    }
  }

  const TAbbrevList no_list;
  TStringSink nothing;
  std::optional<TResultStream> one_result;  // decides -e auto across all texts
  if (plan.one_file) one_result.emplace(no_list, TResultOptions{}, nothing);
  const TTextOptions text_options = {.encoding = options.encoding,
                                     .rules = options.rules,
                                     .paragraphs = options.paragraphs,
                                     .output = options.output_encoding};
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    TPlanSource& source = plan.sources.emplace_back();
    source.path = file;
    source.encoding = options.encoding;
    if (!plan.one_file) source.result = file == kStdin ? "-" : ResultNameFor(file);
    if (!refusals[i].empty()) {
      reporter.Error(refusals[i]);
      source.ok = false;
      continue;
    }
    if (!plan.output_ok) continue;
    struct stat st;
    // Whoever does the piece reports a file that cannot be read, as the run
    // would, and decides what a stream holds as it reads it, against the
    // texts before it.
    const auto undecided = [&] {
      plan.pieces.push_back({i, 0, std::nullopt, 0});
      if (plan.one_file && options.encoding == TEncoding::kAuto) {
        source.results_before = one_result->result_encoding();
      }
    };
    if (file == kStdin || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      undecided();  // opening a FIFO here would wait for its writer
      continue;
    }
    try {
      TInputFile in(file);
      source.stamp = StampOf(in.info());
      if (plan.one_file) {
        source.encoding = one_result->Decide(in, text_options);
        AddPieces(i, in, options.tool.block_size, options.paragraphs, plan);
      } else {
        TResultStream own(no_list, {}, nothing);  // per file, every text decides alone
        source.encoding = own.Decide(in, text_options);
        plan.pieces.push_back({i, 0, std::nullopt, static_cast<uint64_t>(in.info().st_size)});
      }
    } catch (const EEncodingMismatch& e) {
      reporter.Error(e.what());
      source.ok = false;
    } catch (const ENotGbk& e) {  // refused whole, though its pieces may hold none of it
      reporter.Error(e.what());
      source.ok = false;
    } catch (const EFileError&) {
      source.stamp.reset();
      undecided();
    }
  }
  plan.status = reporter.failed() ? 1 : 0;
  if (const int err = WriteAll(STDOUT_FILENO, Format(plan))) {
    reporter.Error(std::string("Cannot write to standard output. ") + std::strerror(err));
  }
  return reporter.failed() ? 1 : 0;
}

int DoPieces(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
             TReporter& reporter, const TPlan& plan) {
  const auto [first, end] = *options.tool.pieces;
  if (end > plan.pieces.size()) {
    reporter.Error("the plan has " + std::to_string(plan.pieces.size()) + " pieces, not " +
                   std::to_string(end));
    return 2;
  }
  // A part never replaces what the run reads or writes: a source, the plan,
  // the result.
  TSourceSet sources = PlanSources(plan, std::move(kept));
  sources.Add(*options.tool.run_plan);
  if (plan.one_file && plan.out != kStdin) sources.Add(plan.out);
  TResultFileSink part(*options.tool.part, sources);
  part.Write(PartHeader(plan));
  if (plan.one_file) {
    for (size_t k = first; k < end; ++k) {
      const TPiece& piece = plan.pieces[k];
      part.Write(SegmentPiece(k, piece, plan.sources[piece.source], options, abbrevs, reporter));
    }
  } else {
    TOptions mine = options;
    mine.files.clear();
    for (size_t k = first; k < end; ++k) {
      const TPlanSource& source = plan.sources[plan.pieces[k].source];
      struct stat st;
      if (source.stamp && ::stat(source.path.c_str(), &st) == 0 &&
          !(StampOf(st) == *source.stamp)) {
        reporter.Error(CannotSegmentMessage(QuotedName(source.path), kChangedReason));
        continue;
      }
      mine.files.push_back(source.path);
    }
    if (!mine.files.empty()) RunPerFile(mine, abbrevs, sources, reporter);
    std::string records;
    for (size_t k = first; k < end; ++k) {
      for (const uint64_t word : {uint64_t{k}, reporter.failed() ? kFailed : 0, uint64_t{0},
                                  uint64_t{0}, uint64_t{0}, uint64_t{0}}) {
        PutWord(records, word);
      }
    }
    part.Write(records);
  }
  part.Commit();
  return reporter.failed() ? 1 : 0;
}

int Join(const TOptions& options, TSourceSet kept, TReporter& reporter, const TPlan& plan) {
  // The join writes what its own command names, never what a plan says.
  const std::string asked = options.output.value_or("");
  if (plan.one_file != options.output.has_value() || plan.out != asked) {
    reporter.Error(
        "the plan's result is " +
        (plan.one_file ? QuotedName(plan.out) : std::string("a result per file")) + ", not " +
        (options.output ? QuotedName(*options.output) : std::string("a result per file")));
    return 2;
  }
  std::vector<std::string> parts;
  const std::vector<std::optional<TRecordAt>> found = FindRecords(*options.tool.join, plan, parts);
  int status = plan.status;
  bool missing = false;
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    if (found[k]) continue;
    const size_t source = plan.pieces[k].source;
    if (k == 0 || source != plan.pieces[k - 1].source || found[k - 1]) {  // once a run
      reporter.Error(CannotSegmentMessage(PieceName(plan, plan.pieces[k]),
                                          "The process given it did not finish"));
    }
    missing = true;
  }
  if (missing) return 1;  // a result without them would look whole
  if (!plan.one_file) {
    for (const auto& at : found) {
      TInputFile file(parts[at->part], TFileKinds::kRegularOnly);
      uint64_t next = 0;
      const uint64_t size = static_cast<uint64_t>(file.info().st_size);
      if (ReadRecord(file, size, at->offset, next).flags & kFailed) status = 1;
    }
    return status;
  }
  if (!plan.output_ok) return 1;

  std::vector<bool> changed(plan.sources.size());
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    if (found[k]->flags & kChanged) changed[plan.pieces[k].source] = true;
  }
  const TSourceSet sources = PlanSources(plan, std::move(kept));
  std::optional<TResultFileSink> file_out;
  std::optional<TStdoutSink> stdout_out;
  TResultSink* out;
  if (plan.out == kStdin) {
    out = &stdout_out.emplace();
  } else {
    out = &file_out.emplace(plan.out, sources);
  }
  // Standard output, when the result goes there and it is a regular file.
  struct stat stdout_file;
  const bool to_file = plan.out == kStdin && ::fstat(STDOUT_FILENO, &stdout_file) == 0 &&
                       S_ISREG(stdout_file.st_mode);
  TResultFormatter layout(options.layout);
  std::string buffer;
  int64_t paras = 0;  // of the text, before the piece
  bool skip = false;  // the rest of the text is not read
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    const TPiece& piece = plan.pieces[k];
    if (k == 0 || piece.source != plan.pieces[k - 1].source) {
      paras = 0, skip = false;
      const std::string& path = plan.sources[piece.source].path;
      struct stat st;
      if (changed[piece.source]) {
        reporter.Error(CannotSegmentMessage(QuotedName(path), kChangedReason));
        status = 1;
        skip = true;
        // One run would read the file it writes, and never reach its end.
      } else if (to_file && ::stat(path.c_str(), &st) == 0 && st.st_dev == stdout_file.st_dev &&
                 st.st_ino == stdout_file.st_ino) {
        reporter.Error(QuotedName(path) + ": input file is output file");
        status = 1;
        skip = true;
      }
    }
    if (skip) continue;
    TInputFile file(parts[found[k]->part], TFileKinds::kRegularOnly);
    uint64_t next = 0;
    const TRecord r =
        ReadRecord(file, static_cast<uint64_t>(file.info().st_size), found[k]->offset, next);
    // Numbers beyond any text; the total stays below the largest, which a
    // count of one more would pass.
    if (r.paras >= INT64_MAX - paras) throw Damaged(file);
    TRecordText text(file, r.text_at);
    for (const auto& [length, para] : r.lines) {
      char prefix[TResultFormatter::kMaxPrefix];
      buffer.append(prefix, static_cast<size_t>(layout.BeginLine(paras + para, prefix) - prefix));
      for (uint64_t left = length - 2; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, TRecordText::kWindow);
        text.Take(n, buffer);
        left -= n;
        if (buffer.size() >= TRecordText::kWindow) {
          out->Write(buffer);
          buffer.clear();
        }
      }
      if (text.Next() != '\r' || text.Next() != '\n') throw Damaged(file);
      buffer.append(layout.LineEnd());
      if (buffer.size() >= TRecordText::kWindow) {
        out->Write(buffer);
        buffer.clear();
      }
    }
    paras += r.paras;
    if (r.flags & kFailed) status = 1;
    if (r.flags & kNul) {
      // Reported here, not by the piece: a later piece of the text may hold
      // a NUL of its own, which one run never reads.
      reporter.Error(EndsAtNul(QuotedName(plan.sources[piece.source].path), r.nul_at));
      status = 1;
    }
    if (r.flags & kNotGbk) {
      reporter.Error(ENotGbk(plan.sources[piece.source].path, r.nul_at,
                             static_cast<uint8_t>((r.flags & kByteBits) >> 8))
                         .what());
      status = 1;
    }
    skip = (r.flags & (kNul | kFailed | kNotGbk)) != 0;
  }
  out->Write(buffer);
  if (file_out) file_out->Commit();
  return status;
}

}  // namespace

bool IsToolStep(const TOptions& options) {
  return options.tool.plan || options.tool.run_plan.has_value();
}

int RunToolStep(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter) {
  try {
    if (options.tool.plan) return Plan(options, std::move(kept), reporter);
    const TPlan plan = ReadPlan(*options.tool.run_plan);
    // The plan's blocks were cut for its rules and paragraphs: a step cuts
    // with them, named or not, and is refused another choice.
    if (options.tool.rules_named && options.rules != plan.rules) {
      reporter.Error("the plan's rules are " + QuotedName(RulesName(plan.rules)) + ", not " +
                     QuotedName(RulesName(options.rules)));
      return 2;
    }
    if (options.tool.paragraphs_named && options.paragraphs != plan.paragraphs) {
      reporter.Error("the plan's paragraphs are " + QuotedName(ParagraphsName(plan.paragraphs)) +
                     ", not " + QuotedName(ParagraphsName(options.paragraphs)));
      return 2;
    }
    TOptions step = options;
    step.rules = plan.rules;
    step.paragraphs = plan.paragraphs;
    if (step.tool.join) return Join(step, std::move(kept), reporter, plan);
    return DoPieces(step, abbrevs, std::move(kept), reporter, plan);
  } catch (const TWriteError& e) {
    reporter.Error(e.what());
  } catch (const EFileError& e) {
    reporter.Error(e.what());
  } catch (const std::bad_alloc&) {
    reporter.Error(std::string("Cannot do the work of the plan. ") + std::strerror(ENOMEM));
  }
  return 1;
}

}  // namespace kelvane::cli
