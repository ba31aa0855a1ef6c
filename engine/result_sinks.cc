/*
 * Forwards result bytes to a wrapped descriptor or result file and rethrows what fails there as
 * TWriteError. The file sink builds its errors through CantSaveError, but lets std::bad_alloc
 * through unchanged from construction, writing and Commit() alike.
 */
#include "engine/result_sinks.h"

#include <new>

#include "engine/file_error.h"
#include "engine/run_report.h"

namespace kelvane {

std::string CantSave(const std::string& path, const std::exception& failure) {
  return CantSaveResultsMessage(path, ReasonOf(failure));
}

TWriteError CantSaveError(const std::string& path, const std::exception& failure) {
  // Only an EFileError carries an errno; for another exception the error number is 0.
  const auto* file_error = dynamic_cast<const EFileError*>(&failure);
  return TWriteError(CantSave(path, failure), path,
                     file_error != nullptr ? file_error->error_number() : 0);
}

void TStdoutSink::Write(std::string_view bytes) {
  try {
    out_.Write(bytes);
  } catch (const EFileError& e) {
    // TFdSink's message is already complete, so it is kept as it is; the path is empty because no
    // file is named.
    throw TWriteError(e.what(), "", e.error_number());
  }
}

TResultFileSink::TResultFileSink(const std::string& path, const TSourceSet& sources) try
    : path_(path), file_(TResultFile::Create(path, sources)) {
} catch (const std::bad_alloc&) {
  throw;  // out of memory, not a file that cannot be written: the run may retry
} catch (const std::exception& e) {
  // Uses the parameter, since the member path_ no longer exists in a constructor's handler.
  throw CantSaveError(path, e);
}

TResultFileSink::TResultFileSink(int folder, const std::string& name, const std::string& path,
                                 const TSourceSet& sources) try
    : path_(path), file_(TResultFile::CreateIn(folder, name, path, sources)) {
} catch (const std::bad_alloc&) {
  throw;
} catch (const std::exception& e) {
  throw CantSaveError(path, e);
}

void TResultFileSink::Write(std::string_view bytes) {
  try {
    file_.Write(bytes);
  } catch (const std::bad_alloc&) {
    // Must come before the std::exception handler, which would otherwise catch it too.
    throw;
  } catch (const std::exception& e) {
    throw CantSaveError(path_, e);
  }
}

void TResultFileSink::Commit() {
  try {
    file_.Commit();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw CantSaveError(path_, e);
  }
}

}  // namespace kelvane
