// What the window asks of the person in front of it and of the desktop:
// the folder and save dialogs, the message boxes and opening a folder.
// TForm1 goes through TDialogs only, so a test can answer every question
// and read every message without a modal box ever waiting for a person.
#ifndef KELVANE_UI_DIALOGS_H_
#define KELVANE_UI_DIALOGS_H_

#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "kelvane_version.h"

class QLabel;
class QListWidget;
class QMessageBox;

namespace kelvane {

// The program's title: the window caption and the title of its boxes.
inline constexpr char kAppTitle[] = "Kelvane " KELVANE_VERSION;

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // Shows the folder dialog opening at `start`; the chosen folder as the
  // file system has its bytes, without a trailing "/" ("/" for the root),
  // or nothing when cancelled.
  virtual std::optional<QByteArray> ChooseFolder(const QString& start) = 0;

  // Asks for the name of the one result file; the name as confirmed, or
  // nothing when cancelled. Offers the name confirmed last time, else opens
  // at the folder `start`. Before a name is confirmed whose result file
  // (OneFileName) exists, asks whether to replace it.
  virtual std::optional<QString> AskSaveName(const QString& start) = 0;

  // An information box with `text` and one OK button.
  virtual void ShowMessage(const QString& text) = 0;

  // The same box, closing by itself at once: for the last message of a run
  // whose window was closed meanwhile, so that the program ends without
  // waiting for a click.
  virtual void ShowClosingMessage(const QString& text) = 0;

  // The "Confirm" box with Yes and No; true for Yes.
  virtual bool Confirm(const QString& text) = 0;

  // Asks whether to save unsaved edits before going on: Save, Discard or
  // Cancel (Escape and the close box).
  enum class TSaveAnswer { kSave, kDiscard, kCancel };
  virtual TSaveAnswer AskSaveChanges(const QString& text) = 0;

  // The standard error box, showing `text` as it is (see StandardErrorText).
  virtual void ShowError(const QString& text) = 0;

  // Asks the desktop to open `path`, the file system's bytes (a folder
  // opens in the file manager).
  // The desktop answers later, from the event loop: `answered` gets false
  // when it could not, for instance when no program opens such files. May
  // be empty.
  virtual void OpenPath(const QByteArray& path, std::function<void(bool opened)> answered) = 0;
};

// The text of the standard error box for a failure whose message is `what`:
// a full stop is added unless the text already ends in a character that
// sorts at or below ".".
QString StandardErrorText(const QString& what);

// A file name (as the file system has its bytes) or another name in double
// quotes for a message, as every message of the program quotes names: see
// QuotedName in engine/file_error.h.
QString Quoted(const QByteArray& name);
QString Quoted(const QString& name);

// Qt's own folder dialog, and the folders it cannot show. Qt reads every
// name as UTF-8 and leaves out of its lists a name that is not UTF-8, such
// as a GBK name from a Chinese Windows archive: such a folder is neither
// shown nor reached by typing its characters (those give UTF-8 bytes,
// another name). So the subfolders of the folder shown that Qt leaves out
// are listed below Qt's own, as the window shows names, each choosable
// with its bytes: selected (or its name typed) and Choose, or
// double-clicked. Their own subfolders stay out of reach here; dropping
// one onto the file list reaches it.
class TFolderDialog : public QFileDialog {
  Q_OBJECT

 public:
  TFolderDialog(QWidget* parent, const QString& start);

  // The folder chosen, as the file system has its bytes, without a
  // trailing "/" ("/" for the root); meaningful once accepted.
  QByteArray ChosenFolder() const;

  void accept() override;

 private:
  void ListUnshownFolders(const QString& folder);

  QByteArray FChosen;  // a folder Qt could not name, when one was chosen
  QLabel* lblUnshown;
  QListWidget* lstUnshown;
};

// The real dialogs, built on Qt's own file dialogs and message boxes. The
// boxes are centred over the active window (the maximised main window).
class TQtDialogs : public TDialogs {
 public:
  std::optional<QByteArray> ChooseFolder(const QString& start) override;
  std::optional<QString> AskSaveName(const QString& start) override;
  void ShowMessage(const QString& text) override;
  void ShowClosingMessage(const QString& text) override;
  bool Confirm(const QString& text) override;
  TSaveAnswer AskSaveChanges(const QString& text) override;
  void ShowError(const QString& text) override;
  void OpenPath(const QByteArray& path, std::function<void(bool opened)> answered) override;

  // The dialogs as they are shown, ready to exec(); public so that a test
  // can look at them without showing them.
  static std::unique_ptr<TFolderDialog> MakeFolderDialog(const QString& start);
  static std::unique_ptr<QFileDialog> MakeSaveDialog(const QString& last_name,
                                                     const QString& start);
  static std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text);
  static std::unique_ptr<QMessageBox> MakeConfirmBox(const QString& text);
  static std::unique_ptr<QMessageBox> MakeErrorBox(const QString& text);
  static std::unique_ptr<QMessageBox> MakeSaveChangesBox(const QString& text);

 private:
  QString FLastSaveName;  // empty until a name is confirmed
};

}  // namespace kelvane

#endif  // KELVANE_UI_DIALOGS_H_
