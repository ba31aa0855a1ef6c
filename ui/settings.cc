/*
 * Keeps the window's choices in one INI file, each under its own key. Reads and writes go through
 * Load and Save, which find the path anew, check it with Usable and open a QSettings just for that
 * call. Encodings, rules and paragraphs are stored as names, not enum numbers, and a name that
 * does not parse gives a default on loading.
 */
#include "ui/settings.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <cerrno>

#include "ui/dialogs.h"

namespace kelvane {
namespace {

// These strings are the keys in users' files: after a change to one, the value saved under the old
// key is no longer found.
constexpr char kEncodingKey[] = "encoding";
constexpr char kFolderKey[] = "folder";
constexpr char kOutputKey[] = "output-encoding";
constexpr char kParagraphsKey[] = "paragraphs";
constexpr char kRulesKey[] = "rules";

// True when the settings file may be opened: missing, or a regular file
// (through links).
bool Usable(const QString& path) {
  struct stat st;
  // A link whose target is missing also gives ENOENT and passes; other failures, such as a folder
  // that denies access, count as not usable.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

QVariant Load(const char* key) {
  const QString path = SettingsFilePath();
  if (!Usable(path)) return {};
  return QSettings(path, QSettings::IniFormat).value(key);
}

void Save(const char* key, const QVariant& value) {
  const QString path = SettingsFilePath();
  if (!Usable(path)) return;
  // The temporary QSettings writes its change out when it is destroyed at the end of this
  // statement, so the next Load can read it.
  QSettings(path, QSettings::IniFormat).setValue(key, value);
}

void SaveName(const char* key, std::string_view name) {
  Save(key, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

}  // namespace

QString SettingsFilePath() {
  // Read each time rather than through QSettings' own paths, which are
  // fixed at the first use in a process.
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
  return config + "/kelvane/kelvane.conf";
}

std::optional<QString> SettingsFileProblem() {
  const QString path = SettingsFilePath();
  if (Usable(path)) return std::nullopt;
  // A free function has no tr(), so the translation context is spelled out and must match the
  // catalogue's.
  return QCoreApplication::translate("kelvane::TForm1",
                                     "The settings file %1 is not a regular file: the window "
                                     "neither reads nor saves its settings there.")
      .arg(Quoted(path));
}

TEncoding LoadTextEncoding() {
  const QString name = Load(kEncodingKey).toString();
  return ParseEncoding(name.toStdString()).value_or(TEncoding::kGbk);
}

void SaveTextEncoding(TEncoding encoding) {
  Save(kEncodingKey, QString::fromUtf8(EncodingName(encoding)));
}

TOutputEncoding LoadOutputEncoding() {
  const QString name = Load(kOutputKey).toString();
  return ParseOutputEncoding(name.toStdString()).value_or(TOutputEncoding::kSame);
}

void SaveOutputEncoding(TOutputEncoding encoding) {
  const std::string_view name = OutputEncodingName(encoding);
  Save(kOutputKey, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

TRules LoadRules() {
  const QString name = Load(kRulesKey).toString();
  return ParseRules(name.toStdString()).value_or(TRules::kParts);
}

void SaveRules(TRules rules) { SaveName(kRulesKey, RulesName(rules)); }

TParagraphs LoadParagraphs() {
  const QString name = Load(kParagraphsKey).toString();
  return ParseParagraphs(name.toStdString()).value_or(TParagraphs::kLine);
}

void SaveParagraphs(TParagraphs paragraphs) {
  SaveName(kParagraphsKey, ParagraphsName(paragraphs));
}

// The folder may be gone by now; StartFolder checks that it exists.
QString LoadLastFolder() { return Load(kFolderKey).toString(); }

void SaveLastFolder(const QString& folder) { Save(kFolderKey, folder); }

}  // namespace kelvane
