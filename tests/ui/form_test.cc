// The main window, driven through its real widgets on the offscreen
// platform; every dialog is answered by a script.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/unit1.h"

namespace kelvane {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { cwd_ = std::make_unique<testutil::ScopedCwd>(cwd_dir_.path()); }
  void cleanupTestCase() { cwd_.reset(); }
  void init() {
    dialogs_ = std::make_unique<testutil::TScriptedDialogs>();
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    dialogs_.reset();
  }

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
  void startsWithOnlyChooseAndListEnabled() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QCOMPARE(Find<QWidget>(name)->isEnabled(), enabled);
    QCOMPARE(form_->windowTitle(), QString("Kelvane 1.1"));
    auto* pages = Find<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget(), Find<QWidget>("tabSettings"));
    QCOMPARE(pages->tabText(0), QString("Quorava"));
    QCOMPARE(pages->tabText(1), QString("About"));
    QCOMPARE(Find<QLabel>("lblDir")->text(), QString());
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(), QString());
    QVERIFY(Find<QProgressBar>("ProgressBar1")->isHidden());
    QVERIFY(!Find<QLabel>("Image1")->pixmap().isNull());
  }

  void tabOrderFollowsTheWorkingPage() {
    const QStringList want = {"btnChoseText", "clbFileList", "btnFilter",  "edtFileFilter",
                              "btnClearSel",  "btnSelAll",   "ckbOneFile", "cbxLineNo",
                              "cbxSenTag",    "cbxParaNo",   "btnSeg"};
    QStringList chain;
    QWidget* start = Find<QWidget>("btnChoseText");
    for (QWidget* w = start; chain.size() < want.size(); w = w->nextInFocusChain()) {
      if (want.contains(w->objectName()) && !chain.contains(w->objectName())) {
        chain << w->objectName();
      }
      if (w->nextInFocusChain() == start) break;
    }
    QCOMPARE(chain, want);
  }

  void choosingAFolderListsItsTextsTicked() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "B.TXT", "B.\n");
    WriteFile(texts / ".hidden.Txt", "H.\n");
    WriteFile(texts / "c.md", "Not a text.\n");
    WriteFile(texts / "a.txt.bak", "Not a text.\n");
    std::filesystem::create_directory(texts / "notes.txt");
    Choose(texts.path());

    QCOMPARE(dialogs_->FolderStarts, QStringList{QCoreApplication::applicationDirPath()});
    const QString dir = QString::fromStdString(texts.path());
    QStringList listed = Paths(Qt::Checked);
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

  void choosingAgainAsksToClear_data() {
    QTest::addColumn<bool>("emptyFolder");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<QString>("info");
    QTest::newRow("No keeps the list")
        << false << false << 2 << "0 file(s) selected, 2 file(s) in the list.";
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
    Choose(emptyFolder ? empty.path() : texts.path(), yes);

    QCOMPARE(dialogs_->Questions, QStringList{"Clear the file list?"});
    QCOMPARE(dialogs_->Messages.size(), duplicates);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(), info);
    const bool anyTicked = !info.startsWith("0 ");
    QCOMPARE(Find<QPushButton>("btnSeg")->isEnabled(), anyTicked);
    QCOMPARE(Find<QGroupBox>("gbxSettings")->isEnabled(), anyTicked);
  }

  void duplicatesAreReportedAndSelected() {
    TempDir first, second;
    WriteFile(first / "a.txt", "A.\n");
    WriteFile(second / "A.txt", "Same name, other case.\n");
    WriteFile(second / "a.txt", "Same name, other folder.\n");
    Choose(first.path());
    Choose(second.path(), false);
    QCOMPARE(List()->count(), 3);
    Choose(first.path(), false);

    const QString path = QString::fromStdString(first / "a.txt");
    QCOMPARE(dialogs_->Messages, QStringList{"The file \"" + path + "\" has already in the list!"});
    QCOMPARE(List()->currentItem()->text(), path);
    // Every entry was already listed, so the folder label stays.
    QCOMPARE(Find<QLabel>("lblDir")->text(), QString::fromStdString(second.path()));
  }

  void cancellingTheFolderDialogStillCounts() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    WriteFile(texts / "b.txt", "B.\n");
    Choose(texts.path());
    List()->item(0)->setCheckState(Qt::Unchecked);  // not by the user: nothing recounts
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("2 file(s) selected, 2 file(s) in the list."));
    Choose(std::nullopt);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("1 file(s) selected, 2 file(s) in the list."));
  }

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
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(dir->text(), QString::fromStdString(second.path()));

    QTest::mouseClick(dir, Qt::LeftButton);
    QCOMPARE(dialogs_->Opened, QStringList{QString::fromStdString(second.path())});
  }

  void filterTicksMatchingPaths_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("ticked");
    const QStringList chapters = {"/CHTER2.txt", "/ChApTeR/end.txt", "/chapter1.txt"};
    QTest::newRow("pattern, clicked") << "ch(ap)?ter" << false << chapters;
    QTest::newRow("pattern, Enter") << "ch(ap)?ter" << true << chapters;
    QTest::newRow("spaces trimmed") << "  intro\\.  " << false << QStringList{"/intro.txt"};
    QTest::newRow("no match") << "^nowhere" << false << QStringList{};
  }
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
    for (QString& path : got) path.remove(0, root.size());
    got.sort();
    QCOMPARE(got, ticked);
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("%1 file(s) selected, 5 file(s) in the list.").arg(ticked.size()));
    QCOMPARE(Find<QPushButton>("btnSeg")->isEnabled(), !ticked.isEmpty());
    if (ticked.isEmpty()) {
      QCOMPARE(Find<QLabel>("lblDir")->text(), dirBefore);
      return;
    }
    // The last match in list order becomes the current item, its folder the label.
    QListWidgetItem* last = nullptr;
    for (int i = 0; i < List()->count(); ++i) {
      if (List()->item(i)->checkState() == Qt::Checked) last = List()->item(i);
    }
    QCOMPARE(List()->currentItem(), last);
    QCOMPARE(Find<QLabel>("lblDir")->text(), last->text().section('/', 0, -2));
  }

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
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Paths(Qt::Checked).size(), 1);  // no filter pass, which would untick all
    QCOMPARE(edit->text(), QString("   "));
  }

  void badPatternShowsErrorAndUnticksAll() {
    TempDir texts;
    WriteFile(texts / "chapter.txt", "A.\n");
    Choose(texts.path());
    QTest::keyClicks(Find<QLineEdit>("edtFileFilter"), "ch(ap");
    QTest::mouseClick(Find<QPushButton>("btnFilter"), Qt::LeftButton);

    QCOMPARE(dialogs_->Errors, QStringList{"missing ): ch(ap."});
    QVERIFY(Paths(Qt::Checked).isEmpty());
    QCOMPARE(Find<QLabel>("lblFileInfo")->text(),
             QString("0 file(s) selected, 1 file(s) in the list."));
    QVERIFY(!Find<QPushButton>("btnSeg")->isEnabled());
  }

  void segmentNowWritesResults_data() {
    QTest::addColumn<bool>("oneFile");
    QTest::newRow("beside each text") << false;
    QTest::newRow("one file") << true;
  }
  void segmentNowWritesResults() {
    QFETCH(bool, oneFile);
    TempDir texts;
    WriteFile(
        texts / "a.txt",
        "He said \"No!\" Then he left. It rained.\r\n\r\n\xA3\xC5\xA3\xEE\xA3\xE4\xA1\xA3\r\n");
    if (!oneFile) WriteFile(texts / "\xD5\xC2.TXT", "Not UTF-8 in the name.\n");  // a GBK name
    Choose(texts.path());
    Tick("cbxParaNo");
    if (oneFile) {
      Tick("ckbOneFile");
      dialogs_->SaveNames = {QString::fromStdString(texts / "all")};
    }
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    const std::string road =
        "1\t1\tHe said \"No!\"\r\n1\t2\tThen he left.\r\n1\t3\tIt rained.\r\n2\t1\tEnd.\r\n";
    if (oneFile) {
      QCOMPARE(ReadFile(texts / "all.seg"), road);
      QVERIFY(!std::filesystem::exists(texts / "a.seg"));
    } else {
      QCOMPARE(ReadFile(texts / "a.seg"), road);
      QCOMPARE(ReadFile(texts / "\xD5\xC2.seg"), std::string("1\t1\tNot UTF-8 in the name.\r\n"));
    }
    QCOMPARE(dialogs_->Messages.size(), 1);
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

  void closingDuringARunWaitsForIt() {
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    Choose(texts.path());
    Tick("ckbOneFile");
    dialogs_->SaveNames = {QString::fromStdString(texts / "all")};
    // Handled at the run's first processing of pending events.
    QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    QVERIFY(dialogs_->SaveNames.empty());  // the save dialog still came
    QCOMPARE(ReadFile(texts / "all.seg"), std::string("A.\r\n"));
    QCOMPARE(dialogs_->Messages.size(), 1);
    QVERIFY(form_->isVisible());  // open until the run is over, then it closes
    QTRY_VERIFY(!form_->isVisible());
  }

  void unreadableTextStopsTheRun() {
    TempDir texts;
    std::filesystem::create_directory(texts / "notes.txt");
    Choose(texts.path());
    QTest::mouseClick(Find<QPushButton>("btnSeg"), Qt::LeftButton);

    QCOMPARE(dialogs_->Errors,
             QStringList{"Cannot open file \"" + QString::fromStdString(texts / "notes.txt") +
                         "\". Is a directory."});
    QVERIFY(dialogs_->Messages.isEmpty());  // no final message
    QVERIFY(Find<QWidget>("tabSettings")->isEnabled());
    QVERIFY(Find<QPushButton>("btnSeg")->isEnabled());
    QVERIFY(!Find<QProgressBar>("ProgressBar1")->isHidden());  // shown until a run ends well
  }

  void resizingKeepsControlsOnTheirEdges_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("design");  // page (or panel) at its design size
    QTest::addColumn<QRect>("grown");   // page 236 wider and 141 higher
    QTest::newRow("Choose Text(s)")
        << "btnChoseText" << QRect(12, 12, 99, 23) << QRect(12, 12, 99, 23);
    QTest::newRow("progress bar") << "ProgressBar1" << QRect(117, 14, 636, 20)
                                  << QRect(117, 14, 872, 20);
    QTest::newRow("list") << "clbFileList" << QRect(12, 40, 517, 361) << QRect(12, 40, 753, 502);
    QTest::newRow("panel") << "plSettings" << QRect(3, 407, 526, 26) << QRect(3, 548, 762, 26);
    QTest::newRow("filter edit") << "edtFileFilter" << QRect(9, 2, 121, 21) << QRect(9, 2, 121, 21);
    QTest::newRow("Filter") << "btnFilter" << QRect(136, 2, 75, 22) << QRect(136, 2, 75, 22);
    QTest::newRow("Select All") << "btnSelAll" << QRect(345, 2, 77, 23) << QRect(581, 2, 77, 23);
    QTest::newRow("Clear Selection")
        << "btnClearSel" << QRect(433, 2, 93, 23) << QRect(669, 2, 93, 23);
    QTest::newRow("options") << "gbxSettings" << QRect(544, 40, 209, 125)
                             << QRect(780, 40, 209, 125);
    QTest::newRow("Segment Now!") << "btnSeg" << QRect(564, 372, 178, 61)
                                  << QRect(800, 513, 178, 61);
    QTest::newRow("picture") << "Image1" << QRect(8, 12, 37, 37) << QRect(8, 12, 37, 37);
    QTest::newRow("memo") << "memoInfo" << QRect(51, 20, 686, 377) << QRect(51, 20, 922, 518);
  }
  void resizingKeepsControlsOnTheirEdges() {
    QFETCH(QString, name);
    QFETCH(QRect, design);
    QFETCH(QRect, grown);
    // Only the page on show follows the window's size.
    const bool about = name == "Image1" || name == "memoInfo";
    auto* page = Find<QWidget>(about ? "tabAbout" : "tabSettings");
    Find<QTabWidget>("PageControl1")->setCurrentWidget(page);
    ResizePage(page, QSize(764, 459));
    QCOMPARE(Find<QWidget>(name)->geometry(), design);
    ResizePage(page, QSize(1000, 600));
    QCOMPARE(Find<QWidget>(name)->geometry(), grown);
  }

 private:
  template <class T>
  T* Find(const QString& name) {
    T* widget = form_->findChild<T*>(name);
    if (!widget) qFatal("no widget %s", qPrintable(name));
    return widget;
  }
  QListWidget* List() { return Find<QListWidget>("clbFileList"); }

  // Presses "Choose Text(s)", the folder dialog answering `folder` and the
  // confirmation, if asked, `clear`.
  void Choose(std::optional<std::string> folder, bool clear = false) {
    dialogs_->Folders = {folder ? std::optional(QString::fromStdString(*folder)) : std::nullopt};
    dialogs_->Confirmations = {clear};
    QTest::mouseClick(Find<QPushButton>("btnChoseText"), Qt::LeftButton);
  }

  void Tick(const QString& name) {
    auto* box = Find<QCheckBox>(name);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QVERIFY(box->isChecked());
  }

  QStringList Paths(Qt::CheckState state) {
    QStringList paths;
    for (int i = 0; i < List()->count(); ++i) {
      if (List()->item(i)->checkState() == state) paths << List()->item(i)->text();
    }
    return paths;
  }

  // Resizes the window so that the working page gets `size`.
  void ResizePage(QWidget* page, QSize size) {
    form_->resize(form_->size() + size - page->size());
    QTRY_COMPARE(page->size(), size);
  }

  TempDir cwd_dir_;  // "abbrev.ini" is made here
  std::unique_ptr<testutil::ScopedCwd> cwd_;
  std::unique_ptr<testutil::TScriptedDialogs> dialogs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kelvane

QTEST_MAIN(kelvane::TForm1Test)
#include "form_test.moc"
