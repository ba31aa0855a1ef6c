// Writing files: a whole buffer to a descriptor, and scratch files that
// no name leads to.
#ifndef KELVANE_ENGINE_WRITE_ALL_H_
#define KELVANE_ENGINE_WRITE_ALL_H_

#include <string>
#include <string_view>

namespace kelvane {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// True when `err`, from an open with O_TMPFILE, says that the file system
// or the kernel makes no unnamed files, not that the folder refuses one.
bool NoUnnamedFiles(int err);

// A file without a name in `folder`, open for reading and writing. Where
// the file system makes none, a file named `prefix` and six random
// characters is made there and unlinked at once. Returns -1 and sets errno
// on failure.
int OpenUnnamed(const std::string& folder, std::string_view prefix);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_WRITE_ALL_H_
