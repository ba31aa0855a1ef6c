#include "cli/runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cli/output.h"
#include "engine/file_error.h"
#include "engine/read_file.h"
#include "engine/result_name.h"
#include "engine/result_stream.h"
#include "engine/sentence_segment.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";

// Results stream out paragraph by paragraph through the engine's result
// stream, numbered on across the texts of one pump.
class TPump : private TResultSink {
 public:
  TPump(const TAbbrevList& abbrevs, TResultOptions layout, TOutput& out)
      : out_(out), stream_(abbrevs, layout, *this) {}

  // Segments a text file. Throws EFileError when it cannot be read.
  void File(TInputFile& in) {
    stream_.Segment(in, {});
    stream_.Flush();
  }

  // Segments standard input, handing on every result before waiting for
  // more input, as a filter in an interactive pipeline must.
  void Stdin() {
    TInputFile in(STDIN_FILENO, "standard input");
    stream_.Segment(in, {});
    stream_.Flush();
    out_.Flush();
  }

 private:
  void Write(std::string_view bytes) override {
    out_.Write(bytes);
    out_.Flush();
  }

  TOutput& out_;
  TResultStream stream_;
};

TSourceSet SourcesOf(const TOptions& options) {
  TSourceSet sources;
  for (const std::string& file : options.files) {
    if (file != kStdin) sources.Add(file);
  }
  return sources;
}

// One source into its own result, numbered from 1. Returns the size of the
// source, for the progress line.
uint64_t SegmentOne(const std::string& file, const TOptions& options, const TAbbrevList& abbrevs,
                    const TSourceSet& sources, TReporter& reporter) {
  try {
    if (file == kStdin) {
      TStdoutOutput out;
      TPump(abbrevs, options.layout, out).Stdin();
      return 0;
    }
    TInputFile in(file);  // first: a source that cannot be opened leaves no result
    TFileOutput out(ResultNameFor(file), sources);
    TPump(abbrevs, options.layout, out).File(in);
    out.Commit();
    return static_cast<uint64_t>(in.info().st_size);
  } catch (const std::exception& e) {
    reporter.Error(e.what());
    return 0;
  }
}

}  // namespace

void RunPerFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter) {
  const TSourceSet sources = SourcesOf(options);
  const std::vector<std::string>& files = options.files;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < files.size();) {
      reporter.FileDone(SegmentOne(files[i], options, abbrevs, sources, reporter));
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t jobs = std::min<size_t>(options.jobs > 0 ? options.jobs : cores, files.size());
  std::vector<std::jthread> helpers;
  for (size_t w = 1; w < jobs; ++w) helpers.emplace_back(work);
  work();
}

void RunOneFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter) {
  const std::string& target = *options.output;
  try {
    std::optional<TFileOutput> file_out;
    std::optional<TStdoutOutput> stdout_out;
    TOutput* out;
    if (target == kStdin) {
      out = &stdout_out.emplace();
    } else {
      out = &file_out.emplace(target, SourcesOf(options));
    }
    TPump pump(abbrevs, options.layout, *out);
    for (const std::string& file : options.files) {
      uint64_t size = 0;
      try {
        if (file == kStdin) {
          pump.Stdin();
        } else {
          TInputFile in(file);
          pump.File(in);
          size = static_cast<uint64_t>(in.info().st_size);
        }
      } catch (const EFileError& e) {
        reporter.Error(e.what());  // a source that cannot be read; the others go on
      }
      reporter.FileDone(size);
    }
    out->Flush();
    if (file_out) file_out->Commit();
  } catch (const TWriteError& e) {
    reporter.Error(e.what());
  }
}

}  // namespace kelvane::cli
