/*
 * Works on the path's text alone, without looking at the file system.
 */
#include "engine/result_name.h"

namespace kelvane {

std::string ResultNameFor(std::string_view source) {
  const size_t slash = source.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
  std::string result(source);
  // A name that is nothing but the extension counts too: `dir/.txt` gives `dir/.seg`.
  if (name.size() >= 4) {
    const std::string_view ext = name.substr(name.size() - 4);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (ext[0] == '.' && lower(ext[1]) == 't' && lower(ext[2]) == 'x' && lower(ext[3]) == 't') {
      result.resize(result.size() - 4);
    }
  }
  return result + ".seg";
}

}  // namespace kelvane
