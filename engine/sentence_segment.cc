#include "engine/sentence_segment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "engine/read_file.h"
#include "engine/write_all.h"

namespace kelvane {
namespace {

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return name;
  std::string path(cwd);
  if (path.back() != '/') path.push_back('/');
  return path + name;
}

// Creates an empty abbreviation file where none exists, so that users find
// the file to extend.
void CreateIfMissing(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw CannotCreateFile(AbsolutePath(name), errno);
  ::close(fd);
}

TAbbrevList LoadAbbrevs(const std::string& name, const TMessageFn& on_message) {
  CreateIfMissing(name);
  try {
    return TAbbrevList::ReadFile(name);
  } catch (const EFileError&) {
    if (on_message) on_message(CantLoadMessage(name));
    return TAbbrevList();
  }
}

// A failure of a result file, told apart from the failures of the text
// being read into it.
struct TFailedWrite {
  std::string reason;
};

TResultFile CreateResult(const std::string& path, const TSourceSet& sources) {
  try {
    return TResultFile::Create(path, sources);
  } catch (const std::exception& e) {
    throw TFailedWrite{ReasonOf(e)};
  }
}

// Writes into a result file; its failures as TFailedWrite.
class TResultSinkOf : public TResultSink {
 public:
  explicit TResultSinkOf(TResultFile& file) : file_(file) {}
  void Write(std::string_view bytes) override {
    try {
      file_.Write(bytes);
    } catch (const std::exception& e) {
      throw TFailedWrite{ReasonOf(e)};
    }
  }

 private:
  TResultFile& file_;
};

}  // namespace

// The results in a file: written through a buffer, read back to be saved.
class TSentenceSegment::TSpool : public TResultSink {
 public:
  explicit TSpool(const std::string& folder) : fd_(Open(folder)), folder_(folder) {}
  ~TSpool() override { ::close(fd_); }
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  void Write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) Drain();
  }
  // Bytes held, written or not.
  uint64_t size() const { return written_ + buffer_.size(); }
  // Forgets everything after the first `size` bytes.
  void Truncate(uint64_t size) {
    Drain();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
      throw CannotCreateFile(folder_, errno);
    }
    written_ = size;
  }
  // Hands every byte held to `out`, in pieces.
  template <class Out>
  void CopyTo(Out&& out) {
    Drain();
    std::string piece(kBufferSize, '\0');
    for (uint64_t at = 0; at < written_;) {
      const ssize_t n = ::pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw CannotOpenFile(folder_, n < 0 ? errno : EIO);
      out(std::string_view(piece.data(), static_cast<size_t>(n)));
      at += static_cast<uint64_t>(n);
    }
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;
  static int Open(const std::string& folder) {
    const int fd = OpenUnnamed(folder, ".kelvane-");
    if (fd < 0) throw CannotCreateFile(folder, errno);
    return fd;
  }
  void Drain() {
    if (buffer_.empty()) return;
    if (const int err = WriteAll(fd_, buffer_)) throw CannotCreateFile(folder_, err);
    written_ += buffer_.size();
    buffer_.clear();
  }

  int fd_;
  std::string folder_;
  std::string buffer_;
  uint64_t written_ = 0;
};

bool LooksUtf8(const TInputFile& file, TEncoding encoding) {
  if (encoding != TEncoding::kGbk || !S_ISREG(file.info().st_mode)) return false;
  // A GBK text is told apart at its first byte that is not UTF-8, so this
  // reads all of a file only when it is all UTF-8 or ASCII.
  char buffer[1 << 16];
  try {
    return DecideFileEncoding(file, 0, buffer, sizeof buffer) == TEncoding::kUtf8;
  } catch (const EFileError&) {
    return false;  // the failure shows when the text is read
  }
}

TSentenceSegment::TSentenceSegment(const std::string& abbrev_file_name, TMessageFn on_message,
                                   TEncoding encoding, TOutputEncoding output)
    : TSentenceSegment(LoadAbbrevs(abbrev_file_name, on_message), on_message, encoding, output) {}

TSentenceSegment::TSentenceSegment(TAbbrevList abbrevs, TMessageFn on_message, TEncoding encoding,
                                   TOutputEncoding output)
    : FAbbrevs(std::move(abbrevs)),
      FOnMessage(std::move(on_message)),
      FEncoding(encoding),
      FOutput(output) {
  NewStream();
}

TSentenceSegment::~TSentenceSegment() = default;

void TSentenceSegment::NewStream() {
  if (FSpool) {
    FStream = std::make_unique<TResultStream>(FAbbrevs, FLayout, *FSpool);
  } else {
    FStream = std::make_unique<TResultStream>(FAbbrevs, FLayout, FSentences, &FSentences);
  }
}

bool TSentenceSegment::HoldsResults() const {
  return FSentences.size() != 0 || (FSpool && FSpool->size() > 0);
}

void TSentenceSegment::ExpectLayout(TResultOptions options) {
  if (options == FLayout || HoldsResults()) return;  // kept as they are
  FLayout = options;
  FSentences = TSentenceList(options);
  NewStream();
}

void TSentenceSegment::KeepResultsIn(const std::string& folder) {
  if (HoldsResults()) return;
  FSpool = std::make_unique<TSpool>(folder);
  NewStream();
}

void TSentenceSegment::AddSource(const TInputFile& file, TFileInfo& info) {
  info.LooksUtf8 = LooksUtf8(file, FEncoding);
  FSources.Add(file.info().st_dev, file.info().st_ino);
}

TSentenceSegment::TFileInfo TSentenceSegment::SegmentFileInto(const std::string& file_name,
                                                              const std::string& result_name,
                                                              TResultOptions options,
                                                              TFileKinds kinds) {
  FLastInfo = {};
  TFileInfo& result = FLastInfo;
  TInputFile file(file_name, kinds);
  AddSource(file, result);
  try {
    TResultFile out = CreateResult(result_name, FSources);
    try {
      FSources.ClaimResult(result_name);
    } catch (const EFileError&) {
      if (FOnMessage) FOnMessage(ClaimedMessage(result_name));
      return result;
    }
    TResultSinkOf sink(out);
    // A failure of the text itself goes on up, dropping the result unmade.
    TResultStream stream(FAbbrevs, options, sink);
    const TTextInfo info = stream.Segment(file, {.encoding = FEncoding,
                                                 .rules = FRules,
                                                 .paragraphs = FParagraphs,
                                                 .keep_bom = true,
                                                 .output = FOutput});
    stream.Flush();
    result.Nul = info.nul;
    result.NulAt = info.nul_at;
    try {
      out.Commit();
    } catch (const std::exception& e) {
      throw TFailedWrite{ReasonOf(e)};
    }
    result.Saved = true;
  } catch (const TFailedWrite& failed) {
    if (FOnMessage) FOnMessage(CantSaveMessage(result_name) + "\n" + failed.reason);
  }
  return result;
}

TSentenceSegment::TFileInfo TSentenceSegment::SegmentFile(const std::string& file_name,
                                                          TFileKinds kinds) {
  FLastInfo = {};
  TFileInfo& result = FLastInfo;
  TInputFile file(file_name, kinds);
  AddSource(file, result);
  const size_t old_bytes = FSentences.lines().size();
  const size_t old_count = FSentences.size();
  const uint64_t old_spooled = FSpool ? FSpool->size() : 0;
  const TResultStream::TMark old_stream = FStream->Mark();
  if (!FSpool && S_ISREG(file.info().st_mode)) {
    // Room for the sentences at once: growing would copy them again.
    const auto size = static_cast<size_t>(file.info().st_size);
    FSentences.Reserve(old_bytes + size + size / 16);
  }
  try {
    const TTextInfo info = FStream->Segment(
        file,
        {.encoding = FEncoding, .rules = FRules, .paragraphs = FParagraphs, .output = FOutput});
    FStream->Flush();
    ++FTexts;
    FBom = info.bom;
    result.Nul = info.nul;
    result.NulAt = info.nul_at;
  } catch (const EEncodingMismatch& e) {
    // Refused before any of its lines was written: the run goes on.
    if (FOnMessage) FOnMessage(e.what());
    result.Refused = true;
  } catch (...) {
    // Drops what it made of the failed text; the texts after it go on from
    // those before.
    FSentences.Truncate(old_count, old_bytes);
    if (FSpool) FSpool->Truncate(old_spooled);
    FStream->Rewind(old_stream);
    throw;
  }
  return result;
}

void TSentenceSegment::ClearResults() {
  // Its memory stays for the next text: fresh pages for every text cost
  // more than the scan of a few megabytes.
  FSentences.Clear();
  if (FSpool) FSpool->Truncate(0);
  FTexts = 0;
  FBom = false;
  NewStream();
}

std::vector<TSegmentEntry> TSentenceSegment::Sentences() const {
  std::vector<TSegmentEntry> entries;
  entries.reserve(FSentences.size());
  FSentences.ForEach([&](std::string_view sentence, int64_t para_no, uint64_t) {
    entries.push_back({std::string(sentence), para_no});
  });
  return entries;
}

bool TSentenceSegment::SaveResults(const std::string& file_name, TResultOptions options, TBom bom) {
  std::string reason;
  try {
    TResultFile file = TResultFile::Create(file_name, FSources);
    try {
      FSources.ClaimResult(file_name);
    } catch (const EFileError&) {
      // Not a failure to write: the folder is fine, the name is taken.
      if (FOnMessage) FOnMessage(ClaimedMessage(file_name));
      return false;
    }
    if (bom == TBom::kAsSource && FTexts == 1 && FBom) file.Write(kUtf8Bom);
    if (FSpool) {
      if (options != FLayout) throw std::logic_error("results kept in a file in another layout");
      FSpool->CopyTo([&file](std::string_view bytes) { file.Write(bytes); });
    } else if (options == FLayout) {
      file.Write(FSentences.lines());  // already the lines as they are to be written
    } else {
      TResultFormatter formatter(options);
      std::string lines;
      FSentences.ForEach([&](std::string_view sentence, int64_t para_no, uint64_t) {
        formatter.Append(sentence, para_no, lines);
        if (lines.size() >= (1 << 18)) {
          file.Write(lines);
          lines.clear();
        }
      });
      file.Write(lines);
    }
    file.Commit();
    return true;
  } catch (const std::exception& e) {
    reason = ReasonOf(e);
  }
  if (FOnMessage) FOnMessage(CantSaveMessage(file_name) + "\n" + reason);
  return false;
}

}  // namespace kelvane
