// The two splitting patterns through RE2 exactly as written, as searches
// that can resume where the last one left off.
#ifndef KELVANE_TESTS_REFERENCE_MATCHER_H_
#define KELVANE_TESTS_REFERENCE_MATCHER_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace re2 {
class RE2;
}

namespace kelvane::reference {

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

// A pattern compiled by RE2 in Latin-1 mode, case-sensitive.
class TMatcher {
 public:
  // Null when `pattern` does not compile.
  static std::unique_ptr<TMatcher> New(std::string_view pattern);
  ~TMatcher();

  // The leftmost match at or after byte `from`, searching text.substr(from)
  // as a text of its own.
  bool Search(std::string_view text, size_t from, TMatch* match) const;

 private:
  explicit TMatcher(std::unique_ptr<re2::RE2> re);
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace kelvane::reference

#endif  // KELVANE_TESTS_REFERENCE_MATCHER_H_
