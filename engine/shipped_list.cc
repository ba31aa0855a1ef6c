/*
 * Looks for the abbreviation list at places relative to a program's path and gives the first
 * regular file found, its name resolved; the running program's own path comes from /proc.
 */
#include "engine/shipped_list.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvane {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` without its "..": the name a user would give it.
std::string Resolved(const std::string& path) {
  // Given a null buffer, realpath() allocates the result, so it is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string name(resolved);
  std::free(resolved);
  return name;
}

}  // namespace

std::optional<std::string> ShippedListPath(std::string_view binary,
                                           std::initializer_list<std::string_view> ups) {
  const size_t slash = binary.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  for (const std::string_view up : ups) {
    // The slash stays: "/usr/bin/x" with "../" gives "/usr/bin/../share/kelvane/abbrev.ini".
    std::string path(binary.substr(0, slash + 1));
    // The install's data folder (cmake/InstallDirs.cmake), which the build
    // folder copies.
    path.append(up).append("share/kelvane/abbrev.ini");
    if (IsFile(path)) return Resolved(path);
  }
  return std::nullopt;
}

std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink() cuts a long path silently, so a full buffer counts as failure; the empty result has
  // no slash and makes ShippedListPath() return nullopt.
  if (n <= 0 || static_cast<size_t>(n) == sizeof path) return {};
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace kelvane
