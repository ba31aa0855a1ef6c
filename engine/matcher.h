// The two splitting patterns, as searches that can resume where the last one
// left off.
//
// Two implementations give the same matches: one runs the patterns through
// RE2 exactly as written (the definition), the other is a hand-written
// scanner for each pattern (the one the segmenter uses, several times faster).
// Tests compare the two on random bytes.
#ifndef KELVANE_ENGINE_MATCHER_H_
#define KELVANE_ENGINE_MATCHER_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace kelvane {

// Pass 1: ".", "!" or "?" followed by one or two quote bytes, or "!" or "?"
// alone; then one whitespace byte and a byte that is neither whitespace nor
// a lowercase ASCII letter.
inline constexpr char kMarkPattern[] = R"re(([.!?](["']){1,2}\s[^a-z\s])|((!|\?)\s[^a-z\s]))re";

// Pass 2: a whitespace byte, group 1 = two or more non-whitespace bytes
// ending in ".", a whitespace byte and a byte that is neither whitespace nor
// a lowercase ASCII letter.
inline constexpr char kPeriodPattern[] = R"re(\s(\S+\.)\s[^a-z\s])re";

// Any one of "<", "(", "[", "{".
inline constexpr char kBracketPattern[] = R"re([<\(\[\{])re";

// One match: 0-based byte offsets, [start, end) for the whole match and
// [group_start, group_end) for group 1 (empty when the group took no part).
struct TMatch {
  size_t start = 0;
  size_t end = 0;
  size_t group_start = 0;
  size_t group_end = 0;
};

// Searches one fixed pattern. Matching is byte by byte; whitespace is exactly
// 0x20 0x09 0x0A 0x0D 0x0C; a byte of 0x80 and above is never whitespace and
// never in a-z; the leftmost match wins, and at one start Perl's choice.
// Implementations are immutable and safe to share between threads.
class TMatcher {
 public:
  virtual ~TMatcher() = default;

  // Finds the leftmost match that starts at or after byte `from` of `text`.
  // The bytes before `from` take no part, so this equals searching
  // text.substr(from) and shifting the offsets.
  virtual bool Search(std::string_view text, size_t from, TMatch* match) const = 0;
};

// `pattern` compiled by RE2 in Latin-1 mode, case-sensitive. Returns null
// when it does not compile.
std::unique_ptr<TMatcher> NewRegexMatcher(std::string_view pattern);

// Hand-written scanners equal to NewRegexMatcher(kMarkPattern) and
// NewRegexMatcher(kPeriodPattern).
std::unique_ptr<TMatcher> NewMarkScanner();
std::unique_ptr<TMatcher> NewPeriodScanner();

}  // namespace kelvane

#endif  // KELVANE_ENGINE_MATCHER_H_
