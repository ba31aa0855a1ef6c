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
#include "engine/sentence_segment.h"
#include "engine/text_segmenter.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";

// Results stream out paragraph by paragraph: nothing but the current line
// and a little output is held, whatever the size of the text. The bytes are
// those SaveResults would write for the same sentences.
class TPump {
 public:
  TPump(const TSplitter& splitter, const TAbbrevList& abbrevs, TResultFormatter& formatter,
        TOutput& out)
      : splitter_(splitter), abbrevs_(abbrevs), formatter_(formatter), out_(out) {}

  // Segments a text file. Throws EFileError when it cannot be read.
  void File(TInputFile& in) {
    Run([&](char* buffer, size_t size) { return in.Read(buffer, size); });
  }

  // Segments standard input, handing on every result before waiting for
  // more input, as a filter in an interactive pipeline must.
  void Stdin() {
    Run([&](char* buffer, size_t size) {
      WriteFormatted();
      out_.Flush();
      for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) {
          throw EFileError(std::string("Cannot read standard input. ") + std::strerror(errno));
        }
      }
    });
    out_.Flush();
  }

 private:
  template <class Read>
  void Run(Read&& read) {
    SegmentText(read, splitter_, abbrevs_, [&](std::string_view text, int64_t para_no) {
      formatter_.Append(text, para_no, formatted_);
      if (formatted_.size() >= (1 << 16)) WriteFormatted();
    });
    WriteFormatted();
  }

  void WriteFormatted() {
    out_.Write(formatted_);
    formatted_.clear();
  }

  const TSplitter& splitter_;
  const TAbbrevList& abbrevs_;
  TResultFormatter& formatter_;
  TOutput& out_;
  std::string formatted_;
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
uint64_t SegmentOne(const std::string& file, const TOptions& options, const TSplitter& splitter,
                    const TAbbrevList& abbrevs, const TSourceSet& sources, TReporter& reporter) {
  TResultFormatter formatter(options.layout);
  try {
    if (file == kStdin) {
      TStdoutOutput out;
      TPump(splitter, abbrevs, formatter, out).Stdin();
      return 0;
    }
    TInputFile in(file);  // first: a source that cannot be opened leaves no result
    TFileOutput out(ResultNameFor(file), sources);
    TPump(splitter, abbrevs, formatter, out).File(in);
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
  const TSplitter splitter;
  const std::vector<std::string>& files = options.files;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < files.size();) {
      reporter.FileDone(SegmentOne(files[i], options, splitter, abbrevs, sources, reporter));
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
  const TSplitter splitter;
  TResultFormatter formatter(options.layout);
  try {
    std::optional<TFileOutput> file_out;
    std::optional<TStdoutOutput> stdout_out;
    TOutput* out;
    if (target == kStdin) {
      out = &stdout_out.emplace();
    } else {
      out = &file_out.emplace(target, SourcesOf(options));
    }
    TPump pump(splitter, abbrevs, formatter, *out);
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
