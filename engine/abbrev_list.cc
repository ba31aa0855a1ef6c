#include "engine/abbrev_list.h"

#include <algorithm>

#include "engine/read_file.h"
#include "engine/text_lines.h"

namespace kelvane {

TAbbrevList TAbbrevList::FromBytes(std::string_view bytes) {
  TAbbrevList list;
  ForEachLine(bytes, [&](std::string_view line) {
    list.entries_.emplace(line);
    list.longest_ = std::max(list.longest_, line.size());
    if (!line.empty() && line.size() < kShortLength) list.shapes_.set(ShapeOf(line));
  });
  return list;
}

TAbbrevList TAbbrevList::ReadFile(const std::string& path) {
  return FromBytes(ReadFileBytes(path));
}

}  // namespace kelvane
