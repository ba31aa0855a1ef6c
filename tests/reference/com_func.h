// The line normalisation exactly as defined: the full-width table applied
// row by row, each row a scan from the left that counts only matches on
// character boundaries, then squeezing and trimming. The definition the
// engine's one-pass scan is checked against; slow on purpose.
#ifndef KELVANE_TESTS_REFERENCE_COM_FUNC_H_
#define KELVANE_TESTS_REFERENCE_COM_FUNC_H_

#include <string>
#include <string_view>
#include <vector>

#include "engine/encoding.h"

namespace kelvane::reference {

class TComFunc {
 public:
  TComFunc() = delete;

  // Removes every byte 0x00 to 0x20 from both ends.
  static std::string_view Trim(std::string_view text);

  // Applies the 78 rows of the full-width table in order. In GBK a byte
  // 0x81 to 0xFE and the byte after it are one character; in UTF-8 a valid
  // sequence is one character and any other byte one of its own. The rows
  // are FullWidthChars().
  static std::string FullToHalf(std::string_view text, TEncoding encoding = TEncoding::kGbk);

  // Shrinks every run of spaces to one, then trims.
  static std::string SqueezeSpaces(std::string_view text);

  // Trim(SqueezeSpaces(FullToHalf(line))).
  static std::string NormaliseLine(std::string_view line, TEncoding encoding = TEncoding::kGbk);

  // The 1-based position of the first match of `pattern` (RE2, Latin-1), 0
  // for none or a pattern that does not compile.
  static int RegexPos(std::string_view text, const std::string& pattern, bool case_sensitive);
};

// A row of the full-width table: the character's name, its GBK and UTF-8
// bytes (the character twice for the double dash) and what replaces it.
struct TFullWidthChar {
  std::string name;
  std::string gbk;
  std::string utf8;
  std::string ascii;
};

// The 78 rows in the order they are applied, written here from the
// characters' names and codes, apart from the engine's own table, so that
// a row the engine maps wrongly shows.
const std::vector<TFullWidthChar>& FullWidthChars();

// The length of the strictly valid UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt(std::string_view text, size_t i);

// True when glibc's iconv decodes all of `bytes` as UTF-8.
bool ConverterAcceptsUtf8(std::string_view bytes);

// `gbk` converted to UTF-8 by glibc's iconv.
std::string GbkToUtf8(std::string_view gbk);

// `utf8` converted to GBK by glibc's iconv; throws std::runtime_error for a
// character GBK does not have.
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace kelvane::reference

#endif  // KELVANE_TESTS_REFERENCE_COM_FUNC_H_
