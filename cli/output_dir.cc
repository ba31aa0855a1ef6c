/*
 * Works out where a source's result goes and, for an output folder, creates the folders on the
 * way. MakeResultFolders first makes the output folder by path, where links are allowed, then
 * walks down from its descriptor one component at a time, refusing links. The last descriptor and
 * the remaining file name leave together as a TResultFolder, which owns the descriptor.
 */
#include "cli/output_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "engine/file_error.h"
#include "engine/result_name.h"

namespace kelvane::cli {
namespace {

// The folder without its trailing slashes, "/" kept.
std::string_view Trimmed(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir;
}

// A descriptor closed when it goes.
struct TFd {
  explicit TFd(int fd) : fd(fd) {}
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int fd;
};

// mkdir -p for the output folder itself, whose own path may hold links:
// the user named it.
int MakeFolders(const std::string& dir) {
  // EEXIST also covers a non-folder of that name; the O_DIRECTORY open in MakeResultFolders
  // rejects it.
  if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const size_t slash = Trimmed(dir).rfind('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  // For "a/b/c" with only "a" present, this makes "a/b" first, then the line below makes "c".
  if (const int err = MakeFolders(std::string(Trimmed(dir.substr(0, slash))))) return err;
  return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

std::string ResultPathFor(const std::string& source, const std::optional<std::string>& output_dir) {
  if (!output_dir) return ResultNameFor(source);
  const std::string_view dir = Trimmed(*output_dir);
  // Only "/" still ends in a slash after trimming, so "out//" and "/" both get exactly one
  // separator.
  return std::string(dir) + (dir.back() == '/' ? "" : "/") + ResultPathInFolder(source);
}

TResultFolder::~TResultFolder() {
  if (fd_ >= 0) ::close(fd_);
}

TResultFolder::TResultFolder(TResultFolder&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

TResultFolder MakeResultFolders(const std::string& output_dir, const std::string& source) {
  const std::string result = ResultPathFor(source, output_dir);
  if (const int err = MakeFolders(output_dir)) throw CannotCreateFile(result, err);
  TFd folder(::open(output_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) throw CannotCreateFile(result, errno);
  const std::string inside = ResultPathInFolder(source);
  std::string_view rest = inside;
  // With "x/y/r", the passes enter "x" and "y", leaving "r" in rest as the result's name.
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
    const std::string part(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (::mkdirat(folder.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw CannotCreateFile(result, errno);
    }
    // O_PATH with O_NOFOLLOW opens a link itself, which fstat then shows.
    TFd next(::openat(folder.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (next.fd < 0 || ::fstat(next.fd, &st) != 0) throw CannotCreateFile(result, errno);
    if (S_ISLNK(st.st_mode)) throw CannotCreateFile(result, kLinkInOutputDir);
    if (!S_ISDIR(st.st_mode)) throw CannotCreateFile(result, ENOTDIR);
    // The parent's descriptor moves into next, which closes it as the pass ends.
    std::swap(folder.fd, next.fd);
  }
  struct stat st;
  if (::fstatat(folder.fd, std::string(rest).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    throw CannotCreateFile(result, kLinkInOutputDir);
  }
  TResultFolder place(folder.fd, std::string(rest));
  // place owns the descriptor now; without this, folder's destructor would close it too.
  folder.fd = -1;
  return place;
}

}  // namespace kelvane::cli
