// Where the result of a source file goes.
#ifndef KELVANE_ENGINE_RESULT_NAME_H_
#define KELVANE_ENGINE_RESULT_NAME_H_

#include <string>
#include <string_view>

namespace kelvane {

// The result path beside `source`: the file name's own final ".txt" (any
// letter case) becomes ".seg", and a name without it gets ".seg" appended.
// Only the last path component is looked at: `notes.txt/a.txt` gives
// `notes.txt/a.seg`, `a.txt.txt` gives `a.txt.seg`, `b.TXT` gives `b.seg`.
std::string ResultNameFor(std::string_view source);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_NAME_H_
