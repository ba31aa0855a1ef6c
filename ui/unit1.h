// The main window: the working page, where texts are listed, ticked and
// segmented, the Abbreviations page and the About page.
//
//   TQtDialogs dialogs;
//   TForm1 form(dialogs);
//   form.showMaximized();
//
// Every control carries its name as objectName, so tests find them.
#ifndef KELVANE_UI_UNIT1_H_
#define KELVANE_UI_UNIT1_H_

#include <QElapsedTimer>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "ui/batch_run.h"
#include "ui/dialogs.h"

class QCheckBox;
class QComboBox;
class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace kelvane {

class TAbbrevPage;

// The number of ticked items of `list`.
int CheckedCount(const QListWidget& list);

// Ticks (`checked`) or unticks every item of `list`.
void CheckAll(QListWidget& list, bool checked);

// True when `pattern` (RE2 syntax, case-insensitive) matches anywhere in
// `text` (see TPathFilter). Throws std::invalid_argument with RE2's message
// when `pattern` does not compile.
bool RegexMatches(const QString& pattern, const QString& text);

class TForm1 : public QWidget, private TBatchWindow {
  Q_OBJECT

 public:
  // Builds the window at its design size, which is also its smallest
  // unless the screen is smaller; every question and message goes through
  // `dialogs`, which must outlive the window.
  explicit TForm1(TDialogs& dialogs, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Closing during a run is put off until the run ends: it would otherwise
  // end the event loop under the run, and its save dialog would never come.
  // Unsaved edits of the abbreviation list are saved or discarded first, as
  // the person answers; Cancel keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The design size, or less where the screen has less room; a shown
  // window larger than the room is made to fit it.
  void FitMinimumSize();
  // Asks what becomes of unsaved edits of the abbreviation list; false when
  // the person wants to go back to them.
  bool ListEditsSettled();
  // Where the folder and save dialogs open: the folder chosen last, else home.
  QString StartFolder() const;
  void BuildWorkingPage();
  void BuildAboutPage();
  void Connect();
  // Alt+letter for the buttons, leaving their captions' text as it is.
  void AddShortcuts();

  // Runs one event handler. A failure it does not handle itself ends the
  // handler and is shown in the standard error box; the program goes on.
  void Handle(const std::function<void()>& handler);

  void FormCreate();
  void btnChoseTextClick();
  void btnSelAllClick();
  void btnClearSelClick();
  void btnFilterClick();
  void edtFileFilterChange();
  void edtFileFilterKeyPress(const QKeyEvent& key);
  void clbFileListClick();
  void clbFileListClickCheck(QListWidgetItem* item);
  void clbFileListDblClick(QListWidgetItem* item);
  void clbFileListDragDrop(const QList<QUrl>& urls);
  void lblDirClick();
  void btnSegClick();
  void cbbEncodingChange();
  void cbbResultEncodingChange();
  void cbbRulesChange();
  void cbbParagraphsChange();

  // Counts the ticked items into SelectedCount and shows the counts; the
  // run and its options are enabled only while something is ticked.
  void RefreshCounts();
  // Lists the texts of `sources` (folders, each with the names of its
  // texts) as choosing a folder does: asks whether to clear a list that
  // has items, then adds, and counts.
  struct TSource {
    QByteArray Folder;
    std::vector<QByteArray> Names;
  };
  void AddSources(const std::vector<TSource>& sources);
  // Appends the entries `names` of `folder`, reporting those already listed.
  void AddFiles(const QByteArray& folder, const std::vector<QByteArray>& names);
  TEncoding Encoding() const;
  // Shows the run's progress and current item; during a run at most every
  // few milliseconds, and always at its last item.
  void ShowRunState(bool now);
  void SetDirCaption(const QByteArray& folder);

  // TBatchWindow, for the run behind "Segment Now!".
  int64_t Milliseconds() override;
  void ShowProgress(int maximum) override;
  void StepProgress() override;
  void HideProgress() override;
  void SetWorkingPageEnabled(bool enabled) override;
  void ProcessEvents() override;
  void SelectItem(int index) override;  // without the effects of a user's click
  std::optional<std::string> AskSaveName() override;
  void ShowMessage(const std::string& text) override;
  void ShowFinalMessage(const std::string& text) override;

  TDialogs& FDialogs;
  QElapsedTimer FClock;
  int SelectedCount = 0;  // ticked items as last counted; the run reports it
  bool FRunning = false;
  bool FCloseAfterRun = false;
  bool FWatchingScreen = false;
  QSize FFrame;     // the window manager's frame at the last fit
  QByteArray FDir;  // the folder lblDir shows, as the file system has it
  // The run's state not yet on the screen, and when it was last shown.
  int FProgress = 0;
  int FProgressMaximum = 0;
  int FPendingRow = -1;
  int64_t FShownAt = 0;

  QTabWidget* PageControl1;
  QWidget* tabSettings;
  TAbbrevPage* tabAbbrevs;
  QWidget* tabAbout;

  QPushButton* btnChoseText;
  QLabel* lblDir;
  QProgressBar* ProgressBar1;
  QListWidget* clbFileList;
  QWidget* plSettings;
  QLineEdit* edtFileFilter;
  QPushButton* btnFilter;
  QLabel* lblFileInfo;
  QPushButton* btnSelAll;
  QPushButton* btnClearSel;
  QGroupBox* gbxSettings;
  QCheckBox* ckbOneFile;
  QCheckBox* cbxSenTag;
  QCheckBox* cbxLineNo;
  QCheckBox* cbxParaNo;
  QLabel* lblEncoding;
  QComboBox* cbbEncoding = nullptr;  // the Abbreviations page asks for it from the start
  QLabel* lblResultEncoding;
  QComboBox* cbbResultEncoding;
  QLabel* lblRules;
  QComboBox* cbbRules = nullptr;
  QLabel* lblParagraphs;
  QComboBox* cbbParagraphs = nullptr;
  QPushButton* btnSeg;

  QLabel* Image1;
  QPlainTextEdit* memoInfo;
  QLabel* RzLabel4;
  QLabel* RzLabel3;
};

}  // namespace kelvane

#endif  // KELVANE_UI_UNIT1_H_
