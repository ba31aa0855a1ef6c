#include "engine/result_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

char* TResultFormatter::BeginLine(int64_t para_no, char* at) {
  if (options_.LineNo) {
    at = PutNumber(index_ + 1, at);
    at = std::copy_n(". \t", 3, at);
  }
  if (options_.ParaNo) {
    if (index_ == 0) {
      at = std::copy_n("1\t1\t", 4, at);
    } else {
      // The counter restarts only where the paragraph number goes up by
      // exactly one; at the start of a later file it runs on.
      sen_no_ = para_no == prev_para_no_ + 1 ? 1 : sen_no_ + 1;
      at = PutNumber(para_no, at);
      *at++ = '\t';
      at = PutNumber(sen_no_, at);
      *at++ = '\t';
    }
  }
  if (options_.SenTag) at = std::copy_n("<s>", 3, at);
  prev_para_no_ = para_no;
  ++index_;
  return at;
}

void TResultFormatter::Renumber(std::string_view block, int64_t lines, int64_t paras,
                                bool starts_text, int64_t sen_no, std::string& out) const {
  const auto number = [](std::string_view& line) {
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    line.remove_prefix(static_cast<size_t>(end - line.data()));
    return n;
  };
  out.reserve(out.size() + block.size() + block.size() / 8);
  char prefix[kMaxPrefix];
  while (!block.empty()) {
    const size_t end = block.find('\n') + 1;  // every line ends with CR LF
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end);
    char* at = prefix;
    if (options_.LineNo) {
      at = PutNumber(number(line) + lines, at);
      at = std::copy_n(". \t", 3, at);
      line.remove_prefix(3);
    }
    if (options_.ParaNo) {
      const int64_t para = number(line);
      line.remove_prefix(1);
      const int64_t sen = number(line);
      line.remove_prefix(1);
      // Only the first paragraph of a text can run on from the text before.
      const bool runs_on = starts_text && para == 1 && lines > 0;
      at = PutNumber(para + paras, at);
      *at++ = '\t';
      at = PutNumber(runs_on ? sen_no + sen : sen, at);
      *at++ = '\t';
    }
    out.append(prefix, static_cast<size_t>(at - prefix));
    out.append(line);
  }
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
  if (const int err = WriteAll(fd_, bytes)) throw CannotCreateFile(path_, err);
}

void TResultFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw CannotCreateFile(path_, errno);
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) throw CannotCreateFile(path_, errno);
  committed_ = true;
}

}  // namespace kelvane
