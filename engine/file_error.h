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
// and reason() the reason alone ("No such file or directory"), or the
// refusal's own words when the system reported nothing. path() is the file
// as given and error_number() the system's errno, where known (else empty
// and 0), for faces that hand them on (Python's OSError).
class EFileError : public std::runtime_error {
 public:
  // A message that is its own reason.
  explicit EFileError(const std::string& message) : EFileError(message, message) {}
  EFileError(const std::string& message, std::string reason, std::string path = {},
             int error_number = 0)
      : std::runtime_error(message),
        reason_(std::move(reason)),
        path_(std::move(path)),
        error_number_(error_number) {}

  const std::string& reason() const { return reason_; }
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string reason_;
  std::string path_;
  int error_number_;
};

// `Cannot open file "PATH". REASON`, REASON being strerror(err), or
// `reason` itself for a refusal the system did not make.
EFileError CannotOpenFile(std::string_view path, int err);
EFileError CannotOpenFile(std::string_view path, std::string_view reason);

// The reason a path that must name a regular file does not.
inline constexpr char kNotRegular[] = "Not a regular file";

// `Cannot create file "PATH". REASON`, REASON being strerror(err), or
// `reason` itself for a refusal the system did not make.
EFileError CannotCreateFile(std::string_view path, int err);
EFileError CannotCreateFile(std::string_view path, std::string_view reason);

// The reason `failure` gives, for a message: reason() of an EFileError,
// strerror(ENOMEM) for std::bad_alloc, what() otherwise.
std::string ReasonOf(const std::exception& failure);

// `name` in double quotes, as messages show file names: a double quote, a
// backslash and every control byte (below 0x20, and 0x7F) are written as C
// escapes (\", \\, \n, \t, \r, \ooo), so no name can end a message line or
// forge one. Other bytes are kept; an ordinary name only gains the quotes.
std::string QuotedName(std::string_view name);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_FILE_ERROR_H_
