// The two ways kelvane-seg runs: a result file per source, or one for all.
#ifndef KELVANE_CLI_RUNNER_H_
#define KELVANE_CLI_RUNNER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/reporter.h"
#include "engine/abbrev_list.h"
#include "engine/result_writer.h"

namespace kelvane::cli {

// Per-file mode: every FILE gets its result beside it, or below
// options.output_dir (see cli/output_dir.h), numbered from 1; "-" goes
// from standard input to standard output. Up to options.jobs files are
// segmented at once, on no more threads than the files and a few per core.
// No result is written over a source, over a file of `kept`, or over an
// earlier source's result: a later source with the same result name is
// reported, whatever the number of jobs. A FILE that is neither a regular
// file nor a FIFO is refused. Failures go to `reporter`; the other files go
// on.
void RunPerFile(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter);

// Claims the results of per-file mode's `files` in `sources`, in argument
// order, as RunPerFile() does before it writes any, beside the sources or
// below `output_dir`. Returns, for every file, the message that refuses
// its result, or "" when it may be written.
std::vector<std::string> ClaimResults(const std::vector<std::string>& files, TSourceSet& sources,
                                      const std::optional<std::string>& output_dir = {});

// The message for a text, named `name` as messages name it, that ends at
// its first NUL byte, at `offset` from its first byte.
std::string EndsAtNul(const std::string& name, uint64_t offset);

// One-file mode: the results of all FILEs, in argument order, go into
// options.output (standard output for "-"), numbered on across the files. A
// result file that is one of the sources or a file of `kept` is refused; so
// is a source that is the file standard output writes. A source that cannot
// be read is reported and the others go on.
void RunOneFile(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter);

// What -v says of the encoding `in`, at its start, is read in, and why,
// before it is read.
std::string ReadAsNote(const TInputFile& in, TEncoding encoding);

// Whether one result of `options` takes texts read in either encoding
// with -e auto: JSON lines are UTF-8 whatever the texts are, while the
// default layout and TSV keep the texts' own bytes.
bool MixesEncodings(const TOptions& options);

// In both modes standard input is read once, by the first "-"; a later "-"
// reads its end.

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_RUNNER_H_
