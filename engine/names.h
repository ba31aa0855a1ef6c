// Names that choose a setting (an encoding, a line end), as command lines,
// settings files and the module give them: matched without regard to the
// case of ASCII letters, in one place for every such name.
//
//   constexpr TNamed<TNewline> kNames[] = {{"crlf", TNewline::kCrLf}, {"lf", TNewline::kLf}};
//   std::optional<TNewline> newline = FindNamed("LF", kNames);  // TNewline::kLf
#ifndef KELVANE_ENGINE_NAMES_H_
#define KELVANE_ENGINE_NAMES_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvane {

// True when `a` and `b` are the same bytes but for the case of ASCII
// letters; other bytes (UTF-8 included) must be equal.
constexpr bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name and the value it chooses.
template <class T>
struct TNamed {
  std::string_view name;
  T value;
};

// The value of the first of `names` that is `name`, in any letter case;
// nothing when none is.
template <class T, size_t N>
constexpr std::optional<T> FindNamed(std::string_view name, const TNamed<T> (&names)[N]) {
  for (const TNamed<T>& named : names) {
    if (SameNameIgnoringCase(named.name, name)) return named.value;
  }
  return std::nullopt;
}

}  // namespace kelvane

#endif  // KELVANE_ENGINE_NAMES_H_
