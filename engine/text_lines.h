// Cutting bytes into lines, the same way for text files, the abbreviation
// list and standard input.
#ifndef KELVANE_ENGINE_TEXT_LINES_H_
#define KELVANE_ENGINE_TEXT_LINES_H_

#include <cstring>
#include <string>
#include <string_view>

#include "engine/byte_scan.h"

namespace kelvane {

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
    const size_t end = scan::FindLineEnd(chunk, pos);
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
