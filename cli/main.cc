// kelvane-seg: the segmenter for scripts, pipelines and large corpora.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/file_list.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/reporter.h"
#include "cli/runner.h"
#include "cli/signals.h"
#include "engine/file_error.h"
#include "engine/shipped_list.h"
#include "engine/write_all.h"
#include "kelvane_version.h"

namespace {

constexpr char kDefaultAbbrevFile[] = "abbrev.ini";

// Descriptors 0 to 2 that are closed at start are opened on /dev/null, so
// that no file of the run can land on them, and in the direction opposite
// to their use, so that writing to a closed standard output still fails.
bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY) != fd) return false;
  }
  return true;
}

// Whether the progress line may be drawn: a terminal on standard error that
// results do not go to as well.
bool ShowProgress(const kelvane::cli::TOptions& options) {
  if (options.quiet || options.files.size() < 2 || !::isatty(STDERR_FILENO)) return false;
  // A step of a plan does some of the run, or none of its files: a count of
  // them would never move.
  if (kelvane::cli::IsToolStep(options)) return false;
  bool to_stdout = options.output == "-";
  for (const std::string& file : options.files)
    to_stdout = to_stdout || (!options.output && file == "-");
  return !(to_stdout && ::isatty(STDOUT_FILENO));
}

// Writes what --help or --version prints; a failure is reported as GNU
// tools do. Returns the exit status.
int Print(std::string_view text) {
  if (const int err = kelvane::WriteAll(STDOUT_FILENO, text)) {
    std::fprintf(stderr, "kelvane-seg: write error: %s\n", std::strerror(err));
    return 1;
  }
  return 0;
}

// The shipped list beside this program as installed or built, if any.
std::optional<std::string> ShippedList() {
  return kelvane::ShippedListPath(kelvane::ThisProgram(), {"../"});  // bin/ or cli/
}

// The list named by -a, else none for --no-abbrev, else ./abbrev.ini when
// that is a file, else the shipped list when it is found, else none. Never
// creates a file. The list read goes into `kept`, so that no result is
// written over it.
kelvane::TAbbrevList LoadAbbrevs(const kelvane::cli::TOptions& options, kelvane::TSourceSet& kept,
                                 std::string* note) {
  std::string path;
  struct stat st;
  if (options.no_abbrev) {
    *note = "no abbreviation list (--no-abbrev or -a none)";
    return kelvane::TAbbrevList();
  }
  if (options.abbrev_file) {
    path = *options.abbrev_file;
  } else if (::stat(kDefaultAbbrevFile, &st) == 0 && !S_ISDIR(st.st_mode)) {
    path = kDefaultAbbrevFile;
  } else if (const std::optional<std::string> shipped = ShippedList()) {
    path = *shipped;
  } else {
    *note = "no abbreviation list: none named, no ./abbrev.ini and no shipped list found";
    return kelvane::TAbbrevList();
  }
  try {
    kelvane::TAbbrevList list = kelvane::TAbbrevList::ReadFile(path);
    kept.Add(path);
    *note = "abbreviation list " + kelvane::QuotedName(path) + ": " + std::to_string(list.size()) +
            (list.size() == 1 ? " entry" : " entries");
    return list;
  } catch (const std::bad_alloc&) {
    throw kelvane::EFileError("Cannot read " + kelvane::QuotedName(path) + ". " +
                              std::strerror(ENOMEM));
  }
}

// A list (of names, of abbreviations) larger than the memory left is a
// failure of the run, told as a read error is, not an abort.
int OutOfMemoryReading(const std::string& shown_name) {
  std::fprintf(stderr, "kelvane-seg: Cannot read %s. %s\n", shown_name.c_str(),
               std::strerror(ENOMEM));
  return 1;
}

// The run itself, once the lists are read; running out of memory outside a
// source (for the bookkeeping of millions of names) ends it with a message.
int Run(const kelvane::cli::TOptions& options, const kelvane::TAbbrevList& abbrevs,
        kelvane::TSourceSet kept, const std::vector<std::string>& list_errors,
        const std::string& note) {
  using namespace kelvane::cli;
  try {
    TReporter reporter(options.files.size(), ShowProgress(options));
    if (!note.empty()) reporter.Note(note);
    for (const std::string& message : list_errors) reporter.Error(message);
    if (IsToolStep(options)) {
      const int status = RunToolStep(options, abbrevs, std::move(kept), reporter);
      return status != 0 ? status : reporter.failed() ? 1 : 0;
    }
    if (options.output) {
      RunOneFile(options, abbrevs, std::move(kept), reporter);
    } else {
      RunPerFile(options, abbrevs, std::move(kept), reporter);
    }
    return reporter.failed() ? 1 : 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kelvane-seg: Cannot hold the run of %zu file(s) in memory. %s\n",
                 options.files.size(), std::strerror(ENOMEM));
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return 1;
  using namespace kelvane::cli;
  std::string error;
  auto options = ParseArgs(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "kelvane-seg: %s (try 'kelvane-seg --help')\n", error.c_str());
    return 2;
  }
  if (options->help) {
    const std::optional<std::string> shipped = ShippedList();
    return Print(std::string(kUsage) + "\nThe shipped list: " +
                 (shipped ? *shipped : std::string("not found (no list without -a)")) + "\n");
  }
  if (options->version) return Print("kelvane-seg " KELVANE_VERSION "\n");
  if (options->tool.plan_info) return PrintPlanInfo(*options->tool.plan_info);
  if (options->tool.options_info) return Print(OptionsInfo());

  std::vector<std::string> list_errors;
  // A step of a plan takes its files from the plan, which reported the
  // list's faults once.
  if (options->files0_from && !options->tool.run_plan) {
    try {
      TFileList list = ReadFiles0(*options->files0_from);
      options->files = std::move(list.names);
      list_errors = std::move(list.errors);
    } catch (const kelvane::EFileError& e) {
      std::fprintf(stderr, "kelvane-seg: %s\n", e.what());
      return 1;
    } catch (const std::bad_alloc&) {
      return OutOfMemoryReading(*options->files0_from == "-"
                                    ? "standard input"
                                    : kelvane::QuotedName(*options->files0_from));
    }
  }

  RemoveTemporariesOnSignals();
  kelvane::TSourceSet kept;
  kelvane::TAbbrevList abbrevs;
  std::string abbrev_note;  // which list, for -v
  // The list of names is read too: no result may replace it.
  if (options->files0_from && *options->files0_from != "-") kept.Add(*options->files0_from);
  try {
    abbrevs = LoadAbbrevs(*options, kept, &abbrev_note);
  } catch (const kelvane::EFileError& e) {
    std::fprintf(stderr, "kelvane-seg: %s\n", e.what());
    return 1;
  }

  return Run(*options, abbrevs, std::move(kept), list_errors,
             options->verbose && !options->tool.run_plan ? abbrev_note : std::string());
}
