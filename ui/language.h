// The window's language: Simplified Chinese where the user's languages put
// it first (zh_CN, zh_SG; LANGUAGE counts before LANG, as Qt reads them),
// English, the captions' own text, otherwise. The translations are built
// into the program from ui/translations.
#ifndef KELVANE_UI_LANGUAGE_H_
#define KELVANE_UI_LANGUAGE_H_

#include <QLocale>

namespace kelvane {

// Puts the window's translation for `locale` in place of any installed
// before, for the window and for the engine's messages (SetTranslator), or
// removes it where `locale` reads English. True when one was installed.
// Needs the QApplication; before the window is built.
bool InstallTranslation(const QLocale& locale = QLocale::system());

}  // namespace kelvane

#endif  // KELVANE_UI_LANGUAGE_H_
