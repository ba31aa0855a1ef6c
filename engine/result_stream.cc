#include "engine/result_stream.h"

#include <cstring>

#include "engine/file_error.h"
#include "engine/text_segmenter.h"
#include "engine/write_all.h"

namespace kelvane {

void TFdSink::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) {
    throw EFileError("Cannot write to " + name_ + ". " + std::strerror(err));
  }
}

struct TResultStream::TImpl {
  const TAbbrevList& abbrevs;
  TResultFormatter formatter;
  TResultSink& sink;
  TSplitter splitter;
  std::string formatted;

  void WriteFormatted() {
    if (formatted.empty()) return;
    sink.Write(formatted);
    formatted.clear();
  }
};

TResultStream::TResultStream(const TAbbrevList& abbrevs, TResultOptions layout, TResultSink& sink)
    : impl_(std::make_unique<TImpl>(TImpl{abbrevs, TResultFormatter(layout), sink, {}, {}})) {}

TResultStream::~TResultStream() = default;

TTextInfo TResultStream::Segment(TInputFile& text, TTextOptions /*options*/) {
  TTextInfo info;
  const bool stream = !S_ISREG(text.info().st_mode);
  SegmentText(
      [&](char* buffer, size_t size) {
        if (stream) Flush();
        const size_t n = text.Read(buffer, size);
        info.bytes += n;
        return n;
      },
      impl_->splitter, impl_->abbrevs, [&](std::string_view sentence, int64_t para_no) {
        impl_->formatter.Append(sentence, para_no, impl_->formatted);
        if (impl_->formatted.size() >= (1 << 16)) impl_->WriteFormatted();
      });
  if (stream) Flush();
  return info;
}

void TResultStream::Flush() { impl_->WriteFormatted(); }

}  // namespace kelvane
