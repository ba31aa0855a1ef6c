// The UTF-8 form of a code point, for tests that write their characters by
// number (the definition's tables, the golden file's escapes).
#ifndef KELVANE_TESTS_SUPPORT_UTF8_H_
#define KELVANE_TESTS_SUPPORT_UTF8_H_

#include <string>

namespace kelvane::testutil {

// Appends the UTF-8 form of `c`, which is below U+10000.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_UTF8_H_
