// Where results go: a result file or standard output, their failures told
// apart from those of the texts read (kelvane-seg, the module).
#ifndef KELVANE_ENGINE_RESULT_SINKS_H_
#define KELVANE_ENGINE_RESULT_SINKS_H_

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/result_stream.h"
#include "engine/result_writer.h"

namespace kelvane {

// A result that cannot be written; what() is the message for the user. Kept
// apart from EFileError, which a source that cannot be read throws, because
// a failing result ends its run while a failing source does not.
// path() and error_number() are those of the failure, where known.
class TWriteError : public std::runtime_error {
 public:
  explicit TWriteError(const std::string& message, std::string path = {}, int error_number = 0)
      : std::runtime_error(message), path_(std::move(path)), error_number_(error_number) {}

  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// Standard output. Every failure throws TWriteError `Cannot write to
// standard output. REASON`.
class TStdoutSink : public TResultSink {
 public:
  void Write(std::string_view bytes) override;

 private:
  TFdSink out_{STDOUT_FILENO, "standard output"};
};

// A result file, in place once Commit() has been called (see TResultFile).
// Every failure throws TWriteError `Can't save results to "PATH". REASON`.
class TResultFileSink : public TResultSink {
 public:
  TResultFileSink(const std::string& path, const TSourceSet& sources);
  // `name` in the folder open as `folder` (see TResultFile::CreateIn).
  TResultFileSink(int folder, const std::string& name, const std::string& path,
                  const TSourceSet& sources);
  void Write(std::string_view bytes) override;
  void Commit();

 private:
  std::string path_;
  TResultFile file_;
};

// `Can't save results to "PATH". REASON` for `failure`.
std::string CantSave(const std::string& path, const std::exception& failure);

// The same as a TWriteError, with the errno of `failure` when it has one.
TWriteError CantSaveError(const std::string& path, const std::exception& failure);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_SINKS_H_
