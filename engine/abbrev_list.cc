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
  // A regular file only: a FIFO would wait for a writer, a device may never
  // end.
  TInputFile file(path, TFileKinds::kRegularOnly);
  std::string bytes;
  char buffer[1 << 16];
  while (const size_t n = file.Read(buffer, sizeof buffer)) {
    const std::string_view got(buffer, n);
    const size_t nul = got.find('\0');
    bytes.append(got.substr(0, nul));
    if (nul != std::string_view::npos) break;  // the list ends there
  }
  return FromBytes(bytes);
}

}  // namespace kelvane
