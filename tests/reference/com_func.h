// The line normalisation exactly as defined: the full-width table applied
// row by row, each row a scan from the left that counts only matches on
// character boundaries, then squeezing and trimming. The definition the
// engine's one-pass scan is checked against; slow on purpose.
#ifndef KELVANE_TESTS_REFERENCE_COM_FUNC_H_
#define KELVANE_TESTS_REFERENCE_COM_FUNC_H_

#include <string>
#include <string_view>

#include "engine/encoding.h"

namespace kelvane::reference {

class TComFunc {
 public:
  TComFunc() = delete;

  // Removes every byte 0x00 to 0x20 from both ends.
  static std::string_view Trim(std::string_view text);

  // Applies the 78 rows of the full-width table in order. In GBK a byte
  // 0x81 to 0xFE and the byte after it are one character; in UTF-8 a valid
  // sequence is one character and any other byte one of its own. A row's
  // UTF-8 form is its GBK code converted by glibc's iconv.
  static std::string FullToHalf(std::string_view text, TEncoding encoding = TEncoding::kGbk);

  // Shrinks every run of spaces to one, then trims.
  static std::string SqueezeSpaces(std::string_view text);

  // Trim(SqueezeSpaces(FullToHalf(line))).
  static std::string NormaliseLine(std::string_view line, TEncoding encoding = TEncoding::kGbk);

  // The 1-based position of the first match of `pattern` (RE2, Latin-1), 0
  // for none or a pattern that does not compile.
  static int RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive);
};

// The length of the strictly valid UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt(std::string_view text, size_t i);

// True when glibc's iconv decodes all of `bytes` as UTF-8.
bool ConverterAcceptsUtf8(std::string_view bytes);

// `gbk` converted to UTF-8 by glibc's iconv.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace kelvane::reference

#endif  // KELVANE_TESTS_REFERENCE_COM_FUNC_H_
