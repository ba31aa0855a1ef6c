#include "ui/settings.h"

#include <QDir>
#include <QSettings>

namespace kelvane {
namespace {

constexpr char kEncodingKey[] = "encoding";

}  // namespace

QString SettingsFilePath() {
  // Read each time rather than through QSettings' own paths, which are
  // fixed at the first use in a process.
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
  return config + "/kelvane/kelvane.conf";
}

TEncoding LoadTextEncoding() {
  const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  const QString name = settings.value(kEncodingKey).toString();
  return ParseEncoding(name.toStdString()).value_or(TEncoding::kGbk);
}

void SaveTextEncoding(TEncoding encoding) {
  QSettings settings(SettingsFilePath(), QSettings::IniFormat);
  settings.setValue(kEncodingKey, QString::fromUtf8(EncodingName(encoding)));
}

}  // namespace kelvane
