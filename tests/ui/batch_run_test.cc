// The run behind "Segment Now!", driven through a scripted window.
#include "ui/batch_run.h"

#include <sys/stat.h>

#include <QLocale>
#include <QTest>
#include <deque>

#include "engine/file_error.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// Records every window operation as a line; the clock and the save dialog
// answer from scripts.
class TFakeWindow : public TBatchWindow {
 public:
  QStringList Log;
  std::deque<int64_t> Clock;
  std::deque<std::optional<std::string>> SaveNames;

  int64_t Milliseconds() override {
    Log << "clock";
    const int64_t now = Clock.empty() ? 0 : Clock.front();
    if (!Clock.empty()) Clock.pop_front();
    return now;
  }
  void ShowProgress(int maximum) override { Log << QString("progress %1").arg(maximum); }
  void StepProgress() override { Log << "step"; }
  void HideProgress() override { Log << "hide"; }
  void SetWorkingPageEnabled(bool enabled) override { Log << (enabled ? "page on" : "page off"); }
  void ProcessEvents() override { Log << "events"; }
  void SelectItem(int index) override { Log << QString("select %1").arg(index); }
  std::optional<std::string> AskSaveName() override {
    Log << "ask";
    if (SaveNames.empty()) return std::nullopt;
    std::optional<std::string> name = SaveNames.front();
    SaveNames.pop_front();
    return name;
  }
  void ShowMessage(const std::string& text) override {
    Log << "message " + QString::fromStdString(text);
  }
  void ShowFinalMessage(const std::string& text) override {
    Log << "final " + QString::fromStdString(text);
  }
};

}  // namespace

class TBatchRunTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { cwd_ = std::make_unique<testutil::ScopedCwd>(dir_.path()); }
  void cleanup() {
    cwd_.reset();
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
  }

  void perFileRunSkipsUntickedItems() {
    WriteFile(dir_ / "a.txt", "It was late. The end.\n");
    WriteFile(dir_ / "b.txt", "Skipped.\n");
    WriteFile(dir_ / "c.TXT", "Go!\n");
    TFakeWindow window;
    window.Clock = {1000, 1016};
    // SelectedCount is what the list last counted; the message shows it as it is.
    RunBatch({.Items = {{dir_ / "a.txt", true}, {dir_ / "b.txt", false}, {dir_ / "c.TXT", true}},
              .Options = {.LineNo = true},
              .SelectedCount = 5},
             window);

    const QStringList want = {"clock",
                              "progress 5",
                              "page off",
                              "events",
                              "select 0",
                              "step",
                              "events",
                              "events",
                              "select 2",
                              "step",
                              "clock",
                              "hide",
                              "final 5 file(s), 0.016 second(s)!",
                              "page on"};
    QCOMPARE(window.Log, want);
    QCOMPARE(ReadFile(dir_ / "a.seg"), std::string("1. \tIt was late.\r\n2. \tThe end.\r\n"));
    QCOMPARE(ReadFile(dir_ / "c.seg"), std::string("1. \tGo!\r\n"));
    QCOMPARE(testutil::ListDir(dir_.path()),
             std::string("a.seg a.txt abbrev.ini b.txt c.TXT c.seg "));
  }

  void oneFileRunSavesUnderTypedName_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");    // "" when no result file appears
    QTest::addColumn<QStringList>("notes");  // messages before the final one
    QTest::newRow("plain name") << false << "all"
                                << "all.seg" << QStringList{};
    QTest::newRow("ends in .seg") << false << "all.seg"
                                  << "all.seg" << QStringList{};
    QTest::newRow("ends in .SEG") << false << "all.SEG"
                                  << "all.SEG.seg" << QStringList{};
    QTest::newRow("cancelled") << true << ""
                               << "" << QStringList{};
    QTest::newRow("folder missing")
        << false << "missing/all"
        << ""
        << QStringList{
               "message Can't save results to \"missing/all.seg\", please check whether "
               "the folder is writable!\nNo such file or directory"};
  }
  void oneFileRunSavesUnderTypedName() {
    QFETCH(bool, cancel);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QStringList, notes);
    WriteFile(dir_ / "a.txt", "It was late. The end.\n");
    WriteFile(dir_ / "b.txt", "Go!\n");
    TFakeWindow window;
    window.Clock = {0, 2000};
    if (!cancel) window.SaveNames = {typed.toStdString()};
    RunBatch({.Items = {{dir_ / "a.txt", true}, {dir_ / "b.txt", true}},
              .OneFile = true,
              .Options = {.ParaNo = true},
              .SelectedCount = 2},
             window);

    // Nothing is saved before the dialog, which comes after the clock stopped.
    QStringList tail = {"clock", "ask"};
    tail << notes << "hide"
         << "final 2 file(s), 2 second(s)!"
         << "page on";
    QCOMPARE(window.Log.mid(window.Log.size() - tail.size()), tail);
    std::string listing = "a.txt abbrev.ini b.txt ";
    if (!written.isEmpty()) {
      // The second file's first sentence goes on counting from the first file.
      QCOMPARE(ReadFile(dir_ / written.toStdString()),
               std::string("1\t1\tIt was late.\r\n1\t2\tThe end.\r\n1\t3\tGo!\r\n"));
      listing = "a.txt abbrev.ini " + written.toStdString() + " b.txt ";
    }
    QCOMPARE(testutil::ListDir(dir_.path()), listing);
  }

  void failureStopsRunWithPageEnabled_data() {
    QTest::addColumn<bool>("abbrevIsFolder");
    QTest::addColumn<QStringList>("want");
    QTest::newRow("source is a folder")
        << false << QStringList{"clock", "progress 3", "page off", "events", "select 0",
                                "step",  "events",     "select 1", "step",   "page on"};
    QTest::newRow("abbrev.ini cannot be created") << true << QStringList{"clock"};
  }
  void failureStopsRunWithPageEnabled() {
    QFETCH(bool, abbrevIsFolder);
    QFETCH(QStringList, want);
    if (abbrevIsFolder) std::filesystem::create_directory(dir_ / "abbrev.ini");
    WriteFile(dir_ / "a.txt", "First.\n");
    std::filesystem::create_directory(dir_ / "notes.txt");
    WriteFile(dir_ / "c.txt", "Never read.\n");
    TFakeWindow window;
    std::string failure;
    try {
      RunBatch(
          {.Items = {{dir_ / "a.txt", true}, {dir_ / "notes.txt", true}, {dir_ / "c.txt", true}},
           .SelectedCount = 3},
          window);
    } catch (const EFileError& e) {
      failure = e.what();
    }
    // No final message, and the progress bar stays where it was.
    QCOMPARE(window.Log, want);
    const std::string culprit = abbrevIsFolder ? "Cannot create file \"" + (dir_ / "abbrev.ini")
                                               : "Cannot open file \"" + (dir_ / "notes.txt");
    QVERIFY2(failure.starts_with(culprit + "\". "), failure.c_str());
    QCOMPARE(std::filesystem::exists(dir_ / "a.seg"), !abbrevIsFolder);
    QVERIFY(!std::filesystem::exists(dir_ / "c.seg"));
  }

  void finalMessage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("want");
    QTest::newRow("milliseconds") << "C" << 1 << qint64(16) << "1 file(s), 0.016 second(s)!";
    QTest::newRow("no trailing zeros") << "C" << 3 << qint64(1250) << "3 file(s), 1.25 second(s)!";
    QTest::newRow("whole seconds") << "C" << 2 << qint64(2000) << "2 file(s), 2 second(s)!";
    QTest::newRow("no time") << "C" << 0 << qint64(0) << "0 file(s), 0 second(s)!";
    QTest::newRow("no group separator")
        << "en_US" << 7 << qint64(1234567) << "7 file(s), 1234.567 second(s)!";
    QTest::newRow("decimal comma") << "de_DE" << 1 << qint64(1250) << "1 file(s), 1,25 second(s)!";
  }
  void finalMessage() {
    QFETCH(QString, locale);
    QFETCH(int, count);
    QFETCH(qint64, ms);
    QFETCH(QString, want);
    QLocale::setDefault(QLocale(locale));
    const std::string message = FinalMessage(count, ms);
    QLocale::setDefault(QLocale::system());
    QCOMPARE(QString::fromStdString(message), want);
  }

 private:
  testutil::TempDir dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

}  // namespace kelvane

QTEST_GUILESS_MAIN(kelvane::TBatchRunTest)
#include "batch_run_test.moc"
