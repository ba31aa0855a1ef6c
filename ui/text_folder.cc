#include "ui/text_folder.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace kelvane {
namespace {

// Only ASCII letters: the bytes of a GBK name must not change.
unsigned char AsciiLower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

}  // namespace

std::vector<QByteArray> ListTextEntries(const QByteArray& folder) {
  std::vector<QByteArray> names;
  // readdir keeps the system's order and the names' bytes as they are.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    if (name.toLower().endsWith(".txt")) names.push_back(name);
  }
  // A run follows the list, so one-file results join chapters in this order.
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

bool NameLess(const QByteArray& a, const QByteArray& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Compare the numbers without their leading zeros: longer is larger,
      // else digit by digit.
      qsizetype ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      for (qsizetype k = 0; k < ei - si; ++k) {
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
      }
      i = ei;
      j = ej;
      continue;
    }
    const unsigned char ca = AsciiLower(a[i]), cb = AsciiLower(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;  // equal but for case or leading zeros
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
