// Result files: the line layout, and saving so that a result appears whole
// or not at all.
#ifndef KELVANE_ENGINE_RESULT_WRITER_H_
#define KELVANE_ENGINE_RESULT_WRITER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvane {

// A piece of text and the 1-based number of the paragraph it came from.
struct TSegmentEntry {
  std::string Text;
  int64_t ParaNo = 0;

  bool operator==(const TSegmentEntry&) const = default;
};

// What ends a result line.
enum class TNewline {
  kCrLf,  // CR LF, as results always had
  kLf,    // LF alone, for Unix tools
};

// "crlf" or "lf", in any letter case.
std::optional<TNewline> ParseNewline(std::string_view name);

// The three decorations of a result line, all off by default, and the line
// end.
struct TResultOptions {
  bool LineNo = false;  // "N. \t" in front
  bool ParaNo = false;  // "P\tS\t" in front: paragraph and sentence numbers
  bool SenTag = false;  // "<s>" ... "</s>" around the sentence
  TNewline newline = TNewline::kCrLf;

  bool operator==(const TResultOptions&) const = default;
};

// Where a result's numbering stands after its last line: what a part of a
// result needs to be numbered as the continuation of the parts before it.
struct TResultCounters {
  int64_t lines = 0;    // lines so far
  int64_t para_no = 0;  // paragraph number of the last line, within its text
  int64_t sen_no = 0;   // sentence number of the last line

  bool operator==(const TResultCounters&) const = default;
};

// Formats entries as result lines, one sentence a line ended by the
// options' newline (CR LF unless asked otherwise). The
// line and sentence numbers run on across every entry given to one object,
// so one formatter per result file reproduces the file's numbering whatever
// the entries' sources: the sentence counter restarts only where the
// paragraph number is one more than the previous entry's.
//
// A result made of parts (blocks of one text, texts on several machines)
// is numbered as one when each part's formatter starts from the counters
// the part before it ended with, and, for a part that starts inside a text,
// with the paragraphs of that text before it as set_para_base().
class TResultFormatter {
 public:
  explicit TResultFormatter(TResultOptions options, TResultCounters start = {})
      : options_(options), counters_(start) {}

  // Appends the line for `entry` (its text trimmed) to `out`.
  void Append(const TSegmentEntry& entry, std::string& out) {
    Append(entry.Text, entry.ParaNo, out);
  }
  void Append(std::string_view text, int64_t para_no, std::string& out);

  // The most bytes BeginLine() writes.
  static constexpr size_t kMaxPrefix = 3 * 20 + 8;

  // Writes the decorations in front of the next line's sentence, of
  // paragraph para_base() + `para_no`, at `at` (room for kMaxPrefix bytes);
  // returns the end. Counts the line.
  char* BeginLine(int64_t para_no, char* at);

  // Counts a line of paragraph para_base() + `para_no` as BeginLine() does,
  // writing nothing: for lines laid out by another formatter.
  void CountLine(int64_t para_no) {
    para_no += para_base_;
    counters_.sen_no =
        counters_.lines == 0 || para_no == counters_.para_no + 1 ? 1 : counters_.sen_no + 1;
    counters_.para_no = para_no;
    ++counters_.lines;
  }

  // What ends every line: "</s>" with tags, then the newline.
  std::string_view LineEnd() const {
    return kLineEnds[options_.newline == TNewline::kLf][options_.SenTag];
  }

  // The most bytes LineEnd() has.
  static constexpr size_t kMaxLineEnd = 6;

  // Where the numbering stands.
  const TResultCounters& counters() const { return counters_; }

  // Paragraphs of the current text before the lines to come; 0 at a text's
  // start.
  int64_t para_base() const { return para_base_; }
  void set_para_base(int64_t paras) { para_base_ = paras; }

  TResultOptions options() const { return options_; }

 private:
  // By newline (CR LF, LF) and tags.
  static constexpr std::string_view kLineEnds[2][2] = {{"\r\n", "</s>\r\n"}, {"\n", "</s>\n"}};
  static_assert(kLineEnds[0][1].size() == kMaxLineEnd, "the longest line end is CR LF with tags");

  TResultOptions options_;
  TResultCounters counters_;
  int64_t para_base_ = 0;
};

// What a run must not write over: the files it reads, by identity (device
// and inode), so that no result is ever written over one of them, whatever
// path or link names it; and the results it has claimed, so that no result
// of the run is written over another.
class TSourceSet {
 public:
  // Adds the file at `path`; a path that names no file adds nothing.
  void Add(const std::string& path);
  void Add(dev_t dev, ino_t ino) { files_.emplace(dev, ino); }

  // True when `path` names one of the files added.
  bool Contains(const std::string& path) const;
  bool Contains(dev_t dev, ino_t ino) const { return files_.count({dev, ino}) != 0; }

  // Records `path` as a result of this run. Throws EFileError (`Cannot
  // create file "PATH". REASON`) when an earlier call recorded the same
  // name in the same folder, whatever path reached it ("a.seg", "./a.seg",
  // a link to the folder). Records by name only when the folder cannot be
  // looked at.
  void ClaimResult(const std::string& path);

 private:
  std::set<std::pair<dev_t, ino_t>> files_;
  std::set<std::tuple<dev_t, ino_t, std::string>> results_;  // folder, name
  std::set<std::string> unresolved_results_;
};

// A result file being written. The bytes go to an unnamed file in the
// target's folder (a short-named temporary where the file system has no
// unnamed files), which Commit() names: the result's name itself when there
// was no file, else a temporary name renamed over the old file at once.
// Until then the target, if it exists, is untouched, and a result file that
// is dropped uncommitted, or a process that is killed, leaves nothing
// behind. A replaced file's mode (and, for root, owner) carry over to the
// result, and the new bytes are on disk before the rename. An existing
// target that is not a regular file (a device, a FIFO) is written into
// directly instead, and a link to a regular file replaces the file it
// names, so neither is ever replaced by a regular file.
class TResultFile {
 public:
  // Starts writing `path`. Throws EFileError (reason() says why) when the
  // result may not or cannot be written: `path` names a file of `sources`,
  // a folder, an existing file without write permission bits, or lies in a
  // folder without them (honoured for root too), or the folder does not
  // take new files.
  static TResultFile Create(const std::string& path, const TSourceSet& sources);

  // The same for the file `name` in the folder open as `folder` (a
  // descriptor the result takes a copy of), `path` naming it in messages.
  // Nothing is looked up by path: a link at `name` is refused (ELOOP)
  // rather than followed, so the result lands in that folder and nowhere
  // else.
  static TResultFile CreateIn(int folder, const std::string& name, const std::string& path,
                              const TSourceSet& sources);

  ~TResultFile();  // drops the bytes unless committed

  // Appends bytes, unbuffered: callers write in large pieces. Throws
  // EFileError when they cannot be written.
  void Write(std::string_view bytes);

  // Puts the result in place. Throws EFileError on failure, leaving the
  // target as it was (a target written into directly keeps what was
  // written). The old data of a replaced file is freed after the rename,
  // by the kernel on its own time where it can, not in this call.
  // Signals are held off in this thread while a name is given.
  void Commit();

  TResultFile(const TResultFile&) = delete;
  TResultFile& operator=(const TResultFile&) = delete;

 private:
  TResultFile(const std::string& path, const TSourceSet& sources);
  TResultFile(int folder, const std::string& name, const std::string& path,
              const TSourceSet& sources);
  void Open(const TSourceSet& sources);
  void OpenIn(int folder, const TSourceSet& sources);
  // From dir_fd_ on: the file in the folder `dir_st` describes, with the
  // owner and mode of `st`, the file it replaces, if it does.
  void StartInFolder(const struct stat& dir_st, const struct stat& st);
  void Release();  // closes descriptors, removes an uncommitted temporary

  std::string path_;       // as given, for messages
  int dir_fd_ = -1;        // the target's folder
  size_t folder_ = 0;      // which of the locks on naming in a folder it takes
  std::string name_;       // the target's name in it
  std::string temp_name_;  // the named temporary, if the file has a name yet
  int temp_slot_ = -1;     // its entry in the table RemoveTemporaryFiles() reads
  int fd_ = -1;
  bool direct_ = false;    // writing into the target itself
  bool replaces_ = false;  // an existing regular file is replaced
  // Bytes written; the end of those sent to the disk, of those sent a
  // stretch before, and of those known to be there.
  off_t written_ = 0;
  off_t sent_ = 0;
  off_t older_ = 0;
  off_t waited_ = 0;
  bool write_back_ = true;  // the file system takes ranges to write back
  bool committed_ = false;
};

// Removes the named temporaries of every result file not yet committed or
// dropped, after waiting for any result being renamed into place to get
// there; from then on no result is given a name (Commit() fails with
// EINTR). Uses only async-signal-safe calls on a table allocated up front:
// meant for a signal handler that then ends the process.
void RemoveTemporaryFiles();

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_WRITER_H_
