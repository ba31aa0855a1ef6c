// Result files: the line layout, and saving so that a result appears whole
// or not at all.
#ifndef KELVANE_ENGINE_RESULT_WRITER_H_
#define KELVANE_ENGINE_RESULT_WRITER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane {

// A piece of text and the 1-based number of the paragraph it came from.
struct TSegmentEntry {
  std::string Text;
  int64_t ParaNo = 0;

  bool operator==(const TSegmentEntry&) const = default;
};

// The three decorations of a result line; all off by default.
struct TResultOptions {
  bool LineNo = false;  // "N. \t" in front
  bool ParaNo = false;  // "P\tS\t" in front: paragraph and sentence numbers
  bool SenTag = false;  // "<s>" ... "</s>" around the sentence
};

// Formats entries as result lines, one sentence a line ended by CR LF. The
// line and sentence numbers run on across every entry given to one object,
// so one formatter per result file reproduces the file's numbering whatever
// the entries' sources: the sentence counter restarts only where the
// paragraph number is one more than the previous entry's.
class TResultFormatter {
 public:
  explicit TResultFormatter(TResultOptions options) : options_(options) {}

  // Appends the line for `entry` (its text trimmed) to `out`.
  void Append(const TSegmentEntry& entry, std::string& out) {
    Append(entry.Text, entry.ParaNo, out);
  }
  void Append(std::string_view text, int64_t para_no, std::string& out);

  // The most bytes BeginLine() writes.
  static constexpr size_t kMaxPrefix = 3 * 20 + 8;

  // Writes the decorations in front of the next line's sentence, of
  // paragraph `para_no`, at `at` (room for kMaxPrefix bytes); returns the
  // end. Counts the line.
  char* BeginLine(int64_t para_no, char* at);

  // What ends every line: "</s>" with tags, then CR LF.
  std::string_view LineEnd() const { return options_.SenTag ? "</s>\r\n" : "\r\n"; }

  // Lines begun so far, and the paragraph and sentence numbers of the last.
  int64_t lines() const { return index_; }
  int64_t last_para_no() const { return prev_para_no_; }
  int64_t last_sen_no() const { return sen_no_; }

  // Goes on as if `lines` lines had been formatted, the last with these
  // numbers: for results put together from separately numbered blocks.
  void Continue(int64_t lines, int64_t last_para_no, int64_t last_sen_no) {
    index_ = lines;
    prev_para_no_ = last_para_no;
    sen_no_ = last_sen_no;
  }

  // Renumbers `block`, result lines formatted by a fresh formatter with
  // these options, as the continuation of a result that has `lines` lines
  // before it, `paras` paragraphs of the same text before the block, and,
  // when the block starts its text, `sen_no` as the sentence number of the
  // line before it. Appends the renumbered lines to `out`.
  void Renumber(std::string_view block, int64_t lines, int64_t paras, bool starts_text,
                int64_t sen_no, std::string& out) const;

  TResultOptions options() const { return options_; }

 private:
  TResultOptions options_;
  int64_t index_ = 0;  // entries formatted so far
  int64_t sen_no_ = 1;
  int64_t prev_para_no_ = 0;
};

// The files a run reads, by identity (device and inode), so that no result
// is ever written over one of them, whatever path or link names it.
class TSourceSet {
 public:
  // Adds the file at `path`; a path that names no file adds nothing.
  void Add(const std::string& path);
  void Add(dev_t dev, ino_t ino) { files_.emplace(dev, ino); }

  // True when `path` names one of the files added.
  bool Contains(const std::string& path) const;

 private:
  std::set<std::pair<dev_t, ino_t>> files_;
};

// A result file being written. The bytes go to a temporary file beside the
// target, which Commit() renames into place; until then the target, if it
// exists, is untouched, and a result file that is dropped uncommitted leaves
// nothing behind.
class TResultFile {
 public:
  // Starts writing `path`. Throws EFileError when the result may not or
  // cannot be written: `path` names a file of `sources`, names an existing
  // file without write permission, or the folder does not take new files.
  static TResultFile Create(const std::string& path, const TSourceSet& sources);

  ~TResultFile();  // removes the temporary file unless committed

  // Appends bytes, unbuffered: callers write in large pieces. Throws
  // EFileError when they cannot be written.
  void Write(std::string_view bytes);

  // Renames the file into place. Throws EFileError on failure, leaving the
  // target as it was.
  void Commit();

  TResultFile(const TResultFile&) = delete;
  TResultFile& operator=(const TResultFile&) = delete;

 private:
  TResultFile(std::string path, std::string temp_path, int fd);

  std::string path_;
  std::string temp_path_;
  int fd_;
  bool committed_ = false;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_WRITER_H_
