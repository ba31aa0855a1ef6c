// The text files of a folder and the folder of a path. Paths are bytes
// with "/" between the parts, compared exactly.
#ifndef KELVANE_UI_TEXT_FOLDER_H_
#define KELVANE_UI_TEXT_FOLDER_H_

#include <QByteArray>
#include <vector>

namespace kelvane {

// The names of the entries of `folder` that end in ".txt" in any letter
// case, of every kind (hidden files and folders included), in NameLess
// order. A folder that cannot be read gives none.
std::vector<QByteArray> ListTextEntries(const QByteArray& folder);

// File names in the order a Linux file manager shows them: runs of digits
// compare as numbers (`chapter2` before `chapter10`), other bytes ignoring
// ASCII letter case; names equal so are ordered by their bytes.
bool NameLess(const QByteArray& a, const QByteArray& b);

// `folder` + "/" + `name`, with no doubled "/" after the root.
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);

// Everything before the last "/" of `path`: `/texts/a.txt` gives
// `/texts`, `/a.txt` gives `/`, a path without "/" gives "".
QByteArray FolderOf(const QByteArray& path);

}  // namespace kelvane

#endif  // KELVANE_UI_TEXT_FOLDER_H_
