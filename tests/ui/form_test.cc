// The main window, driven through its real widgets on the offscreen
// platform; every dialog is answered by a script.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "kelvane_version.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/dialogs.h"
#include "ui/unit1.h"

namespace kelvane {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Qt Test suite that writes small texts to temporary folders, drives a real TForm1 by mouse, keys,
// drops and close requests, then compares widget state, the recorded dialog traffic and the result
// files with what is expected. Qt Test calls init before and cleanup after every test row, so each
// row has its own window and dialog script, while the settings folder and the working directory
// serve the whole run. A test loads its answers into dialogs_ before the action that opens a
// dialog, because the dialog is answered inside that action, and reads Questions, Messages or
// Errors afterwards. Replacing form_ on the same script stands for a restart of the program.
class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first init. Both the environment variable and the working directory have
  // to be in place before a TForm1 is built, since the window works with kelvane/kelvane.conf
  // under the one and abbrev.ini in the other.
  void initTestCase() {
    // The remembered encoding goes here, never into the real home.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_dir_.path()));
    // Held in a member rather than a local, so that the directory stays current for all the tests
    // and not just for this function.
    cwd_ = std::make_unique<testutil::ScopedCwd>(cwd_dir_.path());
  }
  // Ends the scoped working directory while cwd_dir_ still exists.
  void cleanupTestCase() { cwd_.reset(); }
  // Runs before every row of a table as well as before every plain test. The settings are wiped
  // here, but abbrev.ini in cwd_dir_ is not: it lasts from test to test, so a test that depends on
  // its content has to write it.
  void init() {
    // Every test starts as a first start: nothing remembered.
    std::filesystem::remove_all(config_dir_ / "kelvane");
    // The window is given a reference to the script, so the script is made first and has to
    // outlive the window.
    dialogs_ = std::make_unique<testutil::TScriptedDialogs>();
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    // Clicks are aimed at item rectangles and widget positions, which are settled once the window
    // is exposed. A failure here makes Qt Test skip the test function.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // The window goes first because it still refers to the dialogs object.
  void cleanup() {
    form_.reset();
    dialogs_.reset();
  }

  // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
  // row. Column names and types must match the QFETCH lines there, or the fetch aborts the test.
  void startsWithOnlyChooseAndListEnabled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Choose Text(s)") << "btnChoseText" << true;
    QTest::newRow("list") << "clbFileList" << true;
    QTest::newRow("folder label") << "lblDir" << false;
    QTest::newRow("panel") << "plSettings" << false;
    QTest::newRow("Filter") << "btnFilter" << false;
    QTest::newRow("options") << "gbxSettings" << false;
    QTest::newRow("Segment Now!") << "btnSeg" << false;
  }
  // The row decides the first comparison only; the checks of title, pages, labels and picture are
  // the same for each row.
  void startsWithOnlyChooseAndListEnabled() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    // isEnabled also reports false when an ancestor is disabled, so a false row holds whether the
    // control itself or a container around it is switched off.
    QCOMPARE(Find<QWidget>(name)->isEnabled(), enabled);
    // The two literals are joined at compile time, so KELVANE_VERSION has to be a string literal.
    QCOMPARE(form_->windowTitle(), QString("Kelvane " KELVANE_VERSION));
    auto* pages = Find<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget(), Find<QWidget>("tabSettings"));
    QCOMPARE(pages->tabText(0), QString("Quorava"));
    QCOMPARE(pages->tabText(1), QString("Abbreviations"));
    QCOMPARE(pages->tabText(2), QString("About"));
    QCOMPARE(Find<QLabel>("lblDir")->text(), QString());
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(), QString());
    // isHidden tells whether the bar itself was hidden, independent of whether its parents are on
    // show.
    QVERIFY(Find<QProgressBar>("ProgressBar1")->isHidden());
    QVERIFY(!Find<QLabel>("Image1")->pixmap().isNull());
  }

  // Starts on btnChoseText and presses Tab once per expected name, noting the focused widget after
  // each press. Comparing the whole list at the end shows the full path taken when the order
  // changes.
  void tabGoesThroughTheWorkingPageInOrder() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    // Tab passes over disabled widgets, so a folder is chosen first to enable the list, the
    // options and btnSeg.
    Choose(texts.path());
    QTest::keyClicks(Find<QLineEdit>("edtFileFilter"), "a");  // so that Filter takes focus too
    const QStringList want = {"clbFileList",   "btnFilter",   "edtFileFilter",     "btnClearSel",
                              "btnSelAll",     "ckbOneFile",  "cbxLineNo",         "cbxSenTag",
                              "cbxParaNo",     "cbbEncoding", "cbbResultEncoding", "cbbRules",
                              "cbbParagraphs", "btnSeg"};
    // QApplication::focusWidget is null unless a window of the program is active, and the loop
    // below uses its result directly.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Find<QWidget>("btnChoseText")->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (qsizetype i = 0; i < want.size(); ++i) {
      // The focused widget is asked for anew at each step, so the key goes where the previous Tab
      // really led.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, want);
  }

  // The scroll area around the pages shows no focus: Tab never rests on
  // it, and a run gives the focus back to the control that started it.
  void tabNeverRestsOnTheScrollArea_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("run");  // press the start, Segment Now!, first
    QTest::addColumn<bool>("oneFile");
    QTest::addColumn<QString>("next");  // where one Tab goes
    // btnSeg is the last stop of the page, as tabGoesThroughTheWorkingPageInOrder shows, so the
    // next Tab has to reach the tab bar, which goes by Qt's internal object name.
    QTest::newRow("after a run") << 0 << "btnSeg" << true << false << "qt_tabwidget_tabbar";
    QTest::newRow("after a one-file run") << 0 << "btnSeg" << true << true << "qt_tabwidget_tabbar";
    // A plain text edit takes Tab as input by default, so this row also shows that memoPreview
    // passes the key on.
    QTest::newRow("after the preview")
        << 1 << "memoPreview" << false << false << "qt_tabwidget_tabbar";
  }
  // Focuses the start control, lets it do a run if the row says so, then checks where a single Tab
  // leads. The one-file rows take the extra path through the save dialog, which could also cost
  // the button its focus.
  void tabNeverRestsOnTheScrollArea() {
    QFETCH(int, page);
    QFETCH(QString, start);
    QFETCH(bool, run);
    QFETCH(bool, oneFile);
    QFETCH(QString, next);
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    if (oneFile) {
      Tick("ckbOneFile");
      // Must be scripted before the run, because a run with ckbOneFile ticked asks for a name.
      dialogs_->SaveNames = {QString::fromStdString(texts / "all")};
    }
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    QWidget* first = Find<QWidget>(start);
    first->setFocus(Qt::TabFocusReason);
    if (run) {
      // Space presses the focused button, and the whole run happens inside this call: its final
      // message is already recorded when the call returns.
      QTest::keyClick(first, Qt::Key_Space);
      QCOMPARE(dialogs_->Messages.size(), 1);  // the run's final message
      QCOMPARE(QApplication::focusWidget(), first);
    }
    // Sent to the focused widget rather than to the start control, so that a run leaving the focus
    // elsewhere would show.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), next);
  }

  // Which entries count as texts: the last extension decides, in any case, so .hidden.Txt and
  // B.TXT are listed while a.txt.bak and c.md are not. Hidden names are included.
  void choosingAFolderListsItsTextsTicked() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "B.TXT", "B.\n");
    WriteFile(texts / ".hidden.Txt", "H.\n");
    WriteFile(texts / "c.md", "Not a text.\n");
    WriteFile(texts / "a.txt.bak", "Not a text.\n");
    // A folder with a text's name is listed too; what a run makes of it is shown in
    // unreadableEntriesInTheMiddleOfARun.
    std::filesystem::create_directory(texts / "notes.txt");
    Choose(texts.path());

    QCOMPARE(dialogs_->FolderStarts, QStringList{QDir::homePath()});  // nothing chosen before
    const QString dir = QString::fromStdString(texts.path());
    QStringList listed = Paths(Qt::Checked);
    // Sorted by character code, which puts "." before "B" before "a" before "n". The order in the
    // list itself is therefore not tested here.
    listed.sort();
    QCOMPARE(listed, (QStringList{dir + "/.hidden.Txt", dir + "/B.TXT", dir + "/a.txt",
                                  dir + "/notes.txt"}));
    QCOMPARE(Find<QLabel>("lblDir")->text(), dir);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("4 file(s) selected, 4 file(s) in the list."));
    for (const char* name : {"lblDir", "plSettings", "btnSelAll", "gbxSettings", "btnSeg"}) {
      QVERIFY2(Find<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(dialogs_->Questions.isEmpty());  // nothing to clear the first time
  }

  // The three rows are the two answers to the question plus the case in which clearing leaves
  // nothing to list.
  void choosingAgainAsksToClear_data() {
    QTest::addColumn<bool>("emptyFolder");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("duplicates");  // boxes about them: one for all
    QTest::addColumn<QString>("info");
    // Both texts were unticked before the second choice and are duplicates in it. They stay as
    // they are, which gives 0 of 2 and a single box for the two.
    QTest::newRow("No keeps the list")
        << false << false << 1 << "0 file(s) selected, 2 file(s) in the list.";
    // With the list emptied first, the same two texts are new again: both ticked, and no box about
    // duplicates.
    QTest::newRow("Yes lists again")
        << false << true << 0 << "2 file(s) selected, 2 file(s) in the list.";
    // The emptied list must not leave "Segment Now!" over old counts.
    QTest::newRow("Yes in a folder without texts")
        << true << true << 0 << "0 file(s) selected, 0 file(s) in the list.";
  }
  void choosingAgainAsksToClear() {
    QFETCH(bool, emptyFolder);
    QFETCH(bool, yes);
    QFETCH(int, duplicates);
    QFETCH(QString, info);
    TempDir texts, empty;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "b.txt", "B.\n");
    Choose(texts.path());
    Find<QPushButton>("btnClearSel")->click();  // so that listing again shows in the ticks
    // The first Choose asked nothing because the list was empty, so the one question recorded
    // below comes from this call.
    Choose(emptyFolder ? empty.path() : texts.path(), yes);

    QCOMPARE(dialogs_->Questions, QStringList{"Clear the file list?"});
    QCOMPARE(dialogs_->Messages.size(), duplicates);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(), info);
    // The expected state of the buttons is read off the info text: a count of 0 means that both
    // btnSeg and gbxSettings are disabled.
    const bool anyTicked = !info.startsWith("0 ");
    QCOMPARE(Find<QPushButton>("btnSeg")->isEnabled(), anyTicked);
    QCOMPARE(Find<QGroupBox>("gbxSettings")->isEnabled(), anyTicked);
  }

  // An entry is a duplicate only if its full path is equal, case included. first/a.txt,
  // second/A.txt and second/a.txt therefore make three entries, which needs a file system that
  // tells case apart.
  void duplicatesAreReportedAndSelected() {
    TempDir first, second;
    WriteFile(first / "a.txt", "A.\n");
    WriteFile(second / "A.txt", "Same name, other case.\n");
    WriteFile(second / "a.txt", "Same name, other folder.\n");
    Choose(first.path());
    Choose(second.path(), false);
    QCOMPARE(List()->count(), 3);
    // Brings nothing new: its single text is already listed, so it is reported and becomes the
    // current item.
    Choose(first.path(), false);

    const QString path = QString::fromStdString(first / "a.txt");
    QCOMPARE(dialogs_->Messages, QStringList{"The file \"" + path + "\" has already in the list!"});
    QCOMPARE(List()->currentItem()->text(), path);
    // Every entry was already listed, so the folder label stays.
    QCOMPARE(Find<QLabel>("lblDir")->text(), QString::fromStdString(second.path()));
  }

  // One box however many are listed already, so that the window can still
  // be used (and closed) after a big folder is chosen again.
  void manyDuplicatesGiveOneBox_data() {
    // The rows sit on both sides of the limits: one name has its own wording, up to three are
    // named, and beyond that the rest are counted.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("tail");  // what follows the names
    QTest::newRow("one") << 1 << "";
    QTest::newRow("two") << 2 << "";
    QTest::newRow("three") << 3 << "";
    // Three of the 2000 are named, which leaves 1997 for the tail.
    QTest::newRow("two thousand") << 2000 << " and 1997 more";
  }
  // Chooses the same folder twice, keeping the list, so that every text in it is a duplicate the
  // second time, and builds the expected sentence from the count.
  void manyDuplicatesGiveOneBox() {
    QFETCH(int, count);
    QFETCH(QString, tail);
    TempDir texts;
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
      // Names count up from t1.txt, and the message has to name t1, t2 and t3. In plain text order
      // t10.txt and t100.txt would come right after t1.txt, so the largest row also checks that
      // numbers are ordered by value.
      const std::string name = "t" + std::to_string(i) + ".txt";
      WriteFile(texts / name, "A.\n");
      paths << QString::fromStdString(texts / name);
    }
    Choose(texts.path());
    Choose(texts.path(), false);
    QCOMPARE(dialogs_->Messages.size(), 1);
    QString want;
    if (count == 1) {
      want = "The file \"" + paths[0] + "\" has already in the list!";
    } else {
      QStringList named;
      for (int i = 0; i < std::min(count, 3); ++i) named << "\"" + paths[i] + "\"";
      // The count is filled in before the paths are appended, so a percent sign in a path cannot
      // be taken for a placeholder.
      want =
          QString("%1 files have already in the list: ").arg(count) + named.join(", ") + tail + "!";
    }
    QCOMPARE(dialogs_->Messages.front(), want);
    QCOMPARE(List()->count(), count);
    QCOMPARE(List()->currentRow(), 0);  // the first of them is selected
  }

  // A name cannot end a message's line and forge another.
  void namesInMessagesAreQuoted() {
    TempDir texts;
    // The name holds a real line break and real quotes, and still ends in .txt so that it is
    // listed.
    WriteFile(texts / "a\nThe file \"x\" has already in the list!.txt", "A.\n");
    Choose(texts.path());
    Choose(texts.path(), false);
    // In the message the line break has become a backslash and an n, and each quote inside the
    // name has a backslash before it, so the whole stays on one line.
    QCOMPARE(dialogs_->Messages,
             QStringList{"The file \"" + QString::fromStdString(texts.path()) +
                         "/a\\nThe file \\\"x\\\" has already in the list!.txt\" has already in "
                         "the list!"});
  }

  // Follows one remembered folder through a cancelled dialog, a restart, the save dialog and the
  // next folder dialog. FolderStarts and SaveStarts record where each dialog opened.
  void dialogsStartInTheFolderLastChosen() {
    TempDir texts, other;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    // Cancelled, but its start folder is recorded all the same, which is what the next comparison
    // reads.
    Choose(std::nullopt);
    const QString chosen = QString::fromStdString(texts.path());
    QCOMPARE(dialogs_->FolderStarts, (QStringList{QDir::homePath(), chosen}));

    // Remembered across starts, and the save dialog starts there too.
    form_ = std::make_unique<TForm1>(*dialogs_);
    // The new window is built before the assignment destroys the old one. The folder must
    // therefore have been stored when it was chosen, not when the old window went away.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    Choose(texts.path());
    QCOMPARE(dialogs_->FolderStarts.back(), chosen);
    Tick("ckbOneFile");
    // Given without an extension; the result appears as all.seg. It lies in another folder than
    // the texts, so that the last check can tell the two apart.
    dialogs_->SaveNames = {QString::fromStdString(other / "all")};
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    QCOMPARE(dialogs_->SaveStarts, QStringList{chosen});
    // The text has a bare line feed, while the result ends its lines with a carriage return and a
    // line feed.
    QCOMPARE(ReadFile(other / "all.seg"), std::string("A.\r\n"));
    Choose(std::nullopt);  // the folder of the result confirmed last
    QCOMPARE(dialogs_->FolderStarts.back(), QString::fromStdString(other.path()));
  }

  // Shows that a cancelled folder dialog refreshes the counts: the ticks are changed behind the
  // window's back, the label stays at 2, and after the cancel it reads 1.
  void cancellingTheFolderDialogStillCounts() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "b.txt", "B.\n");
    Choose(texts.path());
    {
      const QSignalBlocker quiet(List());  // not by the user: nothing recounts
      List()->item(0)->setCheckState(Qt::Unchecked);
    }
    // Still the old count although one text is unticked. Without this check the test could not
    // tell that the cancel did the counting.
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("2 file(s) selected, 2 file(s) in the list."));
    Choose(std::nullopt);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("1 file(s) selected, 2 file(s) in the list."));
  }

  // Goes through three ways to change the ticks, the two buttons and the keyboard, and checks that
  // the counts and the enabled controls follow each of them.
  void selectionButtonsAndTicksUpdateCounts() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "b.txt", "B.\n");
    Choose(texts.path());
    auto* info = Find<QLabel>("lblFileInfo");
    auto* seg = Find<QPushButton>("btnSeg");

    QTest::mouseClick(Find<QPushButton>("btnClearSel"), Qt::LeftButton);
    QCOMPARE(info->text(), QString("0 file(s) selected, 2 file(s) in the list."));
    QVERIFY(!seg->isEnabled());
    QVERIFY(!Find<QGroupBox>("gbxSettings")->isEnabled());

    // The user ticks one item: click it, then Space.
    QListWidget* list = List();
    // The centre of the row is on its text, not on its check box, so the click makes the item
    // current and leaves its tick alone; Space then toggles it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(info->text(), QString("1 file(s) selected, 2 file(s) in the list."));
    QVERIFY(seg->isEnabled());

    QTest::mouseClick(Find<QPushButton>("btnSelAll"), Qt::LeftButton);
    QCOMPARE(info->text(), QString("2 file(s) selected, 2 file(s) in the list."));
    QCOMPARE(Paths(Qt::Checked).size(), 2);
  }

  // Clicks the check boxes themselves, unlike selectionButtonsAndTicksUpdateCounts, which goes
  // through the text and Space. The counts go from 3 to 2 to 1, and the clicked row has to become
  // the current one each time.
  void clickingACheckBoxCountsAndMakesItCurrent() {
    TempDir texts;
    for (const char* name : {"s1.txt", "s2.txt", "s3.txt"}) WriteFile(texts / name, "A.\n");
    Choose(texts.path());
    Choose(texts.path(), true);  // listed again: no current item
    QListWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(1));
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("2 file(s) selected, 3 file(s) in the list."));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(2));
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("1 file(s) selected, 3 file(s) in the list."));

    // s1.txt is the one text left ticked, so the run reports one file and leaves no s2.seg.
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY2(dialogs_->Messages.front().startsWith("1 file(s), "),
             qPrintable(dialogs_->Messages.front()));
    QVERIFY(std::filesystem::exists(texts / "s1.seg"));
    QVERIFY(!std::filesystem::exists(texts / "s2.seg"));
  }

  // Drops a folder, then a mix of files, then a file that is no text, then a folder with the
  // question answered by yes. Each step builds on the list left by the one before.
  void droppingFoldersAndTextsListsThem() {
    TempDir first, second;
    for (const char* name : {"s2.txt", "s10.txt", "s1.txt"}) WriteFile(first / name, "A.\n");
    WriteFile(second / "b.txt", "B.\n");
    WriteFile(second / "a.TXT", "A.\n");
    WriteFile(second / "notes.md", "Not a text.\n");
    const QString one = QString::fromStdString(first.path());
    const QString two = QString::fromStdString(second.path());
    Drop({one});
    // Numbers in names are compared by value: s1, s2, s10, neither in the order of creation nor in
    // plain text order, where s10 would precede s2.
    QCOMPARE(Paths(Qt::Checked), (QStringList{one + "/s1.txt", one + "/s2.txt", one + "/s10.txt"}));
    QVERIFY(dialogs_->Questions.isEmpty());
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("3 file(s) selected, 3 file(s) in the list."));
    QVERIFY(Find<QPushButton>("btnSeg")->isEnabled());

    // Files: texts only, after the same question as choosing a folder.
    dialogs_->Confirmations = {false};
    // Four kinds in one drop: b.txt and a.TXT are new, notes.md is passed over without a word, and
    // s2.txt is a duplicate. The new ones are sorted among themselves and follow the old entries.
    Drop({two + "/b.txt", two + "/notes.md", two + "/a.TXT", one + "/s2.txt"});
    QCOMPARE(dialogs_->Questions, QStringList{"Clear the file list?"});
    QCOMPARE(dialogs_->Messages,
             QStringList{"The file \"" + one + "/s2.txt\" has already in the list!"});
    QCOMPARE(Paths(Qt::Checked), (QStringList{one + "/s1.txt", one + "/s2.txt", one + "/s10.txt",
                                              two + "/a.TXT", two + "/b.txt"}));

    // Only files that are not texts: nothing happens, nothing is asked.
    Drop({two + "/notes.md"});
    // Still the one question from the drop before, so this drop asked none.
    QCOMPARE(dialogs_->Questions.size(), 1);
    QCOMPARE(List()->count(), 5);

    dialogs_->Confirmations = {true};
    // The answer is yes this time, so the three texts of the first folder are gone from the list.
    Drop({two});
    QCOMPARE(Paths(Qt::Checked), (QStringList{two + "/a.TXT", two + "/b.txt"}));
  }

  // The result belonging to a text is the file of the same name with .seg in place of .txt. It is
  // opened if it exists, and double-clicking neither creates nor changes one.
  void doubleClickOpensAnExistingResult() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "b.txt", "B.\n");
    WriteFile(texts / "a.seg", "A.\r\n");
    Choose(texts.path());
    QListWidget* list = List();
    const auto doubleClick = [list](int row) {
      // As a person does: a click, then the second press of the double-click.
      const QPoint at = list->visualItemRect(list->item(row)).center();
      // The single click comes first so that the item is already current when the double-click
      // arrives.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(1);  // b.seg does not exist
    QVERIFY(dialogs_->Opened.isEmpty());
    doubleClick(0);
    QCOMPARE(dialogs_->Opened, QStringList{QString::fromStdString(texts / "a.seg")});
    // Unchanged content shows that the result was opened and not written again.
    QCOMPARE(ReadFile(texts / "a.seg"), std::string("A.\r\n"));
    QVERIFY(dialogs_->Messages.isEmpty());

    // No program opens results: said in a box, not only on standard error.
    dialogs_->CanOpen = false;
    // The failure has to reach the user in exactly one message; the earlier double-clicks produced
    // none.
    doubleClick(0);
    QCOMPARE(dialogs_->Messages,
             QStringList{"The result \"" + QString::fromStdString(texts / "a.seg") +
                         "\" could not be opened: the desktop has no program set to open it."});
  }

  // Shortcuts are sent to the window, not to the buttons, and the test passes through the states
  // in which Alt+S must do nothing and in which it must run.
  void altShortcutsPressTheButtons() {
    // Shortcuts work only in the active window.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    // Loaded directly, as Choose would click the button with the mouse.
    dialogs_->Folders = {QString::fromStdString(texts.path())};
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);  // Choose Text(s)
    QCOMPARE(List()->count(), 1);
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::AltModifier);  // Clear Selection
    QCOMPARE(Paths(Qt::Checked).size(), 0);
    // Nothing is ticked at this point, so the button is disabled and its shortcut must not start a
    // run.
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::AltModifier);  // Segment Now!, disabled
    QVERIFY(dialogs_->Messages.isEmpty());
    QTest::keyClick(form_.get(), Qt::Key_A, Qt::AltModifier);  // Select All
    QCOMPARE(Paths(Qt::Checked).size(), 1);
    QTest::keyClick(form_.get(), Qt::Key_P, Qt::AltModifier);  // Include Paragraph Numbers
    QVERIFY(Find<QCheckBox>("cbxParaNo")->isChecked());
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(dialogs_->Messages.size(), 1);
    // The two numbers before the sentence are its paragraph and its place in that paragraph, each
    // followed by a tab.
    QCOMPARE(ReadFile(texts / "a.seg"), std::string("1\t1\tA.\r\n"));
    // The captions read as before.
    QCOMPARE(Find<QPushButton>("btnChoseText")->text(), QString("Choose Text(s)"));
    // text() would also return a mnemonic's ampersand, so the exact captions show that the
    // shortcuts are not set through the caption.
    QCOMPARE(Find<QPushButton>("btnSeg")->text(), QString("Segment Now!"));
  }

  // a.TXT and a.txt both lead to a.seg. The second must not overwrite what the first wrote in the
  // same run, and counts as failed. The test needs a file system that tells case apart.
  void twoTextsWithOneResultNameKeepTheFirst() {
    TempDir texts;
    WriteFile(texts / "a.TXT", "Upper.\n");
    WriteFile(texts / "a.txt", "Lower.\n");
    Choose(texts.path());
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    const QString result = QString::fromStdString(texts / "a.seg");
    // One box, the final message, which says why the second text failed;
    // not a failure of the folder: no hint that it may not be writable.
    QCOMPARE(dialogs_->Messages.size(), 1);
    // Only the beginning and the end are compared, because the time in between differs from run to
    // run.
    QVERIFY2(dialogs_->Messages[0].startsWith("1 file(s), ") &&
                 dialogs_->Messages[0].endsWith(
                     "!\n1 file(s) failed: their results are not written.\nThe results are not "
                     "saved to \"" +
                     result + "\": an earlier text of this run has its results there."),
             qPrintable(dialogs_->Messages[0]));
    QCOMPARE(ReadFile(texts / "a.seg"), std::string("Upper.\r\n"));  // listed first
  }

  // Changes the encoding, restarts, and then runs on a UTF-8 text. If the restarted window fell
  // back to GBK, the full-width characters would be read wrongly and the result would differ.
  void textEncodingIsRememberedAndUsed() {
    TempDir texts;
    // The typical road saved as UTF-8: full-width "End" and a full-width full stop.
    WriteFile(texts / "a.txt",
              "He said \"No!\" Then he left. It rained.\n\n"
              "\xEF\xBC\xA5\xEF\xBD\x8E\xEF\xBD\x84\xE3\x80\x82\n");
    Choose(texts.path());
    auto* encoding = Find<QComboBox>("cbbEncoding");
    QCOMPARE(encoding->currentText(), QString("GBK"));
    QVERIFY(encoding->isEnabled());
    // Down on a focused, closed combo box takes the next entry, here from GBK to UTF-8.
    encoding->setFocus();
    QTest::keyClick(encoding, Qt::Key_Down);
    QCOMPARE(encoding->currentText(), QString("UTF-8"));

    // A new start finds it again, from the settings file.
    form_ = std::make_unique<TForm1>(*dialogs_);
    // The old window was still alive while this one was built, so the encoding has to be saved as
    // soon as it is chosen.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(Find<QComboBox>("cbbEncoding")->currentText(), QString("UTF-8"));
    QVERIFY(std::filesystem::exists(config_dir_ / "kelvane/kelvane.conf"));

    // The list itself is not carried over to the new window, so the folder is chosen again.
    Choose(texts.path());
    Tick("cbxParaNo");
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    // The blank line only separates: the first line is paragraph 1 with three sentences and the
    // last line is paragraph 2. The full-width letters and stop come out as plain "End.".
    QCOMPARE(ReadFile(texts / "a.seg"),
             std::string("1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained."
                         "\r\n2\t1\tEnd.\r\n"));
  }

  // "Results in: UTF-8" converts a GBK text's result; the choice is
  // remembered, and "same as text" keeps the text's own bytes.
  void resultsEncodingIsRememberedAndUsed_data() {
    QTest::addColumn<int>("downs");  // Down keys pressed on the choice
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("result");
    // The two leading characters take two bytes each in GBK and three in UTF-8. The full-width
    // stop has become a plain full stop in either result, so "same as text" concerns the encoding,
    // not the characters.
    QTest::newRow("same as text") << 0 << "same as text"
                                  << QByteArray("\xCF\xC8\xC9\xFA Lee said so.\r\n");
    QTest::newRow("UTF-8") << 1 << "UTF-8"
                           << QByteArray("\xE5\x85\x88\xE7\x94\x9F Lee said so.\r\n");
  }
  // Sets the choice by keys, restarts, and checks both what the new window shows and the bytes it
  // writes.
  void resultsEncodingIsRememberedAndUsed() {
    QFETCH(int, downs);
    QFETCH(QString, shown);
    QFETCH(QByteArray, result);
    TempDir texts;
    WriteFile(texts / "a.txt", "\xCF\xC8\xC9\xFA Lee said so\xA1\xA3\n");  // GBK, full-width stop
    Choose(texts.path());
    auto* results = Find<QComboBox>("cbbResultEncoding");
    QCOMPARE(results->currentText(), QString("same as text"));
    QVERIFY(results->isEnabled());
    QCOMPARE(Find<QLabel>("lblResultEncoding")->text(), QString("Results in:"));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Alt+R only has to move the focus to the choice; the Down keys that follow change it.
    QTest::keyClick(form_.get(), Qt::Key_R, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), results);
    for (int i = 0; i < downs; ++i) QTest::keyClick(results, Qt::Key_Down);
    QCOMPARE(results->currentText(), shown);

    // From here on results points into the destroyed window, so the combo box is looked up again.
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(Find<QComboBox>("cbbResultEncoding")->currentText(), shown);
    Choose(texts.path());
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    QCOMPARE(QByteArray::fromStdString(ReadFile(texts / "a.seg")), result);
  }

  // The rules and the paragraphs chosen are remembered and give what
  // kelvane-seg gives with the same choices; left alone, today's bytes.
  void rulesAndParagraphsAreRememberedAndUsed_data() {
    // Each choice has two entries in play, and the four rows are their combinations. segArgs is
    // empty for a choice left at its default.
    QTest::addColumn<int>("rulesDowns");  // Down keys pressed on each choice
    QTest::addColumn<int>("paragraphsDowns");
    QTest::addColumn<QString>("rulesShown");
    QTest::addColumn<QString>("paragraphsShown");
    QTest::addColumn<QStringList>("segArgs");  // kelvane-seg's for the same choices
    QTest::newRow("defaults") << 0 << 0 << "parts"
                              << "each line" << QStringList{};
    QTest::newRow("extended") << 1 << 0 << "extended"
                              << "each line" << QStringList{"--rules", "extended"};
    QTest::newRow("blank") << 0 << 1 << "parts"
                           << "by blank lines" << QStringList{"--paragraphs", "blank"};
    QTest::newRow("extended, blank")
        << 1 << 1 << "extended"
        << "by blank lines" << QStringList{"--rules", "extended", "--paragraphs", "blank"};
  }
  // kelvane-seg serves as the reference: it gets the same text, the same list and the same options
  // as the window, and the two results must agree byte for byte.
  void rulesAndParagraphsAreRememberedAndUsed() {
    QFETCH(int, rulesDowns);
    QFETCH(int, paragraphsDowns);
    QFETCH(QString, rulesShown);
    QFETCH(QString, paragraphsShown);
    QFETCH(QStringList, segArgs);
    // GBK: full-width stops with no space after them, and a wrapped line.
    const std::string text =
        "First\xA1\xA3Second\xA3\xA1Third\xA3\xBF Fourth.\nHello. World.\nA wrapped\n"
        "line. He met Mr. Smith. Then he left.\n\nLast one.\n";
    TempDir texts;
    WriteFile(texts / "a.txt", text);
    Choose(texts.path());
    QCOMPARE(Find<QLabel>("lblRules")->text(), QString("Rules:"));
    QCOMPARE(Find<QLabel>("lblParagraphs")->text(), QString("Paragraphs:"));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // The shortcut that focuses each choice, with the number of steps down: Alt+U for the rules
    // and Alt+G for the paragraphs.
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_U, rulesDowns}, {Qt::Key_G, paragraphsDowns}};
    for (const auto& [key, downs] : keys) {
      QTest::keyClick(form_.get(), key, Qt::AltModifier);
      // Gives null both when nothing has the focus and when something other than a combo box has
      // it, so the check below covers a shortcut that leads astray.
      auto* choice = qobject_cast<QComboBox*>(QApplication::focusWidget());
      QVERIFY(choice != nullptr && choice->isEnabled());
      for (int i = 0; i < downs; ++i) QTest::keyClick(choice, Qt::Key_Down);
    }

    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(Find<QComboBox>("cbbRules")->currentText(), rulesShown);
    QCOMPARE(Find<QComboBox>("cbbParagraphs")->currentText(), paragraphsShown);
    Choose(texts.path());
    Tick("cbxParaNo");
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
    const QByteArray result = QByteArray::fromStdString(ReadFile(texts / "a.seg"));

    QProcess seg;
    // Reads the abbrev.ini that the window uses, so that a difference between the results cannot
    // come from the abbreviations.
    seg.start(
        KELVANE_SEG,
        QStringList{"-q", "-p", "-a", QString::fromStdString(cwd_dir_ / "abbrev.ini")} + segArgs);
    QVERIFY(seg.waitForStarted());
    seg.write(text.data(), qint64(text.size()));
    // The program reads its standard input to the end, so it could not finish while the channel
    // stayed open.
    seg.closeWriteChannel();
    QVERIFY(seg.waitForFinished());
    QCOMPARE(seg.exitCode(), 0);
    QCOMPARE(result, seg.readAllStandardOutput());
    // Agreement alone would not notice both programs changing together, so the default choices are
    // also held to fixed bytes.
    if (segArgs.isEmpty()) {
      // Each non-blank line is a paragraph, which makes five. In the first, the full-width stops
      // with nothing after them do not split, while the question mark followed by a space does:
      // "First.Second!Third?" and then "Fourth.".
      QCOMPARE(result, QByteArray("1\t1\tFirst.Second!Third?\r\n1\t2\tFourth.\r\n2\t1\tHello. "
                                  "World.\r\n3\t1\tA wrapped\r\n4\t1\tline. He met "
                                  "Mr.\r\n4\t2\tSmith. Then he left.\r\n5\t1\tLast one.\r\n"));
    }
  }

  // lblDir shows the folder of the current item, whether the item is reached by mouse or by key,
  // and a click on the label opens that folder.
  void clickingFollowsTheItemsFolder() {
    TempDir first, second;
    WriteFile(first / "a.txt", "A.\n");
    WriteFile(second / "b.txt", "B.\n");
    Choose(first.path());
    Choose(second.path(), false);
    auto* dir = Find<QLabel>("lblDir");
    QCOMPARE(dir->text(), QString::fromStdString(second.path()));

    QListWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QCOMPARE(dir->text(), QString::fromStdString(first.path()));
    // Moves from a.txt to b.txt, the next row, which lies in the second folder.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(dir->text(), QString::fromStdString(second.path()));

    QTest::mouseClick(dir, Qt::LeftButton);
    QCOMPARE(dialogs_->Opened, QStringList{QString::fromStdString(second.path())});
  }

  void filterTicksMatchingPaths_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("ticked");
    // Already in character-code order, to match the sorted list in the test. Case is ignored, and
    // end.txt counts because its folder matches. chapel.txt is out: after "chap" the pattern wants
    // "ter".
    const QStringList chapters = {"/CHTER2.txt", "/ChApTeR/end.txt", "/chapter1.txt"};
    QTest::newRow("pattern, clicked") << "ch(ap)?ter" << false << chapters;
    QTest::newRow("pattern, Enter") << "ch(ap)?ter" << true << chapters;
    // With the spaces kept, the pattern would ask for spaces that no path has. The doubled
    // backslash reaches the filter as one, so the dot is a literal dot.
    QTest::newRow("spaces trimmed") << "  intro\\.  " << false << QStringList{"/intro.txt"};
    // The listed paths begin with a slash, so a pattern anchored to a letter matches none.
    QTest::newRow("no match") << "^nowhere" << false << QStringList{};
  }
  // Five texts are ticked before the filter is used, four in the folder and one in its subfolder.
  // Afterwards only the matches may be ticked, which the full list and the count both check.
  void filterTicksMatchingPaths() {
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QStringList, ticked);
    TempDir texts;
    for (const char* name : {"chapter1.txt", "CHTER2.txt", "intro.txt", "chapel.txt"}) {
      WriteFile(texts / name, "Text.\n");
    }
    std::filesystem::create_directory(texts / "ChApTeR");
    WriteFile(texts / "ChApTeR/end.txt", "The folder part matches.\n");
    Choose(texts.path());
    // Choosing the parent folder does not list what is in its subfolders, so this one is added by
    // a second choice.
    Choose(texts / "ChApTeR", false);
    const QString dirBefore = Find<QLabel>("lblDir")->text();

    auto* edit = Find<QLineEdit>("edtFileFilter");
    QTest::keyClicks(edit, typed);
    if (byEnter) {
      QTest::keyClick(edit, Qt::Key_Return);
    } else {
      QTest::mouseClick(Find<QPushButton>("btnFilter"), Qt::LeftButton);
    }

    const QString root = QString::fromStdString(texts.path());
    QStringList got = Paths(Qt::Checked);
    // Cuts off the temporary folder, whose path differs between runs, and leaves paths such as
    // /chapter1.txt.
    for (QString& path : got) path.remove(0, root.size());
    got.sort();
    QCOMPARE(got, ticked);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("%1 file(s) selected, 5 file(s) in the list.").arg(ticked.size()));
    QCOMPARE(Find<QPushButton>("btnSeg")->isEnabled(), !ticked.isEmpty());
    // Without a match there is no item to go to, so the label keeps its folder; the checks below
    // need at least one ticked item.
    if (ticked.isEmpty()) {
      QCOMPARE(Find<QLabel>("lblDir")->text(), dirBefore);
      return;
    }
    // The last match in list order becomes the current item, its folder the label.
    QListWidgetItem* last = nullptr;
    // Runs to the end without stopping, so that the last ticked item wins.
    for (int i = 0; i < List()->count(); ++i) {
      if (List()->item(i)->checkState() == Qt::Checked) last = List()->item(i);
    }
    QCOMPARE(List()->currentItem(), last);
    // Everything up to the last slash, that is, the path without the file name.
    QCOMPARE(Find<QLabel>("lblDir")->text(), last->text().section('/', 0, -2));
  }

  // The button is enabled by a letter first, so that the later disabled state comes from the
  // spaces and not from a button that was never enabled.
  void onlySpacesKeepFilterDisabled() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    auto* edit = Find<QLineEdit>("edtFileFilter");
    auto* filter = Find<QPushButton>("btnFilter");
    QTest::keyClicks(edit, "x");
    QVERIFY(filter->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "   ");
    QVERIFY(!filter->isEnabled());
    // Return is a second way to start the filter and has to respect the same condition as the
    // button.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Paths(Qt::Checked).size(), 1);  // no filter pass, which would untick all
    QCOMPARE(edit->text(), QString("   "));
  }

  // One table with the page's test (tests/support/filter_cases.json): a
  // pattern ticks the same texts in both faces, and both refuse the same.
  void filterAsThePage_data() {
    // Adds a row for each case of the shared table. A case either lists the names to be ticked or
    // gives the reason for its refusal.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("refused");
    for (const QJsonValue& value : FilterCases()["cases"].toArray()) {
      const QJsonObject row = value.toObject();
      QStringList ticks;
      for (const QJsonValue& name : row["ticks"].toArray()) ticks << name.toString();
      // Sorted in the same way as the names collected in the test, so the order in the table does
      // not matter.
      ticks.sort();
      const QString typed = row["typed"].toString();
      // The pattern doubles as the name of its row; Qt Test copies the name, so the temporary
      // bytes may go. A case without "refused" gives an empty string, which the test takes as
      // accepted.
      QTest::newRow(typed.toUtf8().constData()) << typed << ticks << row["refused"].toString();
    }
  }
  // Runs one pattern over the table's names and takes one of two paths: a refusal must leave
  // everything as it was, an accepted pattern must tick exactly the given names.
  void filterAsThePage() {
    QFETCH(QString, typed);
    QFETCH(QStringList, ticks);
    QFETCH(QString, refused);
    TempDir root;
    const std::filesystem::path texts = root / "texts";
    std::filesystem::create_directory(texts);
    for (const QJsonValue& name : FilterCases()["names"].toArray()) {
      WriteFile(texts / name.toString().toStdString(), "Text.\n");
    }
    Choose(texts.string());
    // Unticks the first text, so that the state before the filter is neither all nor none. After a
    // refusal, a filter that had reset the ticks either way would show.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, CheckBoxCentre(0));
    const QStringList before = Paths(Qt::Checked);
    // One unticked, nine left: the table has to supply ten names that are listed as texts. A
    // change to the number of names there has to be made here too.
    QCOMPARE(before.size(), 9);
    const QString info = Find<QLabel>("lblFileInfo")->text();

    TypeText(Find<QLineEdit>("edtFileFilter"), typed);
    QTest::mouseClick(Find<QPushButton>("btnFilter"), Qt::LeftButton);
    if (!refused.isEmpty()) {
      QCOMPARE(dialogs_->Errors, QStringList{StandardErrorText(refused)});
      QCOMPARE(Paths(Qt::Checked), before);
      QCOMPARE(Find<QLabel>("lblFileInfo")->text(), info);
      QVERIFY(Find<QPushButton>("btnSeg")->isEnabled());
      return;
    }
    QCOMPARE(dialogs_->Errors, QStringList{});
    QStringList got;
    // Keeps the part after the last slash, as the table holds bare names.
    for (const QString& path : Paths(Qt::Checked)) got << path.section('/', -1);
    got.sort();
    QCOMPARE(got, ticks);
  }

  // The exact wording of the error, and the state after it. intro.txt is unticked beforehand, so
  // that the kept selection differs from the one that listing gives.
  void badPatternShowsErrorAndKeepsTheTicks() {
    TempDir texts;
    WriteFile(texts / "chapter.txt", "A.\n");
    WriteFile(texts / "intro.txt", "A.\n");
    Choose(texts.path());
    QListWidget* list = List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CheckBoxCentre(1));  // intro.txt
    // The group is opened and not closed, so the pattern cannot be compiled.
    QTest::keyClicks(Find<QLineEdit>("edtFileFilter"), "ch(ap");
    QTest::mouseClick(Find<QPushButton>("btnFilter"), Qt::LeftButton);

    QCOMPARE(dialogs_->Errors, QStringList{"missing ): ch(ap."});
    QCOMPARE(Paths(Qt::Checked), QStringList{QString::fromStdString(texts / "chapter.txt")});
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("1 file(s) selected, 2 file(s) in the list."));
    QVERIFY(Find<QPushButton>("btnSeg")->isEnabled());
  }

  void segmentNowWritesResults_data() {
    QTest::addColumn<bool>("oneFile");
    QTest::newRow("beside each text") << false;
    QTest::newRow("one file") << true;
  }
  // Does a whole run in both ways of writing and checks the bytes, the final message and the state
  // of the window afterwards.
  void segmentNowWritesResults() {
    QFETCH(bool, oneFile);
    TempDir texts;
    WriteFile(
        texts / "a.txt",
        "He said \"No!\" Then he left. It rained.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3\r\n");
    // These bytes are not valid UTF-8. The name has to come back from the list byte for byte, both
    // to open the text and to name its result.
    if (!oneFile) WriteFile(texts / "\xD5\xC2.TXT", "Not UTF-8 in the name.\n");  // a GBK name
    Choose(texts.path());
    Tick("cbxParaNo");
    if (oneFile) {
      Tick("ckbOneFile");
      dialogs_->SaveNames = {QString::fromStdString(texts / "all")};
    }
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    // In the GBK text the last line is four full-width characters of two bytes each, which come
    // out as plain "End.". The blank line does not count as a paragraph.
    const std::string road =
        "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained.\r\n2\t1\tEnd.\r\n";
    if (oneFile) {
      QCOMPARE(ReadFile(texts / "all.seg"), road);
      // With one file for all results, nothing may be written beside the text.
      QVERIFY(!std::filesystem::exists(texts / "a.seg"));
    } else {
      QCOMPARE(ReadFile(texts / "a.seg"), road);
      QCOMPARE(ReadFile(texts / "\xD5\xC2.seg"), std::string("1\t1\tNot UTF-8 in the name.\r\n"));
    }
    QCOMPARE(dialogs_->Messages.size(), 1);
    // The count is 1 or 2 and the time is free: digits, optionally followed by one separator and
    // more digits. The separator may be any character but a digit or a space, so both 0.012 and
    // 0,012 pass.
    QVERIFY2(QRegularExpression(
                 QString(R"(^%1 file\(s\), \d+([^\d\s]\d+)? second\(s\)!$)").arg(oneFile ? 1 : 2))
                 .match(dialogs_->Messages.front())
                 .hasMatch(),
             qPrintable(dialogs_->Messages.front()));
    QVERIFY(dialogs_->Errors.isEmpty());
    QVERIFY(Find<QWidget>("tabSettings")->isEnabled());
    QVERIFY(Find<QProgressBar>("ProgressBar1")->isHidden());
    QVERIFY(std::filesystem::exists(cwd_dir_ / "abbrev.ini"));
  }

  // Asks the window to close in the middle of a run. The run must be completed, its message must
  // go to ClosingMessages instead of Messages, and only then may the window disappear.
  void closingDuringARunWaitsForIt() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    Tick("ckbOneFile");
    dialogs_->SaveNames = {QString::fromStdString(texts / "all")};
    // Handled at the run's first processing of pending events.
    QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
    // Returns when the run is over, with the close request already handled on the way.
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    // The script's answer has been used up, which shows that the dialog was opened.
    QVERIFY(dialogs_->SaveNames.empty());  // the save dialog still came
    QCOMPARE(ReadFile(texts / "all.seg"), std::string("A.\r\n"));
    // The final message closes by itself, and the program ends.
    QVERIFY(dialogs_->Messages.isEmpty());
    QCOMPARE(dialogs_->ClosingMessages.size(), 1);
    QVERIFY(dialogs_->ClosingMessages.front().startsWith("1 file(s), "));
    QVERIFY(form_->isVisible());  // open until the run is over, then it closes
    // The close itself comes through the event loop, so the check is repeated while events are
    // processed.
    QTRY_VERIFY(!form_->isVisible());
    // No box is left open either, so Qt ends the program with its last window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    }
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
  }

  // The road a new user took: a dangling link and a folder named like a
  // text among the texts. Each is reported, the others are done, the
  // progress bar goes away and the final message says what happened.
  void unreadableEntriesInTheMiddleOfARun() {
    // The names put the two bad entries between two good ones, so z.seg can exist only if the run
    // went on after both failures.
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    // The first argument is the target, which is not created, and the second is the link.
    std::filesystem::create_symlink(texts / "gone.txt", texts / "dead.txt");
    std::filesystem::create_directory(texts / "dir.txt");
    WriteFile(texts / "z.txt", "Z.\n");
    Choose(texts.path());
    QCOMPARE(List()->count(), 4);
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    // No box on the way: the final message names both, each with its reason.
    QVERIFY(dialogs_->Errors.isEmpty());
    QCOMPARE(ReadFile(texts / "a.seg"), std::string("A.\r\n"));
    QCOMPARE(ReadFile(texts / "z.seg"), std::string("Z.\r\n"));
    QCOMPARE(dialogs_->Messages.size(), 1);
    // The reasons are the system's own texts for the two errors, one line per entry in the order
    // of the list. The time near the beginning is left out of the comparison.
    QVERIFY2(dialogs_->Messages[0].startsWith("2 file(s), ") &&
                 dialogs_->Messages[0].endsWith(
                     "!\n2 file(s) failed: their results are not written.\nCannot open file \"" +
                     QString::fromStdString(texts / "dead.txt") +
                     "\". No such file or directory\nCannot open file \"" +
                     QString::fromStdString(texts / "dir.txt") + "\". Is a directory"),
             qPrintable(dialogs_->Messages[0]));
    QVERIFY(Find<QWidget>("tabSettings")->isEnabled());
    QVERIFY(Find<QPushButton>("btnSeg")->isEnabled());
    QVERIFY(Find<QProgressBar>("ProgressBar1")->isHidden());
  }

  // Closing the window, or starting a run, with list edits not saved asks
  // what becomes of them; a run reads the list as saved.
  void unsavedListEditsAreNeverLost_data() {
    QTest::addColumn<bool>("run");  // else close the window
    // Carried as an int, which Qt Test can store without further registration, and cast back when
    // the answer is scripted.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn");        // the window closes, or the run runs
    QTest::addColumn<QString>("savedList");  // abbrev.ini afterwards
    QTest::addColumn<QString>("shown");      // the editor afterwards
    using A = TDialogs::TSaveAnswer;
    // The saved list is "Mr." and the edit adds "Xyz.". Save brings both into the file, Discard
    // takes the editor back to the file, and Cancel leaves the two different and stops the action.
    QTest::newRow("close, Save") << false << int(A::kSave) << true << "Mr.\nXyz.\n"
                                 << "Mr.\nXyz.\n";
    QTest::newRow("close, Discard") << false << int(A::kDiscard) << true << "Mr.\n"
                                    << "Mr.\n";
    QTest::newRow("close, Cancel") << false << int(A::kCancel) << false << "Mr.\n"
                                   << "Mr.\nXyz.\n";
    QTest::newRow("run, Save") << true << int(A::kSave) << true << "Mr.\nXyz.\n"
                               << "Mr.\nXyz.\n";
    QTest::newRow("run, Discard") << true << int(A::kDiscard) << true << "Mr.\n"
                                  << "Mr.\n";
    QTest::newRow("run, Cancel") << true << int(A::kCancel) << false << "Mr.\n"
                                 << "Mr.\nXyz.\n";
  }
  // Edits the list by keys, then closes the window or starts a run, and compares what is on disk
  // and in the editor. The sentence "Ask Xyz. Now." shows in the result which list the run used.
  void unsavedListEditsAreNeverLost() {
    QFETCH(bool, run);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(QString, savedList);
    QFETCH(QString, shown);
    // Sets the saved list anew for each row, since the file outlasts the tests and the Save rows
    // change it. The window is already open here, so the list has to be read again later than at
    // its start.
    WriteFile(cwd_dir_ / "abbrev.ini", "Mr.\n");
    TempDir texts;
    WriteFile(texts / "a.txt", "Ask Xyz. Now.\n");
    Choose(texts.path());
    auto* pages = Find<QTabWidget>("PageControl1");
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    memo->setFocus();
    // Goes to the end of the text, which is the empty line after "Mr.", so the typing adds an
    // entry instead of changing one.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, "Xyz.");
    QTest::keyClick(memo, Qt::Key_Return);
    dialogs_->SaveAnswers = {TDialogs::TSaveAnswer(answer)};

    if (run) {
      // btnSeg is on the first page. Changing pages must not ask anything, as exactly one question
      // is expected below.
      QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(0).center());
      QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);
      QCOMPARE(std::filesystem::exists(texts / "a.seg"), goesOn);
      if (goesOn) {
        // With "Xyz." in the list its full stop ends no sentence and the line stays whole; without
        // it the line is split after "Xyz.".
        const bool listed = savedList.contains("Xyz.");
        QCOMPARE(ReadFile(texts / "a.seg"),
                 std::string(listed ? "Ask Xyz. Now.\r\n" : "Ask Xyz.\r\nNow.\r\n"));
      }
    } else {
      form_->close();
      QCOMPARE(form_->isVisible(), !goesOn);
    }
    QCOMPARE(dialogs_->Questions,
             QStringList{"The abbreviation list has unsaved edits. Save them?"});
    QCOMPARE(QString::fromStdString(ReadFile(cwd_dir_ / "abbrev.ini")), savedList);
    // Also read after close(), which is possible because closing hides the window and form_ still
    // owns it.
    QCOMPARE(memo->toPlainText(), shown);
  }

  // The settings file and the list are read only from regular files: a
  // FIFO would hang the window at its start.
  void fifoAsSettingsOrListDoesNotHangTheStart_data() {
    QTest::addColumn<QString>("fifo");
    QTest::newRow("settings") << "settings";
    QTest::newRow("list") << "list";
  }
  // Puts a FIFO where the file is expected, then starts a window. The start has to finish, report
  // exactly one error naming the path, and leave the FIFO in place.
  void fifoAsSettingsOrListDoesNotHangTheStart() {
    QFETCH(QString, fifo);
    // The window from init has already started with ordinary files, so it is removed before the
    // path is changed.
    form_.reset();
    const std::string path =
        fifo == "settings" ? config_dir_ / "kelvane/kelvane.conf" : cwd_dir_ / "abbrev.ini";
    // init has deleted the settings folder, and mkfifo does not create missing parents.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // mkfifo fails if the path exists, and abbrev.ini may be there from an earlier test.
    std::filesystem::remove(path);
    QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    // Runs even when a failed check returns early. A FIFO left as abbrev.ini would otherwise meet
    // every later test, because init clears only the settings.
    const auto removed = qScopeGuard([&] { std::filesystem::remove(path); });
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QCOMPARE(dialogs_->Errors.size(), 1);
    QVERIFY2(dialogs_->Errors[0].contains("\"" + QString::fromStdString(path) +
                                          "\" is not a regular file"),
             qPrintable(dialogs_->Errors[0]));
    if (fifo == "settings") {
      auto* encoding = Find<QComboBox>("cbbEncoding");
      QCOMPARE(encoding->currentText(), QString("GBK"));
      encoding->setCurrentIndex(1);  // saving must not replace the FIFO either
    } else {
      // The list could not be read, so the editor must not accept edits.
      QVERIFY(Find<QPlainTextEdit>("memoAbbrevs")->isReadOnly());
    }
    // A save that wrote a new file and renamed it over the path would have put a regular file
    // here.
    QVERIFY(std::filesystem::is_fifo(path));
  }

  void resizingMovesControlsWithTheirEdges_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("moved");  // x, y, width and height change as the page grows 236 x 141
    // A change in x or y means that the control travels with the right or bottom edge; a change in
    // width or height means that it stretches. clbFileList with (0, 0, 236, 141) keeps its corner
    // and grows, while btnSeg with (236, 141, 0, 0) moves and keeps its size.
    QTest::newRow("Choose Text(s)") << "btnChoseText" << QRect(0, 0, 0, 0);
    QTest::newRow("progress bar") << "ProgressBar1" << QRect(0, 0, 236, 0);
    QTest::newRow("list") << "clbFileList" << QRect(0, 0, 236, 141);
    QTest::newRow("filter edit") << "edtFileFilter" << QRect(0, 141, 0, 0);
    QTest::newRow("Filter") << "btnFilter" << QRect(0, 141, 0, 0);
    QTest::newRow("counts") << "lblFileInfo" << QRect(0, 141, 236, 0);
    QTest::newRow("Select All") << "btnSelAll" << QRect(236, 141, 0, 0);
    QTest::newRow("Clear Selection") << "btnClearSel" << QRect(236, 141, 0, 0);
    QTest::newRow("options") << "gbxSettings" << QRect(236, 0, 0, 0);
    QTest::newRow("encoding") << "cbbEncoding" << QRect(236, 0, 0, 0);
    QTest::newRow("results' encoding") << "cbbResultEncoding" << QRect(236, 0, 0, 0);
    QTest::newRow("rules") << "cbbRules" << QRect(236, 0, 0, 0);
    QTest::newRow("paragraphs") << "cbbParagraphs" << QRect(236, 0, 0, 0);
    QTest::newRow("Segment Now!") << "btnSeg" << QRect(236, 141, 0, 0);
    QTest::newRow("list of abbreviations") << "memoAbbrevs" << QRect(0, 0, 0, 141);
    QTest::newRow("Save") << "btnSaveAbbrevs" << QRect(0, 141, 0, 0);
    QTest::newRow("text to try") << "memoPreviewText" << QRect(0, 0, 236, 0);
    QTest::newRow("sentences") << "memoPreview" << QRect(0, 0, 236, 141);
    QTest::newRow("picture") << "Image1" << QRect(0, 0, 0, 0);
    QTest::newRow("memo") << "memoInfo" << QRect(0, 0, 236, 141);
  }
  // Measures the control before and after its page grows by 236 x 141 and compares the four
  // differences with the row.
  void resizingMovesControlsWithTheirEdges() {
    QFETCH(QString, name);
    QFETCH(QRect, moved);
    auto* control = Find<QWidget>(name);
    // Only the page on show follows the window's size.
    QWidget* page = control;
    // Climbs from the control to the page that contains it, at whatever depth it is nested. The
    // name belongs to the stack inside QTabWidget, so every control in the table has to lie on one
    // of the pages.
    while (page->parentWidget()->objectName() != "qt_tabwidget_stackedwidget") {
      page = page->parentWidget();
    }
    Find<QTabWidget>("PageControl1")->setCurrentWidget(page);
    const QSize small = page->size();
    // Taken in the page's coordinates: a nested control's own position is relative to its direct
    // parent and would not change when that parent moves.
    const QRect before(control->mapTo(page, QPoint(0, 0)), control->size());
    ResizePage(page, small + QSize(236, 141));
    const QRect after(control->mapTo(page, QPoint(0, 0)), control->size());
    QCOMPARE(QRect(after.x() - before.x(), after.y() - before.y(), after.width() - before.width(),
                   after.height() - before.height()),
             moved);
  }

  // Shrinks the window as far as it goes and checks pairs of neighbours for overlap and captions
  // for being cut off. A control added to the page needs its own line here.
  void noControlCoversAnotherAtTheSmallestSize() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());  // `1 file(s) selected, 1 file(s) in the list.`
    // Smaller than the window allows, so Qt stops at the minimum size, which the next line waits
    // for.
    form_->resize(300, 200);
    QTRY_COMPARE(form_->size(), form_->minimumSize());
    QVERIFY(form_->minimumSize().width() >= 772 && form_->minimumSize().height() >= 487);
    auto* page = Find<QWidget>("tabSettings");
    // Gives a widget's rectangle in the page's coordinates, so that controls with different
    // parents can be compared.
    const auto rect = [page, this](const char* name) {
      auto* w = Find<QWidget>(name);
      return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
    };
    auto* info = Find<QLabel>("lblFileInfo");
    // heightForWidth is the height that the wrapped text needs at the label's present width.
    QVERIFY(info->heightForWidth(info->width()) <= info->height());  // wrapped, not cut
    for (const char* other : {"btnSelAll", "btnClearSel", "btnFilter", "edtFileFilter"}) {
      QVERIFY2(!rect("lblFileInfo").intersects(rect(other)), other);
    }
    QVERIFY(!rect("btnSelAll").intersects(rect("edtFileFilter")));
    QVERIFY(!rect("btnSelAll").intersects(rect("btnFilter")));
    QVERIFY(!rect("gbxSettings").intersects(rect("cbbEncoding")));
    QVERIFY(!rect("cbbEncoding").intersects(rect("cbbResultEncoding")));
    QVERIFY(!rect("lblEncoding").intersects(rect("lblResultEncoding")));
    QVERIFY(!rect("cbbResultEncoding").intersects(rect("cbbRules")));
    QVERIFY(!rect("cbbRules").intersects(rect("cbbParagraphs")));
    QVERIFY(!rect("lblResultEncoding").intersects(rect("lblRules")));
    QVERIFY(!rect("lblRules").intersects(rect("lblParagraphs")));
    QVERIFY(!rect("cbbParagraphs").intersects(rect("btnSeg")));
    for (const char* label : {"lblEncoding", "lblResultEncoding", "lblRules", "lblParagraphs"}) {
      auto* caption = Find<QLabel>(label);
      QVERIFY2(caption->width() >= caption->sizeHint().width(), label);  // not cut
    }
    for (QCheckBox* option : Find<QGroupBox>("gbxSettings")->findChildren<QCheckBox*>()) {
      QVERIFY2(option->width() >= option->sizeHint().width(), qPrintable(option->text()));
    }
  }

  // The blue caption belongs to the enabled button only. It must not reach the disabled state,
  // where it would make the button look usable.
  void segmentNowLooksDisabledUntilSomethingIsTicked() {
    auto* seg = Find<QPushButton>("btnSeg");
    const QColor blue(0, 0, 255);
    QVERIFY(!seg->isEnabled());
    QCOMPARE(seg->text(), QString("Segment Now!"));
    QVERIFY(seg->font().bold());
    // Disabled, the caption is the style's grey as on every other button.
    const QColor disabled = seg->palette().color(QPalette::Disabled, QPalette::ButtonText);
    QVERIFY(disabled != blue);
    QCOMPARE(
        disabled,
        Find<QPushButton>("btnSelAll")->palette().color(QPalette::Disabled, QPalette::ButtonText));
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    QVERIFY(seg->isEnabled());
    // Active and inactive are separate colour groups, so both are checked: the caption stays blue
    // when another window has the focus.
    QCOMPARE(seg->palette().color(QPalette::Active, QPalette::ButtonText), blue);
    QCOMPARE(seg->palette().color(QPalette::Inactive, QPalette::ButtonText), blue);
  }

 private:
  // Searches the present window at any depth by object name and type, so a widget of another type
  // counts as missing. A miss ends the whole test program instead of returning null, which is why
  // callers don't check. The pointer is good until form_ is replaced.
  template <class T>
  T* Find(const QString& name) {
    T* widget = form_->findChild<T*>(name);
    if (!widget) qFatal("no widget %s", qPrintable(name));
    return widget;
  }
  QListWidget* List() { return Find<QListWidget>("clbFileList"); }

  // The centre of row `row`'s check box, in the list's viewport, as the style draws it.
  QPoint CheckBoxCentre(int row) {
    QListWidget* list = List();
    QStyleOptionViewItem option;
    // Takes over the list's font, palette, state and direction, on which the style's geometry may
    // depend.
    option.initFrom(list);
    option.rect = list->visualItemRect(list->item(row));
    // The style reserves room for a check box only if the option says that there is one.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list->item(row)->text();
    option.checkState = list->item(row)->checkState();
    // The answer is in the coordinates of option.rect, which visualItemRect gave for the viewport,
    // so it can be used for a click there as it is.
    return list->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list)
        .center();
  }

  // Drops `paths` onto the list as a file manager would.
  void Drop(const QStringList& paths) {
    // Both events only point to this data, so it has to live until the second has been delivered;
    // sendEvent returns after that.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // Item views receive their mouse and drop events on the viewport, not on the frame around it.
    QWidget* target = List()->viewport();
    const QPointF at = target->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // In a helper, a failed QVERIFY returns from the helper alone. The test is marked as failed,
    // but its caller goes on.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
  }

  // Presses "Choose Text(s)", the folder dialog answering `folder` and the
  // confirmation, if asked, `clear`.
  void Choose(std::optional<std::string> folder, bool clear = false) {
    // Replaces the script with one answer, where an empty optional stands for a cancelled dialog.
    dialogs_->Folders = {folder ? std::optional(QString::fromStdString(*folder)) : std::nullopt};
    // Set anew on each call, so an answer that was not asked for does not linger until a later
    // question.
    dialogs_->Confirmations = {clear};
    QTest::mouseClick(Find<QPushButton>("btnChoseText"), Qt::LeftButton);
  }

  // Clicks near the left edge, on the box itself, as a click on the empty part of a wide check box
  // has no effect. The click toggles, so the box must be unticked beforehand; otherwise the check
  // below fails.
  void Tick(const QString& name) {
    auto* box = Find<QCheckBox>(name);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QVERIFY(box->isChecked());
  }

  // Types `text`: Latin-1 by keys, anything else as an input method
  // commits it (QTest's keys are Latin-1 only).
  static void TypeText(QWidget* widget, const QString& text) {
    // Goes character by character, so that text mixing both kinds arrives in its original order.
    for (const QChar c : text) {
      if (c.unicode() <= 0xFF) {
        QTest::keyClicks(widget, QString(c));
        continue;
      }
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(widget, &commit);
    }
  }

  // Reads the table afresh for each call. An unreadable file ends the program, since without the
  // table there would be no cases to run and nothing would seem wrong.
  static QJsonObject FilterCases() {
    QFile file(KELVANE_FILTER_CASES);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", KELVANE_FILTER_CASES);
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  // The entries with the given tick state, as full paths in the order of the list. Tests that
  // compare without regard to order sort the result themselves.
  QStringList Paths(Qt::CheckState state) {
    QStringList paths;
    for (int i = 0; i < List()->count(); ++i) {
      if (List()->item(i)->checkState() == state) paths << List()->item(i)->text();
    }
    return paths;
  }

  // Resizes the window so that the working page gets `size`.
  void ResizePage(QWidget* page, QSize size) {
    // Gives the window the amount by which the page falls short. This works as long as everything
    // around the page keeps its size and the page is the one on show. A page of 700 x 400 meant to
    // be 936 x 541 makes the window 236 wider and 141 higher.
    form_->resize(form_->size() + size - page->size());
    QTRY_COMPARE(page->size(), size);
  }

  // Members are destroyed in reverse order, so the window goes before the dialogs it refers to,
  // and the working directory is released before its folder is removed.
  TempDir config_dir_;
  TempDir cwd_dir_;  // "abbrev.ini" is made here
  std::unique_ptr<testutil::ScopedCwd> cwd_;
  std::unique_ptr<testutil::TScriptedDialogs> dialogs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kelvane

// Supplies main, which creates the application object and runs the private slots. The include
// below it brings in the meta-object code, needed here because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_MAIN(kelvane::TForm1Test)
#include "form_test.moc"
