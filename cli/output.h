// Where kelvane-seg's results go.
#ifndef KELVANE_CLI_OUTPUT_H_
#define KELVANE_CLI_OUTPUT_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/result_writer.h"

namespace kelvane::cli {

// A result that cannot be written; what() is the message for the user.
class TWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A destination for result bytes. Every failure throws TWriteError.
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
// Its failures all read «Can't save results to "PATH", ...».
class TFileOutput : public TOutput {
 public:
  TFileOutput(const std::string& path, const TSourceSet& sources);
  void Write(std::string_view bytes) override;
  void Flush() override {}
  void Commit();

 private:
  std::string path_;
  TResultFile file_;
};

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_OUTPUT_H_
