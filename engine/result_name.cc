/*
 * Works on path text alone: an output-folder path is first reduced to its kept components and
 * joined again, then gets its suffix by the same rule as a result beside its source.
 */
#include "engine/result_name.h"

#include <vector>

namespace kelvane {

std::string ResultNameFor(std::string_view source) {
  const size_t slash = source.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
  std::string result(source);
  // Four characters are enough, so a file named just ".txt" becomes ".seg".
  if (name.size() >= 4) {
    const std::string_view ext = name.substr(name.size() - 4);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (ext[0] == '.' && lower(ext[1]) == 't' && lower(ext[2]) == 'x' && lower(ext[3]) == 't') {
      result.resize(result.size() - 4);
    }
  }
  return result + ".seg";
}

std::string ResultPathInFolder(std::string_view source) {
  std::vector<std::string_view> kept;
  while (!source.empty()) {
    const size_t slash = source.find('/');
    const std::string_view part = source.substr(0, slash);
    // The last component has no slash after it: the whole rest goes, which ends the loop.
    source.remove_prefix(slash == std::string_view::npos ? source.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string path;
  for (const std::string_view part : kept) {
    if (!path.empty()) path += '/';
    path += part;
  }
  // With no component left, as for "a/..", the path is empty and the result is ".seg".
  return ResultNameFor(path);
}

}  // namespace kelvane
