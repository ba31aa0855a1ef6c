// The command line of kelvane-seg.
#ifndef KELVANE_CLI_OPTIONS_H_
#define KELVANE_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "engine/encoding.h"
#include "engine/result_writer.h"

namespace kelvane::cli {

struct TOptions {
  TResultOptions layout;
  std::optional<std::string> abbrev_file;  // -a; otherwise ./abbrev.ini if present
  std::optional<std::string> output;       // -o: one-file mode; "-" is standard output
  unsigned jobs = 0;                       // -j; 0 means one per core
  TEncoding encoding = TEncoding::kGbk;    // -e
  bool help = false;
  bool version = false;
  std::vector<std::string> files;  // "-" is standard input; none means "-"
};

// Parses argv[1..argc). Returns the options, or sets `error` to a one-line
// description of the misuse and returns nothing.
std::optional<TOptions> ParseArgs(int argc, const char* const* argv, std::string* error);

// The text --help prints.
extern const char kUsage[];

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_OPTIONS_H_
