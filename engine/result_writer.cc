#include "engine/result_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>

#include "engine/com_func.h"
#include "engine/file_error.h"

namespace kelvane {
namespace {

void AppendNumber(int64_t n, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// A name for the temporary file that no other writer, in this process or
// another, picks at the same time.
std::string TemporaryName(const std::string& path) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(random() % 1000000000) + ".part";
}

}  // namespace

void TResultFormatter::Append(const TSegmentEntry& entry, std::string& out) {
  if (options_.LineNo) {
    AppendNumber(index_ + 1, out);
    out.append(". \t");
  }
  if (options_.ParaNo) {
    if (index_ == 0) {
      out.append("1\t1\t");
    } else {
      // The counter restarts only where the paragraph number goes up by
      // exactly one; at the start of a later file it runs on.
      sen_no_ = entry.ParaNo == prev_para_no_ + 1 ? 1 : sen_no_ + 1;
      AppendNumber(entry.ParaNo, out);
      out.push_back('\t');
      AppendNumber(sen_no_, out);
      out.push_back('\t');
    }
  }
  const std::string_view text = TComFunc::Trim(entry.Text);
  if (options_.SenTag) {
    out.append("<s>").append(text).append("</s>");
  } else {
    out.append(text);
  }
  out.append("\r\n");
  prev_para_no_ = entry.ParaNo;
  ++index_;
}

void TSourceSet::Add(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) Add(st.st_dev, st.st_ino);
}

bool TSourceSet::Contains(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && files_.count({st.st_dev, st.st_ino}) != 0;
}

TResultFile TResultFile::Create(const std::string& path, const TSourceSet& sources) {
  if (sources.Contains(path)) throw CannotCreateFile(path, EEXIST);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CannotCreateFile(path, EISDIR);
    // Root may write anything, but a file its owner made read-only is kept.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
      throw CannotCreateFile(path, EACCES);
    }
  }
  for (int attempt = 0;; ++attempt) {
    std::string temp = TemporaryName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TResultFile(path, std::move(temp), fd);
    if (errno != EEXIST || attempt == 100) throw CannotCreateFile(path, errno);
  }
}

TResultFile::TResultFile(std::string path, std::string temp_path, int fd)
    : path_(std::move(path)), temp_path_(std::move(temp_path)), fd_(fd) {}

TResultFile::~TResultFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_path_.c_str());
}

void TResultFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= (1 << 20)) Flush();
}

void TResultFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CannotCreateFile(path_, errno);
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void TResultFile::Commit() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw CannotCreateFile(path_, errno);
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) throw CannotCreateFile(path_, errno);
  committed_ = true;
}

}  // namespace kelvane
