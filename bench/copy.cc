// The bounds that kelvane-seg's throughput is set against, as whole
// processes:
//   kelvane_copy aligned IN OUT   read() + write() through one 256 KiB page-aligned buffer
//   kelvane_copy lines IN OUT     stdio, line by line: getline(), then the line and CR LF
// OUT is created or truncated; "-" is standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "kelvane_copy: %s: %s\n", what, std::strerror(errno));
  return 1;
}

int OpenOut(const char* path) {
  if (std::string_view(path) == "-") return STDOUT_FILENO;
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int CopyAligned(const char* in_path, const char* out_path) {
  const int in = ::open(in_path, O_RDONLY);
  if (in < 0) return Fail(in_path);
  const int out = OpenOut(out_path);
  if (out < 0) return Fail(out_path);
  constexpr size_t kSize = 256 << 10;
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 4096, kSize) != 0) return Fail("posix_memalign");
  char* bytes = static_cast<char*>(buffer);
  for (;;) {
    const ssize_t n = ::read(in, bytes, kSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(in_path);
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, bytes + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Fail(out_path);
      done += w;
    }
  }
  std::free(buffer);
  if (::close(out) != 0) return Fail(out_path);
  ::close(in);
  return 0;
}

// What segmenting adds to this is the work itself: the result has the same
// shape (every line ended by CR LF), through the buffering stdio gives.
int CopyLines(const char* in_path, const char* out_path) {
  FILE* in = std::fopen(in_path, "rb");
  if (in == nullptr) return Fail(in_path);
  FILE* out = std::string_view(out_path) == "-" ? stdout : std::fopen(out_path, "wb");
  if (out == nullptr) return Fail(out_path);
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = ::getline(&line, &capacity, in)) >= 0) {
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    std::fwrite(line, 1, n, out);
    std::fwrite("\r\n", 1, 2, out);
  }
  std::free(line);
  if (std::ferror(in)) return Fail(in_path);
  if (std::fclose(out) != 0) return Fail(out_path);
  std::fclose(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "aligned") return CopyAligned(argv[2], argv[3]);
  if (argc == 4 && std::string_view(argv[1]) == "lines") return CopyLines(argv[2], argv[3]);
  std::fputs("usage: kelvane_copy aligned|lines IN OUT\n", stderr);
  return 2;
}
