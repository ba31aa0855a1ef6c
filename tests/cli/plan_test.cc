// kelvane-seg's steps for the cluster tools: a run planned, done in pieces
// by several processes and joined gives the bytes, messages, exit status
// and files of one kelvane-seg run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// Runs the program in `cwd`, so the rows can name files relative to a test's folder. Without
// `input` a step gets an empty standard input. The list comes by value because the program's path
// is put in front.
testutil::ProcessResult Seg(std::vector<std::string> args, const std::string& cwd,
                            const std::string& input = "") {
  args.insert(args.begin(), KELVANE_SEG);
  return testutil::Run(args, cwd, input);
}

// Every file below `dir`: name, mode and bytes.
std::string Snapshot(const std::string& dir) {
  // One string for a whole folder, so that two folders are compared with a single EXPECT_EQ. Names
  // are relative to `dir`, since the folders compared have different paths; times are left out
  // because two runs need not share them.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // lstat gives a link's own mode, not its target's, so a result that became a link would show.
    // The mode holds the file type as well as the permissions.
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    std::ostringstream line;
    line << e.path().lexically_relative(dir).string() << " " << std::oct << st.st_mode << " "
         << (S_ISREG(st.st_mode) ? ReadFile(e.path()) : "");
    entries.push_back(line.str());
  }
  // The order a directory is read in is not fixed, so the entries are sorted before they are
  // joined.
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& e : entries) all += e + "\n";
  return all;
}

// Sorted, since the steps can report in another order than one run: the plan's messages come
// first, then the pieces', then the join's. Comparing two of these lists still finds a message
// that is missing, changed or said twice.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The plan's fields.
std::vector<std::string> Fields(const std::string& plan) {
  // Each field, the last included, ends in a NUL; the next begins one byte after it. An empty
  // field is kept as an empty string, so places counted from the end stay right.
  std::vector<std::string> fields;
  for (size_t at = 0; at < plan.size();) {
    const size_t end = plan.find('\0', at);
    fields.push_back(plan.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The plan's number of pieces: the field after "end".
size_t Pieces(const std::string& plan) {
  // Found from the back, whatever number of files the fields before it describe. stoul throws on
  // text that is no number, and at() when there are fewer than three fields, as the index then
  // wraps; either fails the test.
  const std::vector<std::string> fields = Fields(plan);
  return std::stoul(fields.at(fields.size() - 3));
}

// FNV-1a, 64 bits, the checksum of plans and parts.
uint64_t Fnv1a(std::string_view bytes) {
  // Each byte is mixed in by xor before the multiplication, and the product wraps at 64 bits, as
  // FNV-1a needs. Without the cast a byte from 0x80 up could be sign-extended and change all the
  // high bits. The result has to equal the program's own checksum, or the resealed parts in the
  // tests below would be refused for their checksum and not for the number under test.
  uint64_t sum = 0xcbf29ce484222325;
  for (const char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 0x100000001b3;
  return sum;
}

// One command line, run once whole and again as steps. `files` are written into both folders
// before, and `args` is what a user would type for the one run.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // a mode-600 file when named "old*"
  std::vector<std::string> args;
  std::string input = {};  // standard input of every step
};

// 42 bytes, which kInfoCases counts on. The text holds bytes beyond ASCII that are not valid
// UTF-8, so -e auto can tell the two encodings apart.
const std::string kGbk = "\xA1\xB0Go.\xA1\xB1 He went. Mr. Li came.\r\nNext one.\r\n";
const std::string kUtf8 = "\xE2\x80\x9CGo.\xE2\x80\x9D He went.\nNext one.\n";
const std::string kBom = "\xEF\xBB\xBFMarked. One.\nTwo lines here. Three.\nFour.\n";
const std::string kLaterMark = "One. Two.\n\xEF\xBB\xBF after. It.\n\xEF\xBB\xBF\n end.\n";
// GBK characters that stay characters in UTF-8, before the last sentence.
const std::string kHan = "He said \xC4\xE3\xBA\xC3 twice. Then \xC0\xEB left.\r\nNext.\r\n";
// 75 bytes, ASCII alone, which fits GBK and UTF-8 and so decides nothing for -e auto. It has three
// kinds of line end, a blank line, an abbreviation, a decimal point and a quoted sentence. Written
// twice it has 150 bytes, which --block-size=100 cuts into 104 and 46: byte 100 lies in a line
// that ends at 104, and the cut waits for its end.
const std::string kProse =
    "He met Mr. Brown. It rained!\n\nWhy? \"Go.\" Then x.\r\n3.5 is a. B c.\rLast one.\n";

// Hard-wrapped paragraphs, blank lines of every kind between them.
const std::string kWrapped =
    "He met Mr. Brown\nat noon. It\r\nrained!\r\n\r\nWhy? \"Go.\"\nThen x.\n "
    "\t\nOne\rtwo.\r\rLast\n"
    "one.\n";
// Full-width stops typed with no space after them.
const std::string kFullWidth =
    "First\xA1\xA3Second\xA3\xA1Third\xA3\xBF Fourth.\nIt rained\xA1\xA3\xA1\xA1"
    "Then it stopped.\n";

// Rows without -o write a result per file, the others one result. A text with a NUL in it is made
// with its length, for the pointer alone would end it there: "x\0y.\n" is 5 bytes. Files named
// "old" get mode 600, which the comparison of the folders then looks for on the result.
const Case kCases[] = {
    {"paragraphs to a blank line",
     {{"w.txt", kWrapped}, {"v.txt", kWrapped + kProse}},
     {"--paragraphs", "blank", "-lp", "-o", "w.seg", "w.txt", "v.txt"}},
    {"paragraphs to a blank line per file",
     {{"w.txt", kWrapped}, {"v.txt", kProse + kWrapped}},
     {"--paragraphs=blank", "-p", "w.txt", "v.txt"}},
    {"the extended rules",
     {{"f.txt", kFullWidth + kProse + kFullWidth}, {"w.txt", kWrapped}},
     {"--rules", "extended", "-p", "-o", "f.seg", "f.txt", "w.txt"}},
    {"the extended rules and blank paragraphs",
     {{"f.txt", kFullWidth + "\n" + kWrapped + kFullWidth}},
     {"--rules=extended", "--paragraphs=blank", "-lp", "-o", "f.seg", "f.txt"}},
    {"auto refuses the other encoding",
     {{"g.txt", kGbk}, {"u.txt", kUtf8}},
     {"-e", "auto", "-p", "-o", "all.seg", "g.txt", "u.txt"}},
    {"auto per file", {{"g.txt", kGbk}, {"u.txt", kUtf8}}, {"-e", "auto", "g.txt", "u.txt"}},
    {"a result that is a source",
     {{"a.txt", kProse}, {"b.txt", kProse}},
     {"-o", "a.txt", "a.txt", "b.txt"}},
    {"a mark only once",
     {{"m.txt", kBom}, {"n.txt", kBom}},
     {"-e", "utf-8", "-o", "m.seg", "m.txt", "n.txt"}},
    {"a mark per file", {{"m.txt", kBom}}, {"-e", "utf-8", "m.txt"}},
    {"a later U+FEFF is text",
     {{"f.txt", kLaterMark}},
     {"-e", "utf-8", "-lp", "-o", "f.seg", "f.txt"}},
    {"two sources, one result", {{"a.txt", kProse}, {"a.TXT", kUtf8}}, {"-p", "a.txt", "a.TXT"}},
    {"a source's result is a source", {{"b.txt", kProse}, {"b.seg", kGbk}}, {"b.txt", "b.seg"}},
    {"the list as the result",
     {{"ab.ini", "Mr.\n"}, {"a.txt", kProse}},
     {"-a", "ab.ini", "-o", "ab.ini", "a.txt"}},
    {"the list per file",
     {{"x.seg", "Mr.\n"}, {"x.txt", kProse}, {"y.txt", kGbk}},
     {"-a", "x.seg", "x.txt", "y.txt"}},
    {"a missing source",
     {{"a.txt", kProse}, {"c.txt", kGbk}},
     {"-lpt", "-o", "all.seg", "a.txt", "missing.txt", "c.txt"}},
    {"a missing source per file", {{"a.txt", kProse}}, {"-p", "a.txt", "missing.txt"}},
    {"an old result's mode",
     {{"old.seg", "old"}, {"a.txt", kProse}},
     {"-l", "-o", "old.seg", "a.txt"}},
    {"a NUL ends the text",
     {{"z.txt", kProse + std::string("x\0y.\n", 5) + kProse + std::string("\0 again.\n", 9)},
      {"a.txt", kProse}},
     {"-p", "-o", "z.seg", "z.txt", "a.txt"}},
    {"UTF-8 results of GBK, LF line ends",
     {{"g.txt", kGbk + kProse}, {"bad.txt", kProse + "\x80\xff bad.\n" + kProse}, {"u.txt", kUtf8}},
     {"--output-encoding=utf-8", "--newline=lf", "-lp", "-o", "all.seg", "g.txt", "bad.txt",
      "u.txt"}},
    {"UTF-8 results of Chinese characters in GBK",
     {{"h.txt", kHan + kProse + kHan}, {"u.txt", kUtf8}},
     {"--output-encoding=utf-8", "-lp", "-o", "all.seg", "h.txt", "u.txt"}},
    {"UTF-8 results of GBK, a byte not GBK after a NUL",
     {{"n.txt",
       kProse + kProse + std::string("Cut\0 here.\n", 12) + kProse + "\x80\xff bad.\n" + kProse}},
     {"--output-encoding=utf-8", "-p", "-o", "all.seg", "n.txt"}},
    {"UTF-8 results of GBK per file",
     {{"g.txt", kGbk + kProse}, {"bad.txt", kProse + "\x80\xff bad.\n" + kProse}},
     {"--output-encoding=utf-8", "-p", "g.txt", "bad.txt"}},
    {"awkward names",
     {{"a b.txt", kProse},
      {"it's \"q\".txt", kGbk},
      {"-dash.txt", kProse},
      {"new\nline.txt", kProse},
      {"\xFF\xFE.txt", kGbk}},
     {"-lpt", "-o", "all \"x\".seg", "--", "a b.txt", "it's \"q\".txt", "-dash.txt",
      "new\nline.txt", "\xFF\xFE.txt"}},
    {"awkward names per file",
     {{"a b.txt", kProse},
      {"-dash.txt", kProse},
      {"new\nline.txt", kProse},
      {"\xFF\xFE.txt", kGbk}},
     {"-p", "--", "a b.txt", "-dash.txt", "new\nline.txt", "\xFF\xFE.txt"}},
    // Records: numbered and placed in their sources as one run does it,
    // across the pieces of a file.
    {"TSV of GBK, one result",
     {{"g.txt", kGbk + kProse + kHan}, {"f.txt", kFullWidth + kProse + kFullWidth}},
     {"--format", "tsv", "-o", "all.tsv", "g.txt", "f.txt"}},
    {"JSON lines of GBK, blank paragraphs and the extended rules",
     {{"w.txt", kWrapped + kHan + "\r\n" + kWrapped}, {"f.txt", kFullWidth + "\n" + kWrapped}},
     {"--format=jsonl", "--paragraphs=blank", "--rules=extended", "-o", "all.jsonl", "w.txt",
      "f.txt"}},
    {"JSON lines of GBK converted, a byte not GBK",
     {{"g.txt", kGbk + kProse + kHan}, {"bad.txt", kProse + "\x80\xff bad.\n" + kProse}},
     {"--output-encoding=utf-8", "--format", "jsonl", "-o", "all.jsonl", "g.txt", "bad.txt"}},
    {"JSON lines of bytes that do not decode",
     {{"g.txt", kHan + "\x80\xff bad. \xC4\xE3.\n" + kProse}, {"u.txt", kUtf8 + "\xC4.\n"}},
     {"--format", "jsonl", "-o", "-", "g.txt", "u.txt"}},
    {"JSON lines take either encoding with auto",
     {{"g.txt", kGbk + kHan}, {"u.txt", kUtf8 + kBom}, {"h.txt", kHan + kProse}},
     {"-e", "auto", "--format=jsonl", "-o", "all.jsonl", "g.txt", "u.txt", "h.txt"}},
    {"TSV refuses the other encoding with auto",
     {{"g.txt", kGbk + kHan}, {"u.txt", kUtf8}},
     {"-e", "auto", "--format=tsv", "-o", "all.tsv", "g.txt", "u.txt"}},
    {"TSV of UTF-8 with a mark, a NUL",
     {{"m.txt", kBom + kLaterMark},
      {"z.txt", kProse + std::string("x\0y.\n", 5) + kProse},
      {"a.txt", kProse}},
     {"-e", "utf-8", "--format=tsv", "-o", "all.tsv", "m.txt", "z.txt", "a.txt"}},
    {"TSV of awkward names",
     {{"a\tb.txt", kProse}, {"new\nline.txt", kProse}, {"\xFF\xFE\\.txt", kGbk}},
     {"--format=tsv", "-o", "all.tsv", "--", "a\tb.txt", "new\nline.txt", "\xFF\xFE\\.txt"}},
    {"JSON lines per file",
     {{"g.txt", kGbk + kProse}, {"u.txt", kUtf8}},
     {"-e", "auto", "--format=jsonl", "g.txt", "u.txt"}},
    {"below an output folder",
     {{"a.txt", kProse}, {"b.txt", kGbk + kHan}},
     {"--output-dir", "out/x", "-p", "a.txt", "b.txt"}},
    {"JSON lines below an output folder, a result refused",
     {{"a.txt", kProse}, {"b.txt", kGbk + kHan}, {"a.TXT", kGbk}},
     {"--format=jsonl", "--output-dir=out", "a.txt", "b.txt", "a.TXT", "missing.txt"}},
    // -v: the plan tells what it reads, a piece what the plan could not.
    {"-v into one result",
     {{"g.txt", kGbk}, {"u.txt", kUtf8}, {"a.txt", kProse}},
     {"-v", "-e", "auto", "--format=jsonl", "-o", "all.jsonl", "g.txt", "u.txt", "missing.txt",
      "a.txt"}},
    {"-v per file and standard input",
     {{"g.txt", kGbk}, {"u.txt", kUtf8}},
     {"--verbose", "-e", "auto", "-p", "g.txt", "u.txt", "-"},
     kUtf8},
    {"-v, options shortened",
     {{"u.txt", kUtf8 + kBom}},
     {"--verb", "--enc=utf-8", "--line", "--paragraph-n", "--paragraphs=blank", "-o", "all.seg",
      "u.txt"}},
    {"TSV per file and standard input",
     {{"g.txt", kGbk + kProse}},
     {"--format=tsv", "g.txt", "-"},
     kProse + kHan},
};

TEST(ToolSteps, PlannedPiecesJoinedAreOneRun) {
  for (const Case& c : kCases) {
    // 0 stands for no --block-size at all. 7 bytes are fewer than a line such as "Next one." has,
    // so the plan is pushed to cut wherever it may; 30 lets a piece hold several short lines.
    for (const int block : {0, 7, 30}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      // The one run works in `one` and the steps in `shared`. The plan and the parts go to `work`,
      // for in `shared` they would be files that `one` does not have, and the comparison at the
      // end would fail.
      testutil::TempDir one, shared, work;
      for (const auto& [name, bytes] : c.files) {
        for (const auto* dir : {&one, &shared}) {
          WriteFile(*dir / name, bytes);
          if (name.rfind("old", 0) == 0) ::chmod((*dir / name).c_str(), 0600);
        }
      }
      const auto want = Seg(c.args, one.path(), c.input);

      std::vector<std::string> plan_args = {"--plan"};
      if (block > 0) plan_args.push_back("--block-size=" + std::to_string(block));
      plan_args.insert(plan_args.end(), c.args.begin(), c.args.end());
      // The plan gets no standard input even when the row has some: a "-" is left to its piece,
      // and the plan has to be made without its bytes.
      const auto plan = Seg(plan_args, shared.path());
      // When the one run succeeds, the plan has to succeed too. When it fails, the plan's status
      // is compared with itself and so is free: a missing source may fail the plan or be left to a
      // later step.
      ASSERT_EQ(plan.status, want.status == 0 ? 0 : plan.status) << plan.err;
      ASSERT_GT(plan.out.size(), 8u) << plan.err;
      WriteFile(work / "plan", plan.out);
      std::filesystem::create_directory(work / "parts");
      std::string err = plan.err;
      std::string out;
      const size_t pieces = Pieces(plan.out);
      std::vector<std::string> layout;  // the options but the files
      // Copies up to "--", if there is one. In a row without it the file names go to the pieces
      // and the join as well, which have to accept them beside the plan.
      for (const std::string& a : c.args) {
        if (a == "--") break;
        layout.push_back(a);
      }
      // Two pieces to a process: 5 pieces are done as 0:2, 2:4 and 4:5, the end being left out of
      // each range. The parts' names carry the first piece unpadded, so "part-10" sorts before
      // "part-2" and the join cannot take the order of the names for that of the pieces.
      for (size_t first = 0; first < pieces; first += 2) {
        std::vector<std::string> args = layout;
        args.insert(args.end(), {"--run-plan=" + work / "plan",
                                 "--pieces=" + std::to_string(first) + ":" +
                                     std::to_string(std::min(pieces, first + 2)),
                                 "--part=" + work / ("parts/part-" + std::to_string(first))});
        // Each piece step is offered the whole input. What it prints is collected in the order of
        // the pieces, which for results on standard output has to be the order one run writes them
        // in.
        const auto r = Seg(args, shared.path(), c.input);
        err += r.err;
        out += r.out;
      }
      std::vector<std::string> join_args = layout;
      join_args.insert(join_args.end(),
                       {"--run-plan=" + work / "plan", "--join=" + work / "parts"});
      const auto join = Seg(join_args, shared.path());
      err += join.err;
      out += join.out;

      // The pieces' statuses are not looked at: the join alone has to end with the status of the
      // one run, errors met by the pieces included.
      EXPECT_EQ(join.status, want.status);
      EXPECT_EQ(out, want.out);
      // The threads -v names are one process's: each step chooses its own.
      std::string want_err;
      // The lines are taken out of the one run's messages alone; a step that printed one would
      // fail the comparison.
      for (const std::string& line : Lines(want.err)) {
        if (line.rfind("kelvane-seg: using ", 0) != 0) want_err += line + "\n";
      }
      EXPECT_EQ(Lines(err), Lines(want_err));
      // Names, modes and bytes are compared for the whole folder, so a temporary file left by a
      // step fails as well as a wrong result.
      EXPECT_EQ(Snapshot(shared.path()), Snapshot(one.path()));
    }
  }
}

// The plan holds the run's rules and paragraphs: a step cuts with them
// whether it names them or not, and a step that names another choice is
// misuse, refused before it writes anything.
struct CutCase {
  const char* what;
  std::vector<std::string> plan;   // the run's --rules and --paragraphs
  std::vector<std::string> piece;  // the piece step's
  std::vector<std::string> join;   // the join's
  // The status of the step that ended the row: the piece's when it was refused, else the join's.
  int status;
  const char* err;
};

// The defaults are "parts" and "line": the refusals at the join show that a plan made without an
// option still holds its default, so naming another choice later is misuse. An empty list leaves
// the options out at that step.
const CutCase kCutCases[] = {
    {"named as planned",
     {"--rules=extended", "--paragraphs=blank"},
     {"--rules=extended", "--paragraphs=blank"},
     {"--rules", "extended", "--paragraphs", "blank"},
     0,
     ""},
    {"not named", {"--rules=extended", "--paragraphs=blank"}, {}, {}, 0, ""},
    {"named in other letters",
     {"--rules=extended", "--paragraphs=blank"},
     {"--rules=Extended", "--paragraphs=BLANK"},
     {},
     0,
     ""},
    {"planned with the defaults, not named", {}, {}, {}, 0, ""},
    {"other rules at a piece",
     {"--rules=extended", "--paragraphs=blank"},
     {"--rules=parts"},
     {},
     2,
     "kelvane-seg: the plan's rules are \"extended\", not \"parts\"\n"},
    {"other paragraphs at a piece",
     {"--rules=extended", "--paragraphs=blank"},
     {"--rules=extended", "--paragraphs=line"},
     {},
     2,
     "kelvane-seg: the plan's paragraphs are \"blank\", not \"line\"\n"},
    {"other rules at the join",
     {"--paragraphs=blank"},
     {},
     {"--rules=extended"},
     2,
     "kelvane-seg: the plan's rules are \"parts\", not \"extended\"\n"},
    {"other paragraphs at the join",
     {"--rules=extended"},
     {},
     {"--paragraphs", "blank"},
     2,
     "kelvane-seg: the plan's paragraphs are \"line\", not \"blank\"\n"},
};

TEST(ToolSteps, StepsCutWithThePlansRulesAndParagraphs) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir, one;
    // Holds both full-width stops with nothing after them and paragraphs wrapped over lines, so a
    // step that fell back to the default rules or paragraphs would cut it in other places.
    const std::string text = kFullWidth + "\n" + kWrapped + kProse + kFullWidth;
    for (const auto* d : {&dir, &one}) WriteFile(*d / "f.txt", text);
    std::vector<std::string> run = c.plan;
    run.insert(run.end(), {"-lp", "-o", "f.seg", "f.txt"});
    const auto want = Seg(run, one.path());
    ASSERT_EQ(want.status, 0) << want.err;

    // The plan is given the very options of the one run, with a small block size so that the text
    // falls into more than two pieces and is cut under the planned rules.
    std::vector<std::string> plan_args = {"--plan", "--block-size=30"};
    plan_args.insert(plan_args.end(), run.begin(), run.end());
    const auto plan = Seg(plan_args, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    ASSERT_GT(Pieces(plan.out), 2u);
    WriteFile(dir / "plan", plan.out);
    std::filesystem::create_directory(dir / "parts");
    // A single process does all the pieces. It names no -o, as it writes a part and not the
    // result; the join has to name it.
    std::vector<std::string> piece_args = c.piece;
    piece_args.insert(piece_args.end(),
                      {"-lp", "--run-plan=plan", "--pieces=0:" + std::to_string(Pieces(plan.out)),
                       "--part=parts/part-0"});
    const auto piece = Seg(piece_args, dir.path());
    std::vector<std::string> join_args = c.join;
    join_args.insert(join_args.end(), {"-lp", "-o", "f.seg", "--run-plan=plan", "--join=parts"});
    // A refused piece leaves its piece undone: no join follows it.
    const auto join = piece.status == 0 ? Seg(join_args, dir.path()) : testutil::ProcessResult{};

    EXPECT_EQ(piece.status == 0 ? join.status : piece.status, c.status);
    // At most one step is refused in a row, and an empty result stands for a join that was not
    // run, so adding the two messages gives the message of that step.
    EXPECT_EQ(piece.err + join.err, c.status == 2 ? std::string(c.err) : std::string(want.err));
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir / "f.seg"), ReadFile(one / "f.seg"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "f.seg"));
      // A refused piece has to leave no part either. When the join is the one refused, the part of
      // the piece before it stays.
      if (piece.status == 2) {
        EXPECT_FALSE(std::filesystem::exists(dir / "parts/part-0"));
      }
    }
  }
}

// The plan holds the run's --format too: the steps write records as it
// says, named or not; another format, or a layout beside records, is
// misuse.
struct FormatCase {
  const char* what;
  std::vector<std::string> plan;   // the run's --format
  std::vector<std::string> piece;  // the piece step's options
  std::vector<std::string> join;   // the join's
  int status;
  const char* err;
};

// The message names the plan's format first and the step's second. The last row gives no --format
// at the join: -p alone is refused there, because the format it does not go with is the plan's.
const FormatCase kFormatCases[] = {
    {"not named", {"--format=jsonl"}, {}, {}, 0, ""},
    {"named as planned", {"--format=tsv"}, {"--format", "tsv"}, {"--format=tsv"}, 0, ""},
    {"another at a piece",
     {"--format=tsv"},
     {"--format=jsonl"},
     {},
     2,
     "kelvane-seg: the plan's format is \"tsv\", not \"jsonl\"\n"},
    {"the default at the join",
     {"--format=jsonl"},
     {},
     {"--format=default"},
     2,
     "kelvane-seg: the plan's format is \"jsonl\", not \"default\"\n"},
    {"records at the join of the default",
     {},
     {},
     {"--format=tsv"},
     2,
     "kelvane-seg: the plan's format is \"default\", not \"tsv\"\n"},
    {"a layout beside records",
     {"--format=tsv"},
     {},
     {"-p"},
     2,
     "kelvane-seg: option \"--format\" tsv or jsonl does not go with -l, -p, -t or "
     "\"--newline\"\n"},
};

TEST(ToolSteps, StepsWriteWithThePlansFormat) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir, one;
    for (const auto* d : {&dir, &one}) WriteFile(*d / "f.txt", kGbk + kHan + kProse);
    std::vector<std::string> run = c.plan;
    run.insert(run.end(), {"-o", "f.out", "f.txt"});
    const auto want = Seg(run, one.path());
    ASSERT_EQ(want.status, 0) << want.err;
    // The same command is planned by putting two options in front of it; the one run has already
    // used `run` without them.
    run.insert(run.begin(), {"--plan", "--block-size=30"});
    const auto plan = Seg(run, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    WriteFile(dir / "plan", plan.out);
    std::filesystem::create_directory(dir / "parts");
    std::vector<std::string> piece_args = c.piece;
    piece_args.insert(piece_args.end(),
                      {"--run-plan=plan", "--pieces=0:" + std::to_string(Pieces(plan.out)),
                       "--part=parts/part-0"});
    const auto piece = Seg(piece_args, dir.path());
    std::vector<std::string> join_args = c.join;
    join_args.insert(join_args.end(), {"-o", "f.out", "--run-plan=plan", "--join=parts"});
    const auto join = piece.status == 0 ? Seg(join_args, dir.path()) : testutil::ProcessResult{};

    EXPECT_EQ(piece.status == 0 ? join.status : piece.status, c.status);
    // Holds for the rows that succeed too: their `err` is empty, so neither step may print
    // anything.
    EXPECT_EQ(piece.err + join.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir / "f.out"), ReadFile(one / "f.out"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "f.out"));
    }
  }
}

// The plan holds the output folder of per-file results: a piece puts them
// there, named or not, and one that names another folder is misuse.
TEST(ToolSteps, PiecesWriteBelowThePlansOutputFolder) {
  const struct Case {
    const char* what;
    std::vector<std::string> plan;   // the run's --output-dir
    std::vector<std::string> piece;  // the piece step's
    int status;
    const char* err;
    const char* result;  // where a.txt's result is, if made
  } kCases[] = {
      {"not named", {"--output-dir=out"}, {}, 0, "", "out/a.seg"},
      {"named as planned", {"--output-dir", "out"}, {"--output-dir=out"}, 0, "", "out/a.seg"},
      {"another folder",
       {"--output-dir=out"},
       {"--output-dir=other"},
       2,
       "kelvane-seg: the plan's results go below \"out\", not below \"other\"\n",
       nullptr},
      {"a folder for results planned beside their sources",
       {},
       {"--output-dir=out"},
       2,
       "kelvane-seg: the plan's results go beside their sources, not below \"out\"\n",
       nullptr},
      {"planned beside their sources", {}, {}, 0, "", "a.seg"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    WriteFile(dir / "a.txt", kProse);
    std::vector<std::string> plan_args = {"--plan"};
    plan_args.insert(plan_args.end(), c.plan.begin(), c.plan.end());
    plan_args.push_back("a.txt");
    const auto plan = Seg(plan_args, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    WriteFile(dir / "plan", plan.out);
    std::vector<std::string> piece_args = c.piece;
    // One file without --block-size is one piece. Results per file are written by the piece
    // itself, so the row needs no join.
    piece_args.insert(piece_args.end(), {"--run-plan=plan", "--pieces=0:1", "--part=part-0"});
    const auto piece = Seg(piece_args, dir.path());
    EXPECT_EQ(piece.status, c.status);
    EXPECT_EQ(piece.err, c.err);
    // All three places are looked at, so a result put in the wrong folder, or in two, fails. The
    // null check comes first because a std::string cannot be compared with a null pointer.
    for (const char* place : {"a.seg", "out/a.seg", "other/a.seg"}) {
      EXPECT_EQ(std::filesystem::exists(dir / place),
                c.result != nullptr && std::string(place) == c.result)
          << place;
    }
  }
}

// A piece that was never done (a process that died) is named, and no
// result is written without it.
TEST(ToolSteps, AMissingPieceIsNamedAndNothingWritten) {
  testutil::TempDir dir;
  WriteFile(dir / "a b.txt", kProse);
  WriteFile(dir / "c.txt", kGbk);
  // An old result shows whether a failed join leaves what was there before.
  WriteFile(dir / "all.seg", "old");
  const auto plan = Seg({"--plan", "-o", "all.seg", "a b.txt", "c.txt"}, dir.path());
  ASSERT_EQ(plan.status, 0) << plan.err;
  WriteFile(dir / "plan", plan.out);
  std::filesystem::create_directory(dir / "parts");
  // Each file is one piece here: "a b.txt" is 0 and "c.txt" is 1. Piece 0 is left undone, and
  // since the join's command names no source, the message has to take the file's name from the
  // plan.
  const auto piece = Seg({"--run-plan=plan", "--pieces=1:2", "--part=parts/part-1"}, dir.path());
  ASSERT_EQ(piece.status, 0) << piece.err;
  const auto join = Seg({"-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path());
  EXPECT_EQ(join.status, 1);
  EXPECT_EQ(join.err,
            "kelvane-seg: Cannot segment \"a b.txt\". The process given it did not finish\n");
  EXPECT_EQ(ReadFile(dir / "all.seg"), "old");

  // Misuse is status 2, as for every other option.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--block-size=9", "a.txt"},
                                             {"--join=parts"},
                                             {"--run-plan=plan"},
                                             {"--run-plan=plan", "--pieces=0:9", "--part=p"},
                                             {"--pieces=2:1"}}) {
    // A block size without --plan, a join without a plan, a plan without a step, a range past the
    // plan's two pieces, and a range that runs backwards with no plan.
    EXPECT_EQ(Seg(args, dir.path()).status, 2) << args[0];
  }
  // Here the command is in order and the file is not, so the status is 1 and not 2. The length
  // keeps the NUL in the bytes.
  WriteFile(dir / "not-a-plan", std::string("source\0", 7));
  EXPECT_EQ(Seg({"--run-plan=not-a-plan", "--join=parts"}, dir.path()).status, 1);
}

// Parts are read as untrusted input: a damaged part is refused by name,
// with the reason and status 1, and nothing is written. The part holds
// three pieces of two texts, the first in two: a record is six 8-byte words
// (piece, flags, paragraphs, lines, text bytes, NUL offset), then per line
// five (its length, paragraph, source's start and end, flags), then the
// text, then the checksum of all of it. Each is tried with the default
// layout and with records, which the source's bytes are kept for.
// A damage is tried as it is, and resealed: with the checksums made again
// over the records' old extents, as a writer that lies would, so that the
// checks of every number are tried too.
namespace damage {

// 15 bytes for the first line, 32 digits and a line end make 48. The format's digit is at index
// 13, which the row for an older format overwrites.
constexpr size_t kMagic = 48;  // "kelvane-part 4\n", the run's 32 hex digits, "\n"
constexpr size_t kLine = 40;   // the words of a line

// Words are stored with the low byte first, so the loop goes down from the highest: the bytes 2C
// 01 and six zeros give 300. The cast keeps a byte from 0x80 up from setting the bits above it.
// All 8 bytes from `at` on must lie in the part.
uint64_t Word(const std::string& part, size_t at) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(part[at + i]);
  return n;
}
// The reverse of Word. It overwrites in place and leaves the part's size as it was.
void SetWord(std::string& part, size_t at, uint64_t n) {
  for (int i = 0; i < 8; ++i) part[at + i] = static_cast<char>(n >> (8 * i));
}
// Where the record after the one at `at` starts.
size_t After(const std::string& part, size_t at) {
  // The six words before the lines take 48 bytes, the checksum 8. A record of 2 lines and 30 bytes
  // of text is 48 + 80 + 30 + 8 = 166 bytes long. The counts are taken as they stand, so this is
  // right only for a record whose counts of lines and bytes are undamaged.
  return at + 48 + Word(part, at + 24) * kLine + Word(part, at + 32) + 8;
}
size_t Second(const std::string& part) { return After(part, kMagic); }
// Where the words of the last line of the first record start.
size_t LastLine(const std::string& part) {
  // The lines' words start 48 bytes into the record, and the last line's are one less than the
  // count further on. The record must have a line, or the subtraction wraps.
  return kMagic + 48 + (Word(part, kMagic + 24) - 1) * kLine;
}

}  // namespace damage

struct DamageCase {
  const char* what;
  // Changes the part's bytes in place, and may shorten it. It is a plain function pointer, so the
  // rows' lambdas can capture nothing and read what they need from the part.
  void (*damage)(std::string& part);
  // The reason given as it is and resealed; "" for a part joined as it
  // was written, nullptr for one joined as it now is (what the checksum
  // finds, a writer who makes it again gets past).
  const char* reason;
  const char* resealed;
  // Of bytes that only records read: resealed, the default layout joins the
  // part as written.
  bool records_only = false;
};

// Offsets from kMagic in the first record: 8 flags, 16 paragraphs, 24 lines, 32 text bytes; then
// its first line's 48 length, 56 paragraph, 64 and 72 source start and end, 80 flags. Where a
// wrong number gives the same reason both times, it is refused for itself though the checksum is
// wrong too, so the join has to report it before the checksum. Where the reasons differ, the
// checksum speaks first and the resealed part gets further.
const DamageCase kDamageCases[] = {
    {"undamaged", [](std::string&) {}, "", ""},
    {"a byte of text changed", [](std::string& p) { p[damage::Second(p) - 12] ^= 1; },
     "a record's checksum does not match its bytes", nullptr},
    {"a line longer than the text",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 48, 1000); },
     "a line runs past its text", "a line runs past its text"},
    {"a line shorter than it is",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 48, 2); },
     "its lines do not fill its text", "its lines do not fill its text"},
    {"a line of no bytes", [](std::string& p) { damage::SetWord(p, damage::kMagic + 48, 0); },
     "a line runs past its text", "a line runs past its text"},
    {"a count of lines whose index wraps to no bytes",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 24, uint64_t{1} << 60); },
     "a record holds more than the part", "a record holds more than the part"},
    {"a huge count of lines",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 24, uint64_t{1} << 40); },
     "a record holds more than the part", "a record holds more than the part"},
    {"more text than the part holds",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 32, uint64_t{1} << 62); },
     "a record holds more than the part", "a record holds more than the part"},
    {"paragraphs that pass INT64_MAX",
     [](std::string& p) {
       // 2^63 - 2 still fits a signed 64-bit number, so each count passes alone and only their sum
       // is too large. Neither write changes a record's length, so `second` stays right.
       const size_t second = damage::Second(p);
       damage::SetWord(p, damage::kMagic + 16, (uint64_t{1} << 63) - 2);
       damage::SetWord(p, second + 16, (uint64_t{1} << 63) - 2);
     },
     "a record's checksum does not match its bytes",
     "is damaged: its paragraphs pass the largest number"},
    {"a paragraph count that is negative",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 16, ~uint64_t{0}); },
     "a count of paragraphs is negative", "a count of paragraphs is negative"},
    {"a line of a paragraph the piece lacks",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 56, 99); },
     "a line is of a paragraph the piece lacks", "a line is of a paragraph the piece lacks"},
    {"flags no piece sets", [](std::string& p) { damage::SetWord(p, damage::kMagic + 8, 1 << 16); },
     "it has flags no piece sets", "it has flags no piece sets"},
    {"a piece the plan lacks", [](std::string& p) { damage::SetWord(p, damage::kMagic, 7); },
     "a record's checksum does not match its bytes", "it holds a piece the plan lacks"},
    {"a line without its line end",
     [](std::string& p) {
       // The text starts after the words of all the lines, and the first line's length leads to
       // that line's last byte.
       const size_t text =
           damage::kMagic + 48 + damage::Word(p, damage::kMagic + 24) * damage::kLine;
       p[text + damage::Word(p, damage::kMagic + 48) - 1] = 'x';
     },
     "a line has no line end", "a line has no line end"},
    {"a line's source ending before it starts",
     [](std::string& p) {
       damage::SetWord(p, damage::kMagic + 64, 5);
       damage::SetWord(p, damage::kMagic + 72, 4);
     },
     "a line's bytes of its source are not in order",
     "a line's bytes of its source are not in order"},
    {"lines' sources out of order",
     [](std::string& p) {
       // Start and end are equal and in order by themselves; it is the next line, which starts
       // before 1000, that breaks the order.
       damage::SetWord(p, damage::kMagic + 64, 1000);
       damage::SetWord(p, damage::kMagic + 72, 1000);
     },
     "a line's bytes of its source are not in order",
     "a line's bytes of its source are not in order"},
    {"a line's flags no line sets",
     [](std::string& p) { damage::SetWord(p, damage::kMagic + 80, 2); },
     "a line has flags no line sets", "a line has flags no line sets"},
    {"a line from outside its piece",
     [](std::string& p) {
       // The last line of the record is taken because none comes after it to be out of order, and
       // 2^40 is far past the end of the piece. Only records read these bytes, hence the flag at
       // the end of the row.
       damage::SetWord(p, damage::LastLine(p) + 16, uint64_t{1} << 40);
       damage::SetWord(p, damage::LastLine(p) + 24, uint64_t{1} << 40);
     },
     "a record's checksum does not match its bytes", "a line came from outside its piece", true},
    {"a record cut in its header", [](std::string& p) { p.resize(damage::Second(p) + 20); },
     "it is cut short", "it is cut short"},
    {"a record cut in its text", [](std::string& p) { p.resize(p.size() - 11); },
     "a record holds more than the part", "a record holds more than the part"},
    {"a part of an older format", [](std::string& p) { p[13] = '2'; },
     "\"parts/part-0\" is a part of format 2, and this kelvane-seg reads format 4 only",
     "\"parts/part-0\" is a part of format 2, and this kelvane-seg reads format 4 only"},
};

TEST(ToolSteps, ADamagedPartIsRefusedByName) {
  for (const DamageCase& c : kDamageCases) {
    for (const auto& [layout, with_records] :
         {std::pair<std::string, bool>{"-lp", false}, {"--format=jsonl", true}}) {
      for (const bool reseal : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (reseal ? ", resealed" : "") + ", " + layout);
        testutil::TempDir dir, one;
        for (const auto* d : {&dir, &one}) {
          // 150 bytes in blocks of 100 make two pieces and the 42 of c.txt a third; some rows
          // count on a first record with another one after it.
          WriteFile(*d / "a.txt", kProse + kProse);
          WriteFile(*d / "c.txt", kGbk);
          WriteFile(*d / "all.seg", "old");
        }
        const auto want = Seg({layout, "-o", "all.seg", "a.txt", "c.txt"}, one.path());
        ASSERT_EQ(want.status, 0) << want.err;
        const auto plan = Seg(
            {"--plan", "--block-size=100", layout, "-o", "all.seg", "a.txt", "c.txt"}, dir.path());
        ASSERT_EQ(plan.status, 0) << plan.err;
        ASSERT_EQ(Pieces(plan.out), 3u);
        WriteFile(dir / "plan", plan.out);
        std::filesystem::create_directory(dir / "parts");
        const auto piece =
            Seg({layout, "--run-plan=plan", "--pieces=0:3", "--part=parts/part-0"}, dir.path());
        ASSERT_EQ(piece.status, 0) << piece.err;
        std::string part = ReadFile(dir / "parts/part-0");
        // The extents are noted before the damage, since After reads counts that a row may change.
        std::vector<std::pair<size_t, size_t>> records;
        for (size_t at = damage::kMagic; at < part.size(); at = damage::After(part, at)) {
          records.emplace_back(at, damage::After(part, at));
        }
        // Checks that the offsets above still describe the format: with a word added to each
        // record the walk would not come out at three records and the last byte.
        ASSERT_EQ(records.size(), 3u);
        ASSERT_EQ(records.back().second, part.size());
        c.damage(part);
        if (reseal) {
          for (const auto& [begin, end] : records) {
            // A part that was cut no longer holds all the extents; the first one past its end
            // stops the resealing.
            if (end > part.size()) break;
            // The sum covers the record from its first word to the end of its text and is stored
            // in the last 8 bytes, outside itself.
            damage::SetWord(part, end - 8,
                            Fnv1a(std::string_view(part).substr(begin, end - 8 - begin)));
          }
        }
        WriteFile(dir / "parts/part-0", part);
        // A loop that never ends is killed, and fails the row.
        const auto join =
            testutil::Run({"/usr/bin/timeout", "-s", "KILL", "30", KELVANE_SEG, layout, "-o",
                           "all.seg", "--run-plan=plan", "--join=parts"},
                          dir.path());
        // Three outcomes hang on this pointer: null for a join that takes the changed bytes, an
        // empty string for one that gives the one run's result, a text for a refusal. A damage
        // that only records see has no effect in the resealed -lp run.
        const char* const told = !reseal                           ? c.reason
                                 : c.records_only && !with_records ? ""
                                                                   : c.resealed;
        // A std::string cannot be made from a null pointer, so null becomes an empty string here
        // and is told apart by `told` below.
        const std::string reason = told ? told : "";
        if (!told) {
          EXPECT_EQ(join.status, 0) << join.err;
          // The damage gets past a checksum made again, and so has to show in the result.
          EXPECT_NE(ReadFile(dir / "all.seg"), ReadFile(one / "all.seg"));
        } else if (reason.empty()) {
          EXPECT_EQ(join.status, 0) << join.err;
          EXPECT_EQ(join.err, "");
          EXPECT_EQ(ReadFile(dir / "all.seg"), ReadFile(one / "all.seg"));
        } else {
          EXPECT_EQ(join.status, 1) << join.err;
          EXPECT_NE(join.err.find("\"parts/part-0\""), std::string::npos) << join.err;
          EXPECT_NE(join.err.find(reason), std::string::npos) << join.err;
          // The first line end is the last byte: the refusal is one line.
          EXPECT_EQ(join.err.find('\n'), join.err.size() - 1) << join.err;
          EXPECT_EQ(ReadFile(dir / "all.seg"), "old");
        }
        EXPECT_EQ(join.out, "");
      }
    }
  }
}

// A plan is read as untrusted input too: a damaged plan, or one of another
// format, is refused by name with the reason, status 1, and nothing is
// written.
struct PlanDamageCase {
  const char* what;
  void (*damage)(std::string& plan);
  const char* err;
};

// The checksum is the plan's last field. Cutting 5 bytes takes its NUL away, which is "cut short";
// cutting after the NUL before it removes the field whole, so the plan still ends in a NUL and it
// is the checksum that does not match. The format's digit follows "kelvane-plan" with one byte
// between.
const PlanDamageCase kPlanDamageCases[] = {
    {"a byte of a name changed", [](std::string& p) { p[p.find("a.txt")] = 'b'; },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: its checksum does not match its "
     "bytes\n"},
    {"a count changed", [](std::string& p) { p[p.find(std::string("end\0", 4)) + 4] = '7'; },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: its checksum does not match its "
     "bytes\n"},
    {"cut short", [](std::string& p) { p.resize(p.size() - 5); },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: it is cut short\n"},
    {"its checksum gone", [](std::string& p) { p.resize(p.rfind('\0', p.size() - 2) + 1); },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: its checksum does not match its "
     "bytes\n"},
    {"an older format",
     [](std::string& p) { p[std::string_view("kelvane-plan").size() + 1] = '5'; },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: it is of format 5, and this "
     "kelvane-seg reads format 8 only; make the plan again with it\n"},
    {"no plan", [](std::string& p) { p = std::string("source\0", 7); },
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: it does not start as one\n"},
};

TEST(ToolSteps, ADamagedPlanIsRefusedByName) {
  for (const PlanDamageCase& c : kPlanDamageCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    WriteFile(dir / "a.txt", kProse + kProse);
    WriteFile(dir / "all.seg", "old");
    const auto plan = Seg({"--plan", "--block-size=100", "-o", "all.seg", "a.txt"}, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::filesystem::create_directory(dir / "parts");
    WriteFile(dir / "plan", plan.out);
    // The part is done from the plan while it is whole, so the join that follows lacks nothing but
    // a readable plan.
    const auto piece = Seg({"--run-plan=plan", "--pieces=0:" + std::to_string(Pieces(plan.out)),
                            "--part=parts/part-0"},
                           dir.path());
    ASSERT_EQ(piece.status, 0) << piece.err;
    std::string damaged = plan.out;
    c.damage(damaged);
    WriteFile(dir / "plan", damaged);
    // Both the join and a piece have to refuse the plan, with the same words. No step before used
    // the name part-9, so a file of that name could only come from the refused piece.
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"-o", "all.seg", "--run-plan=plan", "--join=parts"},
             {"--run-plan=plan", "--pieces=0:1", "--part=parts/part-9"}}) {
      SCOPED_TRACE(step[step.size() - 1]);
      const auto run = Seg(step, dir.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(ReadFile(dir / "all.seg"), "old");
      EXPECT_FALSE(std::filesystem::exists(dir / "parts/part-9"));
    }
  }
}

// A join takes only the parts of its own plan, each piece once: a part of
// another plan of the same files, or a piece done twice (a stale part), is
// refused by name, and nothing is written.
struct ForeignCase {
  const char* what;
  // The parts: the plan they are done from ("plan" or "other"), the pieces,
  // the part's name.
  std::vector<std::array<std::string, 3>> parts;
  int status;
  const char* err;
};

// Two plans of three pieces are made for each row. In the last row 0:2 and 1:3 share piece 1; its
// message is given only from "both" on, as the test compares the end and not what comes before.
const ForeignCase kForeignCases[] = {
    {"this plan's parts", {{"plan", "0:2", "part-0"}, {"plan", "2:3", "part-2"}}, 0, ""},
    {"a part of another plan",
     {{"plan", "0:2", "part-0"}, {"other", "2:3", "part-2"}},
     1,
     "kelvane-seg: \"parts/part-2\" is a part of another plan\n"},
    {"all parts of another plan",
     {{"other", "0:3", "part-0"}},
     1,
     "kelvane-seg: \"parts/part-0\" is a part of another plan\n"},
    {"a piece done twice",
     {{"plan", "0:2", "part-0"}, {"plan", "1:3", "part-1"}},
     1,
     "both hold piece 1 of the plan\n"},
};

TEST(ToolSteps, OnlyTheJoinsPlanIsJoined) {
  for (const ForeignCase& c : kForeignCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    WriteFile(dir / "a.txt", kProse + kProse);
    WriteFile(dir / "c.txt", kGbk);
    WriteFile(dir / "all.seg", "old");
    // The same command makes both plans, from the same files, so their pieces are alike. The join
    // still has to tell their parts apart, which it can do only if each plan has a mark of its
    // own, carried into its parts.
    for (const char* plan : {"plan", "other"}) {
      const auto r =
          Seg({"--plan", "--block-size=100", "-o", "all.seg", "a.txt", "c.txt"}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(Pieces(r.out), 3u);
      WriteFile(dir / plan, r.out);
    }
    std::filesystem::create_directory(dir / "parts");
    for (const auto& [plan, pieces, name] : c.parts) {
      const auto r =
          Seg({"--run-plan=" + plan, "--pieces=" + pieces, "--part=parts/" + name}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const auto join = Seg({"-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path());
    EXPECT_EQ(join.status, c.status) << join.err;
    if (c.status == 0) {
      EXPECT_EQ(join.err, "");
      EXPECT_NE(ReadFile(dir / "all.seg"), "old");
    } else {
      const std::string want = c.err;
      // Compares the end of the message. The size is tested first: with a shorter message the
      // subtraction would wrap and compare() would throw.
      EXPECT_TRUE(join.err.size() >= want.size() &&
                  join.err.compare(join.err.size() - want.size(), want.size(), want) == 0)
          << join.err;
      EXPECT_EQ(ReadFile(dir / "all.seg"), "old");
    }
  }
}

// A source that changed between the plan and its pieces is refused, named
// once, and the others go on as in one run; what the plan did not see is
// never cut where the plan cut.
struct ChangedCase {
  const char* what;
  void (*change)(const std::filesystem::path& source);
  bool one_file;
  int status;
};

const ChangedCase kChangedCases[] = {
    {"unchanged", [](const std::filesystem::path&) {}, true, 0},
    {"appended to",
     [](const std::filesystem::path& a) { WriteFile(a, kProse + kProse + "It\nends now.\n"); },
     true, 1},
    {"the same size, another time",
     [](const std::filesystem::path& a) {
       // Another first letter keeps the size at 150 bytes. The time is then moved on by 5 seconds,
       // because a write soon after the plan could leave the same time on a file system with
       // coarse times.
       std::string bytes = kProse + kProse;
       bytes[0] = 'S';
       WriteFile(a, bytes);
       std::filesystem::last_write_time(
           a, std::filesystem::last_write_time(a) + std::chrono::seconds(5));
     },
     true, 1},
    {"another file of the same size and time",
     [](const std::filesystem::path& a) {
       // The new file gets the old one's bytes, size and modification time, and rename puts it in
       // its place. Neither size nor that time can give it away, so the plan has to remember which
       // file it saw.
       const auto time = std::filesystem::last_write_time(a);
       WriteFile(a.string() + ".new", kProse + kProse);
       std::filesystem::last_write_time(a.string() + ".new", time);
       std::filesystem::rename(a.string() + ".new", a);
     },
     true, 1},
    {"appended to, per file",
     [](const std::filesystem::path& a) { WriteFile(a, kProse + kProse + "It\nends now.\n"); },
     false, 1},
};

TEST(ToolSteps, ASourceChangedSinceThePlanIsRefused) {
  for (const ChangedCase& c : kChangedCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir, one;
    for (const auto* d : {&dir, &one}) {
      WriteFile(*d / "a.txt", kProse + kProse);
      WriteFile(*d / "c.txt", kGbk);
    }
    std::vector<std::string> args = {"-p"};
    if (c.one_file) args.insert(args.end(), {"-o", "all.seg"});
    // Small blocks spread a.txt over several pieces, each of which meets the change; the message
    // must still come only once.
    std::vector<std::string> plan_args = {"--plan", "--block-size=30"};
    plan_args.insert(plan_args.end(), args.begin(), args.end());
    plan_args.insert(plan_args.end(), {"a.txt", "c.txt"});
    const auto plan = Seg(plan_args, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    WriteFile(dir / "plan", plan.out);
    c.change(dir / "a.txt");
    std::filesystem::create_directory(dir / "parts");
    const size_t pieces = Pieces(plan.out);
    std::string err;
    for (size_t k = 0; k < pieces; ++k) {
      std::vector<std::string> piece_args = args;
      piece_args.insert(
          piece_args.end(),
          {"--run-plan=plan", "--pieces=" + std::to_string(k) + ":" + std::to_string(k + 1),
           "--part=parts/part-" + std::to_string(k)});
      const auto r = Seg(piece_args, dir.path());
      err += r.err;
    }
    std::vector<std::string> join_args = args;
    join_args.insert(join_args.end(), {"--run-plan=plan", "--join=parts"});
    const auto join = Seg(join_args, dir.path());
    err += join.err;
    EXPECT_EQ(join.status, c.status) << err;
    // One run of the sources the pieces may take.
    std::vector<std::string> want_args = args;
    // A refused a.txt is left out, for the steps' results must be those of a run that was never
    // given it. That run ends with 0 where the join ends with 1.
    if (c.status == 0) want_args.push_back("a.txt");
    want_args.push_back("c.txt");
    const auto want = Seg(want_args, one.path());
    EXPECT_EQ(want.status, 0) << want.err;
    if (c.status == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "kelvane-seg: Cannot segment \"a.txt\". It changed since the plan was made\n");
    }
    // A result has to exist in the steps' folder exactly when the one run made it: with -o that is
    // all.seg alone, and per file c.seg but no a.seg once a.txt is refused.
    for (const char* result : {"all.seg", "a.seg", "c.seg"}) {
      EXPECT_EQ(std::filesystem::exists(dir / result), std::filesystem::exists(one / result))
          << result;
      if (std::filesystem::exists(one / result)) {
        EXPECT_EQ(ReadFile(dir / result), ReadFile(one / result)) << result;
      }
    }
  }
}

// With -e auto into one result, a text the plan could not decide (a file
// not there yet) is refused in the other encoding than the texts before
// it, as one run refuses it, and never mixes them.
TEST(ToolSteps, AutoDecidesAsOneRunForATextNotThereWhenPlanned) {
  struct AutoCase {
    const char* what;
    std::string later;  // the file that is not there when planned
    int status;
  };
  // g.txt before it is GBK. A second GBK text goes on into the result; a UTF-8 one is refused and
  // the result holds g.txt alone.
  const AutoCase cases[] = {
      {"the same encoding", kGbk, 0},
      {"the other encoding", kUtf8, 1},
  };
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir, one;
    for (const auto* d : {&dir, &one}) WriteFile(*d / "g.txt", kGbk + kProse);
    const std::vector<std::string> args = {"-e", "auto", "-p", "-o", "all.seg", "g.txt", "l.txt"};
    std::vector<std::string> plan_args = {"--plan"};
    plan_args.insert(plan_args.end(), args.begin(), args.end());
    // l.txt is in the arguments but not in the folder yet; the plan gives it a piece all the same,
    // piece 1 after g.txt's 0. The plan's status is not checked, but what it prints is added to
    // the other messages below.
    const auto plan = Seg(plan_args, dir.path());
    WriteFile(dir / "plan", plan.out);
    WriteFile(dir / "l.txt", c.later);
    WriteFile(one / "l.txt", c.later);
    std::filesystem::create_directory(dir / "parts");
    const auto piece = Seg(
        {"-e", "auto", "-p", "--run-plan=plan", "--pieces=0:2", "--part=parts/part-0"}, dir.path());
    const auto join =
        Seg({"-e", "auto", "-p", "-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path());
    const auto want = Seg(args, one.path());
    EXPECT_EQ(want.status, c.status) << want.err;
    EXPECT_EQ(join.status, want.status) << join.err;
    EXPECT_EQ(plan.err + piece.err + join.err, want.err);
    EXPECT_EQ(ReadFile(dir / "all.seg"), ReadFile(one / "all.seg"));
  }
}

// A text the plan cannot decide (a file not there yet, as a FIFO) may set
// the encoding of the result: the files after it are held against it at
// the join, as one run holds them, and never mixed with it.
TEST(ToolSteps, AutoHoldsFilesAfterAnUndecidedTextAgainstIt) {
  struct AfterCase {
    const char* what;
    std::string later;                                       // not there when planned
    std::vector<std::pair<std::string, std::string>> after;  // files there
    int status;
  };
  // ASCII fits either encoding and decides nothing, so the first text with other bytes sets the
  // result's: in "ASCII, then GBK, then UTF-8" g.txt sets GBK and u.txt is refused. In "UTF-8,
  // then GBK, then UTF-8" g.txt is refused and u.txt still goes in.
  const AfterCase cases[] = {
      {"UTF-8, then a GBK file", kUtf8, {{"g.txt", kGbk + kProse}}, 1},
      {"GBK, then a GBK file", kGbk, {{"g.txt", kGbk + kProse}}, 0},
      {"UTF-8, then GBK, then UTF-8", kUtf8, {{"g.txt", kGbk}, {"u.txt", kUtf8 + kProse}}, 1},
      {"ASCII, then GBK, then UTF-8", kProse, {{"g.txt", kGbk}, {"u.txt", kUtf8}}, 1},
      {"ASCII, then ASCII, then UTF-8", kProse, {{"a.txt", kProse}, {"u.txt", kUtf8}}, 0},
  };
  for (const AfterCase& c : cases) {
    for (const int block : {0, 30}) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      testutil::TempDir dir, one;
      std::vector<std::string> args = {"-e", "auto", "-p", "-o", "all.seg", "l.txt"};
      for (const auto& [name, bytes] : c.after) {
        for (const auto* d : {&dir, &one}) WriteFile(*d / name, bytes);
        args.push_back(name);
      }
      // A block size is 1 byte or more, so for 0 the option is taken out again.
      std::vector<std::string> plan_args = {"--plan", "--block-size=" + std::to_string(block)};
      if (block == 0) plan_args.pop_back();
      plan_args.insert(plan_args.end(), args.begin(), args.end());
      const auto plan = Seg(plan_args, dir.path());
      ASSERT_EQ(plan.status, 0) << plan.err;
      WriteFile(dir / "plan", plan.out);
      WriteFile(dir / "l.txt", c.later);
      WriteFile(one / "l.txt", c.later);
      std::filesystem::create_directory(dir / "parts");
      std::string err = plan.err;
      // One process a piece, as on as many machines.
      for (size_t k = 0; k < Pieces(plan.out); ++k) {
        // A piece run alone cannot see what the pieces before it decided; whether its text goes
        // with theirs is left to the join.
        err += Seg({"-e", "auto", "-p", "--run-plan=plan",
                    "--pieces=" + std::to_string(k) + ":" + std::to_string(k + 1),
                    "--part=parts/part-" + std::to_string(k)},
                   dir.path())
                   .err;
      }
      const auto join =
          Seg({"-e", "auto", "-p", "-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path());
      const auto want = Seg(args, one.path());
      EXPECT_EQ(want.status, c.status) << want.err;
      EXPECT_EQ(join.status, want.status) << join.err;
      EXPECT_EQ(err + join.err, want.err);
      EXPECT_EQ(ReadFile(dir / "all.seg"), ReadFile(one / "all.seg"));
    }
  }
}

// A plan says where the result goes, but the join writes only what its own
// command names, and a part replaces nothing the run reads or writes.
TEST(ToolSteps, OnlyTheCommandNamesWhatIsWritten) {
  struct Step {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  // Status 2 is for a join whose -o is not the plan's, or is missing; status 1 for a part whose
  // name is a file already in use. In the last row the plan knows of no list: the step's own -a
  // names ab.ini, and that is enough to refuse it.
  const Step steps[] = {
      {"the join with the plan's result", {"-o", "all.seg", "--run-plan=plan", "--join=parts"}, 0},
      {"the join with another result", {"-o", "other.seg", "--run-plan=plan", "--join=parts"}, 2},
      {"the join with none", {"--run-plan=plan", "--join=parts"}, 2},
      {"the join to standard output", {"-o", "-", "--run-plan=plan", "--join=parts"}, 2},
      {"a part that is the plan", {"--run-plan=plan", "--pieces=0:1", "--part=plan"}, 1},
      {"a part that is a source", {"--run-plan=plan", "--pieces=0:1", "--part=a.txt"}, 1},
      {"a part that is the result", {"--run-plan=plan", "--pieces=0:1", "--part=all.seg"}, 1},
      {"a part that is the list",
       {"--run-plan=plan", "--pieces=0:1", "--part=ab.ini", "-a", "ab.ini"},
       1},
  };
  for (const Step& c : steps) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    WriteFile(dir / "a.txt", kProse);
    WriteFile(dir / "all.seg", "old");
    WriteFile(dir / "ab.ini", "Mr.\n");
    const auto plan = Seg({"--plan", "-o", "all.seg", "a.txt"}, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    WriteFile(dir / "plan", plan.out);
    std::filesystem::create_directory(dir / "parts");
    // Does the one piece first, so a join refused below is not refused for a missing part.
    ASSERT_EQ(Seg({"--run-plan=plan", "--pieces=0:1", "--part=parts/part-0"}, dir.path()).status,
              0);
    // Taken after the plan and the part are there, so a step that is refused must leave those as
    // they were too.
    const std::string before = Snapshot(dir.path());
    const auto r = Seg(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(ReadFile(dir / "all.seg"), "old");
    } else {
      EXPECT_EQ(Snapshot(dir.path()), before);
      EXPECT_NE(r.err, "");
    }
  }
  // Per file, the join takes no -o.
  testutil::TempDir dir;
  WriteFile(dir / "a.txt", kProse);
  const auto plan = Seg({"--plan", "a.txt"}, dir.path());
  WriteFile(dir / "plan", plan.out);
  std::filesystem::create_directory(dir / "parts");
  ASSERT_EQ(Seg({"--run-plan=plan", "--pieces=0:1", "--part=parts/part-0"}, dir.path()).status, 0);
  // Here the piece has written its file's result itself and the join has none to write, so naming
  // one is misuse; without -o it succeeds.
  EXPECT_EQ(Seg({"-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path()).status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "all.seg"));
  EXPECT_EQ(Seg({"--run-plan=plan", "--join=parts"}, dir.path()).status, 0);
}

// Texts the plan could not decide (not there when planned, as a FIFO is
// read only by its piece) are decided by their pieces, each alone: the
// join holds the second against the results before it as one run does,
// refusing it whole, and goes on.
TEST(ToolSteps, AutoHoldsAnUndecidedTextAfterAnotherAgainstIt) {
  struct File {
    std::string name, bytes;
    bool planned;  // there when planned
  };
  struct UndecidedCase {
    const char* what;
    std::vector<File> files;
    int status;
  };
  // Taken in order: the first text that is not plain ASCII sets the encoding, and a later one in
  // the other is left out whole. In "UTF-8, then a GBK file, then GBK" both GBK texts are refused;
  // a refused text does not change the encoding for those after it.
  const UndecidedCase cases[] = {
      {"UTF-8, then GBK", {{"l.txt", kUtf8, false}, {"m.txt", kGbk, false}}, 1},
      {"GBK, then UTF-8", {{"l.txt", kGbk, false}, {"m.txt", kUtf8, false}}, 1},
      {"UTF-8, then UTF-8", {{"l.txt", kUtf8, false}, {"m.txt", kUtf8 + kProse, false}}, 0},
      {"ASCII, then GBK", {{"l.txt", kProse, false}, {"m.txt", kGbk, false}}, 0},
      {"GBK, then ASCII", {{"l.txt", kGbk, false}, {"m.txt", kProse, false}}, 0},
      {"UTF-8, then GBK, then a UTF-8 file",
       {{"l.txt", kUtf8, false}, {"m.txt", kGbk, false}, {"u.txt", kUtf8, true}},
       1},
      {"UTF-8, then GBK, then a GBK file",
       {{"l.txt", kUtf8, false}, {"m.txt", kGbk, false}, {"g.txt", kGbk, true}},
       1},
      // The file in between is refused: the run's results stay UTF-8.
      {"UTF-8, then a GBK file, then UTF-8",
       {{"l.txt", kUtf8, false}, {"g.txt", kGbk, true}, {"m.txt", kUtf8, false}},
       1},
      {"UTF-8, then a GBK file, then GBK",
       {{"l.txt", kUtf8, false}, {"g.txt", kGbk, true}, {"m.txt", kGbk, false}},
       1},
      {"ASCII, then a GBK file, then UTF-8",
       {{"l.txt", kProse, false}, {"g.txt", kGbk, true}, {"m.txt", kUtf8, false}},
       1},
  };
  for (const UndecidedCase& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir, one;
    std::vector<std::string> args = {"-e", "auto", "-p", "-o", "all.seg"};
    for (const File& f : c.files) {
      // A planned file is in the steps' folder now, so the plan can read and decide it; the others
      // are only names to it.
      if (f.planned) WriteFile(dir / f.name, f.bytes);
      args.push_back(f.name);
    }
    std::vector<std::string> plan_args = args;
    plan_args.insert(plan_args.begin(), "--plan");
    const auto plan = Seg(plan_args, dir.path());
    ASSERT_EQ(plan.status, 0) << plan.err;
    WriteFile(dir / "plan", plan.out);
    for (const File& f : c.files) {
      for (const auto* d : {&dir, &one}) {
        // The planned files are not written again in `dir`: a new time on them would count as a
        // change since the plan. `one` is still empty and gets them all.
        if (!f.planned || d == &one) WriteFile(*d / f.name, f.bytes);
      }
    }
    std::filesystem::create_directory(dir / "parts");
    std::string err = plan.err;
    // One process a piece, as on as many machines.
    for (size_t k = 0; k < Pieces(plan.out); ++k) {
      err += Seg({"-e", "auto", "-p", "--run-plan=plan",
                  "--pieces=" + std::to_string(k) + ":" + std::to_string(k + 1),
                  "--part=parts/part-" + std::to_string(k)},
                 dir.path())
                 .err;
    }
    const auto join =
        Seg({"-e", "auto", "-p", "-o", "all.seg", "--run-plan=plan", "--join=parts"}, dir.path());
    const auto want = Seg(args, one.path());
    EXPECT_EQ(want.status, c.status) << want.err;
    EXPECT_EQ(join.status, want.status) << join.err;
    EXPECT_EQ(err + join.err, want.err);
    EXPECT_EQ(ReadFile(dir / "all.seg"), ReadFile(one / "all.seg"));
  }
}

// The tools share a plan out by what --plan-info prints of it, checked as
// every step checks the plan, never by its fields.
struct InfoCase {
  const char* what;
  std::vector<std::string> plan;  // the options and files of --plan, or {} for no plan
  int status;
  const char* out;
  const char* err;
};

// The numbers follow from the setup: 2 * 75 = 150 bytes in a.txt and 42 in c.txt, with a block
// size of 100 cut to 104, 46 and 42. Standard input and a file that is not there still have a
// piece each, given as 0 bytes.
const InfoCase kInfoCases[] = {
    {"into one file, in blocks",
     {"--block-size=100", "-o", "all.seg", "a.txt", "c.txt"},
     0,
     "format 8\nresult one-file\nto-standard-output no\nfrom-standard-input no\npieces 3\n"
     "bytes 104\nbytes 46\nbytes 42\n",
     ""},
    {"per file",
     {"a.txt", "c.txt"},
     0,
     "format 8\nresult per-file\nto-standard-output no\nfrom-standard-input no\npieces 2\n"
     "bytes 150\nbytes 42\n",
     ""},
    {"to standard output, from standard input",
     {"-o", "-", "a.txt", "-"},
     0,
     "format 8\nresult one-file\nto-standard-output yes\nfrom-standard-input yes\npieces 2\n"
     "bytes 150\nbytes 0\n",
     ""},
    {"no pieces",
     {"-o", "all.seg", "missing/a.txt"},
     0,
     "format 8\nresult one-file\nto-standard-output no\nfrom-standard-input no\npieces 1\n"
     "bytes 0\n",
     ""},
    {"no plan",
     {},
     1,
     "",
     "kelvane-seg: \"plan\" is not a plan of kelvane-seg --plan: it does not start as one\n"},
};

TEST(ToolSteps, PlanInfoSaysWhatTheToolsShareOut) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    WriteFile(dir / "a.txt", kProse + kProse);
    WriteFile(dir / "c.txt", kGbk);
    if (c.plan.empty()) {
      WriteFile(dir / "plan", "Not a plan.\n");
    } else {
      std::vector<std::string> args = c.plan;
      args.insert(args.begin(), "--plan");
      // The status is not checked here, though one row plans a file that does not exist; the bytes
      // printed are taken as the plan either way.
      const auto plan = Seg(args, dir.path());
      WriteFile(dir / "plan", plan.out);
    }
    const auto info = Seg({"--plan-info=plan"}, dir.path());
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.out, c.out);
    EXPECT_EQ(info.err, c.err);
  }
  // It takes the plan alone.
  testutil::TempDir dir;
  // The folder is empty and has no plan in it: status 2 with this message shows that the arguments
  // are refused before a missing plan is noticed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--plan-info=plan", "a.txt"},
           {"--plan-info=plan", "--plan"},
           {"--plan-info=plan", "--run-plan=plan", "--join=parts"},
           {"--plan-info=plan", "--files0-from=list"}}) {
    const auto run = Seg(args, dir.path());
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.err,
              "kelvane-seg: option \"--plan-info\" takes a plan and nothing else (try "
              "'kelvane-seg --help')\n");
  }
}

}  // namespace
}  // namespace kelvane
