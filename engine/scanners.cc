// Hand-written equivalents of the two splitting patterns. Each follows the
// pattern's own logic; the comments give the part of the pattern a step
// stands for.
#include <array>

#include "engine/byte_scan.h"
#include "engine/matcher.h"

namespace kelvane {
namespace {

enum : unsigned char { kSpace = 1, kLower = 2, kQuote = 4 };

constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> c{};
  for (unsigned char b : {' ', '\t', '\n', '\r', '\f'}) c[b] |= kSpace;
  for (int b = 'a'; b <= 'z'; ++b) c[b] |= kLower;
  for (unsigned char b : {'"', '\''}) c[b] |= kQuote;
  return c;
}
constexpr std::array<unsigned char, 256> kClass = MakeClasses();

inline bool Is(std::string_view text, size_t i, unsigned char cls) {
  return i < text.size() && (kClass[static_cast<unsigned char>(text[i])] & cls) != 0;
}

// \s[^a-z\s] at i: a whitespace byte, then a byte that starts a sentence.
inline bool SentenceBreakAt(std::string_view text, size_t i) {
  return Is(text, i, kSpace) && i + 1 < text.size() && !Is(text, i + 1, kSpace | kLower);
}

// ([.!?](["']){1,2}\s[^a-z\s])|((!|\?)\s[^a-z\s])
class MarkScanner : public TMatcher {
 public:
  bool Search(std::string_view text, size_t from, TMatch* match) const override {
    for (size_t s = from; (s = scan::FindMark(text, s)) < text.size(); ++s) {
      // First alternative. {1,2} is greedy, and backing off from two quotes
      // to one leaves a quote where \s must be: only the longest run counts.
      size_t quotes = 0;
      while (quotes < 2 && Is(text, s + 1 + quotes, kQuote)) ++quotes;
      if (quotes > 0 && SentenceBreakAt(text, s + 1 + quotes)) {
        *match = {s, s + quotes + 3, s, s + quotes + 3};
        return true;
      }
      // Second alternative: "!" or "?" directly before the break.
      if (text[s] != '.' && SentenceBreakAt(text, s + 1)) {
        *match = {s, s + 3, s, s};
        return true;
      }
    }
    return false;
  }
};

// \s(\S+\.)\s[^a-z\s]
class PeriodScanner : public TMatcher {
 public:
  bool Search(std::string_view text, size_t from, TMatch* match) const override {
    // \S+ cannot cross whitespace, so group 1 is a whole token and its "."
    // is the token's last byte: look at each period that a break follows.
    for (size_t t = from; (t = scan::FindByte(text, t, '.')) < text.size(); ++t) {
      if (SentenceBreakAt(text, t + 1)) {
        size_t s = t;  // the whitespace byte before the token
        while (s > from && !Is(text, s - 1, kSpace)) --s;
        // s is now the token's first byte, unless the token runs back to `from`.
        if (s > from && t - s >= 1) {
          *match = {s - 1, t + 3, s, t + 1};
          return true;
        }
        // The token starts before `from`, or is the lone "."; the next
        // period, if any, belongs to a later token.
      }
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<TMatcher> NewMarkScanner() { return std::make_unique<MarkScanner>(); }
std::unique_ptr<TMatcher> NewPeriodScanner() { return std::make_unique<PeriodScanner>(); }

}  // namespace kelvane
