#include "ui/dialogs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QStyle>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

#include "engine/file_error.h"
#include "ui/batch_run.h"
#include "ui/text_codec.h"
#include "ui/text_folder.h"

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

namespace {

// The subfolders of `folder` (through links, hidden ones left out, as Qt
// lists them) whose names are not UTF-8, in the file list's order.
std::vector<QByteArray> UnshownFolders(const QByteArray& folder) {
  std::vector<QByteArray> names;
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.') || IsUtf8(name)) continue;
    struct stat st;
    if (::stat(JoinPath(folder, name).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

}  // namespace

TFolderDialog::TFolderDialog(QWidget* parent, const QString& start)
    : QFileDialog(parent, QCoreApplication::translate("kelvane::TDialogs", "Browse for Folder"),
                  start) {
  setFileMode(QFileDialog::Directory);
  // Read-only: choosing a folder must not create, rename or delete one.
  setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  // Qt only disables its "Create New Folder" button then; take it away.
  if (auto* create = findChild<QWidget*>("newFolderButton")) create->hide();

  lblUnshown = new QLabel(
      QCoreApplication::translate("kelvane::TDialogs",
                                  "Folders here with names not in UTF-8 (from another system):"),
      this);
  lblUnshown->setObjectName("lblUnshown");
  lstUnshown = new QListWidget(this);
  lstUnshown->setObjectName("lstUnshown");
  lstUnshown->setMaximumHeight(lstUnshown->fontMetrics().height() * 5);
  lblUnshown->setBuddy(lstUnshown);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    const int row = grid->rowCount();
    grid->addWidget(lblUnshown, row, 0, 1, grid->columnCount());
    grid->addWidget(lstUnshown, row + 1, 0, 1, grid->columnCount());
  }
  // One choice at a time: a folder of either list, never both.
  QLineEdit* const typed = findChild<QLineEdit*>("fileNameEdit");
  const QList<QAbstractItemView*> views = {findChild<QAbstractItemView*>("listView"),
                                           findChild<QAbstractItemView*>("treeView")};
  connect(lstUnshown, &QListWidget::itemSelectionChanged, this, [this, typed, views] {
    if (lstUnshown->selectedItems().isEmpty()) return;
    for (QAbstractItemView* view : views) {
      if (view && view->selectionModel()) view->selectionModel()->clearSelection();
    }
    if (typed) typed->clear();
  });
  for (QAbstractItemView* view : views) {
    if (!view || !view->selectionModel()) continue;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
              if (!selected.isEmpty()) lstUnshown->clearSelection();
            });
  }
  connect(lstUnshown, &QListWidget::itemDoubleClicked, this, &TFolderDialog::accept);
  connect(this, &QFileDialog::directoryEntered, this, &TFolderDialog::ListUnshownFolders);
  ListUnshownFolders(directory().absolutePath());
}

void TFolderDialog::ListUnshownFolders(const QString& folder) {
  lstUnshown->clear();
  const QByteArray bytes = QFile::encodeName(folder);
  for (const QByteArray& name : UnshownFolders(bytes)) {
    auto* item =
        new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon), ShownText(name), lstUnshown);
    item->setData(Qt::UserRole, JoinPath(bytes, name));
  }
  lblUnshown->setVisible(lstUnshown->count() > 0);
  lstUnshown->setVisible(lstUnshown->count() > 0);
}

void TFolderDialog::accept() {
  FChosen.clear();
  const QList<QListWidgetItem*> selected = lstUnshown->selectedItems();
  QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.front();
  if (!item) {
    // Its name typed as shown: Qt would look for the UTF-8 bytes.
    const auto* typed = findChild<QLineEdit*>("fileNameEdit");
    const QString name = typed ? typed->text().trimmed() : QString();
    for (int i = 0; i < lstUnshown->count() && !item && !name.isEmpty(); ++i) {
      if (lstUnshown->item(i)->text() == name) item = lstUnshown->item(i);
    }
  }
  if (item) {
    FChosen = item->data(Qt::UserRole).toByteArray();
    // Not QFileDialog's accept: it would look the name up, as UTF-8.
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

QByteArray TFolderDialog::ChosenFolder() const {
  QByteArray folder = FChosen;
  if (folder.isEmpty()) {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return {};
    folder = QFile::encodeName(files.front());
  }
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

std::unique_ptr<TFolderDialog> TQtDialogs::MakeFolderDialog(const QString& start) {
  return std::make_unique<TFolderDialog>(QApplication::activeWindow(), start);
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

std::optional<QByteArray> TQtDialogs::ChooseFolder(const QString& start) {
  auto dialog = MakeFolderDialog(start);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  QByteArray folder = dialog->ChosenFolder();
  if (folder.isEmpty()) return std::nullopt;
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
