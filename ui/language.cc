#include "ui/language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

#include "engine/message_text.h"

namespace kelvane {

bool InstallTranslation(const QLocale& locale) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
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
  SetTranslator([](const char* context, const char* english) {
    return QCoreApplication::translate(context, english).toStdString();
  });
  return true;
}

}  // namespace kelvane
