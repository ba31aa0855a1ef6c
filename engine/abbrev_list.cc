#include "engine/abbrev_list.h"

#include <algorithm>

#include "engine/file_error.h"
#include "engine/message_text.h"
#include "engine/read_file.h"
#include "engine/text_lines.h"

// Marks a template for Qt's lupdate; the engine has no Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace kelvane {

TAbbrevList TAbbrevList::FromBytes(std::string_view bytes) {
  TAbbrevList list;
  ForEachLine(bytes, [&](std::string_view line) {
    list.entries_.emplace(line);
    list.longest_ = std::max(list.longest_, line.size());
    if (!line.empty() && line.size() < kShortLength) list.shapes_.set(ShapeOf(line));
  });
  return list;
}

TAbbrevList TAbbrevList::ReadFile(const std::string& path) {
  // A regular file only: a FIFO would wait for a writer, a device may never
  // end.
  TInputFile file(path, TFileKinds::kRegularOnly);
  std::string bytes;
  char buffer[1 << 16];
  while (const size_t n = file.Read(buffer, sizeof buffer)) {
    const std::string_view got(buffer, n);
    const size_t nul = got.find('\0');
    bytes.append(got.substr(0, nul));
    if (nul != std::string_view::npos) break;  // the list ends there
  }
  return FromBytes(bytes);
}

std::string UnwritableEntriesMessage(TEncoding written, const std::vector<std::string>& entries) {
  // The window's list page asked for these words first: its context keeps
  // their translations.
  const char* const kContext = "kelvane::TAbbrevPage";
  const std::string separator =
      TranslatedTemplate(kContext, QT_TRANSLATE_NOOP("kelvane::TAbbrevPage", ", "));
  std::string quoted;
  for (const std::string& entry : entries) {
    if (!quoted.empty()) quoted += separator;
    quoted += QuotedName(entry);
  }
  const std::string encoding =
      written == TEncoding::kGbk ? "GBK"
      : written == TEncoding::kUtf8
          ? "UTF-8"
          : TranslatedTemplate(kContext,
                               QT_TRANSLATE_NOOP("kelvane::TAbbrevPage", "its bytes as they are"));
  return FillTemplate(
      TranslatedTemplate(kContext,
                         QT_TRANSLATE_NOOP("kelvane::TAbbrevPage",
                                           "Not saved: the list is written in %1, which has no "
                                           "bytes for %2.")),
      {encoding, quoted});
}

}  // namespace kelvane
