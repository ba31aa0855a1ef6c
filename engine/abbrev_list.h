// The user's list of abbreviations: tokens whose final period ends no
// sentence.
#ifndef KELVANE_ENGINE_ABBREV_LIST_H_
#define KELVANE_ENGINE_ABBREV_LIST_H_

#include <bitset>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/encoding.h"

namespace kelvane {

// A set of entries, compared byte for byte and case-sensitively. The file
// format is one entry a line (CR, LF or CR LF; nothing after a NUL); every
// line, an empty one and any spaces included, is one entry as it stands.
class TAbbrevList {
 public:
  // The empty list: nothing is an abbreviation.
  TAbbrevList() = default;

  // The entries of the bytes of an abbreviation file.
  static TAbbrevList FromBytes(std::string_view bytes);

  // Reads the file at `path`. Throws EFileError (`Cannot open file ...`)
  // when it cannot be read or is not a regular file (a FIFO, a device, a
  // folder), without waiting on a FIFO.
  static TAbbrevList ReadFile(const std::string& path);

  // True when some entry equals `candidate` over its whole length.
  bool IsAbbreviation(std::string_view candidate) const {
    // Most candidates are ordinary words: a bit per (first byte, length)
    // turns them away before hashing.
    if (!candidate.empty() && candidate.size() < kShortLength && !shapes_[ShapeOf(candidate)]) {
      return false;
    }
    return entries_.find(candidate) != entries_.end();
  }

  // Number of distinct entries.
  size_t size() const { return entries_.size(); }

  // The length of the longest entry; no longer candidate can match.
  size_t longest() const { return longest_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr size_t kShortLength = 32;
  static size_t ShapeOf(std::string_view s) {
    return static_cast<unsigned char>(s[0]) * kShortLength + s.size();
  }

  std::unordered_set<std::string, Hash, std::equal_to<>> entries_;
  std::bitset<256 * kShortLength> shapes_;  // the shapes of the short entries
  size_t longest_ = 0;
};

// The message refusing to save a list written in `written` (kAuto: its
// bytes as they are, one a character) that has no bytes for the entries
// `entries` (UTF-8): writing "?" for them would change entries behind the
// editor's back.
std::string UnwritableEntriesMessage(TEncoding written, const std::vector<std::string>& entries);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_ABBREV_LIST_H_
