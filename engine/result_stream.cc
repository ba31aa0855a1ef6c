#include "engine/result_stream.h"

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

#include "engine/pool.h"
#include "engine/scan.h"
#include "engine/write_all.h"

namespace kelvane {
namespace {

constexpr size_t kReadSize = size_t{1} << 18;
constexpr size_t kOutSize = size_t{1} << 18;
constexpr size_t kPage = 4096;
constexpr off_t kBlockSize = off_t{4} << 20;  // a file of two or more is cut into blocks

// Reads all of [begin, end) of `file`.
std::string ReadRange(TInputFile& file, off_t begin, off_t end) {
  std::string bytes(static_cast<size_t>(end - begin), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(file.fd(), bytes.data() + done, bytes.size() - done,
                              begin + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CannotOpenFile(file.path(), errno);
    if (n == 0) break;  // the file shrank
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Reads a text: a file or standard input through TInputFile, or bytes in
// memory.
class TReader {
 public:
  virtual ~TReader() = default;
  virtual size_t Read(char* buffer, size_t size) = 0;
  virtual bool regular() const = 0;
  virtual std::string_view name() const = 0;
  // The file behind it, if any.
  virtual TInputFile* file() { return nullptr; }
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
// after a NUL. Throws ENotGbk, naming `name`, at a byte that is not GBK.
bool CheckGbkPiece(std::string_view bytes, bool last, TGbkToUtf8& check, std::string_view name) {
  const size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) {
    bytes = bytes.substr(0, nul);
    last = true;
  }
  if (!check.Feed(bytes, nullptr) || (last && !check.Finish())) {
    throw ENotGbk(name, check.bad_offset(), check.bad_byte());
  }
  return !last;
}

class TFileReader : public TReader {
 public:
  explicit TFileReader(TInputFile& file) : file_(file) {}
  size_t Read(char* buffer, size_t size) override { return file_.Read(buffer, size); }
  bool regular() const override { return S_ISREG(file_.info().st_mode); }
  std::string_view name() const override { return file_.path(); }
  TInputFile* file() override { return &file_; }

  TEncoding Decide(char* buffer, size_t size, bool* high) override {
    TUtf8Validator check;
    bool bom = false;
    // Standard input may be a file read from the middle.
    const off_t start = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));
    for (off_t at = start;;) {
      const ssize_t n = ::pread(file_.fd(), buffer, size, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw CannotOpenFile(file_.path(), errno);
      }
      if (n == 0) break;
      const std::string_view bytes(buffer, static_cast<size_t>(n));
      if (at == start && bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bom = true;
      at += n;
      check.Feed(bytes);
      if (bom || !check.valid()) break;  // decided
    }
    *high = bom || !check.ascii();
    return DecideEncoding(bom, check);
  }

  void CheckGbk(char* buffer, size_t size) override {
    TGbkToUtf8 check;
    for (off_t at = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));;) {
      const ssize_t n = ::pread(file_.fd(), buffer, size, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw CannotOpenFile(file_.path(), errno);
      }
      if (!CheckGbkPiece(std::string_view(buffer, static_cast<size_t>(n)), n == 0, check,
                         file_.path())) {
        return;
      }
      at += n;
    }
  }

  std::string Head() override {
    const off_t start = std::max<off_t>(0, ::lseek(file_.fd(), 0, SEEK_CUR));
    return ReadRange(file_, start, start + static_cast<off_t>(kWideMarkSize));
  }

 private:
  TInputFile& file_;
};

class TBytesReader : public TReader {
 public:
  explicit TBytesReader(std::string_view bytes) : bytes_(bytes), rest_(bytes) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }
  bool regular() const override { return true; }
  std::string_view name() const override { return "text"; }
  TEncoding Decide(char*, size_t, bool* high) override {
    const bool bom = bytes_.substr(0, kUtf8Bom.size()) == kUtf8Bom;
    TUtf8Validator check;
    check.Feed(bytes_);
    *high = bom || !check.ascii();
    return DecideEncoding(bom, check);
  }
  void CheckGbk(char*, size_t) override {
    TGbkToUtf8 check;
    CheckGbkPiece(bytes_, true, check, name());
  }
  std::string Head() override { return std::string(bytes_.substr(0, kWideMarkSize)); }

 private:
  std::string_view bytes_, rest_;
};

// Where the block from `begin` ends: after the first line end at or past
// begin + kBlockSize, or at `size`.
off_t BlockEnd(TInputFile& file, off_t begin, off_t size) {
  char window[4096];
  for (off_t at = begin + kBlockSize; at < size;) {
    const ssize_t n = ::pread(file.fd(), window, sizeof window, at);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (window[i] == '\n' || window[i] == '\r' || window[i] == '\0') return at + i + 1;
    }
    at += n;
  }
  return size;
}

// Refuses a text whose first bytes `head` are a UTF-16 or UTF-32 mark:
// read as GBK or UTF-8 it would give a result of little but NUL-cut noise.
void RefuseWideText(std::string_view head, std::string_view name) {
  const std::string_view wide = WideEncodingOf(head);
  if (wide.empty()) return;
  const std::string family(wide.substr(0, 6));  // "UTF-16" or "UTF-32"
  throw EFileError(QuotedName(name) + " is " + std::string(wide) +
                   " text (it starts with a byte-order mark), which is not read; convert it "
                   "to UTF-8 first, for example with iconv -f " +
                   family + " -t UTF-8");
}

// One block of a large file, segmented on its own, numbered from 1.
struct TBlock {
  off_t begin = 0;
  off_t end = 0;
  std::string out;
  int64_t lines = 0, paras = 0, last_para = 0, last_sen = 0;
  bool stopped = false;
  off_t nul_at = 0;  // with `stopped`: the file offset of the NUL
  std::exception_ptr error;
  std::atomic<bool> done{false};
};

// Hands result bytes on, converted from GBK to UTF-8 while asked to. The
// texts converted were checked, so a failure here is the engine's own.
class TConvertSink : public TResultSink {
 public:
  explicit TConvertSink(TResultSink& next) : next_(next) {}

  void Write(std::string_view bytes) override {
    if (!on_) return next_.Write(bytes);
    converted_.clear();
    if (!gbk_->Feed(bytes, &converted_)) throw EFileError("Cannot convert the result to UTF-8");
    next_.Write(converted_);
  }

  bool on() const { return on_; }
  TResultSink& next() const { return next_; }
  // Call only where no character is open: between texts, or in a text
  // after ASCII only.
  void set_on(bool on) {
    if (on && gbk_ == nullptr) gbk_ = std::make_unique<TGbkToUtf8>();
    if (on) gbk_->Reset();
    on_ = on;
  }

 private:
  TResultSink& next_;
  std::unique_ptr<TGbkToUtf8> gbk_;
  std::string converted_;
  bool on_ = false;
};

}  // namespace

void TFdSink::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) {
    throw EFileError("Cannot write to " + name_ + ". " + std::strerror(err));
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

  TTextInfo Segment(TReader& text, TTextOptions options);
  TTextInfo SegmentInBlocks(TInputFile& file, TEncoding encoding, off_t start, off_t size,
                            TTextInfo info);
  void RunBlock(TBlock& block, TInputFile& file, TEncoding encoding, bool to_utf8) const;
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
  TPool* pool;
  char* buffer = nullptr;
  size_t read_size = 0;
  std::optional<TEncoding> result_encoding;  // of the results of texts with bytes above 0x7F
};

// A result never mixes encodings that kAuto chose. Texts read in either
// encoding make UTF-8 results alike when converted.
void TResultStream::TImpl::CheckMix(TEncoding result, const TReader& text) {
  if (result_encoding && *result_encoding != result) {
    throw EEncodingMismatch(QuotedName(text.name()) + " reads as " +
                            std::string(EncodingName(result)) + ", the texts before it as " +
                            std::string(EncodingName(*result_encoding)) +
                            "; one result never mixes them");
  }
  result_encoding = result;
}

TTextInfo TResultStream::TImpl::Segment(TReader& text, TTextOptions options) {
  TTextInfo info;
  if (text.regular() && !options.continues_text) RefuseWideText(text.Head(), text.name());
  SizeBuffers(text);
  char* const read_at = buffer + kPage;
  const size_t kReadSize = read_size;
  TEncoding encoding = options.encoding;
  bool decided = encoding != TEncoding::kAuto;
  const bool to_utf8 = options.output == TOutputEncoding::kUtf8;
  const auto result_of = [to_utf8](TEncoding read_as) {
    return to_utf8 ? TEncoding::kUtf8 : read_as;
  };
  if (!decided && text.regular()) {
    bool high = false;
    encoding = text.Decide(read_at, kReadSize, &high);
    if (high) CheckMix(result_of(encoding), text);
    decided = true;
  }
  // A file is checked before any of its lines is written; a stream as it
  // is read, a byte kAuto has not decided for counting only if GBK wins.
  if (decided && encoding == TEncoding::kGbk && to_utf8 && text.regular()) {
    text.CheckGbk(read_at, kReadSize);
  }
  // A stream read as GBK ends before a byte that is not GBK: its lines up
  // to there are written whole, then the refusal is thrown.
  std::unique_ptr<TGbkToUtf8> stream_check;
  std::optional<ENotGbk> not_gbk;  // found, counting once GBK is decided
  bool bad_ahead = false;          // among the bytes read; the text ends before it
  bool ends_at_bad = false;
  if (to_utf8 && !text.regular() && encoding != TEncoding::kUtf8) {
    stream_check = std::make_unique<TGbkToUtf8>();
  }
  if (decided) ConvertFrom(encoding, options);
  TInputFile* const file = text.file();
  if (decided && file != nullptr && text.regular() && pool != nullptr && pool->size() > 1 &&
      observer == nullptr) {
    const off_t start = std::max<off_t>(0, ::lseek(file->fd(), 0, SEEK_CUR));
    const off_t size = file->info().st_size;
    if (size - start >= 2 * kBlockSize) {
      off_t body = start;
      if (encoding == TEncoding::kUtf8 && !options.continues_text &&
          ReadRange(*file, start, start + 3) == kUtf8Bom) {
        TakeBom(options, info);
        body += 3;
      }
      info.bytes = static_cast<uint64_t>(body - start);
      return SegmentInBlocks(*file, encoding, body, size, info);
    }
  }
  TScanner scanner(abbrevs, layout, out, encoding == TEncoding::kUtf8 ? encoding : TEncoding::kGbk,
                   observer);
  const bool stream = !text.regular();
  bool wide_checked = !stream;
  bool bom_checked = (encoding == TEncoding::kGbk && decided) || options.continues_text;
  std::string held;      // a stream's first line with a high byte, while kAuto decides
  uint64_t held_at = 0;  // its offset in the text
  TUtf8Validator held_check;
  size_t carry = 0;  // bytes before read_at that the last scan left over
  const auto leave = [&](const char* from, size_t n) {
    carry = n;
    std::memmove(read_at - carry, from, carry);
  };
  // Scans bytes from `from` that reach, `to_end` bytes on, the last byte
  // read; notes where a NUL ends the text.
  const auto scan = [&](const char* from, size_t n, size_t to_end, bool last) {
    const size_t used = scanner.Scan(from, n, last);
    if (scanner.stopped() && !info.nul) {
      info.nul = true;
      const void* const nul = std::memchr(from, '\0', n);
      const size_t at =
          nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - from) : n;
      info.nul_at = info.bytes - to_end + at;
    }
    return used;
  };
  bool eof = false;
  // A stream refused after its first lines ends the line begun, so that the
  // next text starts a line of its own.
  const auto check_mix = [&](TEncoding read_as) {
    try {
      CheckMix(result_of(read_as), text);
    } catch (const EEncodingMismatch&) {
      scanner.Finish();
      scanner.Flush();
      throw;
    }
  };
  const auto on_decided = [&] {
    ConvertFrom(encoding, options);
    if (encoding == TEncoding::kUtf8) {
      stream_check.reset();
      not_gbk.reset();
    } else if (not_gbk) {
      const uint64_t keep = not_gbk->offset() > held_at ? not_gbk->offset() - held_at : 0;
      held.resize(std::min<uint64_t>(held.size(), keep));
      eof = ends_at_bad = true;
    }
  };
  while (!eof && !scanner.stopped()) {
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
        if (!CheckGbkPiece(std::string_view(read_at, n), eof, *stream_check, text.name())) {
          stream_check.reset();  // a NUL ends the text
        }
      } catch (const ENotGbk& e) {
        stream_check.reset();
        not_gbk = e;
        bad_ahead = decided;
      }
    }

    if (!wide_checked) {
      const std::string_view head(data, std::min(size, kWideMarkSize));
      if (!eof && head.size() < kWideMarkSize && WideMarkUndecided(head)) {
        leave(data, size);  // too few bytes yet to tell
        continue;
      }
      wide_checked = true;
      RefuseWideText(head, text.name());
    }
    if (bad_ahead) {
      bad_ahead = false;
      const uint64_t bad = not_gbk->offset();
      size = bad > data_at ? std::min<uint64_t>(size, bad - data_at) : 0;
      eof = ends_at_bad = true;
    }

    if (!bom_checked) {
      if (size < kUtf8Bom.size() && !eof) {
        leave(data, size);  // too few bytes yet to tell
        continue;
      }
      bom_checked = true;
      if (std::string_view(data, std::min(size, kUtf8Bom.size())) == kUtf8Bom) {
        if (!decided) {
          check_mix(TEncoding::kUtf8);
          encoding = TEncoding::kUtf8;
          decided = true;
          scanner.set_encoding(encoding);
          on_decided();
        }
        TakeBom(options, info);
        data += kUtf8Bom.size();
        data_at += kUtf8Bom.size();
        size -= kUtf8Bom.size();
      }
    }

    if (!decided) {
      // A stream: ASCII reads the same either way; the first line with a
      // byte above 0x7F decides, by the same rule applied to that line.
      if (held.empty()) {
        const char* high =
            std::find_if(data, data + size, [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
        const size_t ascii = static_cast<size_t>(high - data);
        if (high == data + size) {
          const size_t used = scan(data, size, size, eof);
          leave(data + used, size - used);
          continue;
        }
        scan(data, ascii, size, true);  // the byte after is known: no look-ahead left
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
      check_mix(encoding);
      decided = true;
      scanner.set_encoding(encoding);
      on_decided();
      const size_t used = scan(held.data(), held.size(), held.size(), eof);
      leave(held.data() + used, held.size() - used);
      held.clear();
      continue;
    }

    const size_t used = scan(data, size, size, eof);
    leave(data + used, size - used);
  }
  scanner.Finish();
  if (stream) scanner.Flush();
  info.paras = scanner.para_no();
  if (ends_at_bad) throw *not_gbk;
  return info;
}

void TResultStream::TImpl::RunBlock(TBlock& block, TInputFile& file, TEncoding encoding,
                                    bool to_utf8) const {
  try {
    const std::string bytes = ReadRange(file, block.begin, block.end);
    TStringSink sink;
    sink.text.reserve(bytes.size() + bytes.size() / 4 + 4096);  // the layout adds a little
    TResultFormatter local(layout.options());
    TOutBuffer block_out(sink, kOutSize);
    TScanner scanner(abbrevs, local, block_out, encoding);
    scanner.Scan(bytes.data(), bytes.size(), true);
    scanner.Finish();
    block_out.Drain();
    if (to_utf8) {
      // Converted here, on the block's thread, rather than by the one that
      // writes them all.
      TGbkToUtf8 convert;
      if (!convert.Feed(sink.text, &block.out) || !convert.Finish()) {
        throw EFileError("Cannot convert the result to UTF-8");
      }
    } else {
      block.out = std::move(sink.text);
    }
    block.lines = local.lines();
    block.paras = scanner.para_no();
    block.last_para = local.last_para_no();
    block.last_sen = local.last_sen_no();
    block.stopped = scanner.stopped();
    if (block.stopped) block.nul_at = block.begin + static_cast<off_t>(bytes.find('\0'));
  } catch (...) {
    block.error = std::current_exception();
  }
  block.done = true;
}

// The blocks are segmented by the pool's threads, a few ahead of the one
// being written; this thread writes them in order, renumbered where the
// layout has numbers, and helps with the others while it waits.
TTextInfo TResultStream::TImpl::SegmentInBlocks(TInputFile& file, TEncoding encoding, off_t start,
                                                off_t size, TTextInfo info) {
  const TResultOptions options = layout.options();
  const bool renumber = options.LineNo || options.ParaNo;
  const int64_t lines_before_text = layout.lines();
  const int64_t sen_before_text = layout.last_sen_no();
  const off_t text_start = start - static_cast<off_t>(info.bytes);  // before its mark
  int64_t lines = 0, paras = 0, last_para = 0, last_sen = 0;
  const size_t ahead = pool->size() + 2;

  std::deque<std::unique_ptr<TBlock>> blocks;  // outlives the group, whose tasks use them
  TPool::TGroup group(*pool);
  off_t next = start;
  bool stop = false;
  // Blocks read as GBK for a UTF-8 result come converted.
  const bool to_utf8 = convert.on();
  TResultSink& sink = to_utf8 ? convert.next() : out.sink();
  const auto queue_more = [&] {
    while (!stop && next < size && blocks.size() < ahead) {
      auto block = std::make_unique<TBlock>();
      block->begin = next;
      block->end = next = BlockEnd(file, next, size);
      TBlock* const b = block.get();
      blocks.push_back(std::move(block));
      group.Run([this, b, &file, encoding, to_utf8] { RunBlock(*b, file, encoding, to_utf8); });
    }
  };
  out.Drain();
  queue_more();
  for (bool first = true; !blocks.empty(); first = false) {
    TBlock& b = *blocks.front();
    pool->RunUntil([&b] { return b.done.load(); });
    if (b.error) {
      stop = true;
      std::rethrow_exception(b.error);
    }
    if (renumber && (lines_before_text > 0 || !first)) {
      std::string renumbered;
      layout.Renumber(b.out, lines_before_text + lines, paras, first, sen_before_text, renumbered);
      sink.Write(renumbered);
    } else {
      sink.Write(b.out);
    }
    if (b.lines > 0) {
      last_para = paras + b.last_para;
      const bool runs_on = first && b.last_para == 1 && lines_before_text > 0;
      last_sen = runs_on ? sen_before_text + b.last_sen : b.last_sen;
    }
    lines += b.lines;
    paras += b.paras;
    info.bytes += static_cast<uint64_t>(b.end - b.begin);
    if (b.stopped) {
      info.nul = stop = true;
      info.nul_at = static_cast<uint64_t>(b.nul_at - text_start);
      break;
    }
    blocks.pop_front();
    queue_more();
  }
  if (lines > 0) layout.Continue(lines_before_text + lines, last_para, last_sen);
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

TEncoding TResultStream::Decide(TInputFile& text, TEncoding encoding) {
  TFileReader reader(text);
  if (!reader.regular()) return encoding;
  RefuseWideText(reader.Head(), reader.name());
  if (encoding != TEncoding::kAuto) return encoding;
  impl_->SizeBuffers(reader);
  bool high = false;
  const TEncoding decided = reader.Decide(impl_->buffer + kPage, impl_->read_size, &high);
  if (high) impl_->CheckMix(decided, reader);
  return decided;
}

void TResultStream::Flush() { impl_->out.Drain(); }

}  // namespace kelvane
