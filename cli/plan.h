// kelvane-seg's side of the cluster tools (kelvane-dask, kelvane-slurm),
// which share one run out between processes and machines and leave every
// rule to kelvane-seg: the tool asks for a plan, has the plan's pieces done
// anywhere, and has the results joined, each step by kelvane-seg with the
// same options. The plan holds the rules, paragraphs and --format of the
// run: the other steps cut and write with them, and refuse a --rules,
// --paragraphs or --format that names another.
//
//   kelvane-seg --plan [--block-size=BYTES] [OPTIONS] [-o OUT] FILE...
//     Checks the run as a real run would, reporting what it refuses with
//     its messages and exit status, and prints the plan on standard output.
//   kelvane-seg --run-plan=PLAN --pieces=FIRST:END --part=PART [OPTIONS]
//     Does pieces FIRST to END-1: per file, writes their results; into one
//     file, segments them into PART, a file only --join reads.
//   kelvane-seg --run-plan=PLAN --join=FOLDER [OPTIONS]
//     Checks that every piece was done (the parts are the files named
//     "part-*" in FOLDER) and, into one file, writes the result from the
//     parts, numbered as one run numbers it. Exits with the status of the
//     whole run.
//
//   kelvane-seg --plan-info=PLAN
//     Checks the plan and prints, a line each, what the tools share it out
//     by: "format N", "result one-file" or "result per-file",
//     "to-standard-output yes" or "no" (the result is "-"),
//     "from-standard-input yes" or "no" (a source is "-"), "pieces N", and
//     per piece "bytes N", its size.
//
// The plan and the parts are files of their own format, read as untrusted
// input (engine/plan_format.h).
#ifndef KELVANE_CLI_PLAN_H_
#define KELVANE_CLI_PLAN_H_

#include "cli/options.h"
#include "cli/reporter.h"
#include "engine/abbrev_list.h"
#include "engine/result_writer.h"

namespace kelvane::cli {

// True when `options` ask for one of the steps above.
bool IsToolStep(const TOptions& options);

// Prints what --plan-info prints of the plan at `path`, or says why it is
// none. Returns the exit status.
int PrintPlanInfo(const std::string& path);

// Runs that step; failures go to `reporter`. Returns the exit status.
int RunToolStep(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter);

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_PLAN_H_
