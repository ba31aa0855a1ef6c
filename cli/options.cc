/*
 * Turns the command line into one TOptions or a one-line error. ParseArgs walks argv once; an
 * argument that names an option is looked up in kNames through Find or FindLong, and Apply checks
 * its value and stores it. Combinations are judged after the walk, on the filled TOptions, so
 * options may come in any order and among the files. OptionsInfo reads the same table, so what it
 * tells other tools has the same names and letters as the parser.
 */
#include "cli/options.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "engine/file_error.h"

namespace kelvane::cli {

// Written by hand apart from kNames: an option added to the table for people to type needs its
// lines here too. main prints the line on the shipped list straight after this text, which is what
// "named below" refers to.
const char kUsage[] =
    "Usage: kelvane-seg [OPTIONS] [FILE...]\n"
    "Cuts English plain-text files (GBK or UTF-8) into one sentence per line.\n"
    "Each FILE gets its result beside it (a.txt gives a.seg); without FILE, or\n"
    "with FILE \"-\", standard input is read and standard output written.\n"
    "\n"
    "  -l, --line-numbers        include line numbers\n"
    "  -p, --paragraph-numbers   include paragraph and sentence numbers\n"
    "  -t, --tags                wrap each sentence in <s></s>\n"
    "  -a, --abbrev FILE         the abbreviation list to use (one entry a line);\n"
    "                            default: abbrev.ini in the current folder, if any,\n"
    "                            else the shipped list (named below); \"none\" for\n"
    "                            no list (./none for a file so named)\n"
    "      --no-abbrev           use no list, not even ./abbrev.ini or the shipped\n"
    "                            one (as -a none)\n"
    "  -o, --output FILE         one-file mode: all results, in argument order, into FILE;\n"
    "                            \"-\" is standard output\n"
    "      --output-dir DIR      each result below DIR at its source's path (made as\n"
    "                            needed; a leading / and each .. that would climb\n"
    "                            out are dropped; no symbolic link is followed\n"
    "                            below DIR); not with -o\n"
    "  -j, --jobs N              use up to N threads: files at once, and blocks of\n"
    "                            files of 8 MiB or more (default: as many as the\n"
    "                            work and the free cores take)\n"
    "  -e, --encoding NAME       read texts as gbk (the default; also cp936,\n"
    "                            windows-936, gb2312), utf-8 (utf8) or auto, in any\n"
    "                            letter case. Naming the encoding is surer for\n"
    "                            streams: auto on standard input decides at the\n"
    "                            first line that holds a byte of 0x80 or above\n"
    "      --output-encoding NAME\n"
    "                            results in the encoding of their source (same, the\n"
    "                            default) or in utf-8: GBK texts are converted, and a\n"
    "                            byte that is not GBK is reported with its offset\n"
    "      --newline NAME        end result lines with crlf (the default) or lf\n"
    "      --format NAME         default (the layout of -l, -p, -t and --newline),\n"
    "                            tsv or jsonl: a line a sentence with its file,\n"
    "                            paragraph and sentence numbers and the byte range\n"
    "                            [start, end) of the source it came from; results\n"
    "                            keep their names. tsv: a header line, and TAB, LF,\n"
    "                            CR and backslash in names and text written \\t \\n\n"
    "                            \\r \\\\ (bytes: undo before decoding GBK). jsonl:\n"
    "                            UTF-8 (GBK converted); a byte that does not decode\n"
    "                            is \\udcXX, with \"file_escaped\" or \"text_escaped\":\n"
    "                            true\n"
    "      --rules NAME          the rules that end a sentence: parts (the default)\n"
    "                            or extended, which adds more ends (see the manual)\n"
    "      --paragraphs NAME     line (the default): every line that is not blank\n"
    "                            is a paragraph; blank: lines up to a blank line\n"
    "                            are one paragraph, joined by a space (-p numbers\n"
    "                            those)\n"
    "      --files0-from=F       segment the files named in F, each name ended by a\n"
    "                            NUL byte (find -print0); F \"-\" is standard input\n"
    "  -q, --quiet               report errors only; no progress line, no hint\n"
    "  -v, --verbose             also say which abbreviation list is used and its\n"
    "                            entries, what each text is read as and, with -e\n"
    "                            auto, why (where a GBK text is first not UTF-8),\n"
    "                            and the threads used\n"
    "  -h, --help                show this help\n"
    "      --version             show the version\n"
    "\n"
    "With more than one FILE and standard error on a terminal, a progress line\n"
    "(files done, MB/s) is shown there, unless results go to that terminal.\n"
    "\n"
    "A long option may be shortened to any start that only it has (--line).\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written, 2 on bad usage.\n";

namespace {

// The whole text must be digits of a number that fits: from_chars takes no sign or leading space
// for an unsigned type, the check of `end` refuses "4x", and too large a number sets ec. 0 is
// refused because in TOptions it means that -j was not given.
bool ParseJobs(std::string_view text, unsigned* jobs) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *jobs);
  return ec == std::errc() && end == text.data() + text.size() && *jobs > 0;
}

// As ParseJobs, but 0 passes, because a range of pieces may start there; a caller that has no use
// for 0 must refuse it itself.
bool ParseCount(std::string_view text, uint64_t* n) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *n);
  return ec == std::errc() && end == text.data() + text.size();
}

// "FIRST:END", a range of pieces of a plan.
bool ParsePieces(std::string_view text, std::pair<size_t, size_t>* pieces) {
  const size_t colon = text.find(':');
  uint64_t first = 0, end = 0;
  // "0:4" gives {0, 4} and "3:3" an empty range, while "4:3" is refused. Both numbers are
  // required, so ":4" fails, and so does "1:2:3", whose second part "2:3" is not a number.
  if (colon == std::string_view::npos || !ParseCount(text.substr(0, colon), &first) ||
      !ParseCount(text.substr(colon + 1), &end) || end < first) {
    return false;
  }
  *pieces = {first, end};
  return true;
}

// Options by their short letter. Keys below 'a' have no short form: 'V'
// stands for --version, the other upper-case letters for the long-only
// options, the control characters for the cluster tools' options.
struct OptionName {
  char key;
  // Kept with its dashes, since it is compared with the argument as typed.
  const char* name;
  bool takes_value;
};
// Keys must differ, and each needs a case in Apply, whose switch has no default: a key without one
// would be accepted and do nothing. '\10' is octal, so it is 8 and still a control character. The
// order of the rows is the order in OptionsInfo and in the list of possibilities of an ambiguous
// name.
constexpr OptionName kNames[] = {
    {'l', "--line-numbers", false},
    {'p', "--paragraph-numbers", false},
    {'t', "--tags", false},
    {'h', "--help", false},
    {'V', "--version", false},
    {'a', "--abbrev", true},
    {'A', "--no-abbrev", false},
    {'o', "--output", true},
    {'D', "--output-dir", true},  // per file, below a folder
    {'j', "--jobs", true},
    {'e', "--encoding", true},
    {'U', "--output-encoding", true},
    {'N', "--newline", true},
    {'F', "--files0-from", true},
    {'R', "--rules", true},
    {'P', "--paragraphs", true},
    {'q', "--quiet", false},
    {'v', "--verbose", false},
    {'\1', "--plan", false},
    {'\2', "--block-size", true},
    {'\3', "--run-plan", true},
    {'\4', "--pieces", true},
    {'\5', "--part", true},
    {'\6', "--join", true},
    {'\7', "--plan-info", true},
    {'\10', "--options-info", false},
    {'M', "--format", true},
};

// Looks up by letter when `key` is not 0, else by whole name. The test against 'a' keeps the
// internal upper-case keys from being typed: "-V" finds nothing, though 'V' is the key of
// --version.
const OptionName* Find(char key, std::string_view name) {
  for (const OptionName& o : kNames) {
    if (key != 0 ? (o.key == key && key >= 'a') : name == o.name) return &o;
  }
  return nullptr;
}

// A long option by its whole name or, as getopt_long takes them, by the
// start of the one name that starts so ("--line" for "--line-numbers").
// The cluster tools' options answer to their whole names only: they are
// typed by the tools, and a person's short prefix should not reach them.
// Sets `error` when no option or more than one fits.
const OptionName* FindLong(const std::string& name, std::string* error) {
  // The whole name has to win before prefixes are tried: "--output" is also the start of
  // "--output-dir" and "--output-encoding", and would otherwise be ambiguous.
  if (const OptionName* exact = Find(0, name)) return exact;
  std::vector<const OptionName*> fits;
  // A bare "--", which is what is left of "--=x", starts every name; it is told as unknown rather
  // than with a list of them all.
  if (name.size() > 2) {
    for (const OptionName& o : kNames) {
      // Control-character keys are passed over here, so "--pl" is unknown, not "--plan".
      // "--paragraph" fits two rows and is ambiguous, while "--line" fits one.
      if (o.key >= ' ' && std::string_view(o.name).starts_with(name)) fits.push_back(&o);
    }
  }
  if (fits.size() == 1) return fits.front();
  if (fits.empty()) {
    *error = "unknown option " + QuotedName(name);
  } else {
    *error = "option " + QuotedName(name) + " is ambiguous; possibilities:";
    for (const OptionName* o : fits) *error += " " + QuotedName(o->name);
  }
  return nullptr;
}

// What -a takes to mean no list.
constexpr char kNoList[] = "none";

// Sets the option `key` (with `value` for those that take one).
bool Apply(char key, const std::string& value, TOptions& options, std::string* error) {
  // Options are applied in the order typed, so when one is repeated the later value replaces the
  // earlier. On a refused value `error` is set and false returned; ParseArgs then drops the
  // options, so half-set fields are never seen.
  switch (key) {
    case 'l':
      options.layout.LineNo = true;
      break;
    case 'p':
      options.layout.ParaNo = true;
      break;
    case 't':
      options.layout.SenTag = true;
      break;
    case 'h':
      options.help = true;
      break;
    case 'V':
      options.version = true;
      break;
    case 'a':
      // Each branch undoes the other, as --no-abbrev does below, so abbrev_file and no_abbrev are
      // never both set and the last of these options counts. The comparison is exact: "./none" and
      // "None" are file names.
      if (value == kNoList) {
        options.abbrev_file.reset();
        options.no_abbrev = true;
      } else {
        options.abbrev_file = value;
        options.no_abbrev = false;
      }
      break;
    case 'A':
      options.abbrev_file.reset();
      options.no_abbrev = true;
      break;
    case 'q':  // the last of -q and -v counts
      options.quiet = true;
      options.verbose = false;
      break;
    case 'v':
      options.verbose = true;
      options.quiet = false;
      break;
    case 'F':
      options.files0_from = value;
      break;
    case 'U':
      if (const auto encoding = ParseOutputEncoding(value)) {
        options.output_encoding = *encoding;
      } else {
        *error = QuotedName(value) + " is not an output encoding (same or utf-8)";
        return false;
      }
      break;
    case 'N':
      if (const auto newline = ParseNewline(value)) {
        options.layout.newline = *newline;
      } else {
        *error = QuotedName(value) + " is not a newline (crlf or lf)";
        return false;
      }
      break;
    case 'o':
      options.output = value;
      break;
    case 'M':
      // Set for "default" too, which leaves `format` empty and could not otherwise be told from no
      // --format at all.
      options.tool.format_named = true;
      if (value == "default") {
        options.format.reset();
      } else if (const auto format = ParseRecordFormat(value)) {
        options.format = *format;
      } else {
        *error = QuotedName(value) + " is not a format (default, tsv or jsonl)";
        return false;
      }
      break;
    case 'D':
      options.output_dir = value;
      break;
    case 'e':
      if (const auto encoding = ParseEncoding(value)) {
        options.encoding = *encoding;
      } else {
        *error = QuotedName(value) + " is not an encoding (gbk, utf-8 or auto)";
        return false;
      }
      break;
    case 'R':
      if (const auto rules = ParseRules(value)) {
        options.rules = *rules;
        options.tool.rules_named = true;
      } else {
        *error = QuotedName(value) + " is not a rule set (parts or extended)";
        return false;
      }
      break;
    case 'P':
      if (const auto paragraphs = ParseParagraphs(value)) {
        options.paragraphs = *paragraphs;
        options.tool.paragraphs_named = true;
      } else {
        *error = QuotedName(value) + " is not a kind of paragraph (line or blank)";
        return false;
      }
      break;
    case 'j':
      if (!ParseJobs(value, &options.jobs)) {
        *error = QuotedName(value) + " is not a number of jobs (1 or more)";
        return false;
      }
      break;
    case '\1':
      options.tool.plan = true;
      break;
    case '\2':
      // 0 marks the option as not given in the checks at the end of ParseArgs, so it cannot be a
      // value.
      if (!ParseCount(value, &options.tool.block_size) || options.tool.block_size == 0) {
        *error = QuotedName(value) + " is not a block size (1 byte or more)";
        return false;
      }
      break;
    case '\3':
      options.tool.run_plan = value;
      break;
    case '\4':
      // emplace() makes the optional hold {0, 0} before the text is parsed, so `pieces` is set
      // even when parsing fails; the false returned here keeps that from being used.
      if (!ParsePieces(value, &options.tool.pieces.emplace())) {
        *error = QuotedName(value) + " is not a range of pieces (FIRST:END)";
        return false;
      }
      break;
    case '\5':
      options.tool.part = value;
      break;
    case '\6':
      options.tool.join = value;
      break;
    case '\7':
      options.tool.plan_info = value;
      break;
    case '\10':
      options.tool.options_info = true;
      break;
  }
  return true;
}

}  // namespace

// For --jobs this gives the lines "long --jobs=" and "short -j="; for --version, whose key 'V' is
// below 'a', only "long --version".
std::string OptionsInfo() {
  std::string info;
  for (const OptionName& o : kNames) {
    if (o.key < ' ') continue;  // the tools' own steps
    const char* const value = o.takes_value ? "=" : "";
    info += std::string("long ") + o.name + value + "\n";
    if (o.key >= 'a') info += std::string("short -") + o.key + value + "\n";
  }
  return info;
}

// Stops at the first argument that is wrong. Misuse is found here before main looks at `help` or
// `version`, so a bad command line gives an error even with --help in it.
std::optional<TOptions> ParseArgs(int argc, const char* const* argv, std::string* error) {
  TOptions options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument and a lone "-" are files, not options; after "--" everything is, even
    // "-l".
    if (only_files || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    // The value of an option: attached ("--abbrev=F", "-aF") or the next argument.
    const auto value_of = [&](const std::string& shown, std::optional<std::string_view> attached,
                              std::string* value) {
      // An attached value counts even when empty, so "--abbrev=" does not take the next argument.
      // Without one the next argument is taken whatever it looks like, which lets "-o -" name
      // standard output; the ++i keeps the loop from reading it again as a file or option.
      if (attached) {
        *value = *attached;
      } else if (i + 1 < argc) {
        *value = argv[++i];
      } else {
        *error = "option " + QuotedName(shown) + " needs an argument";
        return false;
      }
      return true;
    };

    if (arg.substr(0, 2) == "--") {
      // Only the first "=" splits: "--output=a=b" gives the value "a=b". Without one, `eq` is npos
      // and the substr below takes the whole argument.
      const size_t eq = arg.find('=');
      const OptionName* option = FindLong(std::string(arg.substr(0, eq)), error);
      if (option == nullptr) return std::nullopt;
      const std::string name = option->name;  // messages give the whole name
      std::string value;
      if (option->takes_value) {
        std::optional<std::string_view> attached;
        // Told apart from an empty value by being set at all, so "--tags=" is refused for an
        // option that takes none.
        if (eq != std::string_view::npos) attached = arg.substr(eq + 1);
        if (!value_of(name, attached, &value)) return std::nullopt;
      } else if (eq != std::string_view::npos) {
        *error = "option " + QuotedName(name) + " takes no argument";
        return std::nullopt;
      }
      if (!Apply(option->key, value, options, error)) return std::nullopt;
      continue;
    }

    // Short options, which may be grouped: "-lpt", "-j4", "-pa list.ini".
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionName* option = Find(arg[k], {});
      if (option == nullptr) {
        *error = "unknown option " + QuotedName("-" + std::string(1, arg[k]));
        return std::nullopt;
      }
      std::string value;
      if (option->takes_value) {
        std::optional<std::string_view> attached;
        // The rest of the group is the value: "-lj4" sets -l and then 4 jobs, and "-ao" names the
        // list "o". An "=" is not skipped here, so "-j=4" passes "=4" to ParseJobs, which refuses
        // it.
        if (k + 1 < arg.size()) attached = arg.substr(k + 1);
        if (!value_of("-" + std::string(1, arg[k]), attached, &value)) return std::nullopt;
        if (!Apply(option->key, value, options, error)) return std::nullopt;
        // The rest of this argument was the value, or the value was the next argument; either way
        // no letters are left to read.
        break;
      }
      if (!Apply(option->key, value, options, error)) return std::nullopt;
    }
  }
  const TToolOptions& tool = options.tool;
  // Holds one message: where several of the groups of checks below fail, the last one to fail is
  // reported.
  const char* misuse = nullptr;
  if (tool.block_size > 0 && !tool.plan) {
    misuse = "option \"--block-size\" goes with \"--plan\"";
  } else if (tool.plan && tool.run_plan) {
    misuse = "options '--plan' and '--run-plan' exclude each other";
  } else if ((tool.pieces || tool.part || tool.join) && !tool.run_plan) {
    misuse = "options \"--pieces\", \"--part\" and \"--join\" go with \"--run-plan\"";
  } else if (tool.run_plan && (tool.join ? tool.pieces || tool.part : !tool.pieces || !tool.part)) {
    // A step either does pieces, with both --pieces and --part, or joins, with --join alone.
    // "--run-plan=P --pieces=0:4" lacks its part and ends here, as does --join together with
    // --part.
    misuse = "option \"--run-plan\" takes \"--pieces\" and \"--part\", or \"--join\"";
  }
  // Has to come before "-" is put into an empty `files` at the end, or no command line could pass
  // it.
  if (tool.plan_info && (tool.plan || tool.block_size > 0 || tool.run_plan || tool.pieces ||
                         tool.part || tool.join || !options.files.empty() || options.files0_from)) {
    misuse = "option \"--plan-info\" takes a plan and nothing else";
  }
  // The program's name and the option itself make 2, so even a file operand is refused.
  if (tool.options_info && argc != 2) misuse = "option \"--options-info\" takes nothing else";
  if (options.output_dir && options.output) {
    misuse = "options \"--output\" and \"--output-dir\" exclude each other";
  } else if (options.output_dir && options.output_dir->empty()) {
    misuse = "option \"--output-dir\" needs a folder, not \"\"";
  }
  // Compares the values, not what was typed: a --newline that names the default leaves `layout`
  // equal and passes. "--format default" leaves `format` empty, so it goes with -l, -p and -t.
  if (options.format && options.layout != TResultOptions{}) {
    misuse = "option \"--format\" tsv or jsonl does not go with -l, -p, -t or \"--newline\"";
  }
  if (misuse != nullptr) {
    *error = misuse;
    return std::nullopt;
  }
  if (options.files0_from) {
    // As GNU wc: the names come from the list only.
    if (!options.files.empty()) {
      *error = "extra operand " + QuotedName(options.files.front()) +
               ": file operands cannot be combined with --files0-from";
      return std::nullopt;
    }
    // Returned with `files` empty, before "-" is filled in: main puts the names from the list
    // there.
    return options;
  }
  if (options.files.empty()) options.files.emplace_back("-");
  return options;
}

}  // namespace kelvane::cli
