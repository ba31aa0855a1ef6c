// Feeds random bytes, as an abbreviation list and a text, through
// normalising, both splitting passes and the result layout, and checks that
// the fast splitter cuts exactly where the patterns do.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/com_func.h"
#include "engine/result_writer.h"
#include "engine/splitter.h"
#include "engine/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  static const TSplitter fast;
  static const TSplitter reference = TSplitter::Reference();
  if (size == 0) return 0;

  // The first byte says how much of the rest is the abbreviation list.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t list_size = std::min<size_t>(data[0], bytes.size());
  const TAbbrevList abbrevs = TAbbrevList::FromBytes(bytes.substr(0, list_size));

  TResultFormatter formatter({.LineNo = true, .ParaNo = true, .SenTag = true});
  std::string out;
  int64_t para_no = 0;
  ForEachLine(bytes.substr(list_size), [&](std::string_view line) {
    const std::string paragraph = TComFunc::NormaliseLine(line);
    if (paragraph.empty()) return;
    std::vector<TSegmentEntry> got, want;
    fast.SplitParagraph(++para_no, paragraph, abbrevs, got);
    reference.SplitParagraph(para_no, paragraph, abbrevs, want);
    if (got != want) std::abort();
    for (const TSegmentEntry& e : got) {
      if (TComFunc::Trim(e.Text).empty()) std::abort();  // no empty sentence
      formatter.Append(e, out);
    }
  });
  return 0;
}
