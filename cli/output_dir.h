// Results under one folder (--output-dir) instead of beside their sources.
#ifndef KELVANE_CLI_OUTPUT_DIR_H_
#define KELVANE_CLI_OUTPUT_DIR_H_

#include <optional>
#include <string>

namespace kelvane::cli {

// Where per-file mode writes the result of `source`: beside it, or, with
// an output folder, at ResultPathInFolder(source) below `output_dir`.
std::string ResultPathFor(const std::string& source, const std::optional<std::string>& output_dir);

// The reason a result below the output folder is refused because a folder
// on its way, or the result itself, is a symbolic link, which could lead
// out of the folder.
inline constexpr char kLinkInOutputDir[] =
    "The way into the output folder goes through a symbolic link";

// The folder a result goes in, open, and the result's name there.
class TResultFolder {
 public:
  TResultFolder(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~TResultFolder();
  TResultFolder(TResultFolder&& other) noexcept;
  TResultFolder& operator=(TResultFolder&&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

// Makes the folders of the result of `source` below `output_dir` that do
// not exist, `output_dir` itself among them, with the mode 0777 less the
// umask, and returns the result's folder, open. Below `output_dir` every
// folder is entered by its descriptor without following links, and a
// folder or a result that is a symbolic link is refused: a result written
// through TResultFile::CreateIn() into the folder returned lands below
// `output_dir`, whatever is renamed meanwhile. Throws EFileError (`Cannot
// create file "RESULT". REASON`, RESULT as ResultPathFor() gives it).
TResultFolder MakeResultFolders(const std::string& output_dir, const std::string& source);

}  // namespace kelvane::cli

#endif  // KELVANE_CLI_OUTPUT_DIR_H_
