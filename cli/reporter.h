// What kelvane-seg says on standard error.
#ifndef KELVANE_CLI_REPORTER_H_
#define KELVANE_CLI_REPORTER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  // The same for a message about the file of argument number `file` (from
  // 0, below total_files): held back until every earlier file is done, so
  // that, whatever the threads, messages come in the order of the files.
  void Error(size_t file, const std::string& message);

  // A message about that file that is no failure (what -v tells, a hint).
  void Note(size_t file, const std::string& message);

  // A message about the run that is no failure, printed at once.
  void Note(const std::string& message);

  // Counts one file of `bytes` bytes as done.
  void FileDone(uint64_t bytes);

  // The same for the file of argument number `file`: its messages, and
  // those of the files after it that were waiting for it, go out.
  void FileDone(size_t file, uint64_t bytes);

  // True once Error() was called.
  bool failed() const { return failed_; }

  TReporter(const TReporter&) = delete;
  TReporter& operator=(const TReporter&) = delete;

 private:
  void DrawLoop();
  void ClearLine();                        // with mutex_ held
  void Print(const std::string& message);  // with mutex_ held
  void Say(size_t file, const std::string& message);

  const size_t total_files_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<size_t> files_done_{0};
  std::atomic<uint64_t> bytes_done_{0};
  std::atomic<bool> failed_{false};

  std::mutex mutex_;  // guards standard error and the fields below
  std::condition_variable wake_;
  bool stopping_ = false;
  bool line_shown_ = false;
  // The files' messages held back: files before next_ are done and told;
  // held_ has none of next_'s, which go out at once.
  std::vector<bool> done_;
  size_t next_ = 0;
  std::map<size_t, std::vector<std::string>> held_;
  std::thread drawer_;
};

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_REPORTER_H_
