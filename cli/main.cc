// kelvane-seg: the segmenter for scripts, pipelines and large corpora.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "cli/reporter.h"
#include "cli/runner.h"
#include "engine/file_error.h"

namespace {

constexpr char kDefaultAbbrevFile[] = "abbrev.ini";

// The list named by -a, else ./abbrev.ini when that is a file, else none.
// Never creates a file.
kelvane::TAbbrevList LoadAbbrevs(const kelvane::cli::TOptions& options) {
  if (options.abbrev_file) return kelvane::TAbbrevList::ReadFile(*options.abbrev_file);
  struct stat st;
  if (::stat(kDefaultAbbrevFile, &st) == 0 && !S_ISDIR(st.st_mode)) {
    return kelvane::TAbbrevList::ReadFile(kDefaultAbbrevFile);
  }
  return kelvane::TAbbrevList();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvane::cli;
  std::string error;
  const auto options = ParseArgs(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "kelvane-seg: %s (try 'kelvane-seg --help')\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::puts("kelvane-seg " KELVANE_VERSION);
    return 0;
  }

  kelvane::TAbbrevList abbrevs;
  try {
    abbrevs = LoadAbbrevs(*options);
  } catch (const kelvane::EFileError& e) {
    std::fprintf(stderr, "kelvane-seg: %s\n", e.what());
    return 1;
  }

  const bool progress = options->files.size() > 1 && ::isatty(STDERR_FILENO);
  TReporter reporter(options->files.size(), progress);
  if (options->output) {
    RunOneFile(*options, abbrevs, reporter);
  } else {
    RunPerFile(*options, abbrevs, reporter);
  }
  return reporter.failed() ? 1 : 0;
}
