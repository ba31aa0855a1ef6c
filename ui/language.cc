#include "ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "engine/message_text.h"

namespace kelvane {

bool InstallTranslation(const QLocale& locale) {
  static std::unique_ptr<QTranslator> installed;
  static std::unique_ptr<QTranslator> qt_installed;  // Qt's own buttons and dialogs
  for (std::unique_ptr<QTranslator>* old : {&installed, &qt_installed}) {
    if (*old) QCoreApplication::removeTranslator(old->get());
    old->reset();
  }
  auto translator = std::make_unique<QTranslator>();
  // Tries kelvane_zh_Hans_CN, then kelvane_zh_Hans: zh_TW, whose script is
  // zh_Hant, stays English.
  if (!translator->load(locale, "kelvane", "_", ":/i18n")) {
    SetTranslator(nullptr);
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  // Debian's qt6-translations-l10n, where installed, has them for zh_CN
  // only; zh_SG reads Simplified Chinese as well.
  auto qt = std::make_unique<QTranslator>();
  if (qt->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt.get());
    qt_installed = std::move(qt);
  }
  SetTranslator([](const char* context, const char* english) {
    return QCoreApplication::translate(context, english).toStdString();
  });
  return true;
}

}  // namespace kelvane
