#include "cli/options.h"

#include <charconv>
#include <string_view>

#include "engine/file_error.h"

namespace kelvane::cli {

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
    "                            default: abbrev.ini in the current folder, if any\n"
    "  -o, --output FILE         one-file mode: all results, in argument order, into FILE;\n"
    "                            \"-\" is standard output\n"
    "  -j, --jobs N              per-file mode: segment up to N files at once\n"
    "                            (default: all cores)\n"
    "  -e, --encoding NAME       read texts as gbk (the default), utf-8 or auto;\n"
    "                            results are in the encoding of their source.\n"
    "                            Naming the encoding is surer for streams: auto on\n"
    "                            standard input decides at the first line that\n"
    "                            holds a byte of 0x80 or above\n"
    "  -h, --help                show this help\n"
    "      --version             show the version\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written, 2 on bad usage.\n";

namespace {

bool ParseJobs(std::string_view text, unsigned* jobs) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *jobs);
  return ec == std::errc() && end == text.data() + text.size() && *jobs > 0;
}

bool ParseCount(std::string_view text, uint64_t* n) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *n);
  return ec == std::errc() && end == text.data() + text.size();
}

// "FIRST:END", a range of pieces of a plan.
bool ParsePieces(std::string_view text, std::pair<size_t, size_t>* pieces) {
  const size_t colon = text.find(':');
  uint64_t first = 0, end = 0;
  if (colon == std::string_view::npos || !ParseCount(text.substr(0, colon), &first) ||
      !ParseCount(text.substr(colon + 1), &end) || end < first) {
    return false;
  }
  *pieces = {first, end};
  return true;
}

// Options by their short letter; 'V' stands for --version, which has none,
// and the control characters for the cluster tools' options: neither has a
// short form.
struct OptionName {
  char key;
  const char* name;
  bool takes_value;
};
constexpr OptionName kNames[] = {
    {'l', "--line-numbers", false}, {'p', "--paragraph-numbers", false},
    {'t', "--tags", false},         {'h', "--help", false},
    {'V', "--version", false},      {'a', "--abbrev", true},
    {'o', "--output", true},        {'j', "--jobs", true},
    {'e', "--encoding", true},      {'\1', "--plan", false},
    {'\2', "--block-size", true},   {'\3', "--run-plan", true},
    {'\4', "--pieces", true},       {'\5', "--part", true},
    {'\6', "--join", true},
};

const OptionName* Find(char key, std::string_view name) {
  for (const OptionName& o : kNames) {
    if (key != 0 ? (o.key == key && key >= 'a') : name == o.name) return &o;
  }
  return nullptr;
}

// Sets the option `key` (with `value` for those that take one).
bool Apply(char key, const std::string& value, TOptions& options, std::string* error) {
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
      options.abbrev_file = value;
      break;
    case 'o':
      options.output = value;
      break;
    case 'e':
      if (const auto encoding = ParseEncoding(value)) {
        options.encoding = *encoding;
      } else {
        *error = QuotedName(value) + " is not an encoding (gbk, utf-8 or auto)";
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
      if (!ParseCount(value, &options.tool.block_size) || options.tool.block_size == 0) {
        *error = "'" + value + "' is not a block size (1 byte or more)";
        return false;
      }
      break;
    case '\3':
      options.tool.run_plan = value;
      break;
    case '\4':
      if (!ParsePieces(value, &options.tool.pieces.emplace())) {
        *error = "'" + value + "' is not a range of pieces (FIRST:END)";
        return false;
      }
      break;
    case '\5':
      options.tool.part = value;
      break;
    case '\6':
      options.tool.join = value;
      break;
  }
  return true;
}

}  // namespace

std::optional<TOptions> ParseArgs(int argc, const char* const* argv, std::string* error) {
  TOptions options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
      const size_t eq = arg.find('=');
      const std::string name(arg.substr(0, eq));
      const OptionName* option = Find(0, name);
      if (option == nullptr) {
        *error = "unknown option " + QuotedName(name);
        return std::nullopt;
      }
      std::string value;
      if (option->takes_value) {
        std::optional<std::string_view> attached;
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
        if (k + 1 < arg.size()) attached = arg.substr(k + 1);
        if (!value_of("-" + std::string(1, arg[k]), attached, &value)) return std::nullopt;
        if (!Apply(option->key, value, options, error)) return std::nullopt;
        break;
      }
      if (!Apply(option->key, value, options, error)) return std::nullopt;
    }
  }
  const TToolOptions& tool = options.tool;
  const char* misuse = nullptr;
  if (tool.block_size > 0 && !tool.plan) {
    misuse = "option '--block-size' goes with '--plan'";
  } else if (tool.plan && tool.run_plan) {
    misuse = "options '--plan' and '--run-plan' exclude each other";
  } else if ((tool.pieces || tool.part || tool.join) && !tool.run_plan) {
    misuse = "options '--pieces', '--part' and '--join' go with '--run-plan'";
  } else if (tool.run_plan && (tool.join ? tool.pieces || tool.part : !tool.pieces || !tool.part)) {
    misuse = "option '--run-plan' takes '--pieces' and '--part', or '--join'";
  }
  if (misuse != nullptr) {
    *error = misuse;
    return std::nullopt;
  }
  if (options.files.empty()) options.files.emplace_back("-");
  return options;
}

}  // namespace kelvane::cli
