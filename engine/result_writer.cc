#include "engine/result_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <random>

#include "engine/file_error.h"
#include "engine/write_all.h"

namespace kelvane {
namespace {

char* PutNumber(int64_t n, char* at) {
  if (n >= 0 && n < 10) {  // most sentence numbers
    *at = static_cast<char>('0' + n);
    return at + 1;
  }
  return std::to_chars(at, at + 20, n).ptr;
}

// Without the bytes 0x00 to 0x20 at either end.
std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

// Temporary names live in a table allocated up front, so that a signal
// handler can remove them without allocating or locking. A slot is free (0),
// being filled (1) or holds a name to remove (2).
struct TTempSlot {
  std::atomic<int> state{0};
  int dir_fd = -1;
  char name[32] = {};
};
constexpr int kTempSlots = 1024;
TTempSlot temp_slots[kTempSlots];

// Enters `name` in folder `dir_fd` for RemoveTemporaryFiles(). Returns the
// slot, or -1 when the table is full (the name is then not covered).
int ArmTemp(int dir_fd, const std::string& name) {
  if (name.size() >= sizeof TTempSlot::name) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (!temp_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    temp_slots[i].dir_fd = dir_fd;
    std::copy(name.begin(), name.end(), temp_slots[i].name);
    temp_slots[i].name[name.size()] = '\0';
    temp_slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void DisarmTemp(int& slot) {
  if (slot < 0) return;
  temp_slots[slot].state.store(1);
  temp_slots[slot].state.store(0, std::memory_order_release);
  slot = -1;
}

// A short name for a temporary file that no other writer, in this process or
// another, picks at the same time: short, so that it is valid wherever the
// result's own name is.
std::string TemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char digits[17];
  const auto end = std::to_chars(digits, digits + 16, random() & 0xFFFFFFFFFFFF, 16).ptr;
  return ".kelvane-" + std::string(digits, end) + ".part";
}

// Creates a temporary file in `dir_fd` and enters it in the table. Returns
// its descriptor, or -1 with errno set.
int CreateTemp(int dir_fd, std::string& name, int& slot) {
  for (int attempt = 0;; ++attempt) {
    name = TemporaryName();
    const int fd =
        ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      slot = ArmTemp(dir_fd, name);
      return fd;
    }
    if (errno != EEXIST || attempt == 100) return -1;
  }
}

// Splits `path` into its folder ("." for none) and last name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// True when a file of mode `mode` at `path` may be written: it has a write
// permission bit (root may write anything, but what its owner made
// read-only is kept) and the caller may write it.
bool Writable(const std::string& path, mode_t mode) {
  return (mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

constexpr char kIsSource[] = "It is one of the sources";
constexpr char kClaimed[] = "It is the result of an earlier source of this run";

}  // namespace

std::optional<TNewline> ParseNewline(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  if (lower == "crlf") return TNewline::kCrLf;
  if (lower == "lf") return TNewline::kLf;
  return std::nullopt;
}

char* TResultFormatter::BeginLine(int64_t para_no, char* at) {
  CountLine(para_no);
  if (options_.LineNo) {
    at = PutNumber(counters_.lines, at);
    at = std::copy_n(". \t", 3, at);
  }
  if (options_.ParaNo) {
    // The counter restarts only where the paragraph number goes up by
    // exactly one; at the start of a later file it runs on.
    at = PutNumber(counters_.para_no, at);
    *at++ = '\t';
    at = PutNumber(counters_.sen_no, at);
    *at++ = '\t';
  }
  if (options_.SenTag) at = std::copy_n("<s>", 3, at);
  return at;
}

void TResultFormatter::Append(std::string_view sentence, int64_t para_no, std::string& out) {
  char prefix[kMaxPrefix];
  out.append(prefix, BeginLine(para_no, prefix) - prefix);
  out.append(Trim(sentence));
  out.append(LineEnd());
}

void TSourceSet::Add(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) Add(st.st_dev, st.st_ino);
}

bool TSourceSet::Contains(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && files_.count({st.st_dev, st.st_ino}) != 0;
}

void TSourceSet::ClaimResult(const std::string& path) {
  const auto [dir, name] = SplitPath(path);
  struct stat st;
  const bool claimed = ::stat(dir.c_str(), &st) == 0
                           ? results_.emplace(st.st_dev, st.st_ino, name).second
                           : unresolved_results_.insert(path).second;
  if (!claimed) throw CannotCreateFile(path, kClaimed);
}

TResultFile TResultFile::Create(const std::string& path, const TSourceSet& sources) {
  return TResultFile(path, sources);
}

TResultFile::TResultFile(const std::string& path, const TSourceSet& sources) : path_(path) {
  try {
    Open(sources);
  } catch (...) {
    Release();
    throw;
  }
}

void TResultFile::Open(const TSourceSet& sources) {
  if (sources.Contains(path_)) throw CannotCreateFile(path_, kIsSource);
  std::string target = path_;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CannotCreateFile(path_, EISDIR);
    if (!Writable(path_, st.st_mode)) throw CannotCreateFile(path_, EACCES);
    if (!S_ISREG(st.st_mode)) {
      // A device or FIFO takes the bytes itself, as for `tee`.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) throw CannotCreateFile(path_, errno);
      direct_ = true;
      return;
    }
    struct stat link;
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // Replace the file the link names, keeping the link.
      char* real = ::realpath(path_.c_str(), nullptr);
      if (real == nullptr) throw CannotCreateFile(path_, errno);
      target = real;
      std::free(real);
    }
    replaces_ = true;
  } else if (errno != ENOENT) {
    throw CannotCreateFile(path_, errno);
  }

  auto [dir, name] = SplitPath(target);
  if (name.empty()) throw CannotCreateFile(path_, EISDIR);
  name_ = std::move(name);
  dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) throw CannotCreateFile(path_, errno);
  struct stat dir_st;
  if (::fstat(dir_fd_, &dir_st) != 0) throw CannotCreateFile(path_, errno);
  if (!Writable(dir, dir_st.st_mode)) throw CannotCreateFile(path_, EACCES);

  fd_ = CreateTemp(dir_fd_, temp_name_, temp_slot_);
  if (fd_ < 0) throw CannotCreateFile(path_, errno);
  if (replaces_) {
    // Ownership first: changing it may clear the set-ID bits of the mode.
    if (::geteuid() == 0 && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      throw CannotCreateFile(path_, errno);
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) throw CannotCreateFile(path_, errno);
  }
}

void TResultFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  DisarmTemp(temp_slot_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

TResultFile::~TResultFile() { Release(); }

void TResultFile::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) throw CannotCreateFile(path_, err);
  if (!replaces_) return;
  // What Commit() must have on disk goes there while the rest is still
  // being made, so that the final sync has little left to wait for.
  constexpr off_t kWriteBack = off_t{8} << 20;
  written_ += static_cast<off_t>(bytes.size());
  if (written_ - synced_ >= kWriteBack) {
    ::sync_file_range(fd_, synced_, written_ - synced_, SYNC_FILE_RANGE_WRITE);
    synced_ = written_;
  }
}

void TResultFile::Commit() {
  // A crash after the rename must not leave an empty file where a good
  // result was.
  if (replaces_ && ::fdatasync(fd_) != 0) throw CannotCreateFile(path_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw CannotCreateFile(path_, errno);
  if (direct_) {
    committed_ = true;
    return;
  }
  // The old result is linked aside and unlinked after the rename, so that
  // freeing its data does not happen inside the rename.
  std::string aside;
  int aside_slot = -1;
  if (replaces_) {
    aside = TemporaryName();
    aside_slot = ArmTemp(dir_fd_, aside);
    if (::linkat(dir_fd_, name_.c_str(), dir_fd_, aside.c_str(), 0) != 0) {
      DisarmTemp(aside_slot);
      aside.clear();
    }
  }
  if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    const int err = errno;
    if (!aside.empty()) ::unlinkat(dir_fd_, aside.c_str(), 0);
    DisarmTemp(aside_slot);
    throw CannotCreateFile(path_, err);
  }
  committed_ = true;
  DisarmTemp(temp_slot_);
  if (!aside.empty()) ::unlinkat(dir_fd_, aside.c_str(), 0);
  DisarmTemp(aside_slot);
}

void RemoveTemporaryFiles() {
  for (TTempSlot& slot : temp_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlinkat(slot.dir_fd, slot.name, 0);
  }
}

}  // namespace kelvane
