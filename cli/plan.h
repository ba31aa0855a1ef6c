// kelvane-seg's side of the cluster tools (kelvane-dask, kelvane-slurm),
// which share one run out between processes and machines and leave every
// rule to kelvane-seg: the tool asks for a plan, has the plan's pieces done
// anywhere, and has the results joined, each step by kelvane-seg with the
// same options. The plan holds the rules and paragraphs of the run: the
// other steps cut with them, and refuse a --rules or --paragraphs that
// names another.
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
// The plan is a list of fields, each ended by a NUL byte, so that any file
// name goes through unchanged; a record is a kind and its fields:
//   kelvane-plan 4 MODE OUT OUTPUT RUN MODE "per-file" or "one-file"; OUT
//                                      the result ("" per file); OUTPUT "ok"
//                                      or "refused"; RUN 32 random hex digits
//                                      that every part of the run starts with
//                  RULES PARAGRAPHS    RULES "parts" or "extended";
//                                      PARAGRAPHS "line" or "blank"
//   source PATH STATE ENCODING RESULT  every FILE in order; STATE "ok" or
//                                      "refused"; ENCODING "gbk", "utf-8",
//                                      or "auto" for a stream; RESULT its
//                                      result per file ("-" for standard
//                                      input), "" into one file
//                      STAMP BEFORE    STAMP "SIZE MTIME-NS DEV INODE" of a
//                                      regular file as planned ("" if not),
//                                      which its pieces refuse changed;
//                                      BEFORE, for an undecided text with
//                                      -e auto into one file, the encoding
//                                      of the results of the texts before
//                                      it ("" for none)
//   piece SOURCE BEGIN END BYTES       the sources' work in order: bytes
//                                      [BEGIN, END) of source number SOURCE,
//                                      END "" for all of it; BYTES its size
//   end PIECES STATUS                  the number of pieces; the exit status
//                                      of the checks
#ifndef KELVANE_CLI_PLAN_H_
#define KELVANE_CLI_PLAN_H_

#include "cli/options.h"
#include "cli/reporter.h"
#include "engine/abbrev_list.h"
#include "engine/result_writer.h"

namespace kelvane::cli {

// True when `options` ask for one of the steps above.
bool IsToolStep(const TOptions& options);

// Runs that step; failures go to `reporter`. Returns the exit status.
int RunToolStep(const TOptions& options, const TAbbrevList& abbrevs, TSourceSet kept,
                TReporter& reporter);

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_PLAN_H_
