/*
 * Reads the whole list into memory first, then cuts it at the NUL bytes. A refused name leaves a
 * message in errors and the loop goes on, so the good names around it are kept.
 */
#include "cli/file_list.h"

#include <unistd.h>

#include <memory>
#include <string_view>

#include "engine/file_error.h"
#include "engine/read_file.h"

namespace kelvane::cli {

TFileList ReadFiles0(const std::string& from) {
  const bool from_stdin = from == "-";
  std::unique_ptr<TInputFile> in =
      from_stdin ? std::make_unique<TInputFile>(STDIN_FILENO, "standard input")
                 : std::make_unique<TInputFile>(from);
  const std::string shown = in->shown_name();
  std::string bytes;
  char buffer[1 << 16];
  while (const size_t n = in->Read(buffer, sizeof buffer)) bytes.append(buffer, n);

  TFileList list;
  std::string_view rest = bytes;
  for (size_t number = 1; !rest.empty(); ++number) {
    // Without a NUL, find gives npos and the minimum takes the tail as the last name. "a\0\0b"
    // gives "a", a refused empty name numbered 2, then "b".
    const size_t end = std::min(rest.find('\0'), rest.size());
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::string where = shown + ":" + std::to_string(number) + ": ";
    if (name.empty()) {
      list.errors.push_back(where + "invalid zero-length file name");
    } else if (from_stdin && name == "-") {
      list.errors.push_back(where +
                            "when reading file names from standard input, no file name of "
                            "\"-\" allowed");
    } else {
      list.names.emplace_back(name);
    }
  }
  return list;
}

}  // namespace kelvane::cli
