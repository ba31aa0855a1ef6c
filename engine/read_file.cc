#include "engine/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/file_error.h"

namespace kelvane {
namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string ReadFileBytes(const std::string& path, struct stat* info) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw CannotOpenFile(path, errno);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) throw CannotOpenFile(path, errno);
  if (S_ISDIR(st.st_mode)) throw CannotOpenFile(path, EISDIR);
  if (info != nullptr) *info = st;

  // The size is a hint only: the file may be growing, or not a regular file.
  std::string bytes;
  bytes.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CannotOpenFile(path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace kelvane
