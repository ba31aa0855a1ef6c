// Prints Kelvane's speed and memory figures, each beside its goal, in one run:
//   kelvane_bench [--seg PATH] [--runs N] [--kernels] [--offsets] [GBK_CORPUS [UTF8_CORPUS]]
// GBK_CORPUS is a text of about 50 MB, one paragraph a line, in GBK; its
// UTF-8 form is UTF8_CORPUS or, without it, made with iconv. Without a
// corpus, synthetic prose stands in. PATH is the kelvane-seg to measure
// (default: the one built beside this program). Every figure is the median
// of N runs (default 7; 3 for the 2 GB file), the jobs of a block taking
// turns so that each sees the same page cache and load. --kernels prints
// only the figures of the scan's kernels (section 13); --offsets only
// the source offsets against the default layout (section 14).
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "bench/bench_util.h"
#include "engine/abbrev_list.h"
#include "engine/kernels/kernels.h"
#include "engine/pool.h"
#include "engine/read_file.h"
#include "engine/result_stream.h"
#include "engine/write_all.h"

namespace {

using namespace kelvane::bench;
namespace fs = std::filesystem;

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

// The full path of program `name` found through PATH, or "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

std::string ReadText(const std::string& path) {
  try {
    return kelvane::ReadFileBytes(path);
  } catch (const std::exception&) {
    return "";
  }
}

// A job of a block: `prepare` runs untimed before every run (removing a
// result, say); `run` returns the seconds it took.
struct TJob {
  std::function<void()> prepare;
  std::function<double()> run;
};

// The median seconds of each job, the jobs run in turn `rounds` times.
// Before each run the file system's dirty pages are written out, so that no
// run pays for an earlier one's write-back.
std::vector<double> MediansInTurn(int rounds, const std::vector<TJob>& jobs) {
  std::vector<std::vector<double>> times(jobs.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t j = 0; j < jobs.size(); ++j) {
      if (jobs[j].prepare) jobs[j].prepare();
      ::sync();
      times[j].push_back(jobs[j].run());
    }
  }
  std::vector<double> medians;
  for (const auto& t : times) medians.push_back(Median(t));
  return medians;
}

// A job that times one process; `fresh`, when given, is removed first.
TJob ProcessJob(std::vector<std::string> args, std::string out = "/dev/null",
                std::string fresh = "") {
  return {[fresh] {
            if (!fresh.empty()) ::unlink(fresh.c_str());
          },
          [args, out] { return TimeProcess(args, OutTo(out)); }};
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

// Runs `args` with standard input fed by `feed` through a pipe and standard
// output thrown away. Returns wall seconds and peak memory (KiB), read from
// /proc while it runs: the rusage of a child of this large process would
// count this process's memory too.
std::pair<double, long> RunFed(const std::vector<std::string>& args,
                               const std::function<void(int)>& feed) {
  int in[2];
  if (::pipe(in) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, FromPipe(in[0], in[1]));
  ::close(in[0]);
  std::atomic<long> peak{0};
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      peak = std::max(peak.load(), PeakKib(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  feed(in[1]);
  ::close(in[1]);
  // Wait without reaping, so that /proc shows the process to its end.
  siginfo_t info;
  ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  done = true;
  watch.join();
  Reap(pid, args);
  return {Seconds(start), peak};
}

// ICU at its best: the sentence iterator over UTF-8 in place (UText, no
// decoding), timing only the iteration. Returns seconds; `count` gets the
// number of boundaries.
double IcuIterate(const std::string& utf8, size_t& count) {
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
  it->setText(text, status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "kelvane_bench: ICU: %s\n", u_errorName(status));
    std::exit(1);
  }
  const auto start = Clock::now();
  size_t n = 0;
  for (int32_t end = it->first(); end != icu::BreakIterator::DONE; end = it->next()) ++n;
  const double seconds = Seconds(start);
  utext_close(text);
  count = n;
  return seconds;
}

// The engine's own result stream, in this process, from the file to
// /dev/null: read, decode, split, format and write as kelvane-seg does.
// `sources`, when given, sees where each sentence came from.
double StreamInProcess(const kelvane::TAbbrevList& abbrevs, const std::string& path,
                       kelvane::TEncoding encoding, kelvane::TSourceObserver* sources = nullptr) {
  const int fd = ::open("/dev/null", O_WRONLY);
  const auto start = Clock::now();
  {
    kelvane::TFdSink sink(fd, "/dev/null");
    kelvane::TResultStream stream(abbrevs, {}, sink);
    stream.set_source_observer(sources);
    kelvane::TInputFile text(path);
    stream.Segment(text, {.encoding = encoding});
    stream.Flush();
  }
  const double seconds = Seconds(start);
  ::close(fd);
  return seconds;
}

// Keeps each sentence's source range as a caller that lays them out would
// have them, one at a time.
struct TLastSource : kelvane::TSourceObserver {
  void OnSource(const kelvane::TSourceSpan& span) override {
    begin = span.begin;
    end = span.end;
    ++count;
  }
  uint64_t begin = 0, end = 0, count = 0;
};

// Instructions of one run of `args`, counted by perf, or by callgrind when
// perf has no counter here; nothing when neither works. `tool` says which.
std::optional<double> CountInstructions(const std::vector<std::string>& args,
                                        const std::string& scratch, std::string& tool) {
  const std::string log = scratch + "/count.log";
  std::string perf_note;
  const auto number_after = [&](const std::string& key) -> std::optional<double> {
    const std::string text = ReadText(log);
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    std::string digits;
    for (size_t i = at + key.size(); i < text.size() && text[i] != '\n'; ++i) {
      if (text[i] >= '0' && text[i] <= '9') digits += text[i];
    }
    if (digits.empty()) return std::nullopt;
    return std::stod(digits);
  };
  if (const std::string perf = FindProgram("perf"); !perf.empty()) {
    std::vector<std::string> cmd = {perf, "stat", "-x", ";", "-e", "instructions:u",
                                    "-o", log,    "--"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    ::unlink(log.c_str());
    TimeProcess(cmd);
    // "-x ;" gives `COUNT;UNIT;EVENT;...`, or `<not supported>;;EVENT;...`.
    const std::string text = ReadText(log);
    const size_t event = text.find(";instructions");
    if (event != std::string::npos) {
      size_t line = text.rfind('\n', event);
      line = line == std::string::npos ? 0 : line + 1;
      const std::string count = text.substr(line, text.find(';', line) - line);
      if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) {
        tool = "perf stat";
        return std::stod(count);
      }
    }
    perf_note = "; perf stat has no instructions counter here";
  }
  if (const std::string valgrind = FindProgram("valgrind"); !valgrind.empty()) {
    std::vector<std::string> cmd = {valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    ::unlink(log.c_str());
    TimeProcess(cmd, ErrTo(log));
    if (auto n = number_after("Collected :")) {
      tool = "callgrind" + perf_note;
      return n;
    }
  }
  return std::nullopt;
}

// The kernel named `name` by KernelName(), if there is one.
std::optional<kelvane::TKernel> KernelNamed(std::string_view name) {
  for (const kelvane::TKernel k : kelvane::kAllKernels) {
    if (kelvane::KernelName(k) == name) return k;
  }
  return std::nullopt;
}

// `--stream-once KERNEL gbk|utf-8 PATH`: the engine's result stream once
// over PATH with that kernel and nothing else, so that counting the
// instructions of this process counts the scan's, less what an empty text
// costs.
int StreamOnce(const std::string& kernel_name, const std::string& encoding,
               const std::string& path) {
  const std::optional<kelvane::TKernel> kernel = KernelNamed(kernel_name);
  if (!kernel || !kelvane::SelectKernel(*kernel)) {
    std::fprintf(stderr, "kelvane_bench: kernel %s is not available\n", kernel_name.c_str());
    return 1;
  }
  const kelvane::TAbbrevList abbrevs = kelvane::TAbbrevList::ReadFile(KELVANE_ABBREV);
  StreamInProcess(abbrevs, path,
                  encoding == "utf-8" ? kelvane::TEncoding::kUtf8 : kelvane::TEncoding::kGbk);
  return 0;
}

// 13. Each kernel of the scan on the corpus in both forms: MB/s of the
// engine's result stream in this process (median of `runs`, the kernels
// taking turns), and instructions a byte of a process that streams the
// first 4 MB once with that kernel, less one that streams an empty text.
void KernelFigures(const std::string& dir, const std::string& gbk_path,
                   const std::string& utf8_path, int runs) {
  const std::string self = fs::read_symlink("/proc/self/exe");
  const kelvane::TAbbrevList abbrevs = kelvane::TAbbrevList::ReadFile(KELVANE_ABBREV);
  std::printf(
      "\n13. the scan's kernels, one thread, the engine's result stream in process\n"
      "  (MB/s: to /dev/null, median of %d runs; instructions a byte: the first 4 MB, less an "
      "empty text)\n",
      runs);
  const std::string empty = dir + "/kernels-empty.txt";
  WriteBytes(empty, "");
  std::string tool;
  bool counted = true;
  for (const bool utf8 : {false, true}) {
    const std::string path = utf8 ? utf8_path : gbk_path;
    const std::string text = ReadText(path);
    if (text.empty()) {
      std::printf("  UTF-8 n/a (no UTF-8 form)\n");
      continue;
    }
    const size_t cut = text.find('\n', std::min(text.size(), size_t{4} << 20));
    const size_t small_bytes = cut == std::string::npos ? text.size() : cut + 1;
    const std::string small = dir + (utf8 ? "/kernels-small8.txt" : "/kernels-small.txt");
    WriteBytes(small, std::string_view(text).substr(0, small_bytes));
    const kelvane::TEncoding encoding = utf8 ? kelvane::TEncoding::kUtf8 : kelvane::TEncoding::kGbk;
    std::vector<kelvane::TKernel> kernels;
    std::vector<TJob> jobs;
    for (const kelvane::TKernel k : kelvane::kAllKernels) {
      if (!kelvane::KernelAvailable(k)) continue;
      kernels.push_back(k);
      jobs.push_back({[k] { kelvane::SelectKernel(k); },
                      [&, path, encoding] { return StreamInProcess(abbrevs, path, encoding); }});
    }
    const std::vector<double> t = MediansInTurn(runs, jobs);
    for (size_t i = 0; i < kernels.size(); ++i) {
      const std::string name(kelvane::KernelName(kernels[i]));
      const char* const enc = utf8 ? "utf-8" : "gbk";
      std::optional<double> full, base;
      if (counted) {
        full = CountInstructions({self, "--stream-once", name, enc, small}, dir, tool);
        base = CountInstructions({self, "--stream-once", name, enc, empty}, dir, tool);
        counted = full && base;
      }
      std::printf("  %-5s %-7s %8.1f MB/s", utf8 ? "UTF-8" : "GBK", name.c_str(),
                  text.size() / 1e6 / t[i]);
      if (counted) {
        std::printf("   %5.2f instructions a byte\n", (*full - *base) / small_bytes);
      } else {
        std::printf("   instructions unavailable\n");
      }
    }
    for (const kelvane::TKernel k : kelvane::kAllKernels) {
      if (!kelvane::KernelAvailable(k)) {
        std::printf("  %-5s %-7s n/a (not in this build or not on this processor)\n",
                    utf8 ? "UTF-8" : "GBK", std::string(kelvane::KernelName(k)).c_str());
      }
    }
  }
  kelvane::SelectKernel(kelvane::BestKernel());
  if (counted) {
    std::printf("  counted by %s; no goal\n", tool.c_str());
  } else {
    std::printf("  (neither perf stat nor callgrind counted instructions here)\n");
  }
  std::fflush(stdout);
}

}  // namespace

// 14. Where each sentence came from: the stream watching the source
// ranges against the same stream without, both in this process; and
// kelvane-seg's records against its default layout, whole processes.
void OffsetFigures(const std::string& seg, const std::string& abbrev, const std::string& gbk_path,
                   double mb, int runs) {
  const kelvane::TAbbrevList abbrevs = kelvane::TAbbrevList::ReadFile(abbrev);
  std::printf("\n14. source offsets and records, one thread, GBK (MB/s)\n");
  TLastSource last;
  const auto stream = [&](kelvane::TSourceObserver* sources) {
    return StreamInProcess(abbrevs, gbk_path, kelvane::TEncoding::kGbk, sources);
  };
  const auto seg_job = [&](std::vector<std::string> format) {
    std::vector<std::string> args = {seg, "-a", abbrev, "-j", "1"};
    args.insert(args.end(), format.begin(), format.end());
    args.insert(args.end(), {"-o", "-", gbk_path});
    return ProcessJob(args);
  };
  const std::vector<double> t = MediansInTurn(runs, {{nullptr, [&] { return stream(nullptr); }},
                                                     {nullptr, [&] { return stream(&last); }},
                                                     seg_job({}),
                                                     seg_job({"--format", "tsv"}),
                                                     seg_job({"--format", "jsonl"})});
  std::printf("  engine TResultStream, default layout         %8.1f\n", mb / t[0]);
  std::printf(
      "  the same with each sentence's source range   %8.1f   %.2f x default (goal >= 0.7) %s\n",
      mb / t[1], t[0] / t[1], Verdict(t[0] / t[1] >= 0.7));
  std::printf("  kelvane-seg -o -, default layout             %8.1f\n", mb / t[2]);
  for (size_t i = 3; i < 5; ++i) {
    std::printf(
        "  kelvane-seg -o - --format %-5s              %8.1f   %.2f x default (goal >= 0.7) %s\n",
        i == 3 ? "tsv" : "jsonl", mb / t[i], t[2] / t[i], Verdict(t[2] / t[i] >= 0.7));
  }
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--stream-once") {
    return StreamOnce(argv[2], argv[3], argv[4]);
  }
  std::string seg = KELVANE_SEG;
  std::string gbk_source, utf8_source;
  int runs = 7;
  bool kernels_only = false, offsets_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--kernels") {
      kernels_only = true;
    } else if (arg == "--offsets") {
      offsets_only = true;
    } else if (arg == "--seg" && i + 1 < argc) {
      seg = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "-h" || arg == "--help") {
      std::puts(
          "usage: kelvane_bench [--seg PATH] [--runs N] [--kernels] [--offsets] [GBK_CORPUS "
          "[UTF8_CORPUS]]");
      return 0;
    } else if (gbk_source.empty()) {
      gbk_source = arg;
    } else {
      utf8_source = arg;
    }
  }
  if (::access(seg.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "kelvane_bench: no kelvane-seg at %s\n", seg.c_str());
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  char templ[] = "/tmp/kelvane-bench-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  const std::string gbk_path = dir + "/gbk.txt";
  const std::string utf8_path = dir + "/utf8.txt";

  // The corpus, in both forms, in the scratch folder: kelvane-seg writes
  // its results beside the texts.
  std::string corpus = gbk_source.empty() ? SyntheticProse(50 << 20) : ReadText(gbk_source);
  if (corpus.empty()) {
    std::fprintf(stderr, "kelvane_bench: cannot read %s\n", gbk_source.c_str());
    return 1;
  }
  WriteBytes(gbk_path, corpus);
  if (!utf8_source.empty()) {
    WriteBytes(utf8_path, ReadText(utf8_source));
  } else if (const std::string iconv = FindProgram("iconv"); !iconv.empty()) {
    const pid_t pid = Spawn({iconv, "-f", "GBK", "-t", "UTF-8", gbk_path}, OutTo(utf8_path));
    int status;
    ::waitpid(pid, &status, 0);
    if (status != 0) ::unlink(utf8_path.c_str());
  }
  const std::string utf8 = ReadText(utf8_path);
  const double mb = corpus.size() / 1e6;
  const double utf8_mb = utf8.size() / 1e6;

  // -e arrived in kelvane-seg after the benchmark; older builds lack it.
  TimeProcess({seg, "--help"}, OutTo(dir + "/help.txt"));
  const bool has_encoding = ReadText(dir + "/help.txt").find("--encoding") != std::string::npos;
  const bool has_rules = ReadText(dir + "/help.txt").find("--rules") != std::string::npos;
  const std::string abbrev = KELVANE_ABBREV;
  const auto seg_args = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {seg, "-a", abbrev};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const unsigned cores = kelvane::UsableCpus();

  std::printf("kelvane-seg: %s%s\n", seg.c_str(), has_encoding ? "" : " (no -e)");
  std::printf("corpus: %s, %.1f MB GBK; UTF-8 form %s, %.1f MB\n",
              gbk_source.empty() ? "synthetic prose" : gbk_source.c_str(), mb,
              utf8.empty()          ? "unavailable"
              : utf8_source.empty() ? "by iconv"
                                    : utf8_source.c_str(),
              utf8_mb);
  std::printf("abbreviations: %s; %u cores; medians of %d runs\n", abbrev.c_str(), cores, runs);
  if (offsets_only) {
    OffsetFigures(seg, abbrev, gbk_path, mb, runs);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
  }
  if (kernels_only) {
    KernelFigures(dir, gbk_path, utf8_path, runs);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
  }

  // 1 and 9. One thread, one file: the bounds, kelvane-seg to a new result
  // and over its previous result, and each encoding on its own form.
  const std::string copy = KELVANE_COPY;
  const std::string cat = FindProgram("cat");
  const std::string out = dir + "/copy.out";
  const std::string gbk_seg = ResultOf(gbk_path), utf8_seg = ResultOf(utf8_path);
  std::vector<TJob> jobs = {
      ProcessJob({cat, gbk_path}, out, out),
      ProcessJob({copy, "aligned", gbk_path, out}, "/dev/null", out),
      ProcessJob({copy, "lines", gbk_path, out}, "/dev/null", out),
      ProcessJob(seg_args({"-j", "1", gbk_path}), "/dev/null", gbk_seg),
      ProcessJob(seg_args({"-j", "1", gbk_path}), "/dev/null"),  // replaces the one just made
  };
  const bool utf8_runs = has_encoding && !utf8.empty();
  if (utf8_runs) {
    jobs.push_back(ProcessJob(seg_args({"-j", "1", "-e", "gbk", gbk_path}), "/dev/null", gbk_seg));
    jobs.push_back(
        ProcessJob(seg_args({"-j", "1", "-e", "utf-8", utf8_path}), "/dev/null", utf8_seg));
    jobs.push_back(
        ProcessJob(seg_args({"-j", "1", "-e", "auto", utf8_path}), "/dev/null", utf8_seg));
    jobs.push_back(ProcessJob(seg_args({"-j", "1", "-e", "auto", gbk_path}), "/dev/null", gbk_seg));
  }
  // The extended rules, one thread, against the default ones on the same
  // text: the GBK corpus, and its UTF-8 form where there is one.
  const size_t rules_job = jobs.size();
  if (has_rules) {
    jobs.push_back(
        ProcessJob(seg_args({"-j", "1", "--rules", "parts", gbk_path}), "/dev/null", gbk_seg));
    jobs.push_back(
        ProcessJob(seg_args({"-j", "1", "--rules", "extended", gbk_path}), "/dev/null", gbk_seg));
    if (utf8_runs) {
      jobs.push_back(ProcessJob(seg_args({"-j", "1", "-e", "utf-8", "--rules", "parts", utf8_path}),
                                "/dev/null", utf8_seg));
      jobs.push_back(
          ProcessJob(seg_args({"-j", "1", "-e", "utf-8", "--rules", "extended", utf8_path}),
                     "/dev/null", utf8_seg));
    }
  }
  // A durable copy of the result, as replacing it must make one.
  const std::string dd = FindProgram("dd");
  const size_t dd_job = jobs.size();
  if (!dd.empty()) {
    jobs.push_back(
        ProcessJob({dd, "if=" + gbk_seg, "of=" + out, "bs=1M", "conv=fdatasync", "status=none"},
                   "/dev/null", out));
  }
  const std::vector<double> t1 = MediansInTurn(runs, jobs);
  const double t_cat = t1[0], t_aligned = t1[1], t_lines = t1[2], t_new = t1[3], t_replace = t1[4];
  std::printf("\n1. one thread, %.1f MB GBK corpus (MB/s, whole processes)\n", mb);
  std::printf("  cat FILE > new file (bound)                %8.1f\n", mb / t_cat);
  std::printf("  read()+write(), 256 KiB aligned (bound)    %8.1f\n", mb / t_aligned);
  std::printf("  stdio line copy, getline+fwrite            %8.1f\n", mb / t_lines);
  std::printf(
      "  kelvane-seg -j 1 FILE, new result          %8.1f   %.2f x line copy (goal >= 1.0) %s\n",
      mb / t_new, t_lines / t_new, Verdict(t_lines / t_new >= 1.0));
  std::printf(
      "                                                        %.2f x cat       (goal >= 0.4) %s\n",
      t_cat / t_new, Verdict(t_cat / t_new >= 0.4));
  std::printf(
      "  kelvane-seg -j 1 FILE, replacing it        %8.1f   %.2f x new result (goal >= 0.9) %s\n",
      mb / t_replace, t_new / t_replace, Verdict(t_new / t_replace >= 0.9));
  if (has_rules) {
    for (size_t i = 0; i < (utf8_runs ? 2u : 1u); ++i) {
      const double parts = t1[rules_job + 2 * i], extended = t1[rules_job + 2 * i + 1];
      std::printf(
          "  kelvane-seg -j 1 --rules extended, %-6s %8.1f   %.2f x --rules parts (goal >= "
          "0.8) %s\n",
          i == 0 ? "GBK" : "UTF-8", mb / extended, parts / extended,
          Verdict(parts / extended >= 0.8));
    }
  }
  if (!dd.empty()) {
    const double t_dd = t1[dd_job], bound = std::max(t_new, t_dd);
    std::printf("  dd conv=fdatasync of the result (bound)    %8.1f\n", mb / t_dd);
    std::printf("  replacing against max(new result, dd)      %8.3f s %.2f x (goal >= 0.91) %s\n",
                t_replace, bound / t_replace, Verdict(bound / t_replace >= 0.91));
  }
  std::fflush(stdout);

  // 2. ICU's sentence iterator on the UTF-8 form, against kelvane-seg -e
  // utf-8 as a whole process when it has -e, and the engine's result
  // stream in this process in any case.
  const kelvane::TAbbrevList abbrevs = kelvane::TAbbrevList::ReadFile(abbrev);
  std::printf("\n2. against ICU's sentence BreakIterator, UTF-8 form (MB/s)\n");
  if (utf8.empty()) {
    std::printf("  n/a (no UTF-8 form: iconv failed or is missing)\n");
  } else {
    size_t boundaries = 0;
    const std::vector<double> t2 = MediansInTurn(
        runs, {{nullptr, [&] { return IcuIterate(utf8, boundaries); }},
               {nullptr,
                [&] { return StreamInProcess(abbrevs, utf8_path, kelvane::TEncoding::kUtf8); }}});
    const double icu = utf8_mb / t2[0];
    std::printf("  ICU, UText over UTF-8, iteration only      %8.1f   (%zu boundaries)\n", icu,
                boundaries);
    if (utf8_runs) {
      const double whole = utf8_mb / t1[6];
      std::printf(
          "  kelvane-seg -j 1 -e utf-8, whole process   %8.1f   %.2f x ICU (goal >= 5) %s\n", whole,
          whole / icu, Verdict(whole / icu >= 5));
    } else {
      std::printf("  kelvane-seg -e utf-8, whole process        n/a (kelvane-seg has no -e)\n");
    }
    const double stream = utf8_mb / t2[1];
    std::printf("  engine TResultStream, UTF-8, in process    %8.1f   %.2f x ICU (goal >= 5) %s\n",
                stream, stream / icu, Verdict(stream / icu >= 5));
    std::printf(
        "    (read, split, format, write to /dev/null; %s)\n",
        utf8_runs ? "the whole process is the figure" : "the figure until kelvane-seg has -e");
  }
  std::fflush(stdout);

  // 3. One 2 GB file (the corpus over again), default threads, to a new file.
  std::printf("\n3. one 2 GB file, default threads, to a new file (MB/s)\n");
  struct statvfs fs_info;
  const double free_gb =
      ::statvfs(dir.c_str(), &fs_info) == 0 ? 1e-9 * fs_info.f_bavail * fs_info.f_frsize : 0;
  if (free_gb < 8) {
    std::printf("  skipped: %.1f GB free in %s, 8 GB needed\n", free_gb, dir.c_str());
  } else {
    const std::string big = dir + "/big.txt", big_seg = ResultOf(big);
    {
      FILE* f = std::fopen(big.c_str(), "wb");
      for (size_t written = 0; written < 2'000'000'000; written += corpus.size()) {
        std::fwrite(corpus.data(), 1, corpus.size(), f);
      }
      std::fclose(f);
    }
    const double big_mb = fs::file_size(big) / 1e6;
    // Every output is removed before each run, so at most one stands beside
    // the input.
    const auto clear = [=] {
      ::unlink(out.c_str());
      ::unlink(big_seg.c_str());
    };
    const std::vector<double> t3 =
        MediansInTurn(std::min(runs, 3), {{clear,
                                           [&] {
                                             return TimeProcess({cat, big}, OutTo(out));
                                           }},
                                          {clear,
                                           [&] {
                                             return TimeProcess({copy, "aligned", big, out});
                                           }},
                                          {clear, [&] { return TimeProcess(seg_args({big})); }}});
    clear();
    ::unlink(big.c_str());
    std::printf("  %.0f MB, medians of %d runs\n", big_mb, std::min(runs, 3));
    std::printf("  cat FILE > new file (bound)                %8.1f\n", big_mb / t3[0]);
    std::printf("  read()+write(), 256 KiB aligned (bound)    %8.1f\n", big_mb / t3[1]);
    std::printf(
        "  kelvane-seg FILE                           %8.1f   %.2f x cat (goal >= 0.7) %s\n",
        big_mb / t3[2], t3[0] / t3[2], Verdict(t3[0] / t3[2] >= 0.7));
  }
  std::fflush(stdout);

  // 4. -j N over 200 files of 1 MB, results replaced, against N independent
  // kelvane-seg -j 1 processes each taking 200/N of the files, as
  // xargs -P N -n 200/N runs them.
  const std::vector<std::string> files = WritePieces(corpus, dir + "/files", 200, 1 << 20);
  std::vector<unsigned> ns;
  for (unsigned n : {2u, 4u, 8u}) {
    if (n < cores) ns.push_back(n);
  }
  if (cores > 1) ns.push_back(cores);
  const auto with_files = [&](std::vector<std::string> args, size_t from, size_t to) {
    args.insert(args.end(), files.begin() + from, files.begin() + to);
    return args;
  };
  const auto split_jobs = [&](unsigned n) {
    std::vector<std::vector<std::string>> procs;
    for (unsigned i = 0; i < n; ++i) {
      procs.push_back(
          with_files(seg_args({"-j", "1"}), files.size() * i / n, files.size() * (i + 1) / n));
    }
    return procs;
  };
  TimeProcess(with_files(seg_args({"-j", "1"}), 0, files.size()));  // the results to replace
  std::vector<TJob> jn = {{nullptr, [&] {
                             return TimeProcess(with_files(seg_args({"-j", "1"}), 0, files.size()));
                           }}};
  for (unsigned n : ns) {
    jn.push_back(
        {nullptr, [&, n] {
           return TimeProcess(with_files(seg_args({"-j", std::to_string(n)}), 0, files.size()));
         }});
    jn.push_back({nullptr, [&, n] { return TimeProcesses(split_jobs(n)); }});
  }
  const std::vector<double> t4 = MediansInTurn(runs, jn);
  std::printf("\n4. kelvane-seg -j N over 200 files of 1 MB, results replaced (%u cores)\n", cores);
  std::printf("  -j 1 / one process  %6.3f s\n", t4[0]);
  for (size_t i = 0; i < ns.size(); ++i) {
    const double j = t4[0] / t4[1 + 2 * i], procs = t4[0] / t4[2 + 2 * i];
    std::printf(
        "  N = %-2u  -j N %6.3f s, speed-up %5.2f; xargs -P N %6.3f s, speed-up %5.2f;"
        " %.2f x (goal >= 0.9) %s\n",
        ns[i], t4[1 + 2 * i], j, t4[2 + 2 * i], procs, j / procs, Verdict(j / procs >= 0.9));
  }
  fs::remove_all(dir + "/files");
  std::fflush(stdout);

  // 5. Peak memory through standard input: 1 GB of ordinary lines, and 1 GB
  // that is one line.
  std::string one_line = corpus;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  std::replace(one_line.begin(), one_line.end(), '\r', ' ');
  const size_t total = 1'000'000'000;
  const auto feed = [&](const std::string& text, bool end_line) {
    return [&text, end_line, total](int fd) {
      for (size_t sent = 0; sent < total; sent += text.size()) {
        kelvane::WriteAll(fd,
                          std::string_view(text).substr(0, std::min(text.size(), total - sent)));
      }
      if (end_line) kelvane::WriteAll(fd, "\n");
    };
  };
  std::printf("\n5. kelvane-seg -lpt, 1 GB through standard input (peak memory, VmHWM)\n");
  for (const bool single : {false, true}) {
    const auto [seconds, kib] =
        RunFed(seg_args({"-lpt"}), feed(single ? one_line : corpus, single));
    std::printf("  %-18s %6.1f s (%4.0f MB/s), peak %7.1f MB  (goal < 64) %s\n",
                single ? "one line" : "ordinary lines", seconds, total / 1e6 / seconds,
                kib / 1024.0, Verdict(kib < 64 * 1024));
  }
  std::fflush(stdout);

  // 6. One 20 MB line against the same text in paragraphs, whole processes.
  {
    const size_t cut = corpus.find('\n', std::min<size_t>(corpus.size(), 20'000'000));
    const std::string paragraphs = corpus.substr(0, cut == std::string::npos ? cut : cut + 1);
    std::string line = paragraphs;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    const std::string para_path = dir + "/paragraphs.txt", line_path = dir + "/line.txt";
    WriteBytes(para_path, paragraphs);
    WriteBytes(line_path, line);
    const std::vector<double> t6 = MediansInTurn(
        runs, {ProcessJob(seg_args({"-j", "1", para_path}), "/dev/null", ResultOf(para_path)),
               ProcessJob(seg_args({"-j", "1", line_path}), "/dev/null", ResultOf(line_path))});
    std::printf("\n6. one %.0f MB line against the same text in paragraphs (kelvane-seg -j 1)\n",
                paragraphs.size() / 1e6);
    std::printf("  paragraphs %.3f s, one line %.3f s: %.2f x  (goal <= 1.2) %s\n", t6[0], t6[1],
                t6[1] / t6[0], Verdict(t6[1] / t6[0] <= 1.2));
  }
  std::fflush(stdout);

  // 7. The window's run, by its own program (Qt, offscreen).
  std::printf("\n7. the window's run against kelvane-seg -j 1 -l -p, per-file mode\n");
  if (const std::string window = KELVANE_WINDOW_BENCH; window.empty()) {
    std::printf("  n/a (built without the window)\n");
  } else {
    const pid_t pid =
        Spawn({window, "--seg", seg, "--runs", std::to_string(std::min(runs, 5)), gbk_path, dir},
              OutTo(""));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (status != 0) std::printf("  n/a (the window's benchmark failed, status %d)\n", status);
  }
  std::fflush(stdout);

  // 8. Instructions per byte, the cost of an empty text taken off.
  std::printf("\n8. instructions per byte (whole process, less that of an empty text)\n");
  {
    const size_t cut = corpus.find('\n', std::min(corpus.size(), size_t{4} << 20));
    const size_t lines = std::count(corpus.begin(), corpus.begin() + cut, '\n') + 1;
    const std::string small = dir + "/small.txt", empty = dir + "/empty.txt";
    WriteBytes(small, std::string_view(corpus).substr(0, cut + 1));
    WriteBytes(empty, "");
    struct TCount {
      std::string label;
      std::vector<std::string> args_small, args_empty;
      size_t bytes;
    };
    std::vector<TCount> counts = {
        {"kelvane-seg -j 1, GBK", seg_args({"-j", "1", "-o", "-", small}),
         seg_args({"-j", "1", "-o", "-", empty}), cut + 1},
        {"stdio line copy", {copy, "lines", small, "-"}, {copy, "lines", empty, "-"}, cut + 1},
    };
    if (utf8_runs) {
      size_t end = 0;
      for (size_t i = 0; i < lines && end != std::string::npos; ++i) end = utf8.find('\n', end + 1);
      const std::string small8 = dir + "/small8.txt";
      WriteBytes(small8, std::string_view(utf8).substr(0, end + 1));
      counts.push_back({"kelvane-seg -j 1 -e utf-8, UTF-8",
                        seg_args({"-j", "1", "-e", "utf-8", "-o", "-", small8}),
                        seg_args({"-j", "1", "-e", "utf-8", "-o", "-", empty}), end + 1});
    }
    std::string tool;
    for (const TCount& c : counts) {
      const auto full = CountInstructions(c.args_small, dir, tool);
      const auto base = CountInstructions(c.args_empty, dir, tool);
      if (!full || !base) {
        tool.clear();
        std::printf("  unavailable (neither perf stat nor callgrind counted it here)\n");
        break;
      }
      std::printf("  %-34s %6.1f  (%.1f MB)\n", c.label.c_str(), (*full - *base) / c.bytes,
                  c.bytes / 1e6);
    }
    if (!tool.empty()) std::printf("  counted by %s; no goal\n", tool.c_str());
  }
  std::fflush(stdout);

  // 9. UTF-8 against GBK: the same text, each on its own form.
  std::printf(
      "\n9. kelvane-seg -j 1 -e, the same text in each encoding (seconds, MB/s of its form)\n");
  if (!utf8_runs) {
    std::printf("  n/a (%s)\n", utf8.empty() ? "no UTF-8 form" : "kelvane-seg has no -e");
  } else {
    const double gbk = t1[5];
    std::printf("  -e gbk on GBK         %6.3f s %8.1f\n", gbk, mb / gbk);
    const struct {
      const char* label;
      double seconds, mb, goal;
    } rows[] = {{"-e utf-8 on UTF-8", t1[6], utf8_mb, 1.10},
                {"-e auto on UTF-8", t1[7], utf8_mb, 1.15},
                {"-e auto on GBK", t1[8], mb, 1.15}};
    for (const auto& r : rows) {
      std::printf("  %-20s  %6.3f s %8.1f   %.2f x the time of -e gbk (goal <= %.2f) %s\n", r.label,
                  r.seconds, r.mb / r.seconds, r.seconds / gbk, r.goal,
                  Verdict(r.seconds / gbk <= r.goal));
    }
  }

  // 10. The default run (threads chosen by kelvane-seg) against -j 1, one
  // file of each size, new results. -j 1 runs twice: the spread of the two
  // is the noise of this machine.
  std::printf("\n10. the default run against kelvane-seg -j 1, one file, new result (%d runs)\n",
              3 * runs);
  {
    std::vector<TJob> jobs10;
    std::vector<double> sizes;
    for (const size_t want : {size_t{1}, size_t{9}, size_t{12}, size_t{20}, size_t{50}}) {
      const size_t cut = want * 1'000'000 >= corpus.size()
                             ? corpus.size()
                             : corpus.find('\n', want * 1'000'000) + 1;
      const std::string path = dir + "/size" + std::to_string(want) + ".txt";
      WriteBytes(path, std::string_view(corpus).substr(0, cut));
      sizes.push_back(cut / 1e6);
      // The default between the two -j 1 runs: the first job after
      // another size's runs pays for their write-back.
      jobs10.push_back(ProcessJob(seg_args({"-j", "1", path}), "/dev/null", ResultOf(path)));
      jobs10.push_back(ProcessJob(seg_args({path}), "/dev/null", ResultOf(path)));
      jobs10.push_back(ProcessJob(seg_args({"-j", "1", path}), "/dev/null", ResultOf(path)));
    }
    // One line of 20 MB, where blocks cannot pay: the default runs one
    // thread as -j 1 does.
    const std::string line_path = dir + "/oneline20.txt";
    {
      std::string line = corpus.substr(0, 20'000'000);
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::replace(line.begin(), line.end(), '\r', ' ');
      WriteBytes(line_path, line);
      jobs10.push_back(
          ProcessJob(seg_args({"-j", "1", line_path}), "/dev/null", ResultOf(line_path)));
      jobs10.push_back(ProcessJob(seg_args({line_path}), "/dev/null", ResultOf(line_path)));
      jobs10.push_back(
          ProcessJob(seg_args({"-j", "1", line_path}), "/dev/null", ResultOf(line_path)));
    }
    // Small runs are cheap and noisy: three times as many.
    const std::vector<double> t10 = MediansInTurn(3 * runs, jobs10);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const double one = t10[3 * i], def = t10[3 * i + 1], again = t10[3 * i + 2];
      const double noise = std::abs(again / one - 1);
      std::printf(
          "  %5.1f MB  default %7.4f s, -j 1 %7.4f s: %.2f x (goal <= 1.0, noise %.2f) %s\n",
          sizes[i], def, one, def / one, noise, Verdict(def / one <= 1.0 + noise));
    }
    const size_t l = 3 * sizes.size();
    const double one = t10[l], def = t10[l + 1], again = t10[l + 2];
    std::printf(
        "  one 20 MB line, default %7.4f s, -j 1 %7.4f s: %.2f x (goal <= 1.05, noise %.2f) %s\n",
        def, one, def / one, std::abs(again / one - 1), Verdict(def / one <= 1.05));
    ::unlink(ResultOf(line_path).c_str());
    ::unlink(line_path.c_str());
  }
  std::fflush(stdout);

  // 11. 200 MB (the corpus four times), default threads, against cat.
  std::printf("\n11. one 200 MB file, default threads, to a new file\n");
  const std::string big200 = dir + "/big200.txt";
  {
    FILE* f = std::fopen(big200.c_str(), "wb");
    for (size_t written = 0; written < 200'000'000; written += corpus.size()) {
      std::fwrite(corpus.data(), 1, corpus.size(), f);
    }
    std::fclose(f);
    const double big_mb = fs::file_size(big200) / 1e6;
    const std::vector<double> t11 = MediansInTurn(
        runs, {ProcessJob({cat, big200}, out, out),
               ProcessJob(seg_args({big200}), "/dev/null", ResultOf(big200)),
               ProcessJob(seg_args({"-j", "1", big200}), "/dev/null", ResultOf(big200))});
    std::printf("  %.0f MB: cat %.3f s (%.0f MB/s), -j 1 %.3f s (%.0f MB/s)\n", big_mb, t11[0],
                big_mb / t11[0], t11[2], big_mb / t11[2]);
    std::printf("  kelvane-seg FILE %.3f s (%.0f MB/s): %.2f x cat (goal >= 0.7) %s\n", t11[1],
                big_mb / t11[1], t11[0] / t11[1], Verdict(t11[0] / t11[1] >= 0.7));
    ::unlink(ResultOf(big200).c_str());
  }
  std::fflush(stdout);

  // 12. Peak memory of the default run, ordinary and one-line files, and of
  // -j 1, read from /proc while each runs.
  std::printf("\n12. peak memory (VmHWM) of whole runs\n");
  {
    const std::string line20 = dir + "/line20.txt", line83 = dir + "/line83.txt";
    std::string line = corpus.substr(0, 20'000'000);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    WriteBytes(line20, line);
    {
      FILE* f = std::fopen(line83.c_str(), "wb");
      for (size_t written = 0; written < 83'000'000; written += line.size()) {
        std::fwrite(line.data(), 1, line.size(), f);
      }
      std::fclose(f);
    }
    // Lines of 1.4 MB: every block as long as blocks get.
    const std::string long_lines = dir + "/long-lines.txt";
    {
      std::string text = corpus;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i % 1'400'000 > 1'000) text[i] = ' ';
      }
      WriteBytes(long_lines, text);
    }
    const std::string a = dir + "/size1.txt", all = dir + "/all.seg";
    const struct {
      const char* label;
      std::vector<std::string> args;
      double goal_mb;
    } rows[] = {
        {"default, 50 MB", seg_args({gbk_path}), 64},
        {"default, 200 MB", seg_args({big200}), 64},
        {"default, 20 MB one line", seg_args({line20}), 64},
        {"default, 50 MB in lines of 1.4 MB", seg_args({long_lines}), 64},
        {"default -lpt -o, 1 MB + 83 MB line + 1 MB", seg_args({"-lpt", "-o", all, a, line83, a}),
         64},
        {"-j 1, 200 MB", seg_args({"-j", "1", big200}), 4},
    };
    for (const auto& r : rows) {
      const auto [seconds, kib] = RunFed(r.args, [](int) {});
      std::printf("  %-42s %6.2f s, peak %6.1f MB  (goal <= %.1f) %s\n", r.label, seconds,
                  kib / 1024.0, r.goal_mb, Verdict(kib <= r.goal_mb * 1024));
    }
    ::unlink(big200.c_str());
  }

  OffsetFigures(seg, abbrev, gbk_path, mb, runs);

  KernelFigures(dir, gbk_path, utf8_path, runs);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
