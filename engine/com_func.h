// Byte-string helpers shared by the engine: trimming, normalising a line of
// GBK text to plain ASCII punctuation, and finding a pattern.
//
//   std::string line = TComFunc::NormaliseLine("\xA3\xC8i\xA3\xA1");  // "Hi!"
#ifndef KELVANE_ENGINE_COM_FUNC_H_
#define KELVANE_ENGINE_COM_FUNC_H_

#include <string>
#include <string_view>

namespace kelvane {

// Stateless helpers; every function accepts any byte string, the empty one
// included, and never fails.
class TComFunc {
 public:
  TComFunc() = delete;

  // Removes every byte 0x00 to 0x20 from both ends. Bytes of 0x80 and above
  // are never removed.
  static std::string_view Trim(std::string_view text);

  // Replaces the full-width punctuation, letters and digits of GBK text with
  // their ASCII forms ("——" becomes " --- "). Only whole characters are
  // replaced: a byte 0x81 to 0xFE starts a two-byte character, and a match
  // that would start on its second byte is not one. One pass over the text.
  static std::string FullToHalf(std::string_view text);

  // Shrinks every run of space bytes (0x20, not TAB) to one space, wherever
  // it stands, then trims.
  static std::string SqueezeSpaces(std::string_view text);

  // Trim(SqueezeSpaces(FullToHalf(line))): a line as the splitter sees it.
  static std::string NormaliseLine(std::string_view line);

  // The same, one pass over the line, in `scratch`, which is reused from
  // call to call: the result is a view into it, valid until its next use.
  static std::string_view NormaliseLine(std::string_view line, std::string* scratch);

  // The 1-based byte position where the first match of `pattern` starts in
  // `text`, or 0 when there is none (or the pattern does not compile). The
  // pattern is a byte pattern (Latin-1 mode).
  static int RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive);
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_COM_FUNC_H_
