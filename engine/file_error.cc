#include "engine/file_error.h"

#include <cstring>

namespace kelvane {
namespace {

EFileError Make(std::string_view what, std::string_view path, int err) {
  std::string text(what);
  text.append(" \"").append(path).append("\". ").append(std::strerror(err));
  return EFileError(text);
}

}  // namespace

EFileError CannotOpenFile(std::string_view path, int err) {
  return Make("Cannot open file", path, err);
}

EFileError CannotCreateFile(std::string_view path, int err) {
  return Make("Cannot create file", path, err);
}

}  // namespace kelvane
