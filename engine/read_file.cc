#include "engine/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/file_error.h"
#include "engine/interrupt.h"

namespace kelvane {

namespace {

// Waits until `fd` (a FIFO or another file that may block) has bytes or its
// end to read. A signal that came just before a blocking call would find
// nothing to interrupt, so where a face can stop the work the wait wakes
// now and then to ask it.
void WaitReadable(int fd) {
  const int wake_ms = HasInterruptPoll() ? 100 : -1;
  for (;;) {
    PollInterrupt();
    struct pollfd ready = {.fd = fd, .events = POLLIN, .revents = 0};
    const int n = ::poll(&ready, 1, wake_ms);
    if (n > 0 || (n < 0 && errno != EINTR)) return;  // the read says what failed
  }
}

}  // namespace

TInputFile::TInputFile(const std::string& path, TFileKinds kinds) : path_(path) {
  const bool regular_only = kinds == TFileKinds::kRegularOnly;
  // Opening a FIFO waits for a writer; one that is refused anyway must not,
  // and where a face can stop the work the wait is made below, awake.
  const bool no_wait = regular_only || HasInterruptPoll();
  while ((fd_ = ::open(path.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOCTTY | (no_wait ? O_NONBLOCK : 0))) < 0 &&
         errno == EINTR) {
    PollInterrupt();
  }
  if (fd_ < 0) throw CannotOpenFile(path, errno);
  int err = 0;
  if (::fstat(fd_, &info_) != 0) {
    err = errno;
  } else if (S_ISDIR(info_.st_mode)) {
    err = EISDIR;
  } else if (regular_only && !S_ISREG(info_.st_mode)) {
    ::close(fd_);
    throw CannotOpenFile(path, kNotRegular);
  } else if (no_wait) {
    // A FIFO opened so may have no writer yet: wait for its first bytes or
    // its end, as a blocking open and read would.
    if (S_ISFIFO(info_.st_mode)) WaitReadable(fd_);
    if (::fcntl(fd_, F_SETFL, 0) != 0) err = errno;
  }
  if (err != 0) {
    ::close(fd_);
    throw CannotOpenFile(path, err);
  }
}

TInputFile::TInputFile(int fd, std::string name) : path_(std::move(name)), fd_(fd), owned_(false) {
  if (::fstat(fd_, &info_) != 0) throw ReadFailure(errno);
}

EFileError TInputFile::ReadFailure(int err) const {
  if (owned_) return CannotOpenFile(path_, err);
  return EFileError("Cannot read " + path_ + ". " + std::strerror(err), std::strerror(err), "",
                    err);
}

TInputFile::~TInputFile() {
  if (owned_) ::close(fd_);
}

size_t TInputFile::Read(char* buffer, size_t size) {
  if (!S_ISREG(info_.st_mode) && HasInterruptPoll()) WaitReadable(fd_);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw ReadFailure(errno);
    PollInterrupt();
  }
}

std::string ReadFileBytes(const std::string& path) {
  TInputFile file(path);
  // The size is a hint only: the file may be growing, or not a regular file.
  const off_t hint = file.info().st_size;
  // The spare byte lets the end show without growing: a 100-byte file fills 100 of 101, and the
  // next read returns 0.
  std::string bytes(hint > 0 ? static_cast<size_t>(hint) + 1 : 4096, '\0');
  size_t used = 0;
  while (const size_t n = file.Read(bytes.data() + used, bytes.size() - used)) {
    used += n;
    // Never left full, since a read of size 0 would return 0 and pass for the end.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
  }
  bytes.resize(used);
  return bytes;
}

size_t ReadAt(const TInputFile& file, char* buffer, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file.fd(), buffer + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      PollInterrupt();
      continue;
    }
    if (n < 0) throw file.ReadFailure(errno);
    if (n == 0) break;  // the file shrank
    done += static_cast<size_t>(n);
  }
  return done;
}

TEncoding DecideFileEncoding(const TInputFile& file, off_t start, char* buffer, size_t size,
                             bool* high) {
  TUtf8Validator check;
  bool bom = false;
  // A GBK text mostly shows itself in its first lines: small reads first.
  size_t want = std::min<size_t>(size, 4096);
  for (off_t at = start;; want = std::min(want * 2, size)) {
    const size_t n = ReadAt(file, buffer, want, at);
    if (n == 0) break;
    const std::string_view bytes(buffer, n);
    if (at == start && bytes.starts_with(kUtf8Bom)) bom = true;
    at += static_cast<off_t>(n);
    check.Feed(bytes);
    if (bom || !check.valid()) break;  // decided
  }
  if (high != nullptr) *high = bom || !check.ascii();
  return DecideEncoding(bom, check);
}

TEncodingReason ExplainFileEncoding(const TInputFile& file, off_t start) {
  using TWhy = TEncodingReason::TWhy;
  TEncodingReason reason;
  TUtf8Validator check;
  char buffer[1 << 16];
  uint64_t at = 0;       // offset of the piece from `start`
  uint64_t open_at = 0;  // where the sequence left open by the pieces so far starts
  for (;;) {
    const size_t n = ReadAt(file, buffer, sizeof buffer, start + static_cast<off_t>(at));
    if (n == 0) break;
    const std::string_view piece(buffer, n);
    if (at == 0 && piece.starts_with(kUtf8Bom)) {
      return {.encoding = TEncoding::kUtf8, .why = TWhy::kMark};
    }
    const TUtf8Validator before = check;
    check.Feed(piece);
    if (!check.valid()) {
      // Again byte by byte, only this once, to see where it went wrong.
      check = before;
      for (size_t i = 0; i < n; ++i) {
        if (check.complete()) open_at = at + i;
        check.Feed(piece.substr(i, 1));
        if (!check.valid()) break;
      }
      return {.why = TWhy::kNotUtf8, .not_utf8_at = open_at};
    }
    if (!check.complete()) {
      // The open sequence's lead byte is among the last four, unless the
      // piece is a continuation of one opened before it.
      for (size_t back = 1; back <= std::min<size_t>(4, n); ++back) {
        if ((static_cast<unsigned char>(piece[n - back]) & 0xC0) != 0x80) {
          open_at = at + n - back;
          break;
        }
      }
    }
    at += n;
  }
  if (!check.complete()) return {.why = TWhy::kNotUtf8, .not_utf8_at = open_at};
  if (check.multibyte()) reason = {.encoding = TEncoding::kUtf8, .why = TWhy::kUtf8};
  return reason;
}

}  // namespace kelvane
