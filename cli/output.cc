#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/sentence_segment.h"

namespace kelvane::cli {

TStdoutOutput::~TStdoutOutput() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Reported by the explicit Flush() of a normal run already.
  }
}

void TStdoutOutput::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= (1 << 16)) Flush();
}

void TStdoutOutput::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer_.clear();
      throw TWriteError(std::string("Cannot write to standard output. ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

TFileOutput::TFileOutput(const std::string& path, const TSourceSet& sources) try
    : path_(path), file_(TResultFile::Create(path, sources)) {
} catch (const std::exception&) {
  throw TWriteError(CantSaveMessage(path));
}

void TFileOutput::Write(std::string_view bytes) {
  try {
    file_.Write(bytes);
  } catch (const std::exception&) {
    throw TWriteError(CantSaveMessage(path_));
  }
}

void TFileOutput::Commit() {
  try {
    file_.Commit();
  } catch (const std::exception&) {
    throw TWriteError(CantSaveMessage(path_));
  }
}

}  // namespace kelvane::cli
