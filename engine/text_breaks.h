// Where a text may be cut into pieces that segment apart as they do in
// one: after a line end, or, when paragraphs run to a blank line, after a
// blank line. For the blocks of a large file and the pieces of a plan.
//
//   TTextBreaks breaks(TParagraphs::kBlank);
//   for (each window of bytes, in order)
//     if (size_t n = breaks.Next(window); n != TTextBreaks::kNone) return at + n;
#ifndef KELVANE_ENGINE_TEXT_BREAKS_H_
#define KELVANE_ENGINE_TEXT_BREAKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/text_options.h"

namespace kelvane {

class TTextBreaks {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit TTextBreaks(TParagraphs paragraphs) : blank_lines_(paragraphs == TParagraphs::kBlank) {}

  // The offset in `bytes` just after the first break in them, or kNone;
  // the bytes continue those of the calls before (from the break on, when
  // one was found). A break is a CR, LF or NUL; with kBlank, one that
  // ends a line of bytes 0x20 and below only, the CR LF of one line end
  // counting once. The line that the first call starts in is taken as
  // not blank, so no break is found that may lie inside a paragraph.
  size_t Next(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      const bool after_cr = after_cr_;
      after_cr_ = c == '\r';
      if (c == '\n' && after_cr) continue;  // the rest of a CR LF
      if (c == '\r' || c == '\n' || c == '\0') {
        if (!blank_lines_ || blank_) return i + 1;
        blank_ = true;
      } else if (static_cast<uint8_t>(c) > 0x20) {
        blank_ = false;
      }
    }
    return kNone;
  }

 private:
  bool blank_lines_;
  bool blank_ = false;  // the line so far holds bytes 0x20 and below only
  bool after_cr_ = false;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_TEXT_BREAKS_H_
