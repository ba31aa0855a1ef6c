// Writing a whole buffer to a file descriptor.
#ifndef KELVANE_ENGINE_WRITE_ALL_H_
#define KELVANE_ENGINE_WRITE_ALL_H_

#include <string_view>

namespace kelvane {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_WRITE_ALL_H_
