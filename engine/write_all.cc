#include "engine/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "engine/interrupt.h"

namespace kelvane {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        PollInterrupt();
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace kelvane
