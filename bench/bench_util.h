// Timing whole processes for the benchmarks: spawning, waiting, medians,
// and files cut from a corpus.
#ifndef KELVANE_BENCH_BENCH_UTIL_H_
#define KELVANE_BENCH_BENCH_UTIL_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kelvane::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// Where a spawned process's standard streams go; an empty path leaves the
// stream as this process has it. `out` is created or truncated.
struct TRedirect {
  std::string in;
  std::string out = "/dev/null";
  std::string err;
  int in_fd = -1;     // instead of `in`: this descriptor (the read end of a pipe)
  int close_fd = -1;  // closed in the child (the write end of that pipe)
};

inline TRedirect OutTo(std::string path) {
  TRedirect r;
  r.out = std::move(path);
  return r;
}
inline TRedirect ErrTo(std::string path) {
  TRedirect r;
  r.err = std::move(path);
  return r;
}
// Standard input from the pipe (read_fd, write_fd).
inline TRedirect FromPipe(int read_fd, int write_fd) {
  TRedirect r;
  r.in_fd = read_fd;
  r.close_fd = write_fd;
  return r;
}

// Starts `args[0]` (a path) with `args`; exits the benchmark when it cannot.
inline pid_t Spawn(const std::vector<std::string>& args, const TRedirect& redirect = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (redirect.in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, redirect.in_fd, 0);
  } else if (!redirect.in.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, redirect.in.c_str(), O_RDONLY, 0);
  }
  if (redirect.close_fd >= 0) posix_spawn_file_actions_addclose(&actions, redirect.close_fd);
  if (!redirect.out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, redirect.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!redirect.err.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, redirect.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    std::fprintf(stderr, "kelvane_bench: cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return pid;
}

// Waits for `pid`; a failing run would time something else than the job,
// so it ends the benchmark.
inline void Reap(pid_t pid, const std::vector<std::string>& args) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& a : args) line += a.size() > 80 ? " ..." : " " + a;
    std::fprintf(stderr, "kelvane_bench: failed (status %d):%s\n", status, line.c_str());
    std::exit(1);
  }
}

// Wall seconds of one whole process.
inline double TimeProcess(const std::vector<std::string>& args, const TRedirect& redirect = {}) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, redirect);
  Reap(pid, args);
  return Seconds(start);
}

// Wall seconds from starting all of `jobs` at once to the end of the last.
inline double TimeProcesses(const std::vector<std::vector<std::string>>& jobs) {
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (const auto& args : jobs) pids.push_back(Spawn(args));
  for (size_t i = 0; i < pids.size(); ++i) Reap(pids[i], jobs[i]);
  return Seconds(start);
}

// The result kelvane-seg writes beside `path` (`a.txt` gives `a.seg`).
inline std::string ResultOf(const std::string& path) {
  std::string name = path;
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
    name.resize(name.size() - 4);
  return name + ".seg";
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "kelvane_bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Writes `count` files of about `size` bytes each into `dir`, cut from
// `corpus` at line ends (the corpus over again as needed), and returns their
// paths in order.
inline std::vector<std::string> WritePieces(const std::string& corpus, const std::string& dir,
                                            int count, size_t size) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    std::string piece;
    while (piece.size() < size) {
      size_t end = corpus.find('\n', std::min(corpus.size(), at + size - piece.size()));
      end = end == std::string::npos ? corpus.size() : end + 1;
      piece.append(corpus, at, end - at);
      at = end == corpus.size() ? 0 : end;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/t%03d.txt", i);
    files.push_back(dir + name);
    WriteBytes(files.back(), piece);
  }
  return files;
}

}  // namespace kelvane::bench

#endif  // KELVANE_BENCH_BENCH_UTIL_H_
