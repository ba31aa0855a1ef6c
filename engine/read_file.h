// Reading files.
#ifndef KELVANE_ENGINE_READ_FILE_H_
#define KELVANE_ENGINE_READ_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "engine/encoding.h"
#include "engine/file_error.h"

namespace kelvane {

// What a path to be read may name.
enum class TFileKinds {
  kAny,          // anything but a folder: a FIFO, a device, standard input
  kRegularOnly,  // a regular file (or a link to one), as for settings and lists
};

// A file open for reading. Every failure throws EFileError (`Cannot open
// file "PATH". REASON`); a folder is not a file.
class TInputFile {
 public:
  // Opens `path`. With kRegularOnly anything else is refused with the
  // reason "Not a regular file", without waiting for a FIFO's writer.
  explicit TInputFile(const std::string& path, TFileKinds kinds = TFileKinds::kAny);
  // Reads the open descriptor `fd` (standard input), named `name` in
  // messages as it is (a description, not a quoted path); the descriptor
  // is not closed.
  TInputFile(int fd, std::string name);
  ~TInputFile();

  // The descriptor, for reading at an offset.
  int fd() const { return fd_; }

  // The path or name given.
  const std::string& path() const { return path_; }

  // The file as messages name it: a path in double quotes (QuotedName), a
  // descriptor by the name given ("standard input") as it is, as standard
  // output is named.
  std::string shown_name() const { return owned_ ? QuotedName(path_) : path_; }

  // The failure `err` to read it: `Cannot open file "PATH". REASON`, or
  // `Cannot read NAME. REASON` for a descriptor.
  EFileError ReadFailure(int err) const;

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

// Reads up to `size` bytes of `file` at offset `at`, fewer only at its
// end; where the file is read from does not move.
size_t ReadAt(const TInputFile& file, char* buffer, size_t size, off_t at);

// kAuto's rule (DecideEncoding) over `file` from offset `start` to its end,
// read through ReadAt into `buffer` of `size` bytes. Reading stops where
// the rule is decided: at a mark or at the first byte that is not UTF-8.
// Sets *high, when given, if the text starts with a mark or holds any byte
// of 0x80 or above.
TEncoding DecideFileEncoding(const TInputFile& file, off_t start, char* buffer, size_t size,
                             bool* high = nullptr);

// Why kAuto's rule reads a text as it does, for a person to see.
struct TEncodingReason {
  enum class TWhy {
    kMark,     // UTF-8: it starts with a UTF-8 byte-order mark
    kUtf8,     // UTF-8: all of it is UTF-8, with a character beyond ASCII
    kAscii,    // GBK: all ASCII, which both encodings read alike
    kNotUtf8,  // GBK: the bytes at not_utf8_at are not UTF-8
  };
  TEncoding encoding = TEncoding::kGbk;
  TWhy why = TWhy::kAscii;
  // With kNotUtf8: the offset from `start` of the first byte of the first
  // sequence that is not UTF-8 (a byte no UTF-8 sequence takes, or the lead
  // byte of one that breaks off or is cut short by the end).
  uint64_t not_utf8_at = 0;
};

// kAuto's choice for `file` read from offset `start`, the same as
// DecideFileEncoding() makes it, with its reason. Reads up to the first
// byte that is not UTF-8, or all of a UTF-8 or ASCII text.
TEncodingReason ExplainFileEncoding(const TInputFile& file, off_t start);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_READ_FILE_H_
