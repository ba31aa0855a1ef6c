// Prints Kelvane's speed and memory figures side by side with their bounds:
//   kelvane_bench [--seg PATH] [CORPUS]
// CORPUS is a text file of at least 50 MB, one paragraph a line (GBK or
// UTF-8); without it, synthetic prose is generated. PATH is the kelvane-seg
// binary to measure (default: the one built beside this program).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/read_file.h"
#include "engine/sentence_segment.h"
#include "engine/text_segmenter.h"
#include "engine/write_all.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Best of `runs` timings of f(), in seconds. `out`, if given, is removed
// before each run: replacing a file makes the file system flush it first,
// which would measure the disk.
template <class F>
double Best(int runs, F&& f, const std::string& out = "") {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    if (!out.empty()) ::unlink(out.c_str());
    const auto start = Clock::now();
    f();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// The best timing of each job, the jobs run in turn `rounds` times so that
// each sees the machine in the same state (page cache, write-back, load).
std::vector<double> BestInTurn(int rounds, const std::vector<std::function<void()>>& jobs,
                               const std::string& out) {
  std::vector<double> best(jobs.size(), 1e100);
  for (int r = 0; r < rounds; ++r) {
    for (size_t j = 0; j < jobs.size(); ++j) best[j] = std::min(best[j], Best(1, jobs[j], out));
  }
  return best;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Prose-like paragraphs: sentences of common words, some abbreviations,
// quotes, numbers and full-width GBK punctuation.
std::string SyntheticProse(size_t bytes) {
  static const char* const kWords[] = {
      "the",    "of",        "and", "a",    "to",   "in",     "he",    "was", "that",
      "it",     "his",       "her", "with", "as",   "had",    "for",   "she", "not",
      "at",     "but",       "on",  "him",  "be",   "they",   "said",  "Mr.", "Dr.",
      "London", "Elizabeth", "3.5", "1861", "e.g.", "little", "house", "door"};
  static const char* const kEnds[] = {".", ".", ".", "?", "!", ".\"", "\xA1\xA3", "\xA3\xBF"};
  std::mt19937 rng(1);
  std::string text;
  text.reserve(bytes + 1000);
  while (text.size() < bytes) {
    const int sentences = 1 + rng() % 8;
    for (int s = 0; s < sentences; ++s) {
      text += "The";
      const int words = 4 + rng() % 20;
      for (int w = 0; w < words; ++w) {
        text += ' ';
        text += kWords[rng() % std::size(kWords)];
        if (rng() % 12 == 0) text += rng() % 2 ? "," : "\xA3\xAC";
      }
      text += kEnds[rng() % std::size(kEnds)];
      text += ' ';
    }
    text.back() = '\n';
  }
  return text;
}

bool IsUtf8(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  ucnv_setToUCallBack(utf8, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), utf8, status);
  ucnv_close(utf8);
  return U_SUCCESS(status);
}

// UTF-16 for ICU, from UTF-8 or from GBK.
icu::UnicodeString ToUnicode(const std::string& bytes, bool utf8) {
  return icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()),
                            utf8 ? "UTF-8" : "GBK");
}

// The peak resident memory (KiB) of a running process so far.
long PeakKib(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Runs kelvane-seg with `args`, standard input fed by `feed` (if any) and
// standard output thrown away. Returns wall seconds and peak memory (KiB),
// read from /proc while it runs: the rusage of a child spawned from this
// large process would count this process's memory too.
template <class Feed>
std::pair<double, long> RunSeg(const std::string& seg, std::vector<std::string> args, Feed&& feed,
                               bool with_input) {
  args.insert(args.begin(), seg);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  if (::pipe(in) != 0) return {0, 0};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, seg.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(seg.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  long peak = 0;
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      peak = std::max(peak, PeakKib(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  if (with_input) feed(in[1]);
  ::close(in[1]);
  // Wait without reaping, so that /proc still shows the process to the end.
  siginfo_t info;
  ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  done = true;
  watch.join();
  int status;
  ::waitpid(pid, &status, 0);
  return {Seconds(start), peak};
}

}  // namespace

int main(int argc, char** argv) {
  std::string seg = KELVANE_SEG;
  std::string corpus_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seg" && i + 1 < argc) {
      seg = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::puts("usage: kelvane_bench [--seg PATH] [CORPUS]");
      return 0;
    } else {
      corpus_path = arg;
    }
  }

  std::string corpus;
  try {
    corpus = corpus_path.empty() ? SyntheticProse(50 << 20) : kelvane::ReadFileBytes(corpus_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvane_bench: %s\n", e.what());
    return 1;
  }
  const double mb = corpus.size() / 1e6;
  std::printf("corpus: %s, %.1f MB\n", corpus_path.empty() ? "synthetic" : corpus_path.c_str(), mb);

  char templ[] = "/tmp/kelvane-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  const std::string in_path = dir / "corpus.txt";
  const std::string out_path = dir / "corpus.seg";
  WriteBytes(in_path, corpus);

  // 1. Throughput, single thread: read + normalise + split + format + write.
  const kelvane::TSplitter splitter;
  const kelvane::TAbbrevList abbrevs = kelvane::TAbbrevList::FromBytes("Mr.\nDr.\nMrs.\n");
  const auto stream_file = [&](const std::string& in, const std::string& out) {
    kelvane::TInputFile file(in);
    kelvane::TResultFile result = kelvane::TResultFile::Create(out, kelvane::TSourceSet());
    kelvane::TResultFormatter formatter({.ParaNo = true});
    std::string lines;
    kelvane::SegmentText([&](char* b, size_t n) { return file.Read(b, n); }, splitter, abbrevs,
                         [&](std::string_view text, int64_t para_no) {
                           formatter.Append(text, para_no, lines);
                           if (lines.size() >= (1 << 16)) {
                             result.Write(lines);
                             lines.clear();
                           }
                         });
    result.Write(lines);
    result.Commit();
  };
  const auto held_file = [&] {
    kelvane::TSentenceSegment s(abbrevs, nullptr);
    s.SegmentFile(in_path);
    s.SaveResults(out_path, {.ParaNo = true});
  };
  const auto copy_file = [&] {
    kelvane::TInputFile file(in_path);
    FILE* out = std::fopen(out_path.c_str(), "wb");
    const auto write_line = [&](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), out);
      std::fwrite("\r\n", 1, 2, out);
    };
    kelvane::TLineSplitter lines;
    std::vector<char> chunk(1 << 18);
    while (const size_t n = file.Read(chunk.data(), chunk.size())) {
      lines.Feed(std::string_view(chunk.data(), n), write_line);
    }
    lines.Finish(write_line);
    std::fclose(out);
  };
  const std::vector<double> times =
      BestInTurn(7, {[&] { stream_file(in_path, out_path); }, held_file, copy_file}, out_path);
  const double engine = times[0], engine_held = times[1], copy = times[2];
  const bool utf8 = IsUtf8(corpus);
  const icu::UnicodeString unicode = ToUnicode(corpus, utf8);
  const auto icu_breaks = [](const icu::UnicodeString& text, auto&& on_sentence) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
      on_sentence(start, end);
      start = end;
    }
  };
  const double icu_only = Best(3, [&] { icu_breaks(unicode, [](int32_t, int32_t) {}); });
  // The same job done with ICU: read, decode, break, encode, write a sentence a line.
  const double icu_job = Best(
      2,
      [&] {
        const icu::UnicodeString text = ToUnicode(kelvane::ReadFileBytes(in_path), utf8);
        FILE* out = std::fopen(out_path.c_str(), "wb");
        std::string bytes;
        icu_breaks(text, [&](int32_t start, int32_t end) {
          bytes.clear();
          icu::UnicodeString sentence = text.tempSubStringBetween(start, end);
          sentence.trim();
          if (utf8) {
            sentence.toUTF8String(bytes);
          } else {
            bytes.resize(sentence.length() * 2 + 2);
            bytes.resize(sentence.extract(0, sentence.length(), bytes.data(),
                                          static_cast<uint32_t>(bytes.size()), "GBK"));
          }
          bytes += "\r\n";
          std::fwrite(bytes.data(), 1, bytes.size(), out);
        });
        std::fclose(out);
      },
      out_path);
  std::printf("\nthroughput, one thread (MB/s)\n");
  std::printf("  kelvane, streaming as kelvane-seg does         %8.1f\n", mb / engine);
  std::printf("  kelvane, SegmentFile + SaveResults (window)    %8.1f\n", mb / engine_held);
  std::printf(
      "  ICU BreakIterator, whole job (decode+break+encode+write) %6.1f"
      "   kelvane/ICU = %.1f  (goal >= 5)\n",
      mb / icu_job, icu_job / engine);
  std::printf(
      "  ICU BreakIterator, boundaries only on decoded text       %6.1f"
      "   kelvane/ICU = %.1f\n",
      mb / icu_only, icu_only / engine);
  std::printf(
      "  read + write back line by line (bound)         %8.1f"
      "   kelvane/bound = %.2f  (goal >= 0.5)\n",
      mb / copy, copy / engine);

  // 2. One 20 MB line against the same text in paragraphs.
  const std::string paragraphs = corpus.substr(0, std::min<size_t>(corpus.size(), 20 << 20));
  std::string one_line = paragraphs;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  std::replace(one_line.begin(), one_line.end(), '\r', ' ');
  const auto segment_text = [&](const std::string& text) {
    kelvane::TTextSegmenter segmenter(splitter, abbrevs);
    kelvane::TResultFormatter formatter({});
    std::string out;
    kelvane::ForEachLine(text, [&](std::string_view line) {
      segmenter.AddLine(line, [&](std::string_view sentence, int64_t para_no) {
        formatter.Append(sentence, para_no, out);
        if (out.size() >= (1 << 16)) out.clear();  // as if written
      });
    });
    return out.size();
  };
  const double para_time = Best(3, [&] { segment_text(paragraphs); });
  const double line_time = Best(3, [&] { segment_text(one_line); });
  std::printf("\none 20 MB line against the same text in paragraphs\n");
  std::printf("  paragraphs %.3f s, one line %.3f s: cost per MB ratio %.2f  (goal <= 1.5)\n",
              para_time, line_time, line_time / para_time);

  // 3. kelvane-seg -j N on 200 files of 1 MB each (the corpus over again as
  // needed), so that the work per file outweighs starting the process.
  const fs::path files_dir = dir / "files";
  fs::create_directory(files_dir);
  std::vector<std::string> files;
  {
    size_t at = 0;
    for (int i = 0; i < 200; ++i) {
      std::string piece;
      while (piece.size() < (1 << 20)) {
        size_t end = corpus.find('\n', std::min(corpus.size(), at + (1 << 20) - piece.size()));
        end = end == std::string::npos ? corpus.size() : end + 1;
        piece.append(corpus, at, end - at);
        at = end == corpus.size() ? 0 : end;
      }
      files.push_back(files_dir / ("f" + std::to_string(i) + ".txt"));
      WriteBytes(files.back(), piece);
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> ns = {1};
  for (unsigned n = 2; n < cores; n *= 2) ns.push_back(n);
  if (cores > 1) ns.push_back(cores);
  std::printf("\nkelvane-seg -j N over 200 files of 1 MB (%u cores)\n", cores);
  double one = 0;
  for (unsigned n : ns) {
    std::vector<std::string> args = {"-p", "-j", std::to_string(n)};
    args.insert(args.end(), files.begin(), files.end());
    double best = 1e100;
    for (int r = 0; r < 3; ++r) {
      for (const std::string& f : files) ::unlink((f.substr(0, f.size() - 4) + ".seg").c_str());
      best = std::min(best, RunSeg(
                                seg, args, [](int) {}, false)
                                .first);
    }
    if (n == 1) one = best;
    std::printf("  -j %-3u %6.3f s  speed-up %5.2f = %.2f x N  (goal >= 0.7 x N)\n", n, best,
                one / best, one / best / n);
  }

  // 4. Peak memory filtering 1 GB from standard input.
  const size_t total = size_t{1} << 30;
  const auto [filter_time, peak_kib] = RunSeg(
      seg, {"-lpt"},
      [&](int fd) {
        for (size_t sent = 0; sent < total; sent += corpus.size()) {
          kelvane::WriteAll(
              fd, std::string_view(corpus).substr(0, std::min(corpus.size(), total - sent)));
        }
      },
      true);
  std::printf("\nkelvane-seg filtering 1 GB from standard input\n");
  std::printf("  %.1f s (%.0f MB/s), peak memory %.1f MB  (goal < 64)\n", filter_time,
              total / 1e6 / filter_time, peak_kib / 1024.0);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
