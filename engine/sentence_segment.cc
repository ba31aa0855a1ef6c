#include "engine/sentence_segment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "engine/read_file.h"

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
    if (on_message) on_message("Can't load " + QuotedName(name) + "!");
    return TAbbrevList();
  }
}

// kAuto's rule over all of `file` (left where it was): true when it would
// read the text as UTF-8. A GBK text is told apart at its first byte that
// is not UTF-8, so this costs a read of the whole file only for texts that
// are all UTF-8 or ASCII.
bool ReadsAsUtf8(const TInputFile& file) {
  TUtf8Validator check;
  bool bom = false;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(file.fd(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a failure to read shows when the text is read
    const std::string_view bytes(buffer, static_cast<size_t>(n));
    if (at == 0 && bytes.starts_with(kUtf8Bom)) bom = true;
    at += n;
    check.Feed(bytes);
    if (bom || !check.valid()) break;
  }
  return DecideEncoding(bom, check) == TEncoding::kUtf8;
}

}  // namespace

std::string CantSaveMessage(const std::string& file_name) {
  return "Can't save results to " + QuotedName(file_name) +
         ", please check whether the folder is writable!";
}

std::string ClaimedMessage(const std::string& file_name) {
  return "The results are not saved to " + QuotedName(file_name) +
         ": an earlier text of this run has its results there.";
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
  FStream = std::make_unique<TResultStream>(FAbbrevs, FLayout, FSentences, &FSentences);
}

void TSentenceSegment::ExpectLayout(TResultOptions options) {
  if (options == FLayout || !FSentences.ParaNos.empty()) return;  // kept as they are
  FLayout = options;
  NewStream();
}

std::string_view TSentenceSegment::Bare(std::string_view line) const {
  const auto skip_number = [&] {
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    line.remove_prefix(i);
  };
  if (FLayout.LineNo) {
    skip_number();
    line.remove_prefix(3);  // ". \t"
  }
  if (FLayout.ParaNo) {
    skip_number();
    line.remove_prefix(1);
    skip_number();
    line.remove_prefix(1);
  }
  if (FLayout.SenTag) line = line.substr(3, line.size() - 7);  // "<s>" ... "</s>"
  return line;
}

TSentenceSegment::TFileInfo TSentenceSegment::SegmentFile(const std::string& file_name) {
  TInputFile file(file_name);
  TFileInfo result;
  if (FEncoding == TEncoding::kGbk && S_ISREG(file.info().st_mode)) {
    result.LooksUtf8 = ReadsAsUtf8(file);
  }
  FSources.Add(file.info().st_dev, file.info().st_ino);
  const size_t old_text = FSentences.Text.size();
  const size_t old_count = FSentences.ParaNos.size();
  if (S_ISREG(file.info().st_mode)) {
    // Room for the sentences at once: growing would copy them again.
    const auto size = static_cast<size_t>(file.info().st_size);
    FSentences.Text.reserve(old_text + size + size / 16);
  }
  try {
    const TTextInfo info = FStream->Segment(file, {.encoding = FEncoding, .output = FOutput});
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
    FSentences.Text.resize(old_text);
    FSentences.ParaNos.resize(old_count);
    NewStream();  // drops what it held of the failed text
    throw;
  }
  return result;
}

void TSentenceSegment::ClearResults() {
  FSentences.Text.clear();
  FSentences.ParaNos.clear();
  FTexts = 0;
  FBom = false;
  NewStream();
}

template <class OnSentence>
void TSentenceSegment::ForEachSentence(OnSentence&& on_sentence) const {
  std::string_view text = FSentences.Text;
  const size_t cr = FLayout.newline == TNewline::kCrLf ? 1 : 0;
  for (const int64_t para_no : FSentences.ParaNos) {
    const size_t end = text.find('\n');  // a line of text never holds CR or LF
    on_sentence(Bare(text.substr(0, end - cr)), para_no);
    text.remove_prefix(end + 1);
  }
}

std::vector<TSegmentEntry> TSentenceSegment::Sentences() const {
  std::vector<TSegmentEntry> entries;
  ForEachSentence([&](std::string_view sentence, int64_t para_no) {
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
    if (options == FLayout) {
      file.Write(FSentences.Text);  // already the lines as they are to be written
    } else {
      TResultFormatter formatter(options);
      std::string lines;
      ForEachSentence([&](std::string_view sentence, int64_t para_no) {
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
