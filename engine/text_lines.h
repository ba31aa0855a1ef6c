// Cutting bytes into lines, for the abbreviation list (texts are cut into
// lines by the scan itself, by the same rules).
#ifndef KELVANE_ENGINE_TEXT_LINES_H_
#define KELVANE_ENGINE_TEXT_LINES_H_

#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvane {

namespace internal {

// The offset of the first CR or LF at or after `i`, or text.size().
inline size_t FindLineEnd(std::string_view text, size_t i) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (m != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  return i;
}

}  // namespace internal

// Cuts a byte stream, fed in chunks of any size, into lines: a line ends at
// each CR or LF, a CR directly followed by LF counting as one end; a last
// line without an end counts; an empty stream gives no lines; nothing after
// the first NUL is read. Lines never hold CR, LF or NUL. Memory is bounded by
// the longest line.
//
//   TLineSplitter lines;
//   lines.Feed(chunk, [&](std::string_view line) { ... });
//   lines.Finish([&](std::string_view line) { ... });
class TLineSplitter {
 public:
  // Calls on_line for every line that `chunk` completes, in order. Returns
  // false once a NUL has been seen: the rest of the stream is to be ignored.
  template <class OnLine>
  bool Feed(std::string_view chunk, OnLine&& on_line);

  // Ends the stream: hands over the last line if it had no line end.
  template <class OnLine>
  void Finish(OnLine&& on_line);

 private:
  std::string pending_;       // start of a line whose end is in a later chunk
  bool has_pending_ = false;  // a line has begun (possibly empty: "x\r" "\r")
  bool after_cr_ = false;     // the previous byte was a CR: an LF now ends nothing
  bool stopped_ = false;      // a NUL was seen
};

// Calls on_line for every line of a whole buffer (see TLineSplitter).
template <class OnLine>
void ForEachLine(std::string_view bytes, OnLine&& on_line) {
  TLineSplitter lines;
  lines.Feed(bytes, on_line);
  lines.Finish(on_line);
}

template <class OnLine>
bool TLineSplitter::Feed(std::string_view chunk, OnLine&& on_line) {
  if (stopped_) return false;
  if (const void* nul = std::memchr(chunk.data(), '\0', chunk.size())) {
    chunk = chunk.substr(0, static_cast<const char*>(nul) - chunk.data());
    stopped_ = true;
  }
  size_t pos = 0;
  if (after_cr_ && !chunk.empty()) {
    if (chunk[0] == '\n') pos = 1;
    after_cr_ = false;
  }
  while (pos < chunk.size()) {
    const size_t end = internal::FindLineEnd(chunk, pos);
    if (end == chunk.size()) {
      pending_.append(chunk.substr(pos));
      has_pending_ = true;
      break;
    }
    if (has_pending_) {
      pending_.append(chunk.substr(pos, end - pos));
      on_line(std::string_view(pending_));
      pending_.clear();
      has_pending_ = false;
    } else {
      on_line(chunk.substr(pos, end - pos));
    }
    pos = end + 1;
    if (chunk[end] == '\r') {
      if (pos < chunk.size()) {
        if (chunk[pos] == '\n') ++pos;
      } else {
        after_cr_ = true;
      }
    }
  }
  return !stopped_;
}

template <class OnLine>
void TLineSplitter::Finish(OnLine&& on_line) {
  if (has_pending_) on_line(std::string_view(pending_));
  pending_.clear();
  has_pending_ = false;
}

}  // namespace kelvane

#endif  // KELVANE_ENGINE_TEXT_LINES_H_
