#include "ui/text_folder.h"

#include <dirent.h>

#include <memory>

namespace kelvane {

std::vector<QByteArray> ListTextEntries(const QByteArray& folder) {
  std::vector<QByteArray> names;
  // readdir keeps the system's order and the names' bytes as they are.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    if (name.toLower().endsWith(".txt")) names.push_back(name);
  }
  return names;
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {};
  if (slash == 0) return "/";
  return path.left(slash);
}

}  // namespace kelvane
