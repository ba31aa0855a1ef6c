// The full-width table: the characters that are turned into ASCII before a
// line is segmented, in the order the replacements are defined, with each
// character's code in GBK and in Unicode. Everything else stays as it is (a
// single em dash, the ideographic space, the full-width full stop and
// straight quotes among them).
#ifndef KELVANE_ENGINE_FULL_WIDTH_H_
#define KELVANE_ENGINE_FULL_WIDTH_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace kelvane {

struct TFullWidthRow {
  uint16_t Gbk;            // the two GBK bytes, lead byte high
  char32_t CodePoint;      // the same character in Unicode
  std::string_view Ascii;  // what replaces it
  bool Twice = false;      // the row is the character twice ("——")
};

inline constexpr size_t kFullWidthRows = 78;

// The 78 rows, in the order they are applied.
constexpr std::array<TFullWidthRow, kFullWidthRows> FullWidthTable() {
  std::array<TFullWidthRow, kFullWidthRows> rows{{
      {0xA1AA, U'\u2014', " --- ", true},  // two em dashes
      {0xA3BB, U'\uFF1B', ";"},
      {0xA3BA, U'\uFF1A', ":"},
      {0xA1AE, U'\u2018', "'"},
      {0xA1B0, U'\u201C', "\""},
      {0xA1B1, U'\u201D', "\""},
      {0xA1AF, U'\u2019', "'"},
      {0xA3AC, U'\uFF0C', ","},
      {0xA1A3, U'\u3002', "."},
      {0xA3BF, U'\uFF1F', "?"},
      {0xA1A2, U'\u3001', ","},
      {0xA3A1, U'\uFF01', "!"},
      {0xA3A8, U'\uFF08', "("},
      {0xA3A9, U'\uFF09', ")"},
      {0xA1BE, U'\u3010', "["},
      {0xA1BF, U'\u3011', "]"},
  }};
  // Letters and digits: the GBK second byte minus 0x80 is the ASCII byte.
  constexpr std::string_view kAscii =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t row = 16;
  for (size_t i = 0; i < kAscii.size(); ++i) {
    const auto c = static_cast<unsigned char>(kAscii[i]);
    rows[row++] = {static_cast<uint16_t>(0xA300 | (c + 0x80)), char32_t{0xFF00} + (c - 0x20),
                   kAscii.substr(i, 1)};
  }
  return rows;
}

}  // namespace kelvane

#endif  // KELVANE_ENGINE_FULL_WIDTH_H_
