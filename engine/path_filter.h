// The file list's filter: a pattern in RE2's syntax, found anywhere in a
// path, in any letter case, pattern and path both UTF-8. The window and the
// page both filter through it, so that a pattern ticks the same texts in
// both and both refuse the same patterns.
//
//   const TPathFilter filter("ch(ap)?ter");  // throws on a refused pattern
//   if (filter.Matches("texts/Chapter1.txt")) ...
#ifndef KELVANE_ENGINE_PATH_FILTER_H_
#define KELVANE_ENGINE_PATH_FILTER_H_

#include <memory>
#include <string_view>

namespace re2 {
class RE2;
}

namespace kelvane {

class TPathFilter {
 public:
  // Compiles `pattern`, as it is (the caller trims it). Throws
  // std::invalid_argument holding RE2's own message (`missing ): ch(ap`)
  // when RE2 refuses it, lookarounds and backreferences among them.
  explicit TPathFilter(std::string_view pattern);
  ~TPathFilter();
  TPathFilter(TPathFilter&&) noexcept;
  TPathFilter& operator=(TPathFilter&&) noexcept;

  // True when the pattern matches somewhere in `path`. Takes time linear in
  // the path's length, whatever the pattern.
  bool Matches(std::string_view path) const;

 private:
  std::unique_ptr<re2::RE2> regex_;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_PATH_FILTER_H_
