#include "cli/runner.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/output_dir.h"
#include "engine/file_error.h"
#include "engine/pool.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_records.h"
#include "engine/result_sinks.h"
#include "engine/result_stream.h"
#include "engine/run_report.h"
#include "engine/sentence_segment.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";

// More threads than this many per core only cost memory.
constexpr unsigned kThreadsPerCore = 4;

// Standard input is read once, in order: by the first "-" to get there.
class TStdin {
 public:
  // Calls segment(TInputFile&) on standard input unless it was read before.
  template <class Segment>
  void ReadOnce(Segment&& segment) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    TInputFile in(STDIN_FILENO, "standard input");
    segment(in);
  }

 private:
  std::mutex mutex_;
  bool done_ = false;
};

// What the sources of one run share.
struct TRun {
  TRun(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept, TReporter& reporter)
      : options(options), abbrevs(abbrevs), reporter(reporter), sources(std::move(kept)) {
    struct stat st;
    for (const std::string& file : options.files) {
      if (file != kStdin) {
        sources.Add(file);
      } else if (::fstat(STDIN_FILENO, &st) == 0) {
        sources.Add(st.st_dev, st.st_ino);
      }
    }
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) stdout_file = st;
  }

  const TOptions& options;
  const TAbbrevList& abbrevs;
  TReporter& reporter;
  TPool* pool = nullptr;                   // files side by side, and the blocks of large files
  TSourceSet sources;                      // never written over
  std::optional<struct stat> stdout_file;  // standard output, when a regular file
  TStdin stdin;
};

// The layout of the stream's lines: bare ones for records.
TResultOptions LayoutOf(const TOptions& options) {
  return options.format ? kRecordLayout : options.layout;
}

// Records instead of the layout, with --format: where a stream's lines go.
struct TRecords {
  // `records` made or restarted for `out`; returns what the stream writes to.
  TResultSink& Into(TResultSink& out, const TOptions& options) {
    if (!options.format) return out;
    if (records == nullptr) {
      records = std::make_unique<TRecordSink>(*options.format, out,
                                              options.output_encoding == TOutputEncoding::kUtf8);
    } else {
      records->Restart(out);
    }
    records->Header();
    return *records;
  }
  std::unique_ptr<TRecordSink> records;
};

// How one source goes into a result.
struct TInto {
  size_t index = 0;        // the source's argument number, for the order of messages
  bool to_stdout = false;  // the result is standard output
  bool keep_bom = false;   // a result of its own
};

// What -v says of the encoding `in` is read in, and why, before it is read.
std::string ReadAsNoteOf(const TInputFile& in, TEncoding encoding) {
  const std::string name = in.shown_name();
  if (encoding != TEncoding::kAuto) {
    return name + ": read as " + (encoding == TEncoding::kGbk ? "GBK" : "UTF-8") + " (-e " +
           std::string(EncodingName(encoding)) + ")";
  }
  if (!S_ISREG(in.info().st_mode)) {
    return name + ": -e auto decides at its first line that holds a byte of 0x80 or above";
  }
  using TWhy = TEncodingReason::TWhy;
  const off_t start = std::max<off_t>(0, ::lseek(in.fd(), 0, SEEK_CUR));
  const TEncodingReason reason = ExplainFileEncoding(in, start);
  switch (reason.why) {
    case TWhy::kMark:
      return name + ": read as UTF-8 (-e auto): it starts with a UTF-8 byte-order mark";
    case TWhy::kUtf8:
      return name + ": read as UTF-8 (-e auto): all of it is UTF-8, with characters beyond ASCII";
    case TWhy::kAscii:
      return name + ": read as GBK (-e auto): all of it is ASCII, which both encodings read alike";
    case TWhy::kNotUtf8:
      break;
  }
  unsigned char byte = 0;
  ReadAt(in, reinterpret_cast<char*>(&byte), 1, start + static_cast<off_t>(reason.not_utf8_at));
  char shown[8];
  std::snprintf(shown, sizeof shown, "0x%02X", byte);
  return name + ": read as GBK (-e auto): the byte " + shown + " at offset " +
         std::to_string(reason.not_utf8_at) + " is not UTF-8";
}

// Whether `in`, to be read as `encoding`, gets the hint that it looks like
// UTF-8: a regular file read as GBK from its start, as the window asks it.
bool LooksUtf8From(const TInputFile& in, TEncoding encoding) {
  return encoding == TEncoding::kGbk && S_ISREG(in.info().st_mode) &&
         ::lseek(in.fd(), 0, SEEK_CUR) == 0 && LooksUtf8(in, encoding);
}

// Segments `in` into `stream`. Returns the bytes read.
uint64_t SegmentInto(TResultStream& stream, TInputFile& in, TInto into, TRun& run,
                     TRecordSink* records = nullptr, std::string_view file = {}) {
  const std::string name = in.shown_name();
  // Reading the file being written would never reach its end.
  if (into.to_stdout && run.stdout_file && in.info().st_dev == run.stdout_file->st_dev &&
      in.info().st_ino == run.stdout_file->st_ino) {
    throw EFileError(name + ": input file is output file");
  }
  if (records != nullptr) {
    stream.set_source_observer(records);
    records->BeginText(file);
  }
  const TOptions& options = run.options;
  // A step of a plan leaves what the plan said to the plan.
  const bool noted = into.index < options.tool.noted.size() && options.tool.noted[into.index];
  if (options.verbose && !noted) run.reporter.Note(into.index, ReadAsNoteOf(in, options.encoding));
  const bool looks_utf8 = !options.quiet && LooksUtf8From(in, options.encoding);
  const TTextInfo info = stream.Segment(in, {.encoding = run.options.encoding,
                                             .rules = run.options.rules,
                                             .paragraphs = run.options.paragraphs,
                                             .keep_bom = into.keep_bom && !run.options.format,
                                             .output = run.options.output_encoding});
  // The text ends at a NUL, as it always has, but a file cut short is no
  // success.
  if (info.nul) run.reporter.Error(into.index, EndsAtNul(name, info.nul_at));
  if (looks_utf8) run.reporter.Note(into.index, LooksUtf8Message(name));
  return info.bytes;
}

std::string OutOfMemory(const std::string& file) {
  return CannotSegmentMessage(file == kStdin ? "standard input" : QuotedName(file),
                              std::strerror(ENOMEM));
}

// Running out of memory while other sources share it, a source is tried
// again with fewer beside it.
struct TOutOfMemory {};

// One source into its own result, numbered from 1; `claim_error` is why its
// result may not be written, if so. Returns the bytes read, for the
// progress line. When `retry_later`, running out of memory throws
// TOutOfMemory instead of reporting, except on standard input, which
// cannot be read again.
uint64_t SegmentOne(size_t index, const std::string& claim_error, bool retry_later, TRun& run,
                    std::unique_ptr<TResultStream>& stream, TRecords& records) {
  const std::string& file = run.options.files[index];
  const TOptions& options = run.options;
  try {
    if (file == kStdin) {
      uint64_t bytes = 0;
      run.stdin.ReadOnce([&](TInputFile& in) {
        TStdoutSink out;
        TRecords stdin_records;
        TResultStream stream(run.abbrevs, LayoutOf(options), stdin_records.Into(out, options));
        bytes = SegmentInto(stream, in, {.index = index, .to_stdout = true, .keep_bom = true}, run,
                            stdin_records.records.get(), file);
        stream.Flush();
      });
      return bytes;
    }
    if (!claim_error.empty()) {
      run.reporter.Error(index, claim_error);
      return 0;
    }
    TInputFile in(file);  // first: a source that cannot be opened leaves no result
    if (!S_ISREG(in.info().st_mode) && !S_ISFIFO(in.info().st_mode)) {
      // Its result would go beside it, among the system's devices (and the
      // same rule holds below an output folder).
      throw CannotOpenFile(file, kNotRegular);
    }
    const std::string result = ResultPathFor(file, options.output_dir);
    std::optional<TResultFileSink> out;
    if (options.output_dir) {
      std::optional<TResultFolder> place;
      try {
        place.emplace(MakeResultFolders(*options.output_dir, file));
      } catch (const EFileError& e) {
        throw EFileError(CantSaveResultsForMessage(result, file, e.reason()));
      }
      out.emplace(place->fd(), place->name(), result, run.sources);
    } else {
      out.emplace(result, run.sources);
    }
    TResultSink& into = records.Into(*out, options);
    // One stream a thread, its buffers reused from file to file.
    if (stream != nullptr) {
      stream->Restart(into);
    } else {
      stream =
          std::make_unique<TResultStream>(run.abbrevs, LayoutOf(options), into, nullptr, run.pool);
      // Files side by side share the threads; their blocks share the memory.
      if (run.pool != nullptr) {
        const size_t files = std::max<size_t>(1, options.files.size());
        stream->set_blocks_in_flight(static_cast<unsigned>(run.pool->size() / files + 1));
      }
    }
    const uint64_t bytes = SegmentInto(*stream, in, {.index = index, .keep_bom = true}, run,
                                       records.records.get(), file);
    stream->Flush();
    out->Commit();
    return bytes;
  } catch (const std::bad_alloc&) {
    stream.reset();  // its memory back, for the retry
    if (retry_later && file != kStdin) throw TOutOfMemory();
    run.reporter.Error(index, OutOfMemory(file));
  } catch (const std::exception& e) {
    run.reporter.Error(index, e.what());
  }
  return 0;
}

// How many sources are segmented at once: at first one a thread; each
// source that runs out of memory beside others takes one away for the rest
// of the run and waits to run again until fewer run, so that -j lowers
// itself rather than fail sources. One that runs out alone has failed.
class TThrottle {
 public:
  explicit TThrottle(unsigned allowed) : allowed_(allowed) {}

  // Waits for a place; returns true when the source will run alone.
  bool Enter() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return running_ < allowed_; });
    ++running_;
    return allowed_ == 1;
  }

  // Gives the place back; `out_of_memory` lowers the number allowed.
  void Leave(bool out_of_memory) {
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (out_of_memory && allowed_ > 1) --allowed_;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  unsigned allowed_;
  unsigned running_ = 0;
};

// Threads get stacks of this size rather than the default (often 8 MiB), so
// that a memory limit leaves room for the work of the threads that start.
constexpr uint64_t kStackBytes = uint64_t{2} << 20;

// What a thread segmenting small files needs besides its stack.
constexpr uint64_t kThreadWorkBytes = uint64_t{2} << 20;

void UseSmallThreadStacks() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  if (pthread_attr_setstacksize(&attr, kStackBytes) == 0) pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

// Under an address-space limit (ulimit -v) a thread's stack counts in full
// from its start and stays reserved after it ends: threads started until
// no more can be would leave no memory for the work. Leaves each thread
// room for its stack and its work.
uint64_t ThreadsTheMemoryAllows() {
  rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  uint64_t pages = 0;  // the address space in use, from the first field of statm
  if (FILE* const statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%" SCNu64, &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const uint64_t used = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (used >= limit.rlim_cur) return 1;
  return std::max<uint64_t>(1, (limit.rlim_cur - used) / (kStackBytes + kThreadWorkBytes));
}

// The cores worth taking beside the other work running right now (the
// threads ready to run, the fourth field of /proc/loadavg, this one
// aside). Threads that only take turns with that work cost more than they
// win: the blocks of a file, written in order, wait for the slowest. Each
// other thread counts for half a core, as the cores are shared; read once,
// the figure is a moment's, so it only trims.
unsigned FreeCores(unsigned cores) {
  FILE* const loadavg = std::fopen("/proc/loadavg", "re");
  if (loadavg == nullptr) return cores;
  unsigned long running = 0;
  if (std::fscanf(loadavg, "%*s %*s %*s %lu/", &running) != 1) running = 0;
  std::fclose(loadavg);
  const unsigned long busy = (running > 0 ? running - 1 : 0) / 2;
  return busy >= cores ? 1 : static_cast<unsigned>(cores - busy);
}

// Whether the stream would cut `file` into blocks; when it cannot tell,
// the file counts as large files do.
bool BlocksCanPay(const std::string& file, TParagraphs paragraphs) {
  try {
    return TResultStream::BlocksCanPay(TInputFile(file, TFileKinds::kRegularOnly), paragraphs);
  } catch (const std::exception&) {
    return true;
  }
}

// The threads for a run: -j, else a thread a free core, never more than
// there is work for: a file each, and a block each of the files large
// enough to be cut into blocks (below that one thread is faster) and with
// line ends where blocks would end.
unsigned ThreadsFor(const TOptions& options) {
  const unsigned cores = UsableCpus();
  const bool by_default = options.jobs == 0;
  const uint64_t wanted =
      std::min<uint64_t>(by_default ? cores : options.jobs, uint64_t{cores} * kThreadsPerCore);
  uint64_t work = options.files.size();
  // Only few files need their sizes looked at: with as many files as
  // threads, every thread has a file anyway.
  for (size_t i = 0; i < options.files.size() && work < wanted; ++i) {
    const std::string& file = options.files[i];
    struct stat st;
    if (file != kStdin && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= TResultStream::kBlocksPayFrom &&
        BlocksCanPay(file, options.paragraphs)) {
      work += static_cast<uint64_t>(st.st_size) / TResultStream::kBlockBytes - 1;
    }
  }
  uint64_t threads = std::min({wanted, work, ThreadsTheMemoryAllows()});
  if (by_default && threads > 1) threads = std::min<uint64_t>(threads, FreeCores(cores));
  return static_cast<unsigned>(std::max<uint64_t>(1, threads));
}

std::string ThreadsNote(size_t threads) {
  return "using " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

}  // namespace

std::string EndsAtNul(const std::string& name, uint64_t offset) {
  return EndsAtNulMessage(name, offset);
}

std::string ReadAsNote(const TInputFile& in, TEncoding encoding) {
  return ReadAsNoteOf(in, encoding);
}

bool MixesEncodings(const TOptions& options) { return options.format == TRecordFormat::kJsonl; }

std::vector<std::string> ClaimResults(const std::vector<std::string>& files, TSourceSet& sources,
                                      const std::optional<std::string>& output_dir) {
  std::vector<std::string> errors(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] == kStdin) continue;
    const std::string result = ResultPathFor(files[i], output_dir);
    try {
      sources.ClaimResult(result);
    } catch (const EFileError& e) {
      errors[i] = CantSaveResultsForMessage(result, files[i], e.reason());
    }
  }
  return errors;
}

void RunPerFile(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter) {
  TRun run(options, abbrevs, std::move(kept), reporter);
  const std::vector<std::string>& files = options.files;
  // Results are claimed in argument order before any is written, so that the
  // later of two sources with one result name is refused whatever the jobs.
  const std::vector<std::string> claim_errors =
      ClaimResults(files, run.sources, options.output_dir);
  UseSmallThreadStacks();
  TPool pool(ThreadsFor(options));
  if (options.verbose && !options.tool.run_plan) reporter.Note(ThreadsNote(pool.size()));
  run.pool = &pool;
  // The retry runs on the same threads, as soon as others have given their
  // memory back: threads that ended would keep their stacks cached, which
  // under a memory limit leaves the retry nothing.
  TThrottle throttle(pool.size());
  // A task a thread, each taking the next file: nothing is allocated per
  // file before it is started.
  std::atomic<size_t> next{0};
  TPool::TGroup group(pool);
  for (unsigned t = 0; t < pool.size(); ++t) {
    group.Run([&] {
      std::unique_ptr<TResultStream> stream;
      TRecords records;
      for (size_t i; (i = next++) < files.size();) {
        uint64_t bytes = 0;
        for (bool done = false; !done;) {
          const bool alone = throttle.Enter();
          try {
            bytes = SegmentOne(i, claim_errors[i], !alone, run, stream, records);
            done = true;
          } catch (const TOutOfMemory&) {
          } catch (const std::bad_alloc&) {  // even the message did not fit
            stream.reset();
            done = alone;
          }
          throttle.Leave(!done);
        }
        reporter.FileDone(i, bytes);
      }
    });
  }
  group.Wait();
  run.pool = nullptr;
}

void RunOneFile(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter) {
  TRun run(options, abbrevs, std::move(kept), reporter);
  const std::string& target = *options.output;
  const bool to_stdout = target == kStdin;
  try {
    std::optional<TResultFileSink> file_out;
    std::optional<TStdoutSink> stdout_out;
    TResultSink* out;
    if (to_stdout) {
      out = &stdout_out.emplace();
    } else {
      out = &file_out.emplace(target, run.sources);
    }
    UseSmallThreadStacks();
    TPool pool(ThreadsFor(options));
    if (options.verbose && !options.tool.run_plan) reporter.Note(ThreadsNote(pool.size()));
    TRecords records;
    TResultStream stream(abbrevs, LayoutOf(options), records.Into(*out, options), nullptr, &pool);
    TRecordSink* const record = records.records.get();
    for (size_t i = 0; i < options.files.size(); ++i) {
      const std::string& file = options.files[i];
      const TInto into = {.index = i, .to_stdout = to_stdout};
      uint64_t size = 0;
      const uint64_t produced = stream.produced();
      if (MixesEncodings(options)) stream.set_result_encoding(std::nullopt);
      try {
        if (file == kStdin) {
          run.stdin.ReadOnce(
              [&](TInputFile& in) { size = SegmentInto(stream, in, into, run, record, file); });
        } else {
          TInputFile in(file);
          size = SegmentInto(stream, in, into, run, record, file);
        }
      } catch (const EFileError& e) {
        reporter.Error(i, e.what());  // a source that cannot be read; the others go on
      } catch (const std::bad_alloc&) {
        reporter.Error(i, OutOfMemory(file));
        // A text that failed before any of its lines was made leaves the
        // result whole; else the result would lack its end: not saved.
        if (stream.produced() != produced) return;
      }
      reporter.FileDone(i, size);
    }
    stream.Flush();
    if (file_out) file_out->Commit();
  } catch (const TWriteError& e) {
    reporter.Error(e.what());
  } catch (const std::bad_alloc&) {
    reporter.Error(CantSaveResultsMessage(target, std::strerror(ENOMEM)));
  }
}

}  // namespace kelvane::cli
