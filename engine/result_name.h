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

// The path of `source`'s result inside an output folder (kelvane-seg
// --output-dir), relative to that folder: the source's own path, as text,
// with the name ResultNameFor() gives. Empty and "." components are
// dropped, and a leading "/" with them, so that an absolute source keeps
// its whole path below the folder (`/data/a.txt` gives `data/a.seg`). A
// ".." takes away the component before it; one with nothing before it is
// dropped, so that no name climbs out (`../b.txt` gives `b.seg`,
// `x/../../c.txt` gives `c.seg`). Links are not looked at here: the
// folders on the way are checked when they are made.
std::string ResultPathInFolder(std::string_view source);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_RESULT_NAME_H_
