// Running a program in a test: its standard input given, its output,
// errors and exit status collected.
#ifndef KELVANE_TESTS_SUPPORT_PROCESS_H_
#define KELVANE_TESTS_SUPPORT_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace kelvane::testutil {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// A child process with pipes on its standard input, output and error.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& cwd) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  pid_t pid() const { return pid_; }

  // Writes to the child's standard input.
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (in_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += n;
    }
  }

  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Reads standard output until it holds at least `bytes` bytes, the pipe
  // closes, or nothing arrives for `timeout_ms` (a failing child must not
  // hang the test).
  std::string ReadOutput(size_t bytes, int timeout_ms = 10000) {
    std::string got;
    while (got.size() < bytes) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) break;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
    return got;
  }

  // Sends `input`, closes standard input and waits for the end.
  ProcessResult Finish(const std::string& input = "") {
    ProcessResult r;
    // Feed and drain together so that neither side blocks on a full pipe.
    size_t sent = 0;
    if (input.empty()) CloseInput();
    if (in_ >= 0) ::fcntl(in_, F_SETFL, O_NONBLOCK);
    while (out_ >= 0 || err_ >= 0) {
      pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
      ::poll(fds, 3, -1);
      for (int k = 0; k < 2; ++k) {
        if (fds[k].revents == 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
        int& fd = k == 0 ? out_ : err_;
        if (n <= 0) {
          ::close(fd);
          fd = -1;
        } else {
          (k == 0 ? r.out : r.err).append(buf, n);
        }
      }
      if (in_ >= 0 && fds[2].revents != 0) {
        const ssize_t n = ::write(in_, input.data() + sent, input.size() - sent);
        if (n > 0) sent += n;
        if (n < 0 || sent == input.size()) CloseInput();
      }
    }
    CloseInput();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

inline ProcessResult Run(const std::vector<std::string>& argv, const std::string& cwd = "",
                         const std::string& input = "") {
  return Process(argv, cwd).Finish(input);
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_PROCESS_H_
