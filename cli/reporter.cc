/*
 * Puts messages from many threads on standard error in file order, around a progress line redrawn
 * by a thread of its own. A message for a file beyond next_ waits in held_ until FileDone moves
 * next_ up to that file, or until the destructor prints what is left. One mutex covers both the
 * order and the writing, so messages and progress line don't mix.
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

TReporter::TReporter(size_t total_files, bool show_progress)
    : total_files_(total_files), done_(total_files, false) {
  if (show_progress) drawer_ = std::thread([this] { DrawLoop(); });
}

TReporter::~TReporter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or the drawer could miss the wake-up and sleep out its interval; the
    // lock is released before join() because the drawer needs it to finish.
    stopping_ = true;
    // A file never counted done still has its say, in order.
    for (const auto& [file, messages] : held_) {
      for (const std::string& message : messages) Print(message);
    }
    held_.clear();
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
}

void TReporter::Print(const std::string& message) {
  ClearLine();
  WriteStderr("kelvane-seg: " + message + "\n");
}

void TReporter::Error(const std::string& message) {
  failed_ = true;
  std::lock_guard lock(mutex_);
  Print(message);
}

void TReporter::Say(size_t file, const std::string& message) {
  std::lock_guard lock(mutex_);
  if (file <= next_ || file >= total_files_) {
    Print(message);
  } else {
    held_[file].push_back(message);
  }
}

void TReporter::Error(size_t file, const std::string& message) {
  // Takes effect even while the message itself is still held back.
  failed_ = true;
  Say(file, message);
}

void TReporter::Note(size_t file, const std::string& message) { Say(file, message); }

void TReporter::Note(const std::string& message) {
  std::lock_guard lock(mutex_);
  Print(message);
}

void TReporter::FileDone(uint64_t bytes) {
  bytes_done_ += bytes;
  ++files_done_;
}

void TReporter::FileDone(size_t file, uint64_t bytes) {
  FileDone(bytes);
  std::lock_guard lock(mutex_);
  if (file >= total_files_) return;
  done_[file] = true;
  // If file 1 is done first, next_ stays 0; once 0 is done, next_ moves to 1, then 2, printing
  // what each had waiting, though 2 may still be running.
  while (next_ < total_files_ && done_[next_]) {
    ++next_;
    const auto held = held_.find(next_);
    if (held == held_.end()) continue;
    for (const std::string& message : held->second) Print(message);
    held_.erase(held);
  }
}

void TReporter::ClearLine() {
  // Without a progress line on show, no escape codes are written.
  if (line_shown_) WriteStderr("\r\033[K");
  line_shown_ = false;
}

void TReporter::DrawLoop() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char line[128];
    // 3,000,000 bytes after 2 seconds show as 1.5 MB/s; a file's bytes count only once it is done.
    std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %.1f MB/s", files_done_.load(),
                  total_files_, bytes_done_.load() / 1e6 / (seconds > 0 ? seconds : 1));
    WriteStderr(line);
    line_shown_ = true;
  }
  ClearLine();
}

}  // namespace kelvane::cli
