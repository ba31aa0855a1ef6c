// Reading files.
#ifndef KELVANE_ENGINE_READ_FILE_H_
#define KELVANE_ENGINE_READ_FILE_H_

#include <sys/stat.h>

#include <string>

namespace kelvane {

// What a path to be read may name.
enum class TFileKinds {
  kAny,          // anything but a folder: a FIFO, a device, standard input
  kRegularOnly,  // a regular file (or a link to one), as for settings and lists
};

// A file open for reading. Every failure throws EFileError («Cannot open
// file "PATH". REASON»); a folder is not a file.
class TInputFile {
 public:
  // Opens `path`. With kRegularOnly anything else is refused with the
  // reason "Not a regular file", without waiting for a FIFO's writer.
  explicit TInputFile(const std::string& path, TFileKinds kinds = TFileKinds::kAny);
  // Reads the open descriptor `fd` (standard input), named `name` in
  // messages; the descriptor is not closed.
  TInputFile(int fd, std::string name);
  ~TInputFile();

  // The descriptor, for reading at an offset.
  int fd() const { return fd_; }

  // The name given, for messages.
  const std::string& path() const { return path_; }

  // The file's status; device and inode identify it.
  const struct stat& info() const { return info_; }

  // Reads up to `size` bytes into `buffer`; returns 0 at the end.
  size_t Read(char* buffer, size_t size);

  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

 private:
  std::string path_;
  int fd_;
  bool owned_ = true;
  struct stat info_;
};

// The bytes of the file at `path`, unchanged (see TInputFile for failures).
std::string ReadFileBytes(const std::string& path);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_READ_FILE_H_
