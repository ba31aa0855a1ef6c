#include "engine/result_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "engine/scan.h"
#include "engine/write_all.h"

namespace kelvane {
namespace {

constexpr size_t kReadSize = size_t{1} << 18;
constexpr size_t kOutSize = size_t{1} << 18;
constexpr size_t kPage = 4096;

// Reads a text: a file or standard input through TInputFile, or bytes in
// memory.
class TReader {
 public:
  virtual ~TReader() = default;
  virtual size_t Read(char* buffer, size_t size) = 0;
  virtual bool regular() const = 0;
  virtual std::string_view name() const = 0;
  // kAuto's rule over all of the text; leaves the text to be read from its
  // start. Sets *high when it holds any byte of 0x80 or above.
  virtual TEncoding Decide(char* buffer, size_t size, bool* high) = 0;
};

class TFileReader : public TReader {
 public:
  explicit TFileReader(TInputFile& file) : file_(file) {}
  size_t Read(char* buffer, size_t size) override { return file_.Read(buffer, size); }
  bool regular() const override { return S_ISREG(file_.info().st_mode); }
  std::string_view name() const override { return file_.path(); }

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
    *high = bom || !check.valid() || check.multibyte();
    return bom || (check.complete() && check.multibyte()) ? TEncoding::kUtf8 : TEncoding::kGbk;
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
    *high = std::any_of(bytes_.begin(), bytes_.end(),
                        [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    return DecideEncoding(bytes_);
  }

 private:
  std::string_view bytes_, rest_;
};

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

void TFdSink::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) {
    throw EFileError("Cannot write to " + name_ + ". " + std::strerror(err));
  }
}

struct TResultStream::TImpl {
  TImpl(const TAbbrevList& a, TResultOptions layout_options, TResultSink& sink, TScanObserver* o)
      : abbrevs(a),
        layout(layout_options),
        out(sink, std::max(kOutSize, 4 * a.longest() + 4096)),
        observer(o) {
    // Reads go to a page boundary; a few bytes left over from the last scan
    // wait in the page before it.
    buffer = static_cast<char*>(std::aligned_alloc(kPage, kPage + kReadSize));
    if (buffer == nullptr) throw std::bad_alloc();
  }
  ~TImpl() { std::free(buffer); }

  TTextInfo Segment(TReader& text, TTextOptions options);
  void CheckMix(TEncoding encoding, const TReader& text);

  const TAbbrevList& abbrevs;
  TResultFormatter layout;
  TOutBuffer out;
  TScanObserver* observer;
  char* buffer;
  std::optional<TEncoding> result_encoding;  // of the texts with bytes above 0x7F so far
};

// A result never mixes encodings that kAuto chose.
void TResultStream::TImpl::CheckMix(TEncoding encoding, const TReader& text) {
  if (result_encoding && *result_encoding != encoding) {
    throw EEncodingMismatch(Quoted(text.name()) + " reads as " +
                            std::string(EncodingName(encoding)) + ", the texts before it as " +
                            std::string(EncodingName(*result_encoding)) +
                            "; one result never mixes them");
  }
  result_encoding = encoding;
}

TTextInfo TResultStream::TImpl::Segment(TReader& text, TTextOptions options) {
  TTextInfo info;
  char* const read_at = buffer + kPage;
  TEncoding encoding = options.encoding;
  bool decided = encoding != TEncoding::kAuto;
  if (!decided && text.regular()) {
    bool high = false;
    encoding = text.Decide(read_at, kReadSize, &high);
    if (high) CheckMix(encoding, text);
    decided = true;
  }
  TScanner scanner(abbrevs, layout, out, encoding == TEncoding::kUtf8 ? encoding : TEncoding::kGbk,
                   observer);
  const bool stream = !text.regular();
  bool bom_checked = encoding == TEncoding::kGbk && decided;
  std::string held;  // a stream's first line with a high byte, while kAuto decides
  TUtf8Validator held_check;
  size_t carry = 0;  // bytes before read_at that the last scan left over
  bool eof = false;
  while (!eof && !scanner.stopped()) {
    if (stream) scanner.Flush();
    const size_t n = text.Read(read_at, kReadSize);
    eof = n == 0;
    info.bytes += n;
    const char* data = read_at - carry;
    size_t size = carry + n;
    carry = 0;

    if (!bom_checked) {
      if (size < kUtf8Bom.size() && !eof) {
        carry = size;  // too few bytes yet to tell
        std::memmove(read_at - carry, data, carry);
        continue;
      }
      bom_checked = true;
      if (std::string_view(data, std::min(size, kUtf8Bom.size())) == kUtf8Bom) {
        if (!decided) {
          CheckMix(TEncoding::kUtf8, text);
          encoding = TEncoding::kUtf8;
          decided = true;
          scanner.set_encoding(encoding);
        }
        info.bom = true;
        if (options.keep_bom) {
          std::memcpy(out.w, kUtf8Bom.data(), kUtf8Bom.size());
          out.w += kUtf8Bom.size();
        }
        data += kUtf8Bom.size();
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
          const size_t used = scanner.Scan(data, size, eof);
          carry = size - used;
          std::memmove(read_at - carry, data + used, carry);
          continue;
        }
        scanner.Scan(data, ascii, true);  // the byte after is known: no look-ahead left
        data = high;
        size -= ascii;
      }
      const size_t old = held.size();
      held.append(data, size);
      const size_t end =
          std::min(held.find_first_of(std::string_view("\r\n\0", 3), old), held.size());
      held_check.Feed(std::string_view(held).substr(old, end - old));
      const bool line_done = end < held.size() || eof;
      if (held_check.valid() && !line_done) continue;
      encoding = line_done && held_check.complete() ? TEncoding::kUtf8 : TEncoding::kGbk;
      CheckMix(encoding, text);
      decided = true;
      scanner.set_encoding(encoding);
      const size_t used = scanner.Scan(held.data(), held.size(), eof);
      carry = held.size() - used;
      std::memcpy(read_at - carry, held.data() + used, carry);
      held.clear();
      continue;
    }

    const size_t used = scanner.Scan(data, size, eof);
    carry = size - used;
    std::memmove(read_at - carry, data + used, carry);
  }
  scanner.Finish();
  if (stream) scanner.Flush();
  info.encoding = encoding == TEncoding::kUtf8 ? encoding : TEncoding::kGbk;
  info.nul = scanner.stopped();
  return info;
}

TResultStream::TResultStream(const TAbbrevList& abbrevs, TResultOptions layout, TResultSink& sink,
                             TScanObserver* observer)
    : impl_(std::make_unique<TImpl>(abbrevs, layout, sink, observer)) {}

TResultStream::~TResultStream() = default;

TTextInfo TResultStream::Segment(TInputFile& text, TTextOptions options) {
  TFileReader reader(text);
  return impl_->Segment(reader, options);
}

TTextInfo TResultStream::SegmentBytes(std::string_view text, TTextOptions options) {
  TBytesReader reader(text);
  return impl_->Segment(reader, options);
}

void TResultStream::Flush() { impl_->out.Drain(); }

}  // namespace kelvane
