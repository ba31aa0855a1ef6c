// The names of --files0-from.
#ifndef KELVANE_CLI_FILE_LIST_H_
#define KELVANE_CLI_FILE_LIST_H_

#include <string>
#include <vector>

namespace kelvane::cli {

struct TFileList {
  std::vector<std::string> names;   // in the order of the list
  std::vector<std::string> errors;  // one message a name refused
};

// Reads the names in `from` ("-" for standard input), each ended by a NUL
// byte, as GNU wc does: the last may lack its NUL; an empty name is refused
// (`"F":N: invalid zero-length file name`, N counting the names from 1),
// and so is "-" when the names come from standard input. Throws EFileError
// when `from` cannot be read.
TFileList ReadFiles0(const std::string& from);

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_FILE_LIST_H_
