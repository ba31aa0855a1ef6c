#include "ui/dialogs.h"

#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

#include "engine/file_error.h"
#include "ui/batch_run.h"
#include "ui/text_codec.h"

namespace kelvane {
namespace {

// The save dialog. The name typed is not the result's name when ".seg" is
// appended to it, so the question before replacing a file is asked here,
// about the file that would really be replaced.
class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const QFileInfo result(QFile::decodeName(
          QByteArray::fromStdString(OneFileName(QFile::encodeName(files.front()).toStdString()))));
      if (result.exists() && !result.isDir()) {
        QMessageBox ask(QMessageBox::Warning, windowTitle(),
                        QCoreApplication::translate(
                            "kelvane::TDialogs", "%1 already exists.\nDo you want to replace it?")
                            .arg(result.fileName()),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName("replaceBox");
        ask.setTextFormat(Qt::PlainText);
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes) return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

QString Quoted(const QByteArray& name) {
  return ShownText(QByteArray::fromStdString(QuotedName({name.constData(), size_t(name.size())})));
}

QString Quoted(const QString& name) { return Quoted(QFile::encodeName(name)); }

QString StandardErrorText(const QString& what) {
  if (!what.isEmpty() && what.back() <= QChar(u'.')) return what;
  return what + u'.';
}

std::unique_ptr<QFileDialog> TQtDialogs::MakeFolderDialog(const QString& start) {
  auto dialog = std::make_unique<QFileDialog>(
      QApplication::activeWindow(),
      QCoreApplication::translate("kelvane::TDialogs", "Browse for Folder"), start);
  dialog->setFileMode(QFileDialog::Directory);
  // Read-only: choosing a folder must not create, rename or delete one.
  dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                     QFileDialog::ReadOnly);
  // Qt only disables its "Create New Folder" button then; take it away.
  if (auto* create = dialog->findChild<QWidget*>("newFolderButton")) create->hide();
  return dialog;
}

std::unique_ptr<QFileDialog> TQtDialogs::MakeSaveDialog(const QString& last_name,
                                                        const QString& start) {
  // The pattern is taken from the last parentheses, so the description
  // keeps its own "(*.seg) " with the trailing space; the type box shows
  // the description alone, so the pattern is not read twice.
  auto dialog = std::make_unique<TSaveDialog>(QApplication::activeWindow());
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own dialog, so that confirming never changes the working
  // directory, where every run looks for "abbrev.ini". Qt's question
  // before replacing would be about the name as typed: TSaveDialog asks.
  dialog->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog |
                     QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(
      QCoreApplication::translate("kelvane::TDialogs", "Sentence Segment File (*.seg) (*.seg)"));
  if (!last_name.isEmpty()) {
    const QFileInfo last(last_name);
    dialog->setDirectory(last.absolutePath());
    dialog->selectFile(last.fileName());
  } else if (!start.isEmpty()) {
    dialog->setDirectory(start);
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
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::Question, QCoreApplication::translate("kelvane::TDialogs", "Confirm"), text,
      QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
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

std::optional<QString> TQtDialogs::AskSaveName(const QString& start) {
  auto dialog = MakeSaveDialog(FLastSaveName, start);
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

std::unique_ptr<QMessageBox> TQtDialogs::MakeSaveChangesBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>(
      QMessageBox::Warning, kAppTitle, text,
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QApplication::activeWindow());
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Save);
  box->setEscapeButton(QMessageBox::Cancel);  // Escape and the close box go back to the edits
  return box;
}

TDialogs::TSaveAnswer TQtDialogs::AskSaveChanges(const QString& text) {
  switch (MakeSaveChangesBox(text)->exec()) {
    case QMessageBox::Save:
      return TSaveAnswer::kSave;
    case QMessageBox::Discard:
      return TSaveAnswer::kDiscard;
    default:
      return TSaveAnswer::kCancel;
  }
}

void TQtDialogs::ShowError(const QString& text) { MakeErrorBox(text)->exec(); }

namespace {

// xdg-open's argument vector, owning its bytes.
struct TOpenerArgs {
  explicit TOpenerArgs(const QByteArray& path) : path(path) {}
  std::string program = "xdg-open";
  QByteArray path;
  std::array<char*, 3> argv = {program.data(), path.data(), nullptr};
};

}  // namespace

void TQtDialogs::OpenPath(const QByteArray& path, std::function<void(bool opened)> answered) {
  if (path.isEmpty()) {
    if (answered) answered(false);
    return;
  }
  // QDesktopServices only says whether xdg-open started, and it starts even
  // when no program is set for the file: its exit status is the answer.
  // Not parented, so that closing the window does not kill a desktop that
  // is still deciding; it deletes itself when it has answered.
  auto* opener = new QProcess;
  opener->setProgram("xdg-open");
  opener->setArguments({QFile::decodeName(path)});
  opener->setStandardInputFile(QProcess::nullDevice());
  // A QString argument reaches xdg-open as UTF-8, which a GBK name is not:
  // the child runs it with the name's own bytes. Should that exec fail,
  // QProcess's own one fails alike and reports it.
  // The argument list is made here, before the fork: the child shares this
  // process's memory until it runs the program, so it keeps no stack of its
  // own (a sanitizer would mark it in the parent's books).
  auto argv = std::make_shared<TOpenerArgs>(path);
  opener->setChildProcessModifier([argv] { ::execvp(argv->argv[0], argv->argv.data()); });
  // Answered once, whichever signal comes first. Not by disconnecting: that
  // would destroy the very functor that is running.
  auto done = std::make_shared<bool>(false);
  const auto answer = [opener, answered, done](bool opened) {
    if (*done) return;
    *done = true;
    opener->deleteLater();
    if (answered) answered(opened);
  };
  QObject::connect(opener, &QProcess::finished, [answer](int code, QProcess::ExitStatus status) {
    answer(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(opener, &QProcess::errorOccurred, [answer](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) answer(false);
  });
  opener->start();
}

}  // namespace kelvane
