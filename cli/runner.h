// The two ways kelvane-seg runs: a result file per source, or one for all.
#ifndef KELVANE_CLI_RUNNER_H_
#define KELVANE_CLI_RUNNER_H_

#include "cli/options.h"
#include "cli/reporter.h"
#include "engine/abbrev_list.h"

namespace kelvane::cli {

// Per-file mode: every FILE gets its result beside it, numbered from 1; "-"
// goes from standard input to standard output. Up to options.jobs files are
// segmented at once. Failures go to `reporter`; the other files go on.
void RunPerFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter);

// One-file mode: the results of all FILEs, in argument order, go into
// options.output (standard output for "-"), numbered on across the files.
void RunOneFile(const TOptions& options, const TAbbrevList& abbrevs, TReporter& reporter);

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_RUNNER_H_
