// What kelvane-seg says on standard error.
#ifndef KELVANE_CLI_REPORTER_H_
#define KELVANE_CLI_REPORTER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kelvane::cli {

// Error messages, each on a line of its own prefixed with "kelvane-seg: ",
// and, when asked for, a progress line (files done / total, MB/s) redrawn a
// few times a second and cleared at the end. Safe to use from many threads.
class TReporter {
 public:
  // `show_progress` is meant for a terminal only: the line is redrawn in place.
  TReporter(size_t total_files, bool show_progress);
  ~TReporter();  // clears the progress line

  // Prints one message and remembers that the run failed.
  void Error(const std::string& message);

  // Counts one file of `bytes` bytes as done.
  void FileDone(uint64_t bytes);

  // True once Error() was called.
  bool failed() const { return failed_; }

  TReporter(const TReporter&) = delete;
  TReporter& operator=(const TReporter&) = delete;

 private:
  void DrawLoop();
  void ClearLine();  // with mutex_ held

  const size_t total_files_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<size_t> files_done_{0};
  std::atomic<uint64_t> bytes_done_{0};
  std::atomic<bool> failed_{false};

  std::mutex mutex_;  // guards standard error and the fields below
  std::condition_variable wake_;
  bool stopping_ = false;
  bool line_shown_ = false;
  std::thread drawer_;
};

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_REPORTER_H_
