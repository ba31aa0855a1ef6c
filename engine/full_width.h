// The full-width table: the characters that are turned into ASCII before a
// line is segmented, in the order the replacements are defined, with each
// character's code in GBK and in Unicode. Everything else stays as it is (a
// single em dash, the ideographic space, the full-width full stop and
// straight quotes among them).
#ifndef KELVANE_ENGINE_FULL_WIDTH_H_
#define KELVANE_ENGINE_FULL_WIDTH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvane {

struct TFullWidthRow {
  uint16_t Gbk;            // the two GBK bytes, lead byte high
  char32_t CodePoint;      // the same character in Unicode
  std::string_view Ascii;  // what replaces it
  bool Twice = false;      // the row is the character twice (two em dashes)
};

inline constexpr size_t kFullWidthRows = 78;

// The rows of punctuation, in the order they are applied; the letters and
// digits come after them.
inline constexpr TFullWidthRow kFullWidthPunctuation[] = {
    {0xA1AA, U'\u2014', " --- ", true},  // two em dashes
    {0xA3BB, U'\uFF1B', ";"},           {0xA3BA, U'\uFF1A', ":"},  {0xA1AE, U'\u2018', "'"},
    {0xA1B0, U'\u201C', "\""},          {0xA1B1, U'\u201D', "\""}, {0xA1AF, U'\u2019', "'"},
    {0xA3AC, U'\uFF0C', ","},           {0xA1A3, U'\u3002', "."},  {0xA3BF, U'\uFF1F', "?"},
    {0xA1A2, U'\u3001', ","},           {0xA3A1, U'\uFF01', "!"},  {0xA3A8, U'\uFF08', "("},
    {0xA3A9, U'\uFF09', ")"},           {0xA1BE, U'\u3010', "["},  {0xA1BF, U'\u3011', "]"},
};

// The letters and digits, in the order they are applied: each one's GBK
// second byte minus 0x80 is its ASCII byte.
inline constexpr std::string_view kFullWidthAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

static_assert(std::size(kFullWidthPunctuation) + kFullWidthAlnum.size() == kFullWidthRows,
              "the rows of punctuation, letters and digits are not the 78 rows of the table");

// The 78 rows, in the order they are applied.
constexpr std::array<TFullWidthRow, kFullWidthRows> FullWidthTable() {
  std::array<TFullWidthRow, kFullWidthRows> rows{};
  size_t row = 0;
  for (const TFullWidthRow& r : kFullWidthPunctuation) rows[row++] = r;
  for (size_t i = 0; i < kFullWidthAlnum.size(); ++i) {
    const auto c = static_cast<unsigned char>(kFullWidthAlnum[i]);
    rows[row++] = {static_cast<uint16_t>(0xA300 | (c + 0x80)), char32_t{0xFF00} + (c - 0x20),
                   kFullWidthAlnum.substr(i, 1)};
  }
  return rows;
}

// The lead bytes every row's GBK code starts with: the scan keeps one
// look-up by second byte for each.
inline constexpr std::array<uint8_t, 2> kFullWidthGbkLeads = {0xA1, 0xA3};

// The UTF-8 form of a row's character: three bytes, as the check below
// makes sure.
constexpr std::array<uint8_t, 3> Utf8Of(char32_t c) {
  return {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<uint8_t>(0x80 | (c & 0x3F))};
}

// What is wrong with `rows` for the scan, or "" when nothing is: every GBK
// code led by a byte of kFullWidthGbkLeads and followed by a GBK second
// byte; every character three bytes long in UTF-8; every code and every
// character in one row only; each replacement one byte from 0x21 to 0x7E,
// but for the one row that is its character twice.
constexpr std::string_view FullWidthFault(const TFullWidthRow* rows, size_t count) {
  size_t twice = 0;
  for (size_t i = 0; i < count; ++i) {
    const TFullWidthRow& row = rows[i];
    const unsigned lead = row.Gbk >> 8, second = row.Gbk & 0xFF;
    if (lead != kFullWidthGbkLeads[0] && lead != kFullWidthGbkLeads[1]) {
      return "a GBK code is not led by A1 or A3";
    }
    if (second < 0x40 || second == 0x7F || second == 0xFF) return "a GBK second byte is not one";
    if (row.CodePoint < 0x800 || row.CodePoint > 0xFFFF ||
        (row.CodePoint >= 0xD800 && row.CodePoint <= 0xDFFF)) {
      return "a character is not three bytes in UTF-8";
    }
    for (size_t j = 0; j < i; ++j) {
      if (rows[j].Gbk == row.Gbk) return "a GBK code has two rows";
      if (rows[j].CodePoint == row.CodePoint) return "a character has two rows";
    }
    if (row.Twice) {
      if (++twice > 1) return "more than one row is a character twice";
      if (row.Ascii.empty()) return "a replacement is empty";
      continue;
    }
    if (row.Ascii.size() != 1) return "a replacement is not one byte";
    if (row.Ascii[0] < 0x21 || row.Ascii[0] > 0x7E) return "a replacement is no visible ASCII byte";
  }
  return "";
}

static_assert(FullWidthFault(FullWidthTable().data(), kFullWidthRows).empty(),
              "FullWidthTable() has a faulty row: FullWidthFault() says what is wrong");

// The distinct lead bytes of the rows' UTF-8 forms, in ascending order;
// `n` must be their number, FullWidthUtf8LeadCount().
constexpr std::array<bool, 256> FullWidthUtf8LeadSet() {
  std::array<bool, 256> seen{};
  for (const TFullWidthRow& row : FullWidthTable()) seen[Utf8Of(row.CodePoint)[0]] = true;
  return seen;
}
constexpr size_t FullWidthUtf8LeadCount() {
  size_t n = 0;
  for (const bool b : FullWidthUtf8LeadSet()) n += b;
  return n;
}
template <size_t n>
constexpr std::array<uint8_t, n> FullWidthUtf8Leads() {
  static_assert(n == FullWidthUtf8LeadCount(), "the rows have another number of UTF-8 lead bytes");
  std::array<uint8_t, n> leads{};
  size_t found = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (FullWidthUtf8LeadSet()[b]) leads[found++] = static_cast<uint8_t>(b);
  }
  return leads;
}

// What the row that is its character twice is replaced by ("" for none).
constexpr std::string_view FullWidthTwiceReplacement() {
  for (const TFullWidthRow& row : FullWidthTable()) {
    if (row.Twice) return row.Ascii;
  }
  return "";
}

// The table by bytes, for the scan. A lookup gives the ASCII byte that
// replaces a character, kFullWidthTwice for the character of the row that
// is that character twice (the next character decides), or 0 where the
// character stays.
inline constexpr char kFullWidthTwice = 1;

// The scan looks the UTF-8 rows up by the three lead bytes they have now.
inline constexpr size_t kFullWidthUtf8LeadCount = 3;
static_assert(FullWidthUtf8LeadCount() == kFullWidthUtf8LeadCount,
              "the UTF-8 look-up has room for three lead bytes; a row brings another");
inline constexpr std::array<uint8_t, kFullWidthUtf8LeadCount> kFullWidthUtf8Leads =
    FullWidthUtf8Leads<kFullWidthUtf8LeadCount>();

// By second byte, for each of kFullWidthGbkLeads.
inline constexpr std::array<std::array<char, 256>, 2> kFullWidthByGbk = [] {
  std::array<std::array<char, 256>, 2> t{};
  for (const TFullWidthRow& row : FullWidthTable()) {
    t[(row.Gbk >> 8) == kFullWidthGbkLeads[0] ? 0 : 1][row.Gbk & 0xFF] =
        row.Twice ? kFullWidthTwice : row.Ascii[0];
  }
  return t;
}();

// The index of a three-byte UTF-8 character led by one of
// kFullWidthUtf8Leads in kFullWidthByUtf8.
constexpr size_t FullWidthUtf8Index(uint8_t lead, uint8_t b1, uint8_t b2) {
  size_t l = 0;
  while (l + 1 < kFullWidthUtf8LeadCount && kFullWidthUtf8Leads[l] != lead) ++l;
  return (l * 64 + (b1 & 0x3F)) * 64 + (b2 & 0x3F);
}

inline constexpr std::array<char, kFullWidthUtf8LeadCount* 64 * 64> kFullWidthByUtf8 = [] {
  std::array<char, kFullWidthUtf8LeadCount * 64 * 64> t{};
  for (const TFullWidthRow& row : FullWidthTable()) {
    const std::array<uint8_t, 3> u = Utf8Of(row.CodePoint);
    t[FullWidthUtf8Index(u[0], u[1], u[2])] = row.Twice ? kFullWidthTwice : row.Ascii[0];
  }
  return t;
}();

constexpr bool IsFullWidthUtf8Lead(uint8_t b) {
  for (const uint8_t lead : kFullWidthUtf8Leads) {
    if (b == lead) return true;
  }
  return false;
}

// The lookup for the GBK character `lead` `second`.
constexpr char FullWidthOfGbk(uint8_t lead, uint8_t second) {
  return lead == kFullWidthGbkLeads[0]   ? kFullWidthByGbk[0][second]
         : lead == kFullWidthGbkLeads[1] ? kFullWidthByGbk[1][second]
                                         : 0;
}

// The lookup for the UTF-8 bytes at p, of which there are at least three.
inline char FullWidthOfUtf8(const char* p) {
  const auto b0 = static_cast<uint8_t>(p[0]), b1 = static_cast<uint8_t>(p[1]),
             b2 = static_cast<uint8_t>(p[2]);
  if (!IsFullWidthUtf8Lead(b0) || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
  return kFullWidthByUtf8[FullWidthUtf8Index(b0, b1, b2)];
}

}  // namespace kelvane

#endif  // KELVANE_ENGINE_FULL_WIDTH_H_
