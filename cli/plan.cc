#include "cli/plan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output_dir.h"
#include "cli/runner.h"
#include "engine/file_error.h"
#include "engine/output_encoding.h"
#include "engine/plan_format.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_records.h"
#include "engine/result_sinks.h"
#include "engine/result_stream.h"
#include "engine/run_report.h"
#include "engine/text_breaks.h"
#include "engine/write_all.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";
constexpr std::string_view kPartPrefix = "part-";
constexpr char kChangedReason[] = "It changed since the plan was made";

TPlan ReadPlan(const std::string& path) {
  // A FIFO would wait for a writer that may never come.
  TInputFile file(path, TFileKinds::kRegularOnly);
  std::string bytes;
  char buffer[1 << 16];
  while (const size_t n = file.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  try {
    return ParsePlan(bytes);
  } catch (const EPlanFormat& e) {
    throw EFileError(QuotedName(path) + " is not a plan of kelvane-seg --plan: " + e.what());
  }
}

// Bytes kept in a file without a name beside the part until its record is
// written, so that no piece is held whole: appended, then read back in
// order, a window at a time.
class TSpill {
 public:
  explicit TSpill(const std::string& part) : part_(part) {
    const size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : part.substr(0, slash + 1);
    fd_ = OpenUnnamed(folder, ".kelvane-piece-");
    if (fd_ < 0) throw CantSaveError(part_, CannotCreateFile(folder, errno));
  }
  ~TSpill() { ::close(fd_); }
  TSpill(const TSpill&) = delete;
  TSpill& operator=(const TSpill&) = delete;

  void Append(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kWindow) Drain();
  }
  void AppendWord(uint64_t n) {
    char word[8];
    for (int i = 0; i < 8; ++i) word[i] = static_cast<char>(n >> (8 * i));
    Append({word, sizeof word});
  }
  uint64_t size() const { return written_ + buffer_.size(); }
  // Drops what was appended.
  void Clear() {
    buffer_.clear();
    if (::ftruncate(fd_, 0) != 0) Fail(errno);
    written_ = 0;
  }
  // The next `n` bytes from the start, in order, into `to`.
  void ReadNext(size_t n, std::string& to) {
    Drain();
    to.resize(n);
    for (size_t got = 0; got < n;) {
      const ssize_t k = ::pread(fd_, to.data() + got, n - got, static_cast<off_t>(read_ + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) Fail(k < 0 ? errno : EIO);
      got += static_cast<size_t>(k);
    }
    read_ += n;
  }
  // The next word, for spills of words only.
  uint64_t ReadWord() {
    if (word_pos_ == words_.size()) {
      ReadNext(static_cast<size_t>(std::min<uint64_t>(kWindow, size() - read_)), words_);
      word_pos_ = 0;
      if (words_.size() < 8) Fail(EIO);
    }
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(words_[word_pos_ + i]);
    word_pos_ += 8;
    return n;
  }

  static constexpr size_t kWindow = size_t{1} << 20;  // a multiple of a word

 private:
  [[noreturn]] void Fail(int err) {
    throw CantSaveError(part_, EFileError(std::strerror(err), std::strerror(err), part_, err));
  }
  void Drain() {
    for (size_t done = 0; done < buffer_.size();) {
      const ssize_t k = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                 static_cast<off_t>(written_ + done));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) Fail(k < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(k);
    }
    written_ += buffer_.size();
    buffer_.clear();
  }

  std::string part_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  std::string words_;
  size_t word_pos_ = 0;
};

// The paragraph of each result line, spilled; for records also the bytes
// of the source each came from, from the source's first byte.
class TLineParas : public TScanObserver, public TSourceObserver {
 public:
  TLineParas(const std::string& part, uint64_t begin) : paras(part), spans(part), begin_(begin) {}
  void OnSentence(uint64_t, int64_t para_no) override {
    paras.AppendWord(static_cast<uint64_t>(para_no));
    ++count;
  }
  void OnKept(uint64_t, uint64_t) override {}
  void OnSource(const TSourceSpan& span) override {
    spans.AppendWord(begin_ + span.begin);
    spans.AppendWord(begin_ + span.end);
    spans.AppendWord(span.gbk ? kLineGbk : 0);
    ++spanned;
  }
  void Clear() {
    paras.Clear();
    spans.Clear();
    count = spanned = 0;
  }
  TSpill paras;
  TSpill spans;  // three words a line
  uint64_t count = 0;
  uint64_t spanned = 0;

 private:
  uint64_t begin_;
};

// The text of a piece, spilled, and the length of each of its lines. Its
// lines are undecorated, each ended by CR LF, and neither a sentence nor a
// converted character holds an LF: the lines are found by their LFs.
class TScratchText : public TResultSink {
 public:
  explicit TScratchText(const std::string& part) : text(part), lengths(part) {}

  void Write(std::string_view bytes) override {
    for (size_t at = 0; at < bytes.size();) {
      const size_t lf = bytes.find('\n', at);
      if (lf == std::string_view::npos) {
        line_ += bytes.size() - at;
        break;
      }
      if ((lf > 0 ? bytes[lf - 1] : last_) != '\r') {
        throw std::logic_error("a piece gave a line without its CR LF");
      }
      lengths.AppendWord(line_ + lf + 1 - at);
      ++count;
      line_ = 0;
      at = lf + 1;
    }
    if (!bytes.empty()) last_ = bytes.back();
    text.Append(bytes);
  }
  void Clear() {
    text.Clear();
    lengths.Clear();
    count = line_ = 0;
  }
  bool whole_lines() const { return line_ == 0; }

  TSpill text;
  TSpill lengths;  // of the lines, CR LF included
  uint64_t count = 0;

 private:
  uint64_t line_ = 0;  // bytes of the line not yet ended
  char last_ = 0;
};

// Segments one piece of a one-file plan, its lines undecorated, into the
// record --join reads, written to `part`. A source that cannot be read is
// reported; what it gave up to then stays, as in one run.
void SegmentPiece(size_t index, const TPiece& piece, const TPlanSource& source,
                  const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter,
                  TResultSink& part) {
  const TOutputEncoding output = options.output_encoding;
  TScratchText text(*options.tool.part);
  TLineParas lines(*options.tool.part, piece.begin);
  TResultStream stream(abbrevs, {}, text, &lines);
  if (options.format) stream.set_source_observer(&lines);
  TTextInfo info;
  uint64_t flags = 0;
  uint64_t bad_at = 0;  // with kPieceNotGbk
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
    if (options.verbose && !source.stamp && piece.begin == 0) {
      reporter.Note(ReadAsNote(in, source.encoding));
    }
    if (changed()) {
      flags |= kPieceChanged;
    } else if (piece.begin == 0 && !piece.end) {
      info = stream.Segment(in, {.encoding = source.encoding,
                                 .rules = options.rules,
                                 .paragraphs = options.paragraphs,
                                 .output = output});
    } else {
      try {
        info = stream.SegmentRange(in, piece.begin, piece.end.value_or(UINT64_MAX),
                                   {.encoding = source.encoding,
                                    .rules = options.rules,
                                    .paragraphs = options.paragraphs,
                                    .continues_text = piece.begin > 0,
                                    .output = output});
      } catch (const ENotGbk& e) {
        // The plan found none before the text's first NUL, which one run
        // reads no further than and an earlier piece may hold: the join
        // says so if it gets this far, counted as the file.
        bad_at = piece.begin + e.offset();
        char byte = 0;
        if (ReadAt(in, &byte, 1, static_cast<off_t>(bad_at)) != 1) throw;
        flags |= kPieceNotGbk | (uint64_t{static_cast<uint8_t>(byte)} << 8);
      }
    }
    if (!(flags & kPieceChanged) && changed()) flags |= kPieceChanged;
  } catch (const EFileError& e) {
    reporter.Error(e.what());
    flags |= kPieceFailed;
  }
  stream.Flush();
  if (const auto run = stream.result_encoding(); run && source.encoding == TEncoding::kAuto) {
    flags |= *run == TEncoding::kGbk ? kPieceRunGbk : kPieceRunUtf8;
  }
  if (flags & kPieceChanged) {
    text.Clear();
    lines.Clear();
    info = {};
  }
  if (info.nul) flags |= kPieceNul;

  // The scan's offsets are those of the lines before any conversion to
  // UTF-8, so the lines are the text's own, found by their ends.
  if (text.count != lines.count || !text.whole_lines() ||
      (options.format && lines.spanned != lines.count)) {
    throw std::logic_error("a piece gave other lines than the scan");
  }
  TPartRecordWriter writer(part);
  writer.Begin({.piece = index,
                .flags = flags,
                .paras = info.paras,
                .nul_at = info.nul ? piece.begin + info.nul_at : bad_at},
               lines.count, text.text.size());
  for (uint64_t i = 0; i < lines.count; ++i) {
    TPartLine line = {text.lengths.ReadWord(), static_cast<int64_t>(lines.paras.ReadWord())};
    if (options.format) {
      line.begin = lines.spans.ReadWord();
      line.end = lines.spans.ReadWord();
      line.flags = lines.spans.ReadWord();
    }
    writer.Line(line);
  }
  std::string window;
  for (uint64_t left = text.text.size(); left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, TSpill::kWindow));
    text.text.ReadNext(n, window);
    writer.Text(window);
    left -= n;
  }
  writer.End();
}

// A part on disk, read at offsets.
class TFileBytes : public TByteSource {
 public:
  explicit TFileBytes(const std::string& path)
      : file_(path, TFileKinds::kRegularOnly),  // a FIFO would wait
        size_(static_cast<uint64_t>(file_.info().st_size)) {}
  uint64_t size() const override { return size_; }
  size_t ReadAt(uint64_t at, char* to, size_t n) override {
    size_t got = 0;
    while (got < n) {
      const ssize_t k = ::pread(file_.fd(), to + got, n - got, static_cast<off_t>(at + got));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) throw CannotOpenFile(file_.path(), errno);
      if (k == 0) break;
      got += static_cast<size_t>(k);
    }
    return got;
  }
  const std::string& path() const { return file_.path(); }

 private:
  TInputFile file_;
  uint64_t size_;
};

// Parts come from other processes, other machines and hours in a queue:
// a part that fails a check is refused whole, by name, with the reason.
EFileError Damaged(const std::string& path, const EPlanFormat& e) {
  return EFileError(QuotedName(path) + " is damaged: " + e.what());
}

// A record of a part: where it is.
struct TRecordAt {
  size_t part = 0;
  uint64_t offset = 0;
  uint64_t flags = 0;
  int64_t paras = 0;
};

// The record at `at` of the part at `path`, checked but for its checksum,
// which FindRecords checked.
TPartRecord ReadRecord(TFileBytes& part, uint64_t at) {
  try {
    return ReadPartRecord(part, at, false);
  } catch (const EPlanFormat& e) {
    throw Damaged(part.path(), e);
  }
}

// Every record of every part in `folder`, by piece. Every record is
// checked here, its checksum too, so that a damaged part, one of another
// plan, or a piece done twice is refused before any result is written.
std::vector<std::optional<TRecordAt>> FindRecords(const std::string& folder, const TPlan& plan,
                                                  std::vector<std::string>& parts) {
  const size_t pieces = plan.pieces.size();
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
    TFileBytes file(parts[p]);
    uint64_t at = 0;
    try {
      at = CheckPartHeader(file, plan.run_id);
    } catch (const EPlanFormat& e) {
      throw EFileError(QuotedName(parts[p]) + " " + e.what());
    }
    for (uint64_t next = 0; at < file.size(); at = next) {
      TPartRecord r;
      try {
        r = ReadPartRecord(file, at, true);
      } catch (const EPlanFormat& e) {
        throw Damaged(parts[p], e);
      }
      next = r.next;
      if (r.head.piece >= pieces) {
        throw EFileError(QuotedName(parts[p]) + " is damaged: it holds a piece the plan lacks");
      }
      if (found[r.head.piece]) {
        // Which of them is stale cannot be told.
        throw EFileError(QuotedName(parts[p]) + " and " +
                         QuotedName(parts[found[r.head.piece]->part]) + " both hold piece " +
                         std::to_string(r.head.piece) + " of the plan");
      }
      found[r.head.piece] = TRecordAt{p, at, r.head.flags, r.head.paras};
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
  plan.format = options.format;
  plan.output_dir = options.output_dir;
  TSourceSet sources = std::move(kept);
  for (const std::string& file : options.files) {
    if (file != kStdin) sources.Add(file);
  }
  std::vector<std::string> refusals(options.files.size());
  if (!plan.one_file) {
    refusals = ClaimResults(options.files, sources, options.output_dir);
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
  // Once a text is left undecided, the plan no longer knows what the texts
  // after it are held against: the join holds them.
  bool after_undecided = false;
  // JSON lines are UTF-8 whatever each text is read as: no text is held
  // against the others.
  const bool mixes = MixesEncodings(options);
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    TPlanSource& source = plan.sources.emplace_back();
    source.path = file;
    source.encoding = options.encoding;
    if (!plan.one_file) {
      source.result = file == kStdin ? "-" : ResultPathFor(file, options.output_dir);
    }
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
      if (plan.one_file && options.encoding == TEncoding::kAuto && !mixes) {
        source.results_before = one_result->result_encoding();
        after_undecided = true;
      }
    };
    if (file == kStdin || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      undecided();  // opening a FIFO here would wait for its writer
      continue;
    }
    try {
      TInputFile in(file);
      source.stamp = StampOf(in.info());
      // -v tells what the text is read as here, where the plan reads it; a
      // piece tells it of a text the plan could not read.
      if (options.verbose) reporter.Note(ReadAsNote(in, options.encoding));
      if (plan.one_file && after_undecided) {
        TResultStream alone(no_list, {}, nothing);
        source.encoding = alone.Decide(in, text_options);
        source.checked_at_join = alone.result_encoding();
        // Nothing for a later undecided text: whether this one is refused
        // is not known before the join, which holds such texts.
        AddPieces(i, in, options.tool.block_size, options.paragraphs, plan);
      } else if (plan.one_file) {
        if (mixes) one_result->set_result_encoding(std::nullopt);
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
  if (const int err = WriteAll(STDOUT_FILENO, FormatPlan(plan))) {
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
  part.Write(PartHeader(plan.run_id));
  if (plan.one_file) {
    for (size_t k = first; k < end; ++k) {
      const TPiece& piece = plan.pieces[k];
      SegmentPiece(k, piece, plan.sources[piece.source], options, abbrevs, reporter, part);
    }
  } else {
    TOptions mine = options;
    mine.output_dir = plan.output_dir;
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
      mine.tool.noted.push_back(source.stamp.has_value());
    }
    if (!mine.files.empty()) RunPerFile(mine, abbrevs, sources, reporter);
    std::string records;
    for (size_t k = first; k < end; ++k) {
      records +=
          FormatPartRecord({.piece = k, .flags = reporter.failed() ? kPieceFailed : 0}, {}, {});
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
      if (at->flags & kPieceFailed) status = 1;
    }
    return status;
  }
  if (!plan.output_ok) return 1;

  std::vector<bool> changed(plan.sources.size());
  int64_t total = 0;
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    if (found[k]->flags & kPieceChanged) changed[plan.pieces[k].source] = true;
    if (k == 0 || plan.pieces[k].source != plan.pieces[k - 1].source) total = 0;
    // Numbers beyond any text; the total stays below the largest, which a
    // count of one more would pass.
    if (found[k]->paras >= INT64_MAX - total) {
      throw EFileError(QuotedName(parts[found[k]->part]) +
                       " is damaged: its paragraphs pass the largest number");
    }
    total += found[k]->paras;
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
  // With a format, the lines go through the records one run writes.
  std::optional<TRecordSink> records;
  if (plan.format) {
    records.emplace(*plan.format, *out, options.output_encoding == TOutputEncoding::kUtf8);
    records->Header();
  }
  TResultSink* const lines_out = records ? &*records : out;
  const bool mixes = MixesEncodings(options);
  std::string buffer;
  int64_t paras = 0;                      // of the text, before the piece
  bool skip = false;                      // the rest of the text is not read
  std::optional<TEncoding> run_encoding;  // known after an undecided text
  for (size_t k = 0; k < plan.pieces.size(); ++k) {
    const TPiece& piece = plan.pieces[k];
    if (k == 0 || piece.source != plan.pieces[k - 1].source) {
      paras = 0, skip = false;
      const std::string& path = plan.sources[piece.source].path;
      if (records) records->BeginText(path);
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
      } else if (const auto check = plan.sources[piece.source].checked_at_join) {
        if (run_encoding && *run_encoding != *check) {
          reporter.Error(MixRefusal(QuotedName(path), *check, *run_encoding).what());
          status = 1;
          skip = true;
        } else {
          run_encoding = check;
        }
      } else if (const TPlanSource& s = plan.sources[piece.source];
                 !mixes && s.encoding == TEncoding::kAuto && !s.results_before && run_encoding) {
        // An undecided text after another undecided one: its piece knew
        // nothing to hold it against and decided it alone. One run refuses
        // it whole, before any of its lines is written, when its results
        // would be in the other encoding.
        const uint64_t flags = found[k]->flags;
        const std::optional<TEncoding> own = flags & kPieceRunGbk    ? TEncoding::kGbk
                                             : flags & kPieceRunUtf8 ? TEncoding::kUtf8
                                                                     : std::optional<TEncoding>();
        if (own && *own != *run_encoding) {
          reporter.Error(MixRefusal(QuotedName(path), *own, *run_encoding).what());
          status = 1;
          skip = true;
        }
      }
    }
    if (skip) continue;
    TFileBytes file(parts[found[k]->part]);
    const TPartRecord record = ReadRecord(file, found[k]->offset);
    const TPartRecordHead& r = record.head;
    TPartText text(file, record);
    TPartLines lines(file, record);
    for (uint64_t i = 0; i < record.lines; ++i) {
      TPartLine line;
      try {
        line = lines.Next();
      } catch (const EPlanFormat& e) {
        throw Damaged(file.path(), e);
      }
      const uint64_t length = line.length;
      if (records) {
        if (line.begin < piece.begin || (piece.end && line.end > *piece.end)) {
          throw Damaged(file.path(), EPlanFormat("a line came from outside its piece"));
        }
        records->OnSource({.para_no = paras + line.para,
                           .begin = line.begin,
                           .end = line.end,
                           .gbk = (line.flags & kLineGbk) != 0});
      } else {
        char prefix[TResultFormatter::kMaxPrefix];
        buffer.append(prefix,
                      static_cast<size_t>(layout.BeginLine(paras + line.para, prefix) - prefix));
      }
      for (uint64_t left = length - 2; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, TPartText::kWindow);
        text.Take(n, buffer);
        left -= n;
        if (buffer.size() >= TPartText::kWindow) {
          lines_out->Write(buffer);
          buffer.clear();
        }
      }
      if (text.Next() != '\r' || text.Next() != '\n') {
        throw Damaged(file.path(), EPlanFormat("a line has no line end"));
      }
      buffer.append(records ? std::string_view("\n") : layout.LineEnd());
      if (buffer.size() >= TPartText::kWindow) {
        lines_out->Write(buffer);
        buffer.clear();
      }
    }
    paras += r.paras;
    if (r.flags & kPieceRunGbk) run_encoding = TEncoding::kGbk;
    if (r.flags & kPieceRunUtf8) run_encoding = TEncoding::kUtf8;
    if (r.flags & kPieceFailed) status = 1;
    if (r.flags & kPieceNul) {
      // Reported here, not by the piece: a later piece of the text may hold
      // a NUL of its own, which one run never reads.
      reporter.Error(EndsAtNul(QuotedName(plan.sources[piece.source].path), r.nul_at));
      status = 1;
    }
    if (r.flags & kPieceNotGbk) {
      reporter.Error(ENotGbk(plan.sources[piece.source].path, r.nul_at,
                             static_cast<uint8_t>((r.flags & kPieceByteBits) >> 8))
                         .what());
      status = 1;
    }
    skip = (r.flags & (kPieceNul | kPieceFailed | kPieceNotGbk)) != 0;
  }
  lines_out->Write(buffer);
  if (file_out) file_out->Commit();
  return status;
}

}  // namespace

int PrintPlanInfo(const std::string& path) {
  std::string info;
  try {
    const TPlan plan = ReadPlan(path);
    const bool from_stdin = std::any_of(plan.sources.begin(), plan.sources.end(),
                                        [](const TPlanSource& s) { return s.path == kStdin; });
    info = "format " + std::to_string(kPlanVersion) + "\nresult " +
           (plan.one_file ? "one-file" : "per-file") + "\nto-standard-output " +
           (plan.one_file && plan.out == kStdin ? "yes" : "no") + "\nfrom-standard-input " +
           (from_stdin ? "yes" : "no") + "\npieces " + std::to_string(plan.pieces.size()) + "\n";
    for (const TPiece& p : plan.pieces) info += "bytes " + std::to_string(p.bytes) + "\n";
  } catch (const EFileError& e) {
    std::fprintf(stderr, "kelvane-seg: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kelvane-seg: Cannot read %s. %s\n", QuotedName(path).c_str(),
                 std::strerror(ENOMEM));
    return 1;
  }
  if (const int err = WriteAll(STDOUT_FILENO, info)) {
    std::fprintf(stderr, "kelvane-seg: Cannot write to standard output. %s\n", std::strerror(err));
    return 1;
  }
  return 0;
}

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
    if (options.tool.format_named && options.format != plan.format) {
      reporter.Error("the plan's format is " + QuotedName(FormatName(plan.format)) + ", not " +
                     QuotedName(FormatName(options.format)));
      return 2;
    }
    if (plan.format && options.layout != TResultOptions{}) {
      reporter.Error(
          "option \"--format\" tsv or jsonl does not go with -l, -p, -t or \"--newline\"");
      return 2;
    }
    if (options.output_dir && options.output_dir != plan.output_dir) {
      reporter.Error("the plan's results go " +
                     (plan.output_dir ? "below " + QuotedName(*plan.output_dir)
                                      : std::string("beside their sources")) +
                     ", not below " + QuotedName(*options.output_dir));
      return 2;
    }
    TOptions step = options;
    step.rules = plan.rules;
    step.paragraphs = plan.paragraphs;
    step.format = plan.format;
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
