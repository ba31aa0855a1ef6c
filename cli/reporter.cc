/*
 * Threads that finish files only bump atomic counters, while an optional drawing thread turns
 * these into the progress line; mutex_ keeps its writes and error messages from mixing.
 */
#include "cli/reporter.h"

#include <unistd.h>

#include <cstdio>

#include "engine/write_all.h"

namespace kelvane::cli {
namespace {

// A broken standard error leaves nothing better to do than go on.
void WriteStderr(const std::string& text) { WriteAll(STDERR_FILENO, text); }

}  // namespace

TReporter::TReporter(size_t total_files, bool show_progress) : total_files_(total_files) {
  if (show_progress) drawer_ = std::thread([this] { DrawLoop(); });
}

TReporter::~TReporter() {
  {
    // Set under the lock, so the drawer cannot miss the wake-up between testing stopping_ and
    // going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
}

void TReporter::Error(const std::string& message) {
  failed_ = true;
  std::lock_guard lock(mutex_);
  // The message takes the progress line's place; the next tick draws the line again below it.
  ClearLine();
  WriteStderr("kelvane-seg: " + message + "\n");
}

void TReporter::FileDone(uint64_t bytes) {
  bytes_done_ += bytes;
  ++files_done_;
}

void TReporter::ClearLine() {
  if (line_shown_) WriteStderr("\r\033[K");
  line_shown_ = false;
}

void TReporter::DrawLoop() {
  std::unique_lock lock(mutex_);
  // Sleeping releases mutex_, which lets Error() in; a timeout yields false and draws, stopping_
  // ends the loop.
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char line[128];
    // 50,000,000 bytes after 4 seconds show as 12.5 MB/s.
    std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %.1f MB/s", files_done_.load(),
                  total_files_, bytes_done_.load() / 1e6 / (seconds > 0 ? seconds : 1));
    WriteStderr(line);
    line_shown_ = true;
  }
  ClearLine();
}

}  // namespace kelvane::cli
