// Kelvane, the window: lists English text files, cuts them into one
// sentence a line and saves the results.
#include <QApplication>

#include "ui/dialogs.h"
#include "ui/language.h"
#include "ui/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kelvane::kAppTitle);
  kelvane::InstallTranslation();
  kelvane::TQtDialogs dialogs;
  kelvane::TForm1 form(dialogs);
  form.showMaximized();
  return QApplication::exec();
}
