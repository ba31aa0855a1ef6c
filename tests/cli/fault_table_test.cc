// Faults and hostile surroundings, one row each, run against the built
// kelvane-seg through /bin/sh. The harness checks for every row that no
// source (*.txt, *.ini) changed and that no temporary file was left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

struct Case {
  const char* name;
  const char* setup;         // shell commands run in an empty folder first
  const char* command;       // the shell command under test; $SEG is kelvane-seg
  int status;                // its exit status
  const char* err;           // what its standard error holds ("" for no message
                             // from it, "*" for anything)
  const char* check;         // shell test run afterwards, in the folder; ../out and
                             // ../err hold the command's output and errors
  const char* needs = "";    // shell test; when it fails the row is skipped
  bool unsanitized = false;  // needs a memory limit, which sanitizers defeat
};

// Result bytes of the texts below.
#define AB "printf 'It is one.\\r\\nTwo.\\r\\n'"

const Case kCases[] = {
    // 1: the result is the file standard input reads.
    {"stdin is the result", "echo 'Keep. This.' > k.txt", "$SEG -o k.txt - < k.txt", 1,
     "Can't save results to \"k.txt\". It is one of the sources", ""},
    // 2: the output is an input; ulimit -f stops a runaway.
    {"stdout is a source", "echo 'It is one. Two.' > a.txt",
     "ulimit -f 100; $SEG -o - a.txt >> a.txt", 1, "\"a.txt\": input file is output file", ""},
    {"the join's stdout is a source",
     "echo 'It is one. Two.' > a.txt; mkdir parts; $SEG --plan -o - a.txt > plan && "
     "$SEG --run-plan=plan --pieces=0:1 --part=parts/part-0",
     "ulimit -f 100; $SEG -o - --run-plan=plan --join=parts >> a.txt", 1,
     "\"a.txt\": input file is output file", ""},
    {"a FIFO among the parts",
     "echo 'It is one. Two.' > a.txt; mkdir parts; $SEG --plan -o all.seg a.txt > plan && "
     "$SEG --run-plan=plan --pieces=0:1 --part=parts/part-0 && mkfifo parts/part-1",
     "timeout -s KILL 20 $SEG -o all.seg --run-plan=plan --join=parts", 1, "\"parts/part-1\"",
     "[ ! -e all.seg ]"},
    {"a FIFO as the plan", "echo 'It is one. Two.' > a.txt; mkdir parts; mkfifo plan",
     "timeout -s KILL 20 $SEG -o all.seg --run-plan=plan --join=parts", 1, "\"plan\"",
     "[ ! -e all.seg ]"},
    {"the list's faults once, by the plan",
     "echo 'It is one. Two.' > a.txt; printf 'a.txt\\0\\0' > list; mkdir parts; "
     "$SEG --plan --files0-from=list -o all.seg > plan 2> plan.err; "
     "[ -s plan.err ]",
     "$SEG --files0-from=list --run-plan=plan --pieces=0:1 --part=parts/part-0 && "
     "$SEG --files0-from=list -o all.seg --run-plan=plan --join=parts",
     1, "", "printf 'It is one.\\r\\nTwo.\\r\\n' | cmp - all.seg"},
    {"no progress line for the join, which counts no files",
     "for i in 1 2 3; do echo \"It is $i. Yes.\" > t$i.txt; done; mkfifo out.seg; mkdir parts; "
     "$SEG --plan -o out.seg t1.txt t2.txt t3.txt > plan && "
     "$SEG --run-plan=plan --pieces=0:3 --part=parts/part-0",
     "(script -qec \"$SEG -o out.seg --run-plan=plan --join=parts t1.txt t2.txt t3.txt\" "
     "/dev/null > term &); sleep 1; cat out.seg > got; sleep 1",
     0, "", "grep -q 'It is 3' got && ! grep -q files term", "command -v script"},
    {"stdout is stdin", "echo 'It is one. Two.' > b.txt", "ulimit -f 100; $SEG < b.txt >> b.txt", 1,
     "standard input: input file is output file", ""},
    // 3: two sources, one result name: the first keeps it, whatever -j.
    {"same result, -j 1", "mkdir dup; echo A. > dup/a.txt; echo B. > dup/a.TXT; echo C. > dup/a",
     "$SEG -j 1 dup/a.txt dup/a.TXT dup/a", 1,
     "Can't save results to \"dup/a.seg\" for \"dup/a.TXT\". It is the result of an earlier "
     "source of this run",
     "printf 'A.\\r\\n' | cmp - dup/a.seg && grep -q 'for \"dup/a\"\\.' ../err"},
    {"same result, -j 3", "mkdir dup; echo A. > dup/a.txt; echo B. > dup/a.TXT; echo C. > dup/a",
     "$SEG -j 3 dup/a.txt dup/a.TXT ./dup/a", 1,
     "Can't save results to \"dup/a.seg\" for \"dup/a.TXT\". It is the result of an earlier "
     "source of this run",
     "printf 'A.\\r\\n' | cmp - dup/a.seg && grep -q 'for \"./dup/a\"\\.' ../err"},
    // 4: closed standard descriptors.
    {"stderr closed", "echo 'It is one. Two.' > a.txt", "$SEG -o out.seg missing.txt a.txt 2>&-", 1,
     "", AB " | cmp - out.seg"},
    {"stdout closed", "echo 'It is one. Two.' > a.txt", "$SEG -o - a.txt >&-", 1,
     "Cannot write to standard output. Bad file descriptor", ""},
    {"stdin closed", "echo 'It is one. Two.' > a.txt", "$SEG -o out.seg - a.txt <&-", 1,
     "Cannot read standard input. Bad file descriptor", AB " | cmp - out.seg"},
    // 5: targets that are not regular files are written into, never replaced.
    {"device target", "echo 'It is one. Two.' > a.txt; mknod mynull c 1 3", "$SEG -o mynull a.txt",
     0, "", "[ -c mynull ]", "mknod probe c 1 3 && rm probe"},
    {"link to stdout", "echo 'It is one. Two.' > a.txt; ln -s /proc/self/fd/1 lnk",
     "$SEG -o lnk a.txt | cat > got", 0, "", "[ -L lnk ] && " AB " | cmp - got"},
    {"FIFO result", "echo 'It is one. Two.' > a.txt; mkfifo a.seg",
     "cat a.seg > got & $SEG a.txt; wait", 0, "", "[ -p a.seg ] && " AB " | cmp - got"},
    {"/dev/full target", "echo 'It is one. Two.' > a.txt", "$SEG -o /dev/full a.txt", 1,
     "Can't save results to \"/dev/full\". No space left on device", "[ -c /dev/full ]"},
    // 6: standard input is read once.
    {"stdin twice", "echo 'It is one. Two.' > in.txt", "$SEG -j 2 - - < in.txt > got", 0, "",
     AB " | cmp - got"},
    // 7: a read-only folder, for root too.
    {"read-only folder, new result", "mkdir d; echo Q. > d/a.txt; chmod 555 d", "$SEG d/a.txt", 1,
     "Can't save results to \"d/a.seg\". Permission denied", "[ ! -e d/a.seg ]"},
    {"read-only folder, old result", "mkdir d; echo Q. > d/a.txt; echo kept > d/a.seg; chmod 555 d",
     "$SEG d/a.txt", 1, "Can't save results to \"d/a.seg\". Permission denied",
     "[ \"$(cat d/a.seg)\" = kept ]"},
    // 8: output that cannot be written.
    {"help to a full disk", "", "$SEG --help > /dev/full", 1,
     "write error: No space left on device", ""},
    {"version to nowhere", "", "$SEG --version >&-", 1, "write error: Bad file descriptor", ""},
    // 9: stopped while writing; the sources are FIFOs held open, so every
    // thread is inside its result, an unnamed file, when the signal comes.
    {"SIGTERM", "mkfifo f1.txt f2.txt",
     "$SEG -j 2 f1.txt f2.txt & exec 3>f1.txt 4>f2.txt; echo One. >&3;"
     " until [ $(ls -l /proc/$!/fd | grep -c '(deleted)$') = 2 ]; do sleep 0.01; done;"
     " kill -TERM $!; wait $!",
     143, "", "[ \"$(ls)\" = \"$(printf 'f1.txt\\nf2.txt')\" ]"},
    {"SIGINT", "mkfifo f1.txt",
     "env --default-signal=INT $SEG f1.txt & exec 3>f1.txt;"
     " until ls -l /proc/$!/fd | grep -q '(deleted)$'; do sleep 0.01; done; kill -INT $!; wait $!",
     130, "", "[ ! -e f1.seg ]"},
    {"SIGHUP", "mkfifo f1.txt",
     "$SEG -o all.seg f1.txt & exec 3>f1.txt;"
     " until ls -l /proc/$!/fd | grep -q '(deleted)$'; do sleep 0.01; done; kill -HUP $!; wait $!",
     129, "", "[ ! -e all.seg ]"},
    {"SIGKILL", "mkfifo f1.txt; echo old > f1.seg",
     "$SEG f1.txt & exec 3>f1.txt; echo One. >&3;"
     " until ls -l /proc/$!/fd | grep -q '(deleted)$'; do sleep 0.01; done; kill -KILL $!; wait $!",
     137, "", "[ \"$(ls -A)\" = \"$(printf 'f1.seg\\nf1.txt')\" ] && [ $(cat f1.seg) = old ]"},
    // A temporary that a killed run left goes with the next run there.
    {"abandoned temporary", "echo 'It is one. Two.' > a.txt; echo x > .kelvane-0123456789ab.part",
     "$SEG a.txt", 0, "", "[ \"$(ls -A)\" = \"$(printf 'a.seg\\na.txt')\" ]"},
    // 10: names as long as the system allows.
    {"240-byte name", "echo 'It is one. Two.' > $(printf '%0240d' 0).txt",
     "$SEG $(printf '%0240d' 0).txt", 0, "", AB " | cmp - $(printf '%0240d' 0).seg"},
    {"4085-byte path",
     "p=.; for i in $(seq 20); do p=$p/$(printf '%0199d' $i); done; mkdir -p $p;"
     " echo 'It is one. Two.' > $p/$(printf '%058d' 0).txt; echo $p/$(printf '%058d' 0) > name",
     "$SEG $(cat name).txt", 0, "", AB " | cmp - $(cat name).seg"},
    {"name too long for its result", "echo 'It is one. Two.' > $(printf '%0253d' 0)",
     "$SEG $(printf '%0253d' 0)", 1, "File name too long", ""},
    // 11: memory runs out on one source; the others are done. A stream whose
    // memory does not grow with the line may finish it instead.
    {"out of memory",
     "head -c 40000000 /dev/zero | tr '\\0' w > line.txt; echo 'It is one. Two.' > a.txt",
     "(ulimit -v 60000; exec $SEG line.txt a.txt); echo $? > status", 0, "*",
     AB " | cmp - a.seg && { [ $(cat status) = 0 ] || { [ $(cat status) = 1 ] &&"
        " grep -qx 'kelvane-seg: Cannot segment \"line.txt\". Cannot allocate memory' ../err; }; }",
     "", true},
    // 12: the list is read from a regular file only: a FIFO would hang the
    // run, an endless device fill memory. /dev/stdin is read when standard
    // input is a file.
    {"list /dev/zero", "echo 'It is one. Two.' > a.txt", "$SEG -a /dev/zero a.txt", 1,
     "kelvane-seg: Cannot open file \"/dev/zero\". Not a regular file", "[ ! -e a.seg ]"},
    {"list /dev/urandom", "echo 'It is one. Two.' > a.txt", "$SEG -a /dev/urandom a.txt", 1,
     "kelvane-seg: Cannot open file \"/dev/urandom\". Not a regular file", "[ ! -e a.seg ]"},
    {"list a FIFO", "echo 'It is one. Two.' > a.txt; mkfifo l.ini", "$SEG -a l.ini a.txt", 1,
     "kelvane-seg: Cannot open file \"l.ini\". Not a regular file", "[ ! -e a.seg ]"},
    {"default list a FIFO", "echo 'It is one. Two.' > a.txt; mkfifo abbrev.ini", "$SEG a.txt", 1,
     "kelvane-seg: Cannot open file \"abbrev.ini\". Not a regular file", "[ ! -e a.seg ]"},
    {"list /dev/stdin, a file", "echo 'Mr. Li came. Go.' > a.txt; echo Mr. > l.ini",
     "$SEG -a /dev/stdin a.txt < l.ini", 0, "",
     "printf 'Mr. Li came.\\r\\nGo.\\r\\n' | cmp - a.seg"},
    {"list /dev/stdin, a pipe", "echo 'Mr. Li came. Go.' > a.txt; echo Mr. > l.ini",
     "cat l.ini | $SEG -a /dev/stdin a.txt", 1,
     "kelvane-seg: Cannot open file \"/dev/stdin\". Not a regular file", "[ ! -e a.seg ]"},
    // The join reads a part's lines a window at a time: a line longer than
    // its memory limit is joined as one run segments it.
    {"the join of a long line under ulimit -v 100000",
     "head -c 60000000 /dev/zero | tr '\\0' w > line.txt; echo 'It is one. Two.' > a.txt;"
     " mkdir parts; $SEG --plan -o all.seg line.txt a.txt > plan &&"
     " $SEG --run-plan=plan --pieces=0:2 --part=parts/part-0",
     "ulimit -v 100000; $SEG -o all.seg --run-plan=plan --join=parts", 0, "",
     "[ $(wc -c < all.seg) -eq 60000020 ] && tail -c 18 all.seg > end && " AB " | cmp - end", "",
     true},
    // A piece spills its text and lines to files without names: a block
    // of a line of millions of sentences is done under a memory limit one
    // run keeps to, and joined under it too.
    {"a piece of a long line of many sentences under ulimit -v 100000",
     "{ echo 'It is one. Two.'; yes 'He went home. ' | head -c 60000000 | tr -d '\\n'; echo;"
     " echo 'Last. One.'; } > line.txt; $SEG -p -o one.seg line.txt && mkdir parts &&"
     " $SEG --plan --block-size=1000 -p -o all.seg line.txt > plan",
     "ulimit -v 100000; $SEG -p --run-plan=plan --pieces=0:2 --part=parts/part-0 &&"
     " $SEG -p -o all.seg --run-plan=plan --join=parts",
     0, "", "cmp all.seg one.seg && [ $(ls -A parts) = part-0 ]", "", true},
    // 13: more jobs than memory for threads.
    {"-j 100000", "mkdir m; for i in $(seq 2000); do echo It is one. Two. > m/$i.txt; done",
     "ulimit -v 60000; $SEG -j 100000 m/*.txt", 0, "",
     "[ $(ls m | grep -c 'seg$') = 2000 ] && " AB " | cmp - m/1999.seg", "", true},
    // Under a memory limit -j takes no more threads than leave each room to
    // work, and a source that runs out of memory beside others runs again
    // with fewer beside it.
    {"-j 60 under ulimit -v 40000",
     "mkdir m; yes 'It is one. Two.' | head -c 100000 > m/0.txt;"
     " for i in $(seq 299); do cp m/0.txt m/$i.txt; done",
     "ulimit -v 40000; $SEG -j 60 m/*.txt", 0, "",
     "[ $(ls m | grep -c 'seg$') = 300 ] && cmp -s m/0.seg m/299.seg", "", true},
    // A list larger than the memory left is a read error, not an abort; so
    // is a run whose names fit but whose bookkeeping does not.
    {"a list of names larger than memory",
     "yes $(printf '%0100d' 0) | head -n 600000 | tr '\\n' '\\0' > list",
     "ulimit -v 60000; $SEG --files0-from=list", 1,
     "kelvane-seg: Cannot read \"list\". Cannot allocate memory\n", "", "", true},
    {"a list of names on standard input larger than memory",
     "yes $(printf '%0100d' 0) | head -n 600000 | tr '\\n' '\\0' > list",
     "ulimit -v 60000; $SEG --files0-from=- < list", 1,
     "kelvane-seg: Cannot read standard input. Cannot allocate memory\n", "", "", true},
    {"an abbreviation list larger than memory",
     "seq 5000000 | sed 's/$/./' > big.ini; echo 'It is one. Two.' > a.txt",
     "ulimit -v 60000; $SEG -a big.ini a.txt", 1,
     "kelvane-seg: Cannot read \"big.ini\". Cannot allocate memory\n", "[ ! -e a.seg ]", "", true},
    {"3 million names under ulimit -v 300000", "seq -f 'x%07g' 3000000 | tr '\\n' '\\0' > list",
     "ulimit -v 300000; $SEG --files0-from=list", 1,
     "kelvane-seg: Cannot hold the run of 3000000 file(s) in memory. Cannot allocate memory\n", "",
     "", true},
    // Reasons, quoting, modes, devices, the list.
    {"full disk", "yes 'One. Two.' | head -n 5000 > s.txt; mkdir full",
     "unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs full && $SEG -o full/out.seg s.txt;"
     " s=$?; ls -A full > left; exit $s'",
     1, "Can't save results to \"full/out.seg\". No space left on device", "[ ! -s left ]",
     "unshare -m true"},
    // A stretch of a replacement that cannot be written back while the
    // rest is made fails the result with its reason, and the old one stays.
    {"write-back fails while replacing",
     "yes 'One. Two.' | head -n 500000 > s.txt; echo old > s.seg",
     "strace -f -qq -o /dev/null -e trace=sync_file_range -e inject=sync_file_range:error=EIO "
     "$SEG -j 1 s.txt",
     1, "Can't save results to \"s.seg\". Input/output error", "[ \"$(cat s.seg)\" = old ]",
     "strace -f -qq -o /dev/null -e inject=sync_file_range:error=EIO true"},
    {"forged name", "", "$SEG \"$(printf 'x\\nkelvane-seg: forged')\"", 1,
     "Cannot open file \"x\\nkelvane-seg: forged\". No such file or directory",
     "[ $(wc -l < ../err) = 1 ]"},
    // Where the file system has no unnamed files, named temporaries keep
    // the same promises.
    {"named temporary: mode and owner kept",
     "echo 'It is one. Two.' > a.txt; echo old > a.seg; chmod 604 a.seg; chown 12:34 a.seg",
     "LD_PRELOAD=$NO_TMPFILE $SEG a.txt b.txt", 1, "\"b.txt\". No such file",
     "[ \"$(stat -c '%a %u:%g' a.seg)\" = '604 12:34' ] && " AB " | cmp - a.seg"},
    {"named temporary: full disk", "yes 'One. Two.' | head -n 5000 > s.txt; mkdir full",
     "unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs full &&"
     " LD_PRELOAD=$NO_TMPFILE $SEG -o full/out.seg s.txt; s=$?; ls -A full > left; exit $s'",
     1, "Can't save results to \"full/out.seg\". No space left on device", "[ ! -s left ]",
     "unshare -m true"},
    {"forged option value", "", "$SEG -e \"$(printf 'x\\nkelvane-seg: forged')\" a", 2,
     "kelvane-seg: \"x\\nkelvane-seg: forged\" is not an encoding", "[ $(wc -l < ../err) = 1 ]"},
    {"mode and owner kept",
     "echo 'It is one. Two.' > a.txt; echo old > a.seg; chmod 604 a.seg; chown 12:34 a.seg",
     "$SEG a.txt", 0, "",
     "[ \"$(stat -c '%a %u:%g' a.seg)\" = '604 12:34' ] && " AB " | cmp - a.seg"},
    // A source that opens and then fails to read (/proc/self/mem at 0)
    // keeps its old result, and the others are done, whatever -j; in one
    // result it is left out.
    {"source fails when read, -j 1",
     "echo 'It is one. Two.' > a.txt; ln -s /proc/self/mem m.txt; echo old > m.seg",
     "$SEG -j 1 m.txt a.txt", 1, "Cannot open file \"m.txt\". Input/output error",
     "[ \"$(cat m.seg)\" = old ] && " AB " | cmp - a.seg"},
    {"source fails when read, -j 4",
     "echo 'It is one. Two.' > a.txt; ln -s /proc/self/mem m.txt; echo old > m.seg",
     "$SEG -j 4 a.txt m.txt", 1, "Cannot open file \"m.txt\". Input/output error",
     "[ \"$(cat m.seg)\" = old ] && " AB " | cmp - a.seg"},
    {"source fails when read, -o",
     "echo 'It is one.' > a.txt; ln -s /proc/self/mem m.txt; echo Two. > c.txt; echo old > o.seg",
     "$SEG -o o.seg a.txt m.txt c.txt", 1, "Cannot open file \"m.txt\". Input/output error",
     AB " | cmp - o.seg"},
    {"device source", "", "$SEG /dev/zero", 1, "Cannot open file \"/dev/zero\". Not a regular file",
     "[ ! -e /dev/zero.seg ]"},
    {"FIFO source", "mkfifo f.txt", "echo 'It is one. Two.' > f.txt & $SEG f.txt; wait", 0, "",
     AB " | cmp - f.seg"},
    {"-o names the list", "echo 'It is one. Two.' > a.txt; echo Mr. > l.ini",
     "$SEG -a l.ini -o l.ini a.txt", 1, "Can't save results to \"l.ini\". It is one of the sources",
     ""},
    {"-o names the default list", "echo 'It is one. Two.' > a.txt; echo Mr. > abbrev.ini",
     "$SEG -o ./abbrev.ini a.txt", 1,
     "Can't save results to \"./abbrev.ini\". It is one of the sources", ""},
};

// The bytes of every source below `dir`, by path.
std::map<std::string, std::string> Sources(const std::string& dir) {
  std::map<std::string, std::string> bytes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".txt" || ext == ".ini")) {
      bytes[e.path().string()] = testutil::ReadFile(e.path().string());
    }
  }
  return bytes;
}

// Names of temporary files left anywhere below `dir`.
std::string Leftovers(const std::string& dir) {
  std::string left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() == ".part") left += e.path().string() + " ";
  }
  return left;
}

// CI=true, as CI services set it.
bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

int Shell(const std::string& script, const std::string& cwd) {
  return testutil::Run({"/bin/sh", "-c", script}, cwd).status;
}

TEST(KelvaneSegFaults, EachRow) {
  ::setenv("SEG", KELVANE_SEG, 1);
  ::setenv("NO_TMPFILE", NO_TMPFILE, 1);
  if (kSanitized) ::setenv("ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0", 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir top;
    const std::string dir = top / "work";
    std::filesystem::create_directory(dir);
    if (c.unsanitized && kSanitized) {
      std::printf("[ SKIPPED  ] %s: a memory limit cannot hold a sanitized build\n", c.name);
      continue;
    }
    if (*c.needs != '\0' && Shell(c.needs, dir) != 0) {
      // A CI machine is set up for every row: there a missing permission
      // is a failure, not a row left out.
      if (InCi()) {
        ADD_FAILURE() << "not permitted here (" << c.needs << ")";
      } else {
        std::printf("[ SKIPPED  ] %s: not permitted here (%s)\n", c.name, c.needs);
      }
      continue;
    }
    ASSERT_EQ(Shell(c.setup, dir), 0);
    const auto before = Sources(dir);

    const auto r = testutil::Run({"/bin/sh", "-c", c.command}, dir);
    testutil::WriteFile(top / "out", r.out);
    testutil::WriteFile(top / "err", r.err);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err.find("kelvane-seg: "), std::string::npos) << r.err;
    } else if (std::string_view(c.err) != "*") {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (*c.check != '\0') {
      EXPECT_EQ(Shell(c.check, dir), 0) << c.check;
    }

    EXPECT_EQ(Sources(dir), before);
    EXPECT_EQ(Leftovers(dir), "");
    Shell("chmod -R u+w .", dir);  // lets TempDir remove what a row made read-only
  }
}

// Stop signals and kills at any moment of a run over many files, per file
// and -o, on one thread and on many: nothing is ever left but the sources,
// untouched, and results that are whole, old or new. `named`: as on a file
// system without unnamed files, where a kill leaves its temporaries.
void StopRunsAnywhere(bool named) {
  if (named) ::setenv("LD_PRELOAD", NO_TMPFILE, 1);
  constexpr int kFiles = 80;
  std::string text, result;
  for (int i = 0; i < 60; ++i) text += "It is one. Two.\n";
  for (int i = 0; i < 60; ++i) result += "It is one.\r\nTwo.\r\n";
  std::string all;
  for (int i = 0; i < kFiles; ++i) all += result;
  const std::string old = "old\r\n";

  testutil::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("t" + std::to_string(i) + ".txt");
    testutil::WriteFile(dir / names.back(), text);
  }
  // Half of the results are there from before, so that both ways of naming
  // a result are stopped.
  const auto reset = [&] {
    for (int i = 0; i < kFiles; ++i) {
      const std::string seg = dir / ("t" + std::to_string(i) + ".seg");
      if (i % 2 == 0) {
        testutil::WriteFile(seg, old);
      } else {
        std::filesystem::remove(seg);
      }
    }
    testutil::WriteFile(dir / "all.seg", old);
  };
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);

  // Checks every file in the folder; returns the temporaries left, which
  // only `killed` allows, each holding a whole result unless `named`.
  const auto check = [&](bool killed) {
    std::vector<std::string> temporaries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      const std::string bytes = testutil::ReadFile(e.path().string());
      const bool seg = name.size() > 4 && name.substr(name.size() - 4) == ".seg";
      if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
        EXPECT_EQ(bytes, text) << name;
      } else if (name == "all.seg") {
        EXPECT_TRUE(bytes == old || bytes == all) << name << " holds " << bytes.size();
      } else if (seg) {
        const int i = std::stoi(name.substr(1));
        EXPECT_TRUE(bytes == result || (i % 2 == 0 && bytes == old))
            << name << " holds " << bytes.size();
      } else if (killed && name.rfind(".kelvane-", 0) == 0 &&
                 (named || bytes == result || bytes == all)) {
        temporaries.push_back(name);
      } else {
        ADD_FAILURE() << "left behind: " << name << " holding " << bytes.size() << " bytes";
      }
    }
    return temporaries;
  };

  std::mt19937 rng(8);
  int stopped = 0;
  int killed_between = 0;
  for (const bool one_file : {false, true}) {
    for (const char* jobs : {"1", "15"}) {
      std::vector<std::string> args = {KELVANE_SEG, "-j", jobs};
      if (one_file) args.insert(args.end(), {"-o", "all.seg"});
      args.insert(args.end(), names.begin(), names.end());
      // How long a whole run takes, to stop the others anywhere in it: the
      // quickest of three, as a busy machine makes one run slow at random
      // and later signals would then come after the end.
      long whole = std::numeric_limits<long>::max();
      for (int run = 0; run < 3; ++run) {
        reset();
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(testutil::Run(args, dir.path()).status, 0);
        whole = std::min<long>(whole, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - begin)
                                          .count());
      }
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int run = 0; run < 6; ++run) {
          SCOPED_TRACE(std::string(one_file ? "-o" : "per file") + " -j " + jobs + " signal " +
                       std::to_string(sig) + " run " + std::to_string(run));
          reset();
          testutil::Process seg(args, dir.path());
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % (whole + 1)));
          ::kill(seg.pid(), sig);
          const auto r = seg.Finish();
          if (r.status == 128 + sig) ++stopped;
          EXPECT_TRUE(r.status == 0 || r.status == 128 + sig) << r.status << r.err;

          // A kill between naming a whole result and renaming it over the
          // old one leaves that name (a named temporary at any time); the
          // next run removes it.
          if (!check(sig == SIGKILL).empty()) {
            ++killed_between;
            ASSERT_EQ(testutil::Run({KELVANE_SEG, names[0]}, dir.path()).status, 0);
            check(false);
          }
        }
      }
    }
  }
  ::unsetenv("LD_PRELOAD");
  EXPECT_GT(stopped, 48);  // most runs were stopped, not over before the signal
  std::printf("%d of %d runs stopped, %d killed runs left a temporary\n", stopped, 96,
              killed_between);
}

// Two runs in one folder at once: each one's sweep of abandoned
// temporaries meets the other's temporaries as they are made and renamed,
// and takes none of them, with unnamed files or without.
TEST(KelvaneSegFaults, ConcurrentRunsInOneFolderLoseNoResult) {
  if (kSanitized) ::setenv("ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0", 1);
  testutil::TempDir dir;
  std::vector<std::string> first = {KELVANE_SEG, "-j", "8"}, second = first;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "It is one. Two.\n";
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    for (auto* run : {&first, &second}) {
      run->push_back((run == &first ? "a" : "b") + std::to_string(i) + ".txt");
      testutil::WriteFile(dir / run->back(), text);
    }
  }
  for (const bool named : {true, false}) {
    if (named) ::setenv("LD_PRELOAD", NO_TMPFILE, 1);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE((named ? "named, round " : "unnamed, round ") + std::to_string(round));
      for (int i = 0; i < kFiles; ++i) {
        // The second run replaces half of its results, the first makes all.
        std::filesystem::remove(dir / ("a" + std::to_string(i) + ".seg"));
        const std::string b = dir / ("b" + std::to_string(i) + ".seg");
        if (i % 2 == 0) {
          testutil::WriteFile(b, "old");
        } else {
          std::filesystem::remove(b);
        }
      }
      testutil::Process a(first, dir.path());
      const auto b = testutil::Run(second, dir.path());
      const auto r = a.Finish();
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(b.status, 0) << b.err;
      int results = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".seg") {
          ++results;
          EXPECT_EQ(testutil::ReadFile(e.path().string()).size(), 200u * 18) << name;
        } else {
          EXPECT_EQ(e.path().extension(), ".txt") << "left behind: " << name;
        }
      }
      EXPECT_EQ(results, 2 * kFiles);
      if (r.status != 0 || b.status != 0) break;
    }
    ::unsetenv("LD_PRELOAD");
  }
}

TEST(KelvaneSegFaults, SignalsAtAnyMomentLeaveOnlyWholeFiles) { StopRunsAnywhere(false); }

TEST(KelvaneSegFaults, SignalsLeaveNoNamedTemporaries) {
  if (kSanitized) ::setenv("ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0", 1);
  StopRunsAnywhere(true);
}

}  // namespace
}  // namespace kelvane
