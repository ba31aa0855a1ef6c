/*
 * Gives command lines to ParseArgs and checks the options it returns, or the message it leaves
 * when it refuses them and returns nothing. Parse puts the program's name in front of the
 * arguments, so a test writes only what a user types after it. The first tests read single command
 * lines field by field; the others run tables, a row to a command line, each row with an error
 * string of its own. Messages are compared whole, so a change of wording in the parser has to be
 * made here too.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace kelvane::cli {
namespace {

// The arguments come by value, since the name is inserted into them and a table's rows are const.
// The array has no null pointer after its last entry, as main's argv has, so ParseArgs has to stop
// by the count alone.
std::optional<TOptions> Parse(std::vector<const char*> args, std::string* error) {
  args.insert(args.begin(), "kelvane-seg");
  return ParseArgs(static_cast<int>(args.size()), args.data(), error);
}

TEST(ParseArgs, AcceptsEveryForm) {
  std::string error;
  // The list mixes the forms: two letters in one argument (-lp), a value in the next argument
  // (-a), after "=" and attached (-j4). A lone "-" is a file, and after "--" even "-t" is one,
  // which is why SenTag stays false below.
  const auto o =
      Parse({"-lp", "-a", "list.ini", "--output=all.seg", "-j4", "x.txt", "-", "--", "-t"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->layout.LineNo);
  EXPECT_TRUE(o->layout.ParaNo);
  EXPECT_FALSE(o->layout.SenTag);
  EXPECT_EQ(o->abbrev_file, "list.ini");
  EXPECT_EQ(o->output, "all.seg");
  EXPECT_EQ(o->jobs, 4u);
  EXPECT_EQ(o->files, (std::vector<std::string>{"x.txt", "-", "-t"}));

  // In "-pta" the letters p and t are flags and a, the last one, takes the next argument as its
  // value.
  const auto o2 = Parse({"--tags", "--jobs", "2", "-pta", "l.ini"}, &error);
  ASSERT_TRUE(o2) << error;
  EXPECT_TRUE(o2->layout.SenTag);
  EXPECT_EQ(o2->abbrev_file, "l.ini");
  EXPECT_EQ(o2->files, std::vector<std::string>{"-"});  // no FILE: standard input
}

TEST(ParseArgs, OutputChoicesAndConveniences) {
  std::string error;
  // After -a the word "none" is no file name: it sets no_abbrev and leaves abbrev_file empty. The
  // "none.ini" further down is a file name and gets the opposite.
  auto o = Parse({"--output-encoding=UTF-8", "--newline", "lf", "-qa", "none", "--files0-from=-"},
                 &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->output_encoding, TOutputEncoding::kUtf8);
  EXPECT_EQ(o->layout.newline, TNewline::kLf);
  EXPECT_TRUE(o->quiet);
  EXPECT_TRUE(o->no_abbrev);
  EXPECT_EQ(o->abbrev_file, std::nullopt);
  EXPECT_EQ(o->files0_from, "-");
  EXPECT_EQ(o->files, std::vector<std::string>{});  // the list names them, not standard input

  o = Parse({"a.txt"}, &error);  // the defaults
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->output_encoding, TOutputEncoding::kSame);
  EXPECT_EQ(o->layout, TResultOptions{});
  EXPECT_FALSE(o->quiet);
  EXPECT_FALSE(o->no_abbrev);
  EXPECT_EQ(o->files0_from, std::nullopt);

  o = Parse({"--no-abbrev", "-a", "none.ini"}, &error);  // the last one counts
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->no_abbrev);
  EXPECT_EQ(o->abbrev_file, "none.ini");
}

// As getopt_long: a start that one long option has stands for it, a whole
// name wins over a longer name it starts, and a start that several have is
// refused with them named.
TEST(ParseArgs, LongOptionsByTheirStart) {
  // Three long names start with "--output": the whole name "--output" is taken as itself,
  // "--output-d" fits --output-dir alone, and "--out" fits all three and is refused. A value given
  // to a shortened flag is refused under the flag's full name, as "--line=1" shows.
  const struct Case {
    std::vector<const char*> args;
    const char* error;  // "" when accepted
    bool line_numbers;
    std::optional<std::string> output;
    std::optional<std::string> output_dir;
  } kCases[] = {
      {{"--line"}, "", true, {}, {}},
      {{"--l"}, "", true, {}, {}},
      {{"--output", "a"}, "", false, "a", {}},
      {{"--output-d", "d"}, "", false, {}, "d"},
      {{"--output-d=d"}, "", false, {}, "d"},
      {{"--out", "a"},
       "option \"--out\" is ambiguous; possibilities: \"--output\" \"--output-dir\" "
       "\"--output-encoding\"",
       false,
       {},
       {}},
      {{"--pa", "x"},
       "option \"--pa\" is ambiguous; possibilities: \"--paragraph-numbers\" \"--paragraphs\"",
       false,
       {},
       {}},
      {{"--line=1"}, "option \"--line-numbers\" takes no argument", false, {}, {}},
      {{"--lines"}, "unknown option \"--lines\"", false, {}, {}},
      // The cluster tools' options by their whole names only.
      {{"--pla"}, "unknown option \"--pla\"", false, {}, {}},
      {{"--join=x"},
       "options \"--pieces\", \"--part\" and \"--join\" go with \"--run-plan\"",
       false,
       {},
       {}},
  };
  for (const Case& c : kCases) {
    // front() needs a row with at least one argument; an empty row may not be added here.
    SCOPED_TRACE(c.args.front());
    std::string error;
    const auto o = Parse(c.args, &error);
    EXPECT_EQ(error, c.error);
    if (*c.error != '\0') {
      EXPECT_FALSE(o);
      continue;
    }
    ASSERT_TRUE(o);
    EXPECT_EQ(o->layout.LineNo, c.line_numbers);
    EXPECT_EQ(o->output, c.output);
    EXPECT_EQ(o->output_dir, c.output_dir);
  }
}

TEST(ParseArgs, RejectsMisuse) {
  const struct {
    std::vector<const char*> args;
    std::string error;
  } kCases[] = {
      {{"-x"}, "unknown option \"-x\""},
      {{"-lx"}, "unknown option \"-x\""},
      {{"--nope"}, "unknown option \"--nope\""},
      {{"-j", "0"}, "\"0\" is not a number of jobs (1 or more)"},
      {{"-j", "two"}, "\"two\" is not a number of jobs (1 or more)"},
      {{"-j3x"}, "\"3x\" is not a number of jobs (1 or more)"},
      {{"-j"}, "option \"-j\" needs an argument"},
      {{"a.txt", "--output"}, "option \"--output\" needs an argument"},
      {{"--tags=yes"}, "option \"--tags\" takes no argument"},
      {{"-e", "latin1"}, "\"latin1\" is not an encoding (gbk, utf-8 or auto)"},
      {{"--encoding="}, "\"\" is not an encoding (gbk, utf-8 or auto)"},
      {{"-e", "utf-8x"}, "\"utf-8x\" is not an encoding (gbk, utf-8 or auto)"},
      {{"-e"}, "option \"-e\" needs an argument"},
      // Values and names as the user typed them are quoted like file names,
      // so that none can end the message line and forge another.
      {{"-e", "x\nkelvane-seg: forged"},
       "\"x\\nkelvane-seg: forged\" is not an encoding (gbk, utf-8 or auto)"},
      {{"-j", "1\r2"}, "\"1\\r2\" is not a number of jobs (1 or more)"},
      {{"--x\nkelvane-seg: forged"}, "unknown option \"--x\\nkelvane-seg: forged\""},
      {{"--plan", "--block-size", "1\nkelvane-seg: forged"},
       "\"1\\nkelvane-seg: forged\" is not a block size (1 byte or more)"},
      {{"--run-plan", "p", "--pieces", "0:\n"}, "\"0:\\n\" is not a range of pieces (FIRST:END)"},
      {{"-\x7f"}, "unknown option \"-\\177\""},
  };
  // The refused part is named alone: for "-lx" it is "-x", and for "-j3x" the value "3x". Bytes
  // that do not print come back escaped, 0x7F as the octal "\177".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    std::string error;
    EXPECT_FALSE(Parse(c.args, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ParseArgs, Encodings) {
  const struct {
    std::vector<const char*> args;
    TEncoding want;
  } kCases[] = {
      {{}, TEncoding::kGbk},
      {{"-e", "utf-8"}, TEncoding::kUtf8},
      {{"-eUTF8"}, TEncoding::kUtf8},
      {{"--encoding=Auto"}, TEncoding::kAuto},
      {{"--encoding", "GBK"}, TEncoding::kGbk},
      {{"-e", "utf8", "-e", "auto"}, TEncoding::kAuto},  // the last one counts
      {{"-pe", "Utf-8", "a.txt"}, TEncoding::kUtf8},
  };
  for (const auto& c : kCases) {
    // The first row has no arguments, and back() of an empty vector is undefined.
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    std::string error;
    const auto o = Parse(c.args, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->encoding, c.want);
  }
}

TEST(ParseArgs, Formats) {
  // Naming "default" gives no value, as naming no format does, and so it goes with -p where tsv
  // and jsonl do not. Unlike the encodings, the format's name has to be in small letters: "TSV" is
  // refused.
  const struct Case {
    std::vector<const char*> args;
    const char* error;  // "" when accepted
    std::optional<TRecordFormat> want;
  } kCases[] = {
      {{}, "", {}},
      {{"--format", "tsv"}, "", TRecordFormat::kTsv},
      {{"--format=jsonl", "-o", "-"}, "", TRecordFormat::kJsonl},
      {{"--form", "tsv", "--format", "default"}, "", {}},
      {{"--format", "TSV"}, "\"TSV\" is not a format (default, tsv or jsonl)", {}},
      {{"--format", "csv"}, "\"csv\" is not a format (default, tsv or jsonl)", {}},
      {{"-p", "--format", "tsv"},
       "option \"--format\" tsv or jsonl does not go with -l, -p, -t or \"--newline\"",
       {}},
      {{"--format", "jsonl", "--newline", "lf"},
       "option \"--format\" tsv or jsonl does not go with -l, -p, -t or \"--newline\"",
       {}},
      {{"--format", "tsv", "--plan"}, "", TRecordFormat::kTsv},
      {{"--format=jsonl", "--run-plan=p", "--join=d"}, "", TRecordFormat::kJsonl},
      {{"-p", "--format", "default"}, "", {}},
  };
  for (const Case& c : kCases) {
    // Made strings first, for googletest prints a const char* with its address as well.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    std::string error;
    const auto o = Parse(c.args, &error);
    EXPECT_EQ(error, c.error);
    if (*c.error != '\0') {
      EXPECT_FALSE(o);
      continue;
    }
    ASSERT_TRUE(o);
    EXPECT_EQ(o->format, c.want);
  }
}

TEST(ParseArgs, RulesAndParagraphs) {
  // Each row checks both options, so one that changed the other's value would show.
  const struct {
    std::vector<const char*> args;
    TRules rules;
    TParagraphs paragraphs;
  } kCases[] = {
      {{}, TRules::kParts, TParagraphs::kLine},
      {{"--rules", "extended"}, TRules::kExtended, TParagraphs::kLine},
      {{"--rules=Extended", "--paragraphs=blank"}, TRules::kExtended, TParagraphs::kBlank},
      {{"--paragraphs", "BLANK", "--rules", "parts"}, TRules::kParts, TParagraphs::kBlank},
      {{"--rules", "extended", "--rules", "parts"}, TRules::kParts, TParagraphs::kLine},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    std::string error;
    const auto o = Parse(c.args, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->rules, c.rules);
    EXPECT_EQ(o->paragraphs, c.paragraphs);
  }
}

}  // namespace
}  // namespace kelvane::cli
