// Where kelvane-seg's results go.
#ifndef KELVANE_CLI_OUTPUT_H_
#define KELVANE_CLI_OUTPUT_H_

#include <string>
#include <string_view>

#include "engine/result_writer.h"

namespace kelvane::cli {

// A destination for result bytes. Write and Flush throw std::runtime_error
// with a message for the user when the bytes cannot be written.
class TOutput {
 public:
  virtual ~TOutput() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Hands on what is buffered; called before waiting for more input.
  virtual void Flush() = 0;
};

// Standard output, buffered.
class TStdoutOutput : public TOutput {
 public:
  ~TStdoutOutput() override;  // flushes, ignoring errors
  void Write(std::string_view bytes) override;
  void Flush() override;

 private:
  std::string buffer_;
};

// A result file, in place once Commit() has been called (see TResultFile).
class TFileOutput : public TOutput {
 public:
  TFileOutput(const std::string& path, const TSourceSet& sources)
      : file_(TResultFile::Create(path, sources)) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }
  void Flush() override {}
  void Commit() { file_.Commit(); }

 private:
  TResultFile file_;
};

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_OUTPUT_H_
