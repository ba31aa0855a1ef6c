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

}  // namespace

std::string CantSaveMessage(const std::string& file_name) {
  return "Can't save results to " + QuotedName(file_name) +
         ", please check whether the folder is writable!";
}

TSentenceSegment::TSentenceSegment(const std::string& abbrev_file_name, TMessageFn on_message,
                                   TEncoding encoding)
    : TSentenceSegment(LoadAbbrevs(abbrev_file_name, on_message), on_message, encoding) {}

TSentenceSegment::TSentenceSegment(TAbbrevList abbrevs, TMessageFn on_message, TEncoding encoding)
    : FAbbrevs(std::move(abbrevs)), FOnMessage(std::move(on_message)), FEncoding(encoding) {
  NewStream();
}

TSentenceSegment::~TSentenceSegment() = default;

void TSentenceSegment::NewStream() {
  FStream = std::make_unique<TResultStream>(FAbbrevs, FSentences.layout(), FSentences, &FSentences);
}

void TSentenceSegment::ExpectLayout(TResultOptions options) {
  if (options == FSentences.layout() || FSentences.size() != 0) return;  // kept as they are
  FSentences = TSentenceList(options);
  NewStream();
}

void TSentenceSegment::SegmentFile(const std::string& file_name) {
  TInputFile file(file_name);
  FSources.Add(file.info().st_dev, file.info().st_ino);
  const size_t old_bytes = FSentences.lines().size();
  const size_t old_count = FSentences.size();
  const TResultCounters old_counters = FStream->counters();
  if (S_ISREG(file.info().st_mode)) {
    // Room for the sentences at once: growing would copy them again.
    const auto size = static_cast<size_t>(file.info().st_size);
    FSentences.Reserve(old_bytes + size + size / 16);
  }
  try {
    const TTextInfo info = FStream->Segment(file, {.encoding = FEncoding});
    FStream->Flush();
    ++FTexts;
    FBom = info.bom;
  } catch (const EEncodingMismatch& e) {
    // Refused before any of its lines was written: the run goes on.
    if (FOnMessage) FOnMessage(e.what());
  } catch (...) {
    FSentences.Truncate(old_count, old_bytes);
    NewStream();  // drops what it held of the failed text
    FStream->Continue(old_counters);
    throw;
  }
}

void TSentenceSegment::ClearResults() {
  FSentences.Clear();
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
    FSources.ClaimResult(file_name);
    if (bom == TBom::kAsSource && FTexts == 1 && FBom) file.Write(kUtf8Bom);
    if (options == FSentences.layout()) {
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
