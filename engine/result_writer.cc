#include "engine/result_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>

#include "engine/file_error.h"
#include "engine/names.h"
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
// handler can remove them without allocating or locking. A slot is free,
// busy (a name in it is being made, renamed or removed: the handler waits
// for it) or holds a name to remove.
enum : int { kFree = 0, kBusy = 1, kNamed = 2 };
struct TTempSlot {
  std::atomic<int> state{kFree};
  int dir_fd = -1;
  char name[32] = {};
};
constexpr int kTempSlots = 1024;
TTempSlot temp_slots[kTempSlots];
// Set by RemoveTemporaryFiles(): from then on no name is made.
std::atomic<bool> stopping{false};

// Holds off every signal in this thread while a name is made or changed,
// so that a stop signal is handled by a thread that is not in the middle
// of one.
class TNoSignals {
 public:
  TNoSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~TNoSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  TNoSignals(const TNoSignals&) = delete;
  TNoSignals& operator=(const TNoSignals&) = delete;

 private:
  sigset_t old_;
};

// Takes a free slot as busy, for `name` in `dir_fd`. Returns it, -1 when
// the table is full (the name is then not covered), or -2 when the process
// is being stopped and no name may be made.
int TakeSlot(int dir_fd, std::string_view name) {
  if (name.size() >= sizeof TTempSlot::name) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kFree;
    if (!temp_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    if (stopping.load()) {
      temp_slots[i].state.store(kFree);
      return -2;
    }
    temp_slots[i].dir_fd = dir_fd;
    std::copy(name.begin(), name.end(), temp_slots[i].name);
    temp_slots[i].name[name.size()] = '\0';
    return i;
  }
  return -1;
}

void SetSlot(int slot, int state) {
  if (slot >= 0) temp_slots[slot].state.store(state, std::memory_order_release);
}

// A short name for a temporary file that no other writer, in this process or
// another, picks at the same time: short, so that it is valid wherever the
// result's own name is.
// Always kTempDigits lower-case hex digits, so that the sweep can tell these
// names from any a user may give.
constexpr std::string_view kTempHead = ".kelvane-", kTempTail = ".part";
constexpr size_t kTempDigits = 12;

std::string TemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kTempHead);
  const uint64_t n = random();
  for (size_t i = kTempDigits; i-- > 0;) name.push_back("0123456789abcdef"[(n >> (4 * i)) & 0xF]);
  return name.append(kTempTail);
}

// Creates a named temporary file in `dir_fd`, locked, and enters it in the
// table, for file systems without unnamed ones. Returns its descriptor, or
// -1 with errno set. Another process's sweep may take the lock between the
// file's creation and ours and remove the name; it removes only while it
// holds the lock, so a file that still has its name once we hold it keeps
// it until we let go.
int CreateNamedTemp(int dir_fd, std::string& name, int& slot) {
  const TNoSignals hold;
  for (int attempt = 0;; ++attempt) {
    name = TemporaryName();
    slot = TakeSlot(dir_fd, name);
    if (slot == -2) {
      errno = EINTR;
      return -1;
    }
    const int fd =
        ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    int err = errno;
    if (fd >= 0) {
      struct stat st;
      int taken = ::flock(fd, LOCK_EX);
      if (taken == 0) taken = ::fstat(fd, &st);
      if (taken == 0 && st.st_nlink > 0) {
        SetSlot(slot, kNamed);
        return fd;
      }
      err = taken == 0 ? EEXIST : errno;  // swept away: another name
      ::close(fd);
    }
    SetSlot(slot, kFree);
    slot = -1;
    name.clear();
    errno = err;
    if (errno != EEXIST || attempt == 100) return -1;
  }
}

// Gives the unnamed file `fd` the name `name` in `dir_fd`; fails with
// EEXIST when the name is taken. Returns 0 or an errno value. The
// descriptor itself is the quicker way, which older kernels allow only the
// privileged; the file's entry in /proc works for anyone.
int LinkUnnamed(int fd, int dir_fd, const char* name) {
  if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT) return errno;
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, dir_fd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Renames `from` over `to` in `dir_fd`, removing `from` when that fails.
// Returns 0 or an errno value.
int RenameOver(int dir_fd, const char* from, const char* to) {
  if (::renameat(dir_fd, from, dir_fd, to) == 0) return 0;
  const int err = errno;
  ::unlinkat(dir_fd, from, 0);
  return err;
}

// Held while this process gives a result a name in a folder: every name
// change takes the kernel's lock on the folder, so a writer between naming
// its file and renaming it over the old one would otherwise queue behind
// the other threads' names there. One of a few, chosen by the folder.
std::mutex& FolderNames(size_t folder) {
  static std::mutex locks[16];
  return locks[folder % 16];
}

// True for the names TemporaryName() gives, and no others.
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTempHead.size() + kTempDigits + kTempTail.size() ||
      name.substr(0, kTempHead.size()) != kTempHead ||
      name.substr(name.size() - kTempTail.size()) != kTempTail) {
    return false;
  }
  const std::string_view digits = name.substr(kTempHead.size(), kTempDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A process killed between naming a result and renaming it over the old
// one leaves that name. Its writer held a lock on the file while it lived,
// so the first result this process makes in a folder removes the
// temporaries there that nobody holds, before making its own; the other
// threads wait, so that none of this process's is seen before it is locked.
void RemoveAbandonedTemporaries(int dir_fd) {
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> swept;
  struct stat st;
  if (::fstat(dir_fd, &st) != 0) return;
  std::lock_guard lock(mutex);
  if (!swept.emplace(st.st_dev, st.st_ino).second) return;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* const dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    const int temp =
        ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (temp < 0) continue;
    // Removed only while locked, and only if the name still is the file
    // locked: a writer renames its temporary away while holding it.
    struct stat temp_st, named_st;
    if (::fstat(temp, &temp_st) == 0 && S_ISREG(temp_st.st_mode) &&
        ::flock(temp, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, e->d_name, &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
        named_st.st_dev == temp_st.st_dev && named_st.st_ino == temp_st.st_ino) {
      ::unlinkat(dir_fd, e->d_name, 0);
    }
    ::close(temp);
  }
  ::closedir(dir);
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

// Stretches of a replacement sent to the disk while it is written: at most
// two of them are unwritten when the last byte is.
constexpr off_t kWriteBackStep = off_t{1} << 20;

// Closes `fd`, the last hold on a replaced result, without waiting for its
// blocks to be freed: where the file system discards freed blocks at once,
// that took as long as a third of the whole replacement (17-24 ms for a
// 50 MB result), after all the work. The descriptor is sent on a local
// socket to that socket itself and both are closed: nobody can receive it
// any more, and the kernel's collector of such sockets, which runs in a
// worker of its own, drops the file there. Where the collector runs in the
// closing thread instead, or no socket can be made, this costs what a
// close does.
void CloseOldResult(int fd) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
    ::close(fd);
    return;
  }
  const int fds[2] = {fd, pair[1]};
  char byte = 0;
  iovec io = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr message = {};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* const header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  ::sendmsg(pair[0], &message, MSG_NOSIGNAL);
  ::close(fd);
  // The receiving end first: closing the sending one then starts the
  // collector, which finds the receiver held by nothing but its own queue.
  ::close(pair[1]);
  ::close(pair[0]);
}

constexpr char kIsSource[] = "It is one of the sources";
constexpr char kClaimed[] = "It is the result of an earlier source of this run";

}  // namespace

std::optional<TNewline> ParseNewline(std::string_view name) {
  static constexpr TNamed<TNewline> kNames[] = {{"crlf", TNewline::kCrLf}, {"lf", TNewline::kLf}};
  return FindNamed(name, kNames);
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

TResultFile TResultFile::CreateIn(int folder, const std::string& name, const std::string& path,
                                  const TSourceSet& sources) {
  return TResultFile(folder, name, path, sources);
}

TResultFile::TResultFile(int folder, const std::string& name, const std::string& path,
                         const TSourceSet& sources)
    : path_(path), name_(name) {
  try {
    OpenIn(folder, sources);
  } catch (...) {
    Release();
    throw;
  }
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
  StartInFolder(dir_st, st);
}

void TResultFile::OpenIn(int folder, const TSourceSet& sources) {
  struct stat st;
  if (::fstatat(folder, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (sources.Contains(st.st_dev, st.st_ino)) throw CannotCreateFile(path_, kIsSource);
    if (S_ISLNK(st.st_mode)) throw CannotCreateFile(path_, ELOOP);
    if (S_ISDIR(st.st_mode)) throw CannotCreateFile(path_, EISDIR);
    if ((st.st_mode & 0222) == 0 || ::faccessat(folder, name_.c_str(), W_OK, 0) != 0) {
      throw CannotCreateFile(path_, EACCES);
    }
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::openat(folder, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) throw CannotCreateFile(path_, errno);
      direct_ = true;
      return;
    }
    replaces_ = true;
  } else if (errno != ENOENT) {
    throw CannotCreateFile(path_, errno);
  }
  dir_fd_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (dir_fd_ < 0) throw CannotCreateFile(path_, errno);
  struct stat dir_st;
  if (::fstat(dir_fd_, &dir_st) != 0) throw CannotCreateFile(path_, errno);
  if ((dir_st.st_mode & 0222) == 0 || ::faccessat(dir_fd_, ".", W_OK, 0) != 0) {
    throw CannotCreateFile(path_, EACCES);
  }
  StartInFolder(dir_st, st);
}

void TResultFile::StartInFolder(const struct stat& dir_st, const struct stat& st) {
  folder_ = std::hash<ino_t>()(dir_st.st_ino) ^ std::hash<dev_t>()(dir_st.st_dev);

  RemoveAbandonedTemporaries(dir_fd_);
  // An unnamed file needs no removing, whatever ends the process; a named
  // temporary only where the file system has no unnamed ones.
  fd_ = ::openat(dir_fd_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd_ < 0 && NoUnnamedFiles(errno)) {
    fd_ = CreateNamedTemp(dir_fd_, temp_name_, temp_slot_);
  }
  if (fd_ < 0) throw CannotCreateFile(path_, errno);
  // Held until the file is closed: a temporary name it gets is then known
  // to be in use.
  ::flock(fd_, LOCK_EX | LOCK_NB);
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
  SetSlot(temp_slot_, kFree);
  temp_slot_ = -1;
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

TResultFile::~TResultFile() { Release(); }

void TResultFile::Write(std::string_view bytes) {
  if (const int err = WriteAll(fd_, bytes)) throw CannotCreateFile(path_, err);
  if (!replaces_) return;
  written_ += static_cast<off_t>(bytes.size());
  if (written_ - sent_ < kWriteBackStep || !write_back_) return;
  // What Commit() must have on disk goes there while the rest is still
  // being made: each stretch is sent as it is complete, and the one sent
  // two stretches before is waited for, so that the disk never falls
  // further behind the scan than that.
  int err = 0;
  if (::sync_file_range(fd_, sent_, written_ - sent_, SYNC_FILE_RANGE_WRITE) != 0) {
    err = errno;
  } else if (older_ > waited_ &&
             ::sync_file_range(fd_, waited_, older_ - waited_,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                   SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
    err = errno;
  }
  if (err == ENOSYS || err == EINVAL || err == ESPIPE) {
    write_back_ = false;  // not offered here: the final sync does it all
    return;
  }
  if (err != 0) throw CannotCreateFile(path_, err);
  waited_ = std::max(waited_, older_);
  older_ = sent_;
  sent_ = written_;
}

void TResultFile::Commit() {
  // A crash after the rename must not leave an empty file where a good
  // result was.
  if (replaces_ && ::fdatasync(fd_) != 0) throw CannotCreateFile(path_, errno);
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw CannotCreateFile(path_, errno);
    committed_ = true;
    return;
  }
  const bool unnamed = temp_name_.empty();
  if (!unnamed) {
    // Closed here, where a network file system reports what it could not
    // write; the lock stays with a second descriptor until the rename is
    // done, or another process's sweep could remove the name before it.
    const int locked = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (locked < 0) throw CannotCreateFile(path_, errno);
    const int fd = fd_;
    fd_ = locked;
    if (::close(fd) != 0) throw CannotCreateFile(path_, errno);
  }
  if (unnamed && !replaces_) {
    // The result's own name, unless a file took it since Create(). A whole
    // result needs no removing, so a stop signal need not wait for this.
    int err = EINTR;
    if (!stopping.load()) {
      // Yet the stop handler must not run in the thread holding the names
      // lock: it waits for writers that may be waiting for this lock.
      const TNoSignals hold;
      const std::lock_guard names(FolderNames(folder_));
      err = LinkUnnamed(fd_, dir_fd_, name_.c_str());
    }
    if (err == 0) {
      committed_ = true;
      Release();
      return;
    }
    if (err != EEXIST) throw CannotCreateFile(path_, err);
  }
  // The old result stays open across the rename, so that its data is freed
  // when it is closed afterwards, not inside the rename.
  const int old = ::openat(dir_fd_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  int err = 0;
  {
    const TNoSignals hold;
    if (unnamed) {
      // A name for the rename, made and renamed at once; a stop signal
      // waits until both are done. A kill between the two leaves the name
      // (for a later run's sweep), so nothing else comes between them: the
      // name is chosen before, and this process's other writers in the
      // folder wait outside, not in the kernel's queue for the folder.
      for (int attempt = 0;; ++attempt) {
        temp_name_ = TemporaryName();
        temp_slot_ = TakeSlot(dir_fd_, temp_name_);
        if (temp_slot_ == -2) {
          err = EINTR;
          break;
        }
        const std::lock_guard names(FolderNames(folder_));
        err = LinkUnnamed(fd_, dir_fd_, temp_name_.c_str());
        if (err == 0) {
          err = RenameOver(dir_fd_, temp_name_.c_str(), name_.c_str());
          break;
        }
        SetSlot(temp_slot_, kFree);
        temp_slot_ = -1;
        if (err != EEXIST || attempt == 100) break;
      }
    } else {
      SetSlot(temp_slot_, kBusy);
      const std::lock_guard names(FolderNames(folder_));
      err = RenameOver(dir_fd_, temp_name_.c_str(), name_.c_str());
    }
    SetSlot(temp_slot_, kFree);
    temp_slot_ = -1;
    temp_name_.clear();
  }
  if (old >= 0) {
    if (err == 0) {
      CloseOldResult(old);
    } else {
      ::close(old);  // still named: nothing to free
    }
  }
  if (err != 0) throw CannotCreateFile(path_, err);
  committed_ = true;
  Release();
}

void RemoveTemporaryFiles() {
  stopping.store(true);
  for (TTempSlot& slot : temp_slots) {
    int state;
    // Sequentially consistent, as the writers: either one sees `stopping`
    // or this loop sees it busy.
    while ((state = slot.state.load()) == kBusy) {
      const timespec pause = {0, 100000};
      nanosleep(&pause, nullptr);
    }
    if (state == kNamed) ::unlinkat(slot.dir_fd, slot.name, 0);
  }
}

}  // namespace kelvane
