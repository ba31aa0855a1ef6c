#include "ui/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace kelvane {

QString StandardErrorText(const QString& what) {
  if (!what.isEmpty() && what.back() <= QChar(u'.')) return what;
  return what + u'.';
}

std::unique_ptr<QFileDialog> TQtDialogs::MakeFolderDialog(const QString& start) {
  auto dialog =
      std::make_unique<QFileDialog>(QApplication::activeWindow(), "Browse for Folder", start);
  dialog->setFileMode(QFileDialog::Directory);
  // Read-only: choosing a folder must not create, rename or delete one.
  dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                     QFileDialog::ReadOnly);
  // Qt only disables its "Create New Folder" button then; take it away.
  if (auto* create = dialog->findChild<QWidget*>("newFolderButton")) create->hide();
  return dialog;
}

std::unique_ptr<QFileDialog> TQtDialogs::MakeSaveDialog(const QString& last_name) {
  // The pattern is taken from the last parentheses, so the description
  // keeps its own "(*.seg) " with the trailing space; the type box shows
  // the description alone, so the pattern is not read twice.
  auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow());
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own dialog, so that confirming never changes the working
  // directory, where every run looks for "abbrev.ini".
  dialog->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog |
                     QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter("Sentence Segment File (*.seg) (*.seg)");
  if (!last_name.isEmpty()) {
    const QFileInfo last(last_name);
    dialog->setDirectory(last.absolutePath());
    dialog->selectFile(last.fileName());
  }
  return dialog;
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeMessageBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok,
                                           QApplication::activeWindow());
  box->setTextFormat(Qt::PlainText);  // paths may hold "<"
  return box;
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeConfirmBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, "Confirm", text,
                                           QMessageBox::Yes | QMessageBox::No,
                                           QApplication::activeWindow());
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Yes);
  box->setEscapeButton(QMessageBox::No);  // Escape and the close box answer No
  return box;
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeErrorBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok,
                                           QApplication::activeWindow());
  box->setTextFormat(Qt::PlainText);
  return box;
}

std::optional<QString> TQtDialogs::ChooseFolder(const QString& start) {
  auto dialog = MakeFolderDialog(start);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  QString folder = dialog->selectedFiles().front();
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  return folder;
}

std::optional<QString> TQtDialogs::AskSaveName() {
  auto dialog = MakeSaveDialog(FLastSaveName);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  FLastSaveName = dialog->selectedFiles().front();
  return FLastSaveName;
}

void TQtDialogs::ShowMessage(const QString& text) { MakeMessageBox(text)->exec(); }

void TQtDialogs::ShowClosingMessage(const QString& text) {
  auto box = MakeMessageBox(text);
  QTimer::singleShot(0, box.get(), &QMessageBox::accept);
  box->exec();
}

bool TQtDialogs::Confirm(const QString& text) {
  return MakeConfirmBox(text)->exec() == QMessageBox::Yes;
}

void TQtDialogs::ShowError(const QString& text) { MakeErrorBox(text)->exec(); }

void TQtDialogs::OpenPath(const QString& path) {
  if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace kelvane
