#include "engine/result_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "engine/interrupt.h"
#include "engine/pool.h"
#include "engine/run_report.h"
#include "engine/scan.h"
#include "engine/text_breaks.h"
#include "engine/write_all.h"

namespace kelvane {
namespace {

constexpr size_t kReadSize = size_t{1} << 18;
constexpr size_t kPage = 4096;
constexpr off_t kBlock = TResultStream::kBlockBytes;
// A block reaches on to the next line end, up to this; a line still longer
// is segmented in pieces. With a slot a thread and one more, 16 slots of
// blocks this long and their results stay under 64 MB.
constexpr off_t kMaxBlock = kBlock + kBlock / 2;
// Room for the result of a block: the result of a byte is rarely more
// than a byte; a block whose result is larger overflows into memory.
constexpr size_t kBlockOut = kMaxBlock + kMaxBlock / 2;
// How much of a stream's undecided start is held in memory; the rest of it
// waits in a temporary file.
constexpr size_t kHoldInMemory = size_t{1} << 20;
constexpr size_t kScratch = size_t{64} << 10;

// A regular text's bytes read at offsets: what the blocks are cut from and
// read, a file's or bytes in memory.
class TPositioned {
 public:
  virtual ~TPositioned() = default;
  // Up to `size` bytes from offset `at` into `buffer`; fewer only at the end.
  virtual size_t ReadAt(char* buffer, size_t size, off_t at) const = 0;
};

class TFileBytes : public TPositioned {
 public:
  explicit TFileBytes(const TInputFile& file) : file_(file) {}
  size_t ReadAt(char* buffer, size_t size, off_t at) const override {
    return kelvane::ReadAt(file_, buffer, size, at);
  }

 private:
  const TInputFile& file_;
};

class TMemoryBytes : public TPositioned {
 public:
  explicit TMemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  size_t ReadAt(char* buffer, size_t size, off_t at) const override {
    const auto from = std::min(bytes_.size(), static_cast<size_t>(std::max<off_t>(0, at)));
    const size_t n = std::min(size, bytes_.size() - from);
    std::memcpy(buffer, bytes_.data() + from, n);
    return n;
  }

 private:
  std::string_view bytes_;
};

// [start, size) of `bytes`: a regular text still to be read, for blocks.
struct TWhole {
  const TPositioned& bytes;
  off_t start, size;
};

// Reads a text: a file or standard input through TInputFile, or bytes in
// memory.
class TReader {
 public:
  virtual ~TReader() = default;
  virtual size_t Read(char* buffer, size_t size) = 0;
  virtual bool regular() const = 0;
  virtual std::string_view name() const = 0;
  // The text as messages name it.
  virtual std::string shown_name() const { return QuotedName(name()); }
  // The file behind it, if any.
  virtual TInputFile* file() { return nullptr; }
  // A regular text that blocks may be cut from: none for a stream or a range.
  virtual std::optional<TWhole> whole() { return std::nullopt; }
  // kAuto's rule over all of the text; leaves the text to be read from its
  // start. Sets *high when it holds any byte of 0x80 or above.
  virtual TEncoding Decide(char* buffer, size_t size, bool* high) = 0;
  // Throws ENotGbk when the text, up to its first NUL, is not all GBK;
  // leaves it to be read from its start.
  virtual void CheckGbk(char* buffer, size_t size) = 0;
  // The first kWideMarkSize bytes of a regular text, or all of it when
  // shorter, leaving the text to be read from its start.
  virtual std::string Head() = 0;
};

// Feeds `bytes` to `check` up to a NUL, which ends a text; returns false
// after a NUL. Throws ENotGbk, naming the text `shown`, at a byte that is
// not GBK.
bool CheckGbkPiece(std::string_view bytes, bool last, TGbkToUtf8& check, const std::string& shown) {
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) {
    bytes = bytes.substr(0, nul);
    last = true;
  }
  if (!check.Feed(bytes, nullptr) || (last && !check.Finish())) {
    throw ENotGbk::Shown(shown, check.bad_offset(), check.bad_byte());
  }
  return !last;
}

class TFileReader : public TReader {
 public:
  explicit TFileReader(TInputFile& file) : file_(file), bytes_(file) {}
  size_t Read(char* buffer, size_t size) override { return file_.Read(buffer, size); }
  bool regular() const override { return S_ISREG(file_.info().st_mode); }
  std::string_view name() const override { return file_.path(); }
  std::string shown_name() const override { return file_.shown_name(); }
  TInputFile* file() override { return &file_; }
  std::optional<TWhole> whole() override {
    if (!regular()) return std::nullopt;
    // Standard input may be a file read from the middle.
    return TWhole{bytes_, std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR)),
                  file_.info().st_size};
  }

  TEncoding Decide(char* buffer, size_t size, bool* high) override {
    // Standard input may be a file read from the middle.
    const off_t start = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));
    return DecideFileEncoding(file_, start, buffer, size, high);
  }

  void CheckGbk(char* buffer, size_t size) override {
    TGbkToUtf8 check;
    for (off_t at = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));;) {
      const size_t n = ReadAt(file_, buffer, size, at);
      if (!CheckGbkPiece(std::string_view(buffer, n), n == 0, check, file_.shown_name())) {
        return;
      }
      at += static_cast<off_t>(n);
    }
  }

  std::string Head() override {
    const off_t start = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));
    std::string head(kWideMarkSize, '\0');
    head.resize(ReadAt(file_, head.data(), head.size(), start));
    return head;
  }

 private:
  TInputFile& file_;
  TFileBytes bytes_;
};

class TBytesReader : public TReader {
 public:
  explicit TBytesReader(std::string_view bytes) : bytes_(bytes), rest_(bytes), whole_(bytes) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }
  bool regular() const override { return true; }
  std::string_view name() const override { return "text"; }
  std::optional<TWhole> whole() override {
    return TWhole{whole_, static_cast<off_t>(bytes_.size() - rest_.size()),
                  static_cast<off_t>(bytes_.size())};
  }
  TEncoding Decide(char*, size_t, bool* high) override {
    const bool bom = bytes_.substr(0, kUtf8Bom.size()) == kUtf8Bom;
    TUtf8Validator check;
    check.Feed(bytes_);
    *high = bom || !check.ascii();
    return DecideEncoding(bom, check);
  }
  void CheckGbk(char*, size_t) override {
    TGbkToUtf8 check;
    CheckGbkPiece(bytes_, true, check, shown_name());
  }
  std::string Head() override { return std::string(bytes_.substr(0, kWideMarkSize)); }

 private:
  std::string_view bytes_, rest_;
  TMemoryBytes whole_;
};

// Bytes [begin, end) of a regular file, read at offsets as they are
// needed: a block of a file shared out between processes, which is never
// held whole, however long its lines.
class TRangeReader : public TReader {
 public:
  TRangeReader(TInputFile& file, uint64_t begin, uint64_t end)
      : file_(file), begin_(begin), at_(begin), end_(std::max(begin, end)) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end_ - at_));
    if (want == 0) return 0;
    const size_t n = ReadAt(file_, buffer, want, static_cast<off_t>(at_));
    at_ += n;
    return n;
  }
  bool regular() const override { return true; }
  std::string_view name() const override { return file_.path(); }
  std::string shown_name() const override { return file_.shown_name(); }
  // No whole(): the pool's blocks would read the file to its end.

  TEncoding Decide(char* buffer, size_t size, bool* high) override {
    TUtf8Validator check;
    bool bom = false;
    for (uint64_t at = begin_; at < end_;) {
      const size_t n =
          ReadAt(file_, buffer, static_cast<size_t>(std::min<uint64_t>(size, end_ - at)),
                 static_cast<off_t>(at));
      if (n == 0) break;
      if (at == begin_) bom = std::string_view(buffer, n).substr(0, kUtf8Bom.size()) == kUtf8Bom;
      check.Feed({buffer, n});
      at += n;
    }
    *high = bom || !check.ascii();
    return DecideEncoding(bom, check);
  }
  void CheckGbk(char* buffer, size_t size) override {
    TGbkToUtf8 check;
    for (uint64_t at = begin_;;) {
      const size_t n = at < end_ ? ReadAt(file_, buffer,
                                          static_cast<size_t>(std::min<uint64_t>(size, end_ - at)),
                                          static_cast<off_t>(at))
                                 : 0;
      if (!CheckGbkPiece(std::string_view(buffer, n), n == 0, check, shown_name())) return;
      at += n;
    }
  }
  std::string Head() override {
    std::string head(static_cast<size_t>(std::min<uint64_t>(kWideMarkSize, end_ - begin_)), '\0');
    head.resize(ReadAt(file_, head.data(), head.size(), static_cast<off_t>(begin_)));
    return head;
  }

 private:
  TInputFile& file_;
  uint64_t begin_, at_, end_;
};

// Memory from aligned_alloc.
struct TFree {
  void operator()(char* p) const { std::free(p); }
};
using TAligned = std::unique_ptr<char, TFree>;

TAligned AlignedBuffer(size_t size) {
  char* const p = static_cast<char*>(std::aligned_alloc(kPage, (size + kPage - 1) / kPage * kPage));
  if (p == nullptr) throw std::bad_alloc();
  return TAligned(p);
}

bool IsLineEndByte(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// Refuses a text whose first bytes `head` are a UTF-16 or UTF-32 mark:
// read as GBK or UTF-8 it would give a result of little but NUL-cut noise.
// `shown`: the text as messages name it.
void RefuseWideText(std::string_view head, const std::string& shown) {
  const std::string_view wide = WideEncodingOf(head);
  if (wide.empty()) return;
  const std::string family(wide.substr(0, 6));  // "UTF-16" or "UTF-32"
  throw EFileError(shown + " is " + std::string(wide) +
                   " text (it starts with a byte-order mark), which is not read; convert it "
                   "to UTF-8 first, for example with iconv -f " +
                   family + " -t UTF-8");
}

// A stretch of a large file: a block that a pool thread segments, or a line
// too long for one, segmented in pieces by the thread that writes.
struct TExtent {
  off_t end = 0;
  bool in_pieces = false;
};

// The start of a sentence in a block's bare result, and its paragraph
// within the block.
struct TSpan {
  uint64_t at;
  int64_t para_no;
};

// Buffers for one block, reused for every block of the stream.
struct TSlot : TScanObserver, TSourceObserver {
  explicit TSlot(size_t out_size)
      : in(AlignedBuffer(static_cast<size_t>(kMaxBlock))), out(spill, out_size) {
    spans.reserve(1 << 14);
  }
  void OnSentence(uint64_t at, int64_t para_no) override { spans.push_back({at - base, para_no}); }
  void OnKept(uint64_t, uint64_t) override {}
  void OnSource(const TSourceSpan& span) override { sources.push_back(span); }

  // The block's result lines: in the buffer, or all in `spill` when they
  // did not fit.
  std::string_view Result() const {
    if (gbk != nullptr) return converted;
    if (!spill.text.empty()) return spill.text;
    return std::string_view(out.begin(), static_cast<size_t>(out.w - out.begin()));
  }
  // Forgets the last block's result.
  void Reset() {
    spans.clear();
    sources.clear();
    spill.text.clear();
    out.Keep(out.w);
    base = out.OffsetOf(out.w);
  }

  TAligned in;
  TStringSink spill;
  TOutBuffer out;
  std::vector<TSpan> spans;
  uint64_t base = 0;  // result offset of the block's first byte
  // With a source observer: where each sentence came from (paragraphs
  // numbered within the block), and the text offset of the block's first
  // byte.
  bool want_sources = false;
  std::vector<TSourceSpan> sources;
  uint64_t source_at = 0;
  // For a UTF-8 result of a GBK text: the result converted, on the block's
  // thread.
  std::unique_ptr<TGbkToUtf8> gbk;
  std::string converted;

  // The block in it.
  off_t begin = 0, end = 0;
  size_t read = 0;
  int64_t paras = 0;
  bool stopped = false;
  off_t nul_at = 0;  // with `stopped`: the file offset of the NUL
  std::exception_ptr error;
  std::atomic<bool> done{false};
};

// A stream's start, kept while its encoding is undecided: in memory up to
// kHoldInMemory, all of it in an unnamed temporary file beyond.
class THold {
 public:
  explicit THold(std::string_view name) : name_(name) {}
  ~THold() {
    if (fd_ >= 0) ::close(fd_);
  }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

  bool empty() const { return memory_.empty() && in_file_ == 0; }

  void Append(std::string_view bytes) {
    if (fd_ < 0 && memory_.size() + bytes.size() <= kHoldInMemory) {
      memory_.append(bytes);
      return;
    }
    if (fd_ < 0) Open();
    if (const int err = WriteAll(fd_, bytes)) throw Failure(err);
    in_file_ += bytes.size();
  }

  // Calls piece(data, size) for the held bytes in order, then forgets them;
  // `buffer` of `size` bytes is for reading them back.
  template <class Piece>
  void Replay(char* buffer, size_t size, Piece&& piece) {
    if (!memory_.empty()) piece(memory_.data(), memory_.size());
    for (uint64_t at = 0; at < in_file_;) {
      const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) {
        PollInterrupt();
        continue;
      }
      if (n <= 0) throw Failure(n < 0 ? errno : EIO);
      piece(buffer, static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    memory_.clear();
    memory_.shrink_to_fit();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_file_ = 0;
  }

 private:
  // Moves what memory holds into a new temporary file.
  void Open() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    fd_ = OpenUnnamed(dir, ".kelvane-hold-");
    if (fd_ < 0) throw Failure(errno);
    if (const int err = WriteAll(fd_, memory_)) throw Failure(err);
    in_file_ = memory_.size();
    memory_.clear();
    memory_.shrink_to_fit();
  }
  EFileError Failure(int err) const {
    return EFileError(CannotSegmentMessage(name_, std::strerror(err)));
  }

  std::string name_;
  std::string memory_;
  int fd_ = -1;
  uint64_t in_file_ = 0;
};

// Hands result bytes on, converted from GBK to UTF-8 while asked to. The
// texts converted were checked, so a failure here is the engine's own.
class TConvertSink : public TResultSink {
 public:
  explicit TConvertSink(TResultSink& next) : next_(&next) {}

  void Write(std::string_view bytes) override {
    if (!on_) return next_->Write(bytes);
    converted_.clear();
    if (!gbk_->Feed(bytes, &converted_)) throw EFileError("Cannot convert the result to UTF-8");
    next_->Write(converted_);
  }
  void set_next(TResultSink& next) { next_ = &next; }

  bool on() const { return on_; }
  // Call only where no character is open: between texts, or in a text
  // after ASCII only.
  void set_on(bool on) {
    if (on && gbk_ == nullptr) gbk_ = std::make_unique<TGbkToUtf8>();
    if (on) gbk_->Reset();
    on_ = on;
  }

 private:
  TResultSink* next_;
  std::unique_ptr<TGbkToUtf8> gbk_;
  std::string converted_;
  bool on_ = false;
};

// The offset after the first line end in [from, to), or after the last one
// when `last`; -1 when there is none. `window` holds kScratch bytes.
off_t FindLineEnd(const TPositioned& file, char* window, off_t from, off_t to, bool last) {
  if (!last) {
    // Most lines are short: a page tells.
    for (off_t at = from, step = static_cast<off_t>(kPage); at < to;
         step = static_cast<off_t>(kScratch)) {
      const size_t n = file.ReadAt(window, static_cast<size_t>(std::min(step, to - at)), at);
      if (n == 0) break;
      const char* hit = window + n;
      for (const char c : {'\n', '\r', '\0'}) {
        if (const void* p = std::memchr(window, c, static_cast<size_t>(hit - window))) {
          hit = static_cast<const char*>(p);
        }
      }
      if (hit != window + n) return at + (hit - window) + 1;
      at += static_cast<off_t>(n);
    }
    return -1;
  }
  for (off_t end = to; end > from;) {
    const off_t begin = std::max<off_t>(from, end - static_cast<off_t>(kScratch));
    const size_t n = file.ReadAt(window, static_cast<size_t>(end - begin), begin);
    for (size_t i = n; i-- > 0;) {
      if (IsLineEndByte(window[i])) return begin + static_cast<off_t>(i) + 1;
    }
    end = begin;
  }
  return -1;
}

// The same for the breaks between paragraphs that end at a blank line.
off_t FindBlankLine(const TPositioned& file, char* window, off_t from, off_t to, bool last) {
  TTextBreaks breaks(TParagraphs::kBlank);
  off_t found = -1;
  for (off_t at = from; at < to;) {
    const size_t n =
        file.ReadAt(window, static_cast<size_t>(std::min<off_t>(kScratch, to - at)), at);
    if (n == 0) break;
    for (size_t i = 0;;) {
      const size_t next = breaks.Next(std::string_view(window + i, n - i));
      if (next == TTextBreaks::kNone) break;
      i += next;
      found = at + static_cast<off_t>(i);
      if (!last) return found;
    }
    at += static_cast<off_t>(n);
  }
  return found;
}

// The break of either kind.
off_t FindBreak(const TPositioned& file, char* window, off_t from, off_t to, bool last,
                TParagraphs paragraphs) {
  return paragraphs == TParagraphs::kBlank ? FindBlankLine(file, window, from, to, last)
                                           : FindLineEnd(file, window, from, to, last);
}

// False when [begin, size) has no block edge near its start nor near its
// middle: such a text is mostly lines longer than a block, which the
// writing thread segments in pieces anyway, and the blocks' search for
// line ends, their buffers and threads would only add to one thread's time.
bool EdgesNear(const TPositioned& file, char* window, off_t begin, off_t size,
               TParagraphs paragraphs) {
  // A block ends at a line end within kMaxBlock of its start; a page of
  // ordinary text tells.
  const auto near = [&](off_t from) {
    return FindBreak(file, window, from, std::min(size, from + kMaxBlock), false, paragraphs) >= 0;
  };
  return near(begin) || near(begin + (size - begin) / 2);
}

}  // namespace

void TFdSink::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) {
    throw EFileError("Cannot write to " + name_ + ". " + std::strerror(err), std::strerror(err), "",
                     err);
  }
}

struct TResultStream::TImpl {
  TImpl(const TAbbrevList& a, TResultOptions layout_options, TResultSink& sink, TScanObserver* o,
        TPool* p)
      : abbrevs(a),
        layout(layout_options),
        convert(sink),
        out(convert, kPage),
        observer(o),
        pool(p) {}
  ~TImpl() { std::free(buffer); }

  // Buffers as large as the text needs, up to their full size: many small
  // files at once then cost little memory.
  void SizeBuffers(const TReader& text) {
    size_t need = kReadSize;
    if (TInputFile* const file = const_cast<TReader&>(text).file(); file && text.regular()) {
      const auto size = static_cast<size_t>(std::max<off_t>(0, file->info().st_size));
      need = std::min(kReadSize, (size + kPage) / kPage * kPage);
    }
    out.Grow(std::max({need, 4 * abbrevs.longest() + kPage, out.capacity()}));
    if (need <= read_size) return;
    // Reads go to a page boundary; a few bytes left over from the last scan
    // wait in the page before it.
    char* const bigger = static_cast<char*>(std::aligned_alloc(kPage, kPage + need));
    if (bigger == nullptr) throw std::bad_alloc();
    std::free(buffer);
    buffer = bigger;
    read_size = need;
  }

  // Admits a regular text before any of it is read: refuses a wide mark
  // where the text starts, decides kAuto and checks the mix, and checks
  // that a GBK text converts for a UTF-8 result. Returns the encoding it
  // is read in; the buffers are then sized for it.
  TEncoding Admit(TReader& text, TTextOptions options);
  TTextInfo Segment(TReader& text, TTextOptions options);
  TTextInfo SegmentInBlocks(const TPositioned& file, TEncoding encoding, TTextOptions options,
                            off_t start, off_t size, TTextInfo info);
  // Makes up to `wanted` slots; false when not even one could be had.
  bool MakeSlots(size_t wanted);
  // Makes `scratch` unless there; false when it could not be had.
  bool HaveScratch() {
    try {
      if (!scratch) scratch = AlignedBuffer(kScratch);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  TExtent NextExtent(const TPositioned& file, off_t begin, off_t size, TParagraphs paragraphs);
  void RunBlock(TSlot& slot, const TPositioned& file, TEncoding encoding, TTextOptions options,
                TResultOptions block_layout, bool to_utf8) const;
  void WriteBlock(const TSlot& slot);
  // Sets *nul_at to the file offset of a NUL that stops the scan.
  // `text_start`: the file offset the source observer's offsets count from.
  uint64_t ScanRange(const TPositioned& file, off_t begin, off_t end, TScanner& scanner,
                     off_t* nul_at, off_t text_start);
  void Put(std::string_view bytes);
  void CheckMix(TEncoding result, const TReader& text);
  // Whether the lines to come are converted from GBK; what is buffered is
  // handed on first, as it was.
  void ConvertFrom(TEncoding encoding, TTextOptions options) {
    const bool on = encoding == TEncoding::kGbk && options.output == TOutputEncoding::kUtf8;
    if (on == convert.on()) return;
    out.Drain();
    convert.set_on(on);
  }
  // The text starts with a byte-order mark read as such; a result of its
  // own starts with one too.
  void TakeBom(TTextOptions options, TTextInfo& info) {
    info.bom = true;
    if (!options.keep_bom) return;
    std::memcpy(out.w, kUtf8Bom.data(), kUtf8Bom.size());
    out.w += kUtf8Bom.size();
  }

  const TAbbrevList& abbrevs;
  TResultFormatter layout;
  TConvertSink convert;  // between out and the caller's sink
  TOutBuffer out;
  TScanObserver* observer;
  TSourceObserver* sources = nullptr;
  TPool* pool;
  char* buffer = nullptr;
  size_t read_size = 0;
  std::optional<TEncoding> result_encoding;  // of the results of texts with bytes above 0x7F
  // For the blocks of large files, made at the first and kept.
  std::vector<std::unique_ptr<TSlot>> slots;
  TAligned scratch;               // for finding line ends
  uint64_t bypassed = 0;          // result bytes handed to the sink past `out`
  unsigned blocks_in_flight = 0;  // 0: one more than the pool has threads
  uint64_t blocks_from = kBlocksPayFrom;
};

EEncodingMismatch MixRefusal(std::string_view shown_name, TEncoding result, TEncoding before) {
  return EEncodingMismatch(std::string(shown_name) + " reads as " +
                           std::string(EncodingName(result)) + ", the texts before it as " +
                           std::string(EncodingName(before)) + "; one result never mixes them");
}

// A result never mixes encodings that kAuto chose. Texts read in either
// encoding make UTF-8 results alike when converted.
void TResultStream::TImpl::CheckMix(TEncoding result, const TReader& text) {
  if (result_encoding && *result_encoding != result) {
    throw MixRefusal(text.shown_name(), result, *result_encoding);
  }
  result_encoding = result;
}

TEncoding TResultStream::TImpl::Admit(TReader& text, TTextOptions options) {
  if (!options.continues_text) RefuseWideText(text.Head(), text.shown_name());
  SizeBuffers(text);
  char* const read_at = buffer + kPage;
  const bool to_utf8 = options.output == TOutputEncoding::kUtf8;
  TEncoding encoding = options.encoding;
  if (encoding == TEncoding::kAuto) {
    bool high = false;
    encoding = text.Decide(read_at, read_size, &high);
    if (high) CheckMix(to_utf8 ? TEncoding::kUtf8 : encoding, text);
  }
  // Before any of its lines is written.
  if (encoding == TEncoding::kGbk && to_utf8) text.CheckGbk(read_at, read_size);
  return encoding;
}

TTextInfo TResultStream::TImpl::Segment(TReader& text, TTextOptions options) {
  TTextInfo info;
  TEncoding encoding = options.encoding;
  if (text.regular()) {
    encoding = Admit(text, options);
  } else {
    SizeBuffers(text);
  }
  layout.set_para_base(options.paras_before);
  char* const read_at = buffer + kPage;
  const size_t kReadSize = read_size;
  // kAuto is decided once the encoding is one of the two.
  const auto decided = [&encoding] { return encoding != TEncoding::kAuto; };
  const bool to_utf8 = options.output == TOutputEncoding::kUtf8;
  const auto result_of = [to_utf8](TEncoding read_as) {
    return to_utf8 ? TEncoding::kUtf8 : read_as;
  };
  // A stream is checked as it is read, a byte kAuto has not decided for
  // counting only if GBK wins. Read as GBK, it ends before a byte that is
  // not GBK: its lines up to there are written whole, then the refusal is
  // thrown.
  std::unique_ptr<TGbkToUtf8> stream_check;
  std::optional<ENotGbk> not_gbk;  // the first byte that is not GBK, once found
  enum class TNotGbk {
    kNone,     // none found, or the text is UTF-8
    kPending,  // found while kAuto decides: it counts only if GBK wins
    kAhead,    // among the bytes read: the text ends before it
    kEnded,    // the text has ended before it; its refusal follows the lines
  };
  TNotGbk bad = TNotGbk::kNone;
  if (to_utf8 && !text.regular() && encoding != TEncoding::kUtf8) {
    stream_check = std::make_unique<TGbkToUtf8>();
  }
  if (decided()) ConvertFrom(encoding, options);
  const std::optional<TWhole> whole =
      decided() && pool != nullptr && pool->size() > 1 && observer == nullptr ? text.whole()
                                                                              : std::nullopt;
  if (whole) {
    const auto [file, start, size] = *whole;
    const auto bytes = static_cast<uint64_t>(std::max<off_t>(0, size - start));
    if (bytes >= blocks_from && bytes > static_cast<uint64_t>(kMaxBlock) && HaveScratch() &&
        EdgesNear(file, scratch.get(), start, size, options.paragraphs) &&
        MakeSlots(std::min<uint64_t>(blocks_in_flight > 0 ? blocks_in_flight : pool->size() + 1,
                                     bytes / kBlock + 1))) {
      off_t body = start;
      char mark[3];
      if (encoding == TEncoding::kUtf8 && !options.continues_text &&
          file.ReadAt(mark, 3, start) == 3 && std::string_view(mark, 3) == kUtf8Bom) {
        TakeBom(options, info);
        body += 3;
      }
      info.bytes = static_cast<uint64_t>(body - start);
      return SegmentInBlocks(file, encoding, options, body, size, info);
    }
  }
  TScanner scanner(abbrevs, layout, out, encoding == TEncoding::kUtf8 ? encoding : TEncoding::kGbk,
                   observer, options.rules, options.paragraphs);
  scanner.set_source_observer(sources);
  const bool stream = !text.regular();
  // A stream that may be refused for its encoding leaves nothing in the
  // result: what it starts with waits until its first byte above 0x7F
  // decides (a stream cannot be read again).
  const bool hold_start = !decided() && stream && result_encoding.has_value() && !to_utf8;
  const std::string shown = text.shown_name();
  THold start(shown);
  // What the start of the text still has to show before its lines are
  // scanned as they are read.
  enum class TStart {
    kWideMark,  // a stream's first bytes may yet be a UTF-16 or UTF-32 mark
    kUtf8Mark,  // whether a UTF-8 mark starts it
    kShown,     // nothing: both seen, or not looked for
  };
  const bool mark_may_lead = encoding != TEncoding::kGbk && !options.continues_text;
  const TStart after_wide = mark_may_lead ? TStart::kUtf8Mark : TStart::kShown;
  TStart opening = stream ? TStart::kWideMark : after_wide;
  std::string held;      // a stream's first line with a high byte, while kAuto decides
  uint64_t held_at = 0;  // its offset in the text
  TUtf8Validator held_check;
  size_t carry = 0;  // bytes before read_at that the last scan left over
  const auto leave = [&](const char* from, size_t n) {
    carry = n;
    std::memmove(read_at - carry, from, carry);
  };
  // Scans the `n` bytes at `from`, the text's bytes from offset `at`; notes
  // where a NUL ends the text.
  const auto scan_at = [&](const char* from, size_t n, uint64_t at, bool last) {
    const size_t used = scanner.Scan(from, n, last, at);
    if (scanner.stopped() && !info.nul) {
      info.nul = true;
      const void* const nul = std::memchr(from, '\0', n);
      info.nul_at = at + (nul != nullptr ? static_cast<const char*>(nul) - from : n);
    }
    return used;
  };
  // The same for bytes that reach, `to_end` bytes on, the last byte read.
  const auto scan = [&](const char* from, size_t n, size_t to_end, bool last) {
    return scan_at(from, n, info.bytes - to_end, last);
  };
  uint64_t start_at = 0;  // the offset of what `start` holds
  // ASCII reads the same in either encoding; a CR at the end of a piece
  // and an LF at the start of the next give the same lines as CR LF.
  const auto scan_held = [&](const char* from, size_t n) {
    scan_at(from, n, start_at, true);
    start_at += n;
  };
  bool eof = false;
  const auto on_decided = [&] {
    ConvertFrom(encoding, options);
    if (encoding == TEncoding::kUtf8) {
      stream_check.reset();
      not_gbk.reset();
      bad = TNotGbk::kNone;
    } else if (bad == TNotGbk::kPending) {
      const uint64_t keep = not_gbk->offset() > held_at ? not_gbk->offset() - held_at : 0;
      held.resize(std::min<uint64_t>(held.size(), keep));
      eof = true;
      bad = TNotGbk::kEnded;
    }
  };
  while (!eof && !scanner.stopped()) {
    PollInterrupt();
    if (stream) scanner.Flush();
    const size_t n = text.Read(read_at, kReadSize);
    eof = n == 0;
    info.bytes += n;
    const char* data = read_at - carry;
    size_t size = carry + n;
    uint64_t data_at = info.bytes - size;  // the offset of data[0] in the text
    carry = 0;
    if (stream_check) {
      try {
        if (!CheckGbkPiece(std::string_view(read_at, n), eof, *stream_check, shown)) {
          stream_check.reset();  // a NUL ends the text
        }
      } catch (const ENotGbk& e) {
        stream_check.reset();
        not_gbk = e;
        bad = decided() ? TNotGbk::kAhead : TNotGbk::kPending;
      }
    }

    if (opening == TStart::kWideMark) {
      const std::string_view head(data, std::min(size, kWideMarkSize));
      if (!eof && head.size() < kWideMarkSize && WideMarkUndecided(head)) {
        leave(data, size);  // too few bytes yet to tell
        continue;
      }
      opening = after_wide;
      RefuseWideText(head, shown);
    }
    if (bad == TNotGbk::kAhead) {
      const uint64_t bad_at = not_gbk->offset();
      size = bad_at > data_at ? std::min<uint64_t>(size, bad_at - data_at) : 0;
      eof = true;
      bad = TNotGbk::kEnded;
    }

    if (opening == TStart::kUtf8Mark) {
      if (size < kUtf8Bom.size() && !eof) {
        leave(data, size);  // too few bytes yet to tell
        continue;
      }
      opening = TStart::kShown;
      if (std::string_view(data, std::min(size, kUtf8Bom.size())) == kUtf8Bom) {
        if (!decided()) {
          CheckMix(result_of(TEncoding::kUtf8), text);
          encoding = TEncoding::kUtf8;
          scanner.set_encoding(encoding);
          on_decided();
        }
        TakeBom(options, info);
        data += kUtf8Bom.size();
        data_at += kUtf8Bom.size();
        size -= kUtf8Bom.size();
      }
    }

    if (!decided()) {
      // A stream: ASCII reads the same either way; the first line with a
      // byte above 0x7F decides, by the same rule applied to that line.
      if (held.empty()) {
        const char* high =
            std::find_if(data, data + size, [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
        const size_t ascii = static_cast<size_t>(high - data);
        if (start.empty()) start_at = info.bytes - size;
        if (high == data + size) {
          if (hold_start) {
            start.Append(std::string_view(data, size));
          } else {
            const size_t used = scan(data, size, size, eof);
            leave(data + used, size - used);
          }
          continue;
        }
        // The byte after is known: no look-ahead left.
        if (hold_start) {
          start.Append(std::string_view(data, ascii));
        } else {
          scan(data, ascii, size, true);
        }
        data = high;
        size -= ascii;
        held_at = data_at + ascii;
      }
      const size_t old = held.size();
      held.append(data, size);
      const size_t end =
          std::min(held.find_first_of(std::string_view("\r\n\0", 3), old), held.size());
      held_check.Feed(std::string_view(held).substr(old, end - old));
      const bool line_done = end < held.size() || eof;
      if (held_check.valid() && !line_done) continue;
      encoding = DecideEncoding(false, held_check);
      CheckMix(result_of(encoding), text);  // nothing of a text it refuses is written
      scanner.set_encoding(encoding);
      on_decided();
      start.Replay(read_at, kReadSize, scan_held);
      const size_t used = scan(held.data(), held.size(), held.size(), eof);
      leave(held.data() + used, held.size() - used);
      held.clear();
      continue;
    }

    const size_t used = scan(data, size, size, eof);
    leave(data + used, size - used);
  }
  start.Replay(read_at, kReadSize, scan_held);  // ASCII to its end
  scanner.Finish();
  if (stream) scanner.Flush();
  info.paras = scanner.para_no();
  if (bad == TNotGbk::kEnded) throw *not_gbk;
  return info;
}

bool TResultStream::TImpl::MakeSlots(size_t wanted) {
  // Room for the longest entry that the scan keeps while a token is cut.
  const size_t out_size = std::max(kBlockOut, 4 * abbrevs.longest() + kPage);
  if (!HaveScratch()) return false;
  try {
    while (slots.size() < wanted) slots.push_back(std::make_unique<TSlot>(out_size));
  } catch (const std::bad_alloc&) {
    // Fewer blocks in flight, or none: the text is still segmented.
  }
  return !slots.empty();
}

bool TResultStream::BlocksCanPay(const TInputFile& file, TParagraphs paragraphs) {
  const off_t start = std::max<off_t>(0, ::lseek(file.fd(), 0, SEEK_CUR));
  const off_t size = file.info().st_size;
  if (size - start <= kMaxBlock) return false;
  const TAligned window = AlignedBuffer(kScratch);
  return EdgesNear(TFileBytes(file), window.get(), start, size, paragraphs);
}

// Blocks end after the first line end past kBlock bytes. Where a line runs
// on past kMaxBlock, the block before it ends where the line starts, and
// the line is a stretch of its own, segmented in pieces. Paragraphs that
// run to a blank line are kept whole so, their lines as one line: a
// paragraph cut between blocks would be two.
TExtent TResultStream::TImpl::NextExtent(const TPositioned& file, off_t begin, off_t size,
                                         TParagraphs paragraphs) {
  if (size - begin <= kMaxBlock) return {size, false};
  const auto find = [&](off_t from, off_t to, bool last) {
    return FindBreak(file, scratch.get(), from, to, last, paragraphs);
  };
  if (const off_t end = find(begin + kBlock, begin + kMaxBlock, false); end >= 0) {
    return {end, false};
  }
  if (const off_t end = find(begin, begin + kBlock, true); end > begin) {
    return {end, false};
  }
  const off_t end = find(begin + kMaxBlock, size, false);
  return {end >= 0 ? end : size, true};
}

void TResultStream::TImpl::RunBlock(TSlot& slot, const TPositioned& file, TEncoding encoding,
                                    TTextOptions options, TResultOptions block_layout,
                                    bool to_utf8) const {
  try {
    slot.read = file.ReadAt(slot.in.get(), static_cast<size_t>(slot.end - slot.begin), slot.begin);
    slot.Reset();
    TResultFormatter local(block_layout);
    TScanner scanner(abbrevs, local, slot.out, encoding, &slot, options.rules, options.paragraphs);
    if (slot.want_sources) scanner.set_source_observer(&slot);
    scanner.Scan(slot.in.get(), slot.read, true, slot.source_at);
    scanner.Finish();
    if (!slot.spill.text.empty()) slot.out.Drain();
    if (to_utf8) {
      // Sentence by sentence, so that each start moves with the bytes.
      if (slot.gbk == nullptr) slot.gbk = std::make_unique<TGbkToUtf8>();
      slot.gbk->Reset();
      const std::string_view gbk =
          slot.spill.text.empty()
              ? std::string_view(slot.out.begin(),
                                 static_cast<size_t>(slot.out.w - slot.out.begin()))
              : std::string_view(slot.spill.text);
      slot.converted.clear();
      for (size_t i = 0; i < slot.spans.size(); ++i) {
        const uint64_t end = i + 1 < slot.spans.size() ? slot.spans[i + 1].at : gbk.size();
        const uint64_t at = slot.spans[i].at;
        // What is before the first sentence (the layout's start) goes too.
        const uint64_t from = i == 0 ? 0 : at;
        slot.spans[i].at = slot.converted.size() + (at - from);
        if (!slot.gbk->Feed(gbk.substr(from, end - from), &slot.converted)) {
          throw EFileError("Cannot convert the result to UTF-8");
        }
      }
      if (!slot.gbk->Finish()) throw EFileError("Cannot convert the result to UTF-8");
    } else {
      slot.gbk.reset();
    }
    slot.paras = scanner.para_no();
    slot.stopped = scanner.stopped();
    if (slot.stopped) {
      const void* const nul = std::memchr(slot.in.get(), '\0', slot.read);
      slot.nul_at = slot.begin + (nul != nullptr ? static_cast<const char*>(nul) - slot.in.get()
                                                 : static_cast<off_t>(slot.read));
    }
  } catch (...) {
    slot.error = std::current_exception();
  }
  slot.done = true;
}

void TResultStream::TImpl::Put(std::string_view bytes) {
  for (;;) {
    const size_t n =
        std::min(bytes.size(), static_cast<size_t>(out.limit + TOutBuffer::kSlack - out.w));
    std::memcpy(out.w, bytes.data(), n);
    out.w += n;
    bytes.remove_prefix(n);
    if (bytes.empty()) return;
    out.Drain();
    out.Keep(out.w);
  }
}

// Lays a block's lines out with the running numbers, each line once.
void TResultStream::TImpl::WriteBlock(const TSlot& slot) {
  if (sources != nullptr) {
    for (TSourceSpan span : slot.sources) {
      span.para_no += layout.para_base();
      sources->OnSource(span);
    }
  }
  const std::string_view result = slot.Result();
  const TResultOptions options = layout.options();
  if (!options.LineNo && !options.ParaNo) {
    // Laid out as they are to be written.
    for (const TSpan& span : slot.spans) layout.CountLine(span.para_no);
    out.Drain();
    out.sink().Write(result);
    bypassed += result.size();
    return;
  }
  const std::string_view line_end = layout.LineEnd();
  // Bare lines: every sentence is followed by the newline alone.
  const size_t newline = options.newline == TNewline::kLf ? 1 : 2;
  const size_t count = slot.spans.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = slot.spans[i].at;
    const size_t end = (i + 1 < count ? slot.spans[i + 1].at : result.size()) - newline;
    if (out.w > out.limit) {
      out.Drain();
      out.Keep(out.w);
    }
    out.w = layout.BeginLine(slot.spans[i].para_no, out.w);
    Put(result.substr(begin, end - begin));
    Put(line_end);
  }
}

// Scans [begin, end) of `file` through `scanner` in pieces of the read
// buffer. Returns the bytes read.
uint64_t TResultStream::TImpl::ScanRange(const TPositioned& file, off_t begin, off_t end,
                                         TScanner& scanner, off_t* nul_at, off_t text_start) {
  char* const read_at = buffer + kPage;
  size_t carry = 0;
  for (off_t at = begin;;) {
    PollInterrupt();
    const size_t n =
        file.ReadAt(read_at, static_cast<size_t>(std::min<off_t>(read_size, end - at)), at);
    const char* const data = read_at - carry;
    const size_t size = carry + n;
    const size_t used =
        scanner.Scan(data, size, n == 0 || at + static_cast<off_t>(n) >= end,
                     static_cast<uint64_t>(at - static_cast<off_t>(carry) - text_start));
    if (scanner.stopped()) {
      const void* const nul = std::memchr(data, '\0', size);
      *nul_at = at - static_cast<off_t>(carry) +
                (nul != nullptr ? static_cast<const char*>(nul) - data : static_cast<off_t>(size));
    }
    at += static_cast<off_t>(n);
    const bool last = n == 0 || at >= end;
    if (last || scanner.stopped()) return static_cast<uint64_t>(at - begin);
    carry = size - used;
    std::memmove(read_at - carry, data + used, carry);
  }
}

// The blocks are segmented by the pool's threads into the slots, as many
// ahead of the one being written as there are slots; this thread lays them
// out in order, and scans blocks itself only while no other thread can:
// the writing must not wait behind a block.
TTextInfo TResultStream::TImpl::SegmentInBlocks(const TPositioned& file, TEncoding encoding,
                                                TTextOptions options, off_t start, off_t size,
                                                TTextInfo info) {
  const TResultOptions result = layout.options();
  // Numbers are laid out here; a block holds bare sentences then.
  const bool numbered = result.LineNo || result.ParaNo;
  const TResultOptions block_layout = {.SenTag = result.SenTag && !numbered,
                                       .newline = result.newline};
  const int64_t para_base = layout.para_base();
  const off_t text_start = start - static_cast<off_t>(info.bytes);  // before its mark
  int64_t paras = 0;
  // Blocks read as GBK for a UTF-8 result come converted; only the lines
  // scanned here in pieces go through the stream's conversion.
  const bool to_utf8 = convert.on();
  const auto convert_here = [&](bool on) {
    if (!to_utf8) return;
    out.Drain();
    convert.set_on(on);
  };
  convert_here(false);

  struct TPart {
    off_t begin, end;
    TSlot* slot;  // none: segmented in pieces here
  };
  std::vector<TSlot*> idle;
  for (const auto& slot : slots) idle.push_back(slot.get());
  std::deque<TPart> parts;
  TPool::TGroup group(*pool);  // waits for its tasks before the parts go
  off_t next = start;
  bool stop = false;
  const auto queue_more = [&] {
    while (!stop && next < size && !idle.empty() && parts.size() <= slots.size()) {
      const TExtent extent = NextExtent(file, next, size, options.paragraphs);
      TPart part = {next, extent.end, nullptr};
      next = extent.end;
      if (!extent.in_pieces) {
        TSlot* const slot = idle.back();
        idle.pop_back();
        slot->begin = part.begin;
        slot->end = part.end;
        slot->error = nullptr;
        slot->done = false;
        slot->want_sources = sources != nullptr;
        slot->source_at = static_cast<uint64_t>(part.begin - text_start);
        part.slot = slot;
        group.Run([this, slot, &file, encoding, options, block_layout, to_utf8] {
          RunBlock(*slot, file, encoding, options, block_layout, to_utf8);
        });
      }
      parts.push_back(part);
    }
  };
  out.Drain();
  queue_more();
  while (!parts.empty()) {
    PollInterrupt();
    const TPart part = parts.front();
    parts.pop_front();
    layout.set_para_base(para_base + paras);
    bool stopped;
    off_t nul_at = 0;
    if (part.slot == nullptr) {
      convert_here(true);
      TScanner scanner(abbrevs, layout, out, encoding, nullptr, options.rules, options.paragraphs);
      scanner.set_source_observer(sources);
      info.bytes += ScanRange(file, part.begin, part.end, scanner, &nul_at, text_start);
      scanner.Finish();
      convert_here(false);
      paras += scanner.para_no();
      stopped = scanner.stopped();
    } else {
      TSlot& slot = *part.slot;
      pool->WaitUntil([&slot] { return slot.done.load(); });
      if (slot.error) {
        stop = true;
        std::rethrow_exception(slot.error);
      }
      WriteBlock(slot);
      paras += slot.paras;
      info.bytes += slot.read;
      stopped = slot.stopped;
      nul_at = slot.nul_at;
      idle.push_back(&slot);
    }
    if (stopped) {
      info.nul = stop = true;
      info.nul_at = static_cast<uint64_t>(nul_at - text_start);
      break;
    }
    queue_more();
  }
  convert_here(true);
  layout.set_para_base(para_base);
  info.paras = paras;
  return info;
}

TResultStream::TResultStream(const TAbbrevList& abbrevs, TResultOptions layout, TResultSink& sink,
                             TScanObserver* observer, TPool* pool)
    : impl_(std::make_unique<TImpl>(abbrevs, layout, sink, observer, pool)) {}

TResultStream::~TResultStream() = default;

TTextInfo TResultStream::Segment(TInputFile& text, TTextOptions options) {
  TFileReader reader(text);
  return impl_->Segment(reader, options);
}

TTextInfo TResultStream::SegmentBytes(std::string_view text, TTextOptions options) {
  TBytesReader reader(text);
  return impl_->Segment(reader, options);
}

TTextInfo TResultStream::SegmentRange(TInputFile& file, uint64_t begin, uint64_t end,
                                      TTextOptions options) {
  TRangeReader reader(file, begin, end);
  return impl_->Segment(reader, options);
}

std::optional<TEncoding> TResultStream::result_encoding() const { return impl_->result_encoding; }

void TResultStream::set_result_encoding(std::optional<TEncoding> encoding) {
  impl_->result_encoding = encoding;
}

TEncoding TResultStream::Decide(TInputFile& text, TTextOptions options) {
  TFileReader reader(text);
  if (!reader.regular()) return options.encoding;
  return impl_->Admit(reader, options);
}

void TResultStream::set_source_observer(TSourceObserver* sources) { impl_->sources = sources; }

void TResultStream::Flush() { impl_->out.Drain(); }

void TResultStream::Restart(TResultSink& sink) {
  TImpl& impl = *impl_;
  impl.out.Keep(impl.out.w);  // what was not flushed is dropped
  impl.convert.set_on(false);
  impl.convert.set_next(sink);
  impl.layout = TResultFormatter(impl.layout.options());
  impl.result_encoding.reset();
}

void TResultStream::Continue(const TResultCounters& counters) {
  impl_->layout = TResultFormatter(impl_->layout.options(), counters);
}

const TResultCounters& TResultStream::counters() const { return impl_->layout.counters(); }

void TResultStream::set_blocks_from(uint64_t bytes) { impl_->blocks_from = bytes; }

void TResultStream::set_blocks_in_flight(unsigned blocks) {
  impl_->blocks_in_flight = std::max(1u, blocks);
}

uint64_t TResultStream::produced() const {
  return impl_->out.OffsetOf(impl_->out.w) + impl_->bypassed;
}

TResultStream::TMark TResultStream::Mark() const {
  return {.produced = produced(),
          .counters = impl_->layout.counters(),
          .result_encoding = impl_->result_encoding};
}

void TResultStream::Rewind(const TMark& mark) {
  TImpl& impl = *impl_;
  impl.out.Reset(mark.produced);
  impl.bypassed = 0;
  impl.convert.set_on(false);
  impl.layout = TResultFormatter(impl.layout.options(), mark.counters);
  impl.result_encoding = mark.result_encoding;
}

}  // namespace kelvane
