// kelvane-seg --output-dir: where results go below the folder, and that
// none goes outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Every entry below `dir`, links not followed: folders end in "/", links
// in "@".
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(e.path(), dir).string();
    // Links are asked for first: is_directory() follows a link, so a link to a folder would
    // otherwise be marked "/" and left out of what the test compares.
    if (e.is_symlink()) {
      name += "@";
    } else if (e.is_directory()) {
      name += "/";
    }
    entries.insert(name);
  }
  return entries;
}

// In the arguments, the lists and the wanted entries "@" stands for the
// test's folder without its leading "/", "%" for its last component.
std::string Expand(std::string text, const std::string& dir) {
  // With the folder /tmp/t1, "/@/src" becomes "/tmp/t1/src", "out/@/src" becomes "out/tmp/t1/src"
  // and "%" becomes "t1". The replacement is by character, so no row can use "@" or "%" for
  // itself.
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += dir.substr(1);
    } else if (c == '%') {
      out += fs::path(dir).filename().string();
    } else {
      out += c;
    }
  }
  return out;
}

TEST(OutputDir, ResultsStayBelowTheFolder) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    // The target is read from the folder the link is in: for "out/src" it is "../outside", one
    // level deeper "../../outside".
    std::vector<std::pair<std::string, std::string>> links;  // link, what it names
    std::vector<std::string> files;  // made before the run (folders end in "/")
    // Names ended by NUL. A row gives the length as well, since a bare literal would end at the
    // first NUL: 10 bytes for "src/b.TXT" and 14 for "src/sub/a.txt" make 24.
    std::string files0;              // the bytes of "list", if any
    int status;
    // Each name is followed by a space, the last one too, as the loop below writes them.
    std::string made;  // the files and links the run added, sorted
    std::string err;   // a part of standard error
    std::string out = "";
  } kCases[] = {
      {"relative paths",
       {"--output-dir", "out", "src/sub/a.txt", "src/b.TXT"},
       {},
       {},
       "",
       0,
       "out/src/b.seg out/src/sub/a.seg ",
       ""},
      {"the value attached",
       {"--output-dir=out/", "src/b.TXT"},
       {},
       {},
       "",
       0,
       "out/src/b.seg ",
       ""},
      {"an absolute source keeps its whole path",
       {"--output-dir", "out", "/@/src/b.TXT"},
       {},
       {},
       "",
       0,
       "out/@/src/b.seg ",
       ""},
      {"a .. that climbs out is dropped",
       {"--output-dir", "out", "src/sub/../../../%/src/b.TXT"},
       {},
       {},
       "",
       0,
       "out/%/src/b.seg ",
       ""},
      {"a .. inside the path takes a folder away",
       {"--output-dir", "out", "src/sub/../b.TXT"},
       {},
       {},
       "",
       0,
       "out/src/b.seg ",
       ""},
      {"with jobs, the later of one result name is refused",
       {"-j", "3", "--output-dir", "out", "src/sub/a.txt", "src/b.TXT", "./src/sub//a.txt"},
       {},
       {},
       "",
       1,
       "out/src/b.seg out/src/sub/a.seg ",
       "Can't save results to \"out/src/sub/a.seg\" for \"./src/sub//a.txt\""},
      {"the names from --files0-from",
       {"--output-dir", "out", "-j", "2", "--files0-from", "list"},
       {},
       {},
       std::string("src/b.TXT\0src/sub/a.txt\0", 24),
       0,
       "out/src/b.seg out/src/sub/a.seg ",
       ""},
      {"a linked folder below it is not followed",
       {"--output-dir", "out", "src/b.TXT"},
       {{"out/src", "../outside"}},
       {"out/"},
       "",
       1,
       "",
       "The way into the output folder goes through a symbolic link"},
      {"a linked folder deeper down is not followed",
       {"--output-dir", "out", "src/sub/a.txt"},
       {{"out/src/sub", "../../outside"}},
       {"out/src/"},
       "",
       1,
       "",
       "The way into the output folder goes through a symbolic link"},
      {"a linked result is not written through",
       {"--output-dir", "out", "src/b.TXT"},
       {{"out/src/b.seg", "../../outside/b.seg"}},
       {"out/src/"},
       "",
       1,
       "",
       "The way into the output folder goes through a symbolic link"},
      {"a file where a folder goes",
       {"--output-dir", "out", "src/sub/a.txt"},
       {},
       {"out/src/sub"},
       "",
       1,
       "",
       "Not a directory"},
      {"the folder itself may be a link",
       {"--output-dir", "to-out", "src/b.TXT"},
       {{"to-out", "out"}},
       {"out/"},
       "",
       0,
       "out/src/b.seg ",
       ""},
      {"standard input still goes to standard output",
       {"--output-dir", "out", "-"},
       {},
       {},
       "",
       0,
       "",
       "",
       "Four.\r\n"},
      {"not with one-file mode",
       {"--output-dir", "out", "-o", "all", "src/b.TXT"},
       {},
       {},
       "",
       2,
       "",
       "exclude each other"},
      {"not with an empty name",
       {"--output-dir=", "src/b.TXT"},
       {},
       {},
       "",
       2,
       "",
       "needs a folder"},
      {"without it results stay beside the sources",
       {"src/b.TXT"},
       {},
       {},
       "",
       0,
       "src/b.seg ",
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    fs::create_directories(dir / "src/sub");
    fs::create_directory(dir / "outside");
    testutil::WriteFile(dir / "src/sub/a.txt", "One. Two.\n");
    testutil::WriteFile(dir / "src/b.TXT", "Three.\n");
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(dir / file);
      } else {
        // The row's "out/src/sub" becomes an empty file in a real folder "out/src", in the way of
        // the folder the run needs there.
        fs::create_directories(fs::path(dir / file).parent_path());
        testutil::WriteFile(dir / file, "");
      }
    }
    // After the files, since a link's own folder has to exist; create_symlink takes the target
    // first.
    for (const auto& [link, target] : c.links) fs::create_symlink(target, dir / link);
    if (!c.files0.empty()) testutil::WriteFile(dir / "list", c.files0);
    // Taken after the setup and before the run, so that sources, links and the list do not count
    // as made.
    const std::set<std::string> before = Entries(dir.path());

    std::vector<std::string> args = {KELVANE_SEG};
    for (const std::string& arg : c.args) args.push_back(Expand(arg, dir.path()));
    // Every row gets this input; only the one naming "-" wants it back on standard output.
    const auto r = testutil::Run(args, dir.path(), "Four.\n");
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty part would be found in every message, so a row without one asks for no message at
    // all.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    std::string made;
    for (const std::string& e : Entries(dir.path())) {
      // Folders are left out, so a refused run may leave empty ones behind. A file that was there
      // before and is overwritten is not counted either.
      if (before.count(e) == 0 && e.back() != '/') made += e + " ";
    }
    EXPECT_EQ(made, Expand(c.made, dir.path()));
    // For the links that name "outside", a result written through one would show up here.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(r.out, c.out);
  }
}

// Folders are made with the mode the umask leaves, as mkdir makes them.
TEST(OutputDir, FoldersTakeTheUmask) {
  const struct Case {
    const char* umask;
    // 0777 less the umask's bits: 022 leaves 0755, 077 leaves 0700 and 002 leaves 0775.
    fs::perms want;
  } kCases[] = {
      {"022", fs::perms(0755)},
      {"077", fs::perms(0700)},
      {"002", fs::perms(0775)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.umask);
    testutil::TempDir dir;
    fs::create_directories(dir / "src/sub");
    testutil::WriteFile(dir / "src/sub/a.txt", "One.\n");
    // The umask belongs to a process, so a shell sets it and then becomes the program by exec; the
    // test's own umask stays as it is. The argument after the script is the shell's $0, here the
    // program's path.
    const auto r = testutil::Run({"/bin/sh", "-c",
                                  std::string("umask ") + c.umask +
                                      " && exec \"$0\" --output-dir out/new "
                                      "src/sub/a.txt",
                                  KELVANE_SEG},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The option's value is two folders deep and the source's path two more; each of the four has
    // to be made by the run.
    for (const char* folder : {"out", "out/new", "out/new/src", "out/new/src/sub"}) {
      EXPECT_EQ(fs::status(dir / folder).permissions(), c.want) << folder;
    }
  }
}

}  // namespace
}  // namespace kelvane
