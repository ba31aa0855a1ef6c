// Preloaded into kelvane-seg by tests, or linked into a test: openat()
// refuses O_TMPFILE as a file system without unnamed files does, so that
// the named temporaries used there are tested on any machine.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using TOpenAt = int (*)(int, const char*, int, ...);
  static const auto real = reinterpret_cast<TOpenAt>(dlsym(RTLD_NEXT, "openat"));
  return real(dir_fd, path, flags, mode);
}
