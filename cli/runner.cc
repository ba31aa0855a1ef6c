#include "cli/runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/result_name.h"
#include "engine/sentence_segment.h"
#include "engine/text_lines.h"

namespace kelvane::cli {
namespace {

constexpr char kStdin[] = "-";

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

TSourceSet SourcesOf(const TOptions& options) {
  TSourceSet sources;
  for (const std::string& file : options.files) {
    if (file != kStdin) sources.Add(file);
  }
  return sources;
}

void StreamStdin(const TSplitter& splitter, const TAbbrevList& abbrevs, TResultFormatter& formatter,
                 TOutput& out, TReporter& reporter) {
  try {
    SegmentStream(STDIN_FILENO, splitter, abbrevs, formatter, out);
  } catch (const std::exception& e) {
    reporter.Error(e.what());
  }
}

}  // namespace

void SegmentStream(int fd, const TSplitter& splitter, const TAbbrevList& abbrevs,
                   TResultFormatter& formatter, TOutput& out) {
  TTextSegmenter text(splitter, abbrevs);
  TLineSplitter lines;
  std::vector<TSegmentEntry> sentences;
  std::string formatted;
  const auto on_line = [&](std::string_view line) {
    text.AddLine(line, sentences);
    for (const TSegmentEntry& s : sentences) formatter.Append(s, formatted);
    sentences.clear();
    out.Write(formatted);
    formatted.clear();
  };
  std::vector<char> chunk(1 << 16);
  for (;;) {
    out.Flush();  // the reader may be waiting for what we have
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw std::runtime_error(std::string("Cannot read standard input. ") + std::strerror(errno));
    }
    if (n == 0 || !lines.Feed(std::string_view(chunk.data(), n), on_line)) break;
  }
  lines.Finish(on_line);
  out.Flush();
}

void RunPerFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter) {
  const TSourceSet sources = SourcesOf(options);
  const std::vector<std::string>& files = options.files;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    TSentenceSegment segmenter(abbrevs, [&](const std::string& m) { reporter.Error(m); });
    segmenter.ProtectSources(sources);
    for (size_t i; (i = next++) < files.size();) {
      const std::string& file = files[i];
      if (file == kStdin) {
        TStdoutOutput out;
        TResultFormatter formatter(options.layout);
        StreamStdin(TSplitter(), abbrevs, formatter, out, reporter);
        reporter.FileDone(0);
        continue;
      }
      try {
        segmenter.SegmentFile(file);
        segmenter.SaveResults(ResultNameFor(file), options.layout);  // reports its failure
      } catch (const std::exception& e) {
        reporter.Error(e.what());
      }
      segmenter.ClearResults();
      reporter.FileDone(FileSize(file));
    }
  };

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t jobs = std::min<size_t>(options.jobs > 0 ? options.jobs : cores, files.size());
  std::vector<std::jthread> workers;
  for (size_t w = 1; w < jobs; ++w) workers.emplace_back(work);
  work();
}

void RunOneFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter) {
  const std::string& target = *options.output;
  std::unique_ptr<TOutput> out;
  TFileOutput* file_out = nullptr;
  try {
    if (target == kStdin) {
      out = std::make_unique<TStdoutOutput>();
    } else {
      auto file = std::make_unique<TFileOutput>(target, SourcesOf(options));
      file_out = file.get();
      out = std::move(file);
    }
  } catch (const std::exception&) {
    reporter.Error(CantSaveMessage(target));
    return;
  }

  const TSplitter splitter;
  TSentenceSegment segmenter(abbrevs, [&](const std::string& m) { reporter.Error(m); });
  TResultFormatter formatter(options.layout);
  try {
    for (const std::string& file : options.files) {
      if (file == kStdin) {
        StreamStdin(splitter, abbrevs, formatter, *out, reporter);
        reporter.FileDone(0);
        continue;
      }
      try {
        segmenter.SegmentFile(file);
      } catch (const EFileError& e) {
        reporter.Error(e.what());
      }
      std::string formatted;
      for (const TSegmentEntry& s : segmenter.Sentences()) formatter.Append(s, formatted);
      segmenter.ClearResults();
      out->Write(formatted);
      reporter.FileDone(FileSize(file));
    }
    out->Flush();
    if (file_out != nullptr) file_out->Commit();
  } catch (const std::exception& e) {
    reporter.Error(file_out != nullptr ? CantSaveMessage(target) : std::string(e.what()));
  }
}

}  // namespace kelvane::cli
