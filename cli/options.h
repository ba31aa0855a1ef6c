// The command line of kelvane-seg.
#ifndef KELVANE_CLI_OPTIONS_H_
#define KELVANE_CLI_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/encoding.h"
#include "engine/output_encoding.h"
#include "engine/result_records.h"
#include "engine/result_writer.h"
#include "engine/text_options.h"

namespace kelvane::cli {

// Options for the cluster tools, which share a run out between processes
// and ask kelvane-seg for every rule (see cli/plan.h); not in --help.
struct TToolOptions {
  bool plan = false;                                // --plan: print the plan of the run
  uint64_t block_size = 0;                          // --block-size: cut larger sources
  std::optional<std::string> run_plan;              // --run-plan=PLAN: do (part of) a plan
  std::optional<std::pair<size_t, size_t>> pieces;  // --pieces=FIRST:END
  std::optional<std::string> part;                  // --part=FILE: what the pieces gave
  std::optional<std::string> join;                  // --join=FOLDER: the parts to join
  std::optional<std::string> plan_info;             // --plan-info=PLAN: what the tools need
  bool options_info = false;  // --options-info: the options, for a tool that forwards them
  // Whether --rules and --paragraphs were named: a step given its plan
  // takes the plan's choice and refuses another.
  bool rules_named = false;
  bool paragraphs_named = false;
  bool format_named = false;  // the same for --format
  // In a step of a plan, per file: -v's word on what it is read as was the
  // plan's, which read it.
  std::vector<bool> noted;
};

struct TOptions {
  TResultOptions layout;                        // -l, -p, -t, --newline
  std::optional<std::string> abbrev_file;       // -a; otherwise ./abbrev.ini if present
  bool no_abbrev = false;                       // --no-abbrev or -a none: no list at all
  std::optional<std::string> output;            // -o: one-file mode; "-" is standard output
  std::optional<std::string> output_dir;        // --output-dir: per-file results below it
  unsigned jobs = 0;                            // -j; 0 means one per core
  TEncoding encoding = TEncoding::kGbk;         // -e
  TRules rules = TRules::kParts;                // --rules
  TParagraphs paragraphs = TParagraphs::kLine;  // --paragraphs
  TOutputEncoding output_encoding = TOutputEncoding::kSame;  // --output-encoding
  std::optional<TRecordFormat> format;     // --format tsv or jsonl; none: the layout of -l -p -t
  std::optional<std::string> files0_from;  // --files0-from: the FILEs, NUL-separated
  bool quiet = false;                      // -q: errors only on standard error
  bool verbose = false;                    // -v: what the run chose, and why
  bool help = false;
  bool version = false;
  TToolOptions tool;
  // "-" is standard input; none means "-", unless --files0-from names them.
  std::vector<std::string> files;
};

// Parses argv[1..argc). Returns the options, or sets `error` to a one-line
// description of the misuse and returns nothing.
std::optional<TOptions> ParseArgs(int argc, const char* const* argv, std::string* error);

// What --options-info prints: a line an option a person may type, "long
// --NAME" and, for those with a letter, "short -L", each followed by "="
// when it takes a value; so that a tool forwarding options to kelvane-seg
// knows which take the next argument without a list of its own.
std::string OptionsInfo();

// The text --help prints.
extern const char kUsage[];

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_OPTIONS_H_
