/*
 * Carries result bytes to standard output, gathered until there are 64 KiB or more, or to a result
 * file that Commit finishes, and turns their failures into TWriteError.
 */
#include "cli/output.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "engine/sentence_segment.h"
#include "engine/write_all.h"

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
  const int err = WriteAll(STDOUT_FILENO, buffer_);
  // Emptied before the error is thrown, so that the Flush in the destructor does not write the
  // same bytes again.
  buffer_.clear();
  if (err != 0) {
    throw TWriteError(std::string("Cannot write to standard output. ") + std::strerror(err));
  }
}

TFileOutput::TFileOutput(const std::string& path, const TSourceSet& sources) try
    : path_(path), file_(TResultFile::Create(path, sources)) {
} catch (const std::exception&) {
  // Takes the parameter, since path_ is already destroyed when this handler runs.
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
