// Failures of file operations, carrying the text the user sees.
#ifndef KELVANE_ENGINE_FILE_ERROR_H_
#define KELVANE_ENGINE_FILE_ERROR_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane {

// A file that could not be opened, read or created. what() is the whole
// message, the system's reason included, for example
//   Cannot open file "/texts/a.txt". No such file or directory
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// «Cannot open file "PATH". REASON», REASON being strerror(err).
EFileError CannotOpenFile(std::string_view path, int err);

// «Cannot create file "PATH". REASON», REASON being strerror(err).
EFileError CannotCreateFile(std::string_view path, int err);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_FILE_ERROR_H_
