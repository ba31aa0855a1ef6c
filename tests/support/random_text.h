// Random texts for the tests against the definition (tests/reference) and
// the lists and layouts to segment them with.
#ifndef KELVANE_TESTS_SUPPORT_RANDOM_TEXT_H_
#define KELVANE_TESTS_SUPPORT_RANDOM_TEXT_H_

#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/full_width.h"
#include "engine/result_writer.h"
#include "tests/reference/com_func.h"

namespace kelvane::testutil {

// A row's character in UTF-8 (twice for the double row), by glibc's
// converter.
inline std::string RowInUtf8(const TFullWidthRow& row) {
  std::string gbk = {static_cast<char>(row.Gbk >> 8), static_cast<char>(row.Gbk & 0xFF)};
  if (row.Twice) gbk += gbk;
  return reference::GbkToUtf8(gbk);
}

// Random text over what the rules care about: words, abbreviations,
// marks, quotes, brackets, every kind of blank, line ends, full-width
// characters in both encodings, stray high bytes and the odd NUL.
inline std::string RandomText(std::mt19937& rng) {
  static const std::vector<std::string> kPieces = [] {
    std::vector<std::string> p = {"The",
                                  "end",
                                  "x",
                                  "a",
                                  "Mr.",
                                  "Dr.",
                                  "(Fig.",
                                  "e.g.",
                                  "3.5",
                                  ".",
                                  "..",
                                  "!",
                                  "?",
                                  "\"",
                                  "'",
                                  "(",
                                  "[",
                                  "{",
                                  "<",
                                  "<s>",
                                  "{Fig.",
                                  "<Dr.",
                                  " ",
                                  " ",
                                  " ",
                                  " ",
                                  "  ",
                                  "\t",
                                  "\f",
                                  "\x0B",
                                  "\x01",
                                  "\x1F",
                                  "\r\n",
                                  "\n",
                                  "\r",
                                  "A.",
                                  "Z",
                                  "\xEF\xBB\xBF",
                                  "\x80",
                                  "\xFF",
                                  "\xA1",
                                  "\xA3",
                                  "\xE2",
                                  "\xE2\x80",
                                  "\xC3\xA9",
                                  "\xD5\xC2",
                                  "\xF0\x9F\x98\x80",
                                  "\xED\xA0\x80",
                                  "\xC0\xAE"};
    for (const reference::TFullWidthChar& row : reference::FullWidthChars()) {
      if (row.ascii.size() > 1 || !std::isalnum(static_cast<unsigned char>(row.ascii[0])) ||
          row.ascii[0] == 'Q' || row.ascii[0] == 'm' || row.ascii[0] == '7') {
        p.push_back(row.gbk);
        p.push_back(row.utf8);
      }
    }
    return p;
  }();
  std::uniform_int_distribution<size_t> count(0, 60), pick(0, kPieces.size() - 1), nul(0, 400);
  std::string text;
  for (size_t n = count(rng); n > 0; --n) {
    text += kPieces[pick(rng)];
    if (nul(rng) == 0) text += '\0';
  }
  return text;
}

// Random prose: words of every kind with every kind of gap between them,
// so that what the piece soup above rarely builds comes often: a cut (a
// mark or a period, a blank, a byte that is no a-z) followed by words made
// only of control bytes, with TABs and spaces among them, at the start of
// a line and right after a cut.
inline std::string RandomProse(std::mt19937& rng) {
  static const std::vector<std::string> kWords = {"The",
                                                  "end.",
                                                  "x",
                                                  "S.",
                                                  "e.",
                                                  "Mr.",
                                                  "Dr.",
                                                  "(Fig.",
                                                  "{Mr.",
                                                  "x<Dr.",
                                                  "e.g.",
                                                  "3.5",
                                                  ".",
                                                  "..",
                                                  "!",
                                                  "?",
                                                  "No!\"",
                                                  "Why?'",
                                                  "A.",
                                                  "E",
                                                  "p",
                                                  "<s>",
                                                  "\xea",
                                                  "\xA1\xA3",
                                                  "\xA3\xA1",
                                                  "\xE3\x80\x82",
                                                  "\xEF\xBC\x81",
                                                  "\xE2\x80\x9C",
                                                  "\xD5\xC2",
                                                  "\xC3\xA9",
                                                  "\x7F"};
  static const std::string kControls = {'\x01', '\x02', '\x08', '\x0B', '\x0E', '\x13', '\x1F'};
  static const std::vector<std::string> kGaps = {" ",    " ",   " ",     "  ",   "\t", " \t", "\t ",
                                                 "\t\t", " \f", "\x0B ", "\r\n", "\n", "\r"};
  std::uniform_int_distribution<size_t> count(1, 40), word(0, kWords.size() - 1),
      gap(0, kGaps.size() - 1), kind(0, 9), controls(1, 3);
  const auto control_word = [&] {
    std::string w;
    for (size_t n = controls(rng); n > 0; --n) w += kControls[rng() % kControls.size()];
    return w;
  };
  std::string text;
  for (size_t n = count(rng); n > 0; --n) {
    switch (kind(rng)) {
      case 0:  // control bytes alone, or as the head of a word
      case 1:
        text += control_word();
        if (rng() % 2) text += rng() % 2 ? "." : kWords[word(rng)];
        break;
      case 2:  // control bytes and blanks, then a word
        text += control_word() + kGaps[gap(rng) % 8] + control_word() + ".";
        break;
      default:
        text += kWords[word(rng)];
    }
    text += kGaps[gap(rng)];
  }
  if (rng() % 2) text.pop_back();
  return text;
}

inline const TAbbrevList& RandomList(std::mt19937& rng) {
  static const TAbbrevList kLists[] = {
      TAbbrevList(),
      TAbbrevList::FromBytes("Mr.\nDr.\nFig.\ne.g.\nA.\n..\n"),
      TAbbrevList::FromBytes("\x01Mr.\n\"Dr.\ns>Mr.\nThe.\nx.\n"),
      TAbbrevList::FromBytes("S.\ne.\n.\nend.\n"),
  };
  return kLists[rng() % std::size(kLists)];
}

inline TResultOptions Layout(unsigned bits) {
  return {.LineNo = (bits & 1) != 0, .ParaNo = (bits & 2) != 0, .SenTag = (bits & 4) != 0};
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_RANDOM_TEXT_H_
