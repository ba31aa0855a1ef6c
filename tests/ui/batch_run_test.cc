// The run behind "Segment Now!", driven through a scripted window.
#include "ui/batch_run.h"

#include <sys/stat.h>

#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <deque>
#include <map>

#include "engine/abbrev_list.h"
#include "engine/file_error.h"
#include "engine/run_report.h"
#include "engine/sentence_segment.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// What a run's final message should say, told to the engine's report.
using TExpected = std::function<void(TRunReport&)>;

// The engine's closing message for a run that `expected` describes.
QString Said(const TExpected& expected, int64_t ms) {
  TRunReport report;
  expected(report);
  return QString::fromStdString(report.Message(ms, "."));
}

// The engine's own words for why `path` cannot be segmented.
std::string FailureOf(const std::string& path, TEncoding encoding = TEncoding::kGbk,
                      TOutputEncoding output = TOutputEncoding::kSame) {
  TSentenceSegment segmenter(TAbbrevList(), nullptr, encoding, output);
  try {
    segmenter.SegmentFile(path, TFileKinds::kRegularOnly);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

using testutil::ReadFile;
using testutil::WriteFile;

// Records every window operation as a line; the clock and the save dialog
// answer from scripts. Once the clock's script has run out, time stands
// still except in boxes, where a person takes `BoxMs` to read each.
class TFakeWindow : public TBatchWindow {
 public:
  // Tests compare whole stretches of this log, so adding, dropping or reordering a window call in
  // RunBatch shows up as a failure here.
  QStringList Log;
  // One value is used up per call of Milliseconds. While values are left they win over Now, so the
  // time spent in boxes does not show in them.
  std::deque<int64_t> Clock;
  // Moved on by BoxMs in AskSaveName, ShowMessage and ShowError. ShowFinalMessage leaves it alone,
  // since its text already states the time taken.
  int64_t Now = 0;
  int64_t BoxMs = 0;
  // An empty queue answers like a cancelled dialog, so a test cancels by leaving it unfilled.
  std::deque<std::optional<std::string>> SaveNames;
  std::function<void()> OnAsk;  // runs while the save dialog would be open

  int64_t Milliseconds() override {
    Log << "clock";
    if (Clock.empty()) return Now;
    const int64_t now = Clock.front();
    Clock.pop_front();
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
    Now += BoxMs;
    if (OnAsk) OnAsk();
    if (SaveNames.empty()) return std::nullopt;
    std::optional<std::string> name = SaveNames.front();
    SaveNames.pop_front();
    return name;
  }
  void ShowMessage(const std::string& text) override {
    Log << "message " + QString::fromStdString(text);
    Now += BoxMs;
  }
  void ShowFinalMessage(const std::string& text) override {
    Log << "final " + QString::fromStdString(text);
  }
};

}  // namespace
}  // namespace kelvane

Q_DECLARE_METATYPE(kelvane::TExpected)

namespace kelvane {

class TBatchRunTest : public QObject {
  Q_OBJECT

 private slots:
  // The run works with relative names too: abbrev.ini, and save names such as "all". Making dir_
  // the current folder keeps them inside the test.
  void init() { cwd_ = std::make_unique<testutil::ScopedCwd>(dir_.path()); }
  // Also runs after a failed check. The current folder is given up before it is deleted, and the
  // folder is made again at once because the next row uses the same dir_.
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
    // SelectedCount is what the list last counted: the progress bar's end.
    // The message counts the results written.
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
                              "final " + Said([](TRunReport& r) { r.AddWritten(2); }, 16),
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
    QTest::addColumn<QString>("written");  // "" when no result file appears
    QTest::addColumn<TExpected>("expected");
    const TExpected both = [](TRunReport& r) { r.AddWritten(2); };
    QTest::newRow("plain name") << false << "all"
                                << "all.seg" << both;
    QTest::newRow("ends in .seg") << false << "all.seg"
                                  << "all.seg" << both;
    QTest::newRow("ends in .SEG") << false << "all.SEG"
                                  << "all.SEG.seg" << both;
    QTest::newRow("cancelled") << true << ""
                               << "" << TExpected([](TRunReport& r) { r.AddCancelled(2); });
    // The save failure is no box of its own: the final message says it.
    QTest::newRow("folder missing")
        << false << "missing/all"
        << "" << TExpected([](TRunReport& r) {
             r.AddFailures(2, CantSaveMessage("missing/all.seg") + "\nNo such file or directory");
           });
  }
  void oneFileRunSavesUnderTypedName() {
    QFETCH(bool, cancel);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(TExpected, expected);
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
    const QStringList tail = {"clock", "ask", "hide", "final " + Said(expected, 2000), "page on"};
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

  // Until the save dialog, a one-file run keeps its results in a file of
  // the cache folder that has no name, so that nothing is ever left there.
  void oneFileRunKeepsItsResultsInTheCache_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("saved") << false;
    QTest::newRow("cancelled") << true;
  }
  void oneFileRunKeepsItsResultsInTheCache() {
    QFETCH(bool, cancel);
    testutil::TempDir cache;
    // With a cache folder of its own, any open file found below it must belong to this run.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.path()));
    // A failed QCOMPARE returns from the function early, so the variable is unset by a guard
    // rather than by a last statement.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    // At 22 bytes a line this stops at 95326 lines, or 2097172 bytes. That is too much to sit in a
    // write buffer, so most of the results must have reached the file by the time the dialog
    // opens.
    std::string big;
    while (big.size() < (2 << 20)) big += "It was late. The end.\n";
    WriteFile(dir_ / "a.txt", big);
    WriteFile(dir_ / "b.txt", "Go!\n");
    TFakeWindow window;
    if (!cancel) window.SaveNames = {dir_ / "all"};
    // Open files of this process that lie in the cache folder, and their sizes.
    const auto cached = [&cache] {
      // On Linux, each entry of /proc/self/fd links to what the descriptor has open. For a file
      // without a name the link text ends in " (deleted)", yet stat through the entry still
      // reaches the open file and gives its size.
      std::map<std::string, qint64> files;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read, the one used for this listing
        // included. The target is then empty and fails the prefix test below.
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        struct stat st;
        // The added slash keeps out a neighbouring folder whose name merely begins with the same
        // characters.
        if (target.starts_with(cache.path() + "/") && ::stat(fd.path().c_str(), &st) == 0) {
          files[target] = st.st_size;
        }
      }
      return files;
    };
    // Stays -1 if OnAsk is not run or stops at a failed check, and the comparison after the run
    // then fails as well.
    qint64 held = -1;
    window.OnAsk = [&] {
      const std::map<std::string, qint64> files = cached();
      // Must come before files.begin() is used, as that may not be dereferenced on an empty map. A
      // failure here leaves the lambda, not the test function.
      QCOMPARE(files.size(), size_t(1));
      QVERIFY2(files.begin()->first.ends_with(" (deleted)"), files.begin()->first.c_str());
      held = files.begin()->second;
      QCOMPARE(testutil::ListDir(cache / "kelvane"), std::string());  // nothing to leave behind
    };
    RunBatch({.Items = {{dir_ / "a.txt", true}, {dir_ / "b.txt", true}},
              .OneFile = true,
              .SelectedCount = 2},
             window);
    // Each line of 22 bytes gives 24 bytes of results, as two sentences ending in CR LF, so the
    // results are larger than the text and the bound leaves room to spare.
    QVERIFY(held >= qint64(big.size()) - (1 << 20));  // all there, but for a buffer's worth
    // The nameless file takes up disk space until its descriptor is closed, so the run must have
    // closed it in both rows.
    QVERIFY(cached().empty());
    QCOMPARE(testutil::ListDir(cache / "kelvane"), std::string());
    if (!cancel) QVERIFY(ReadFile(dir_ / "all.seg").ends_with("The end.\r\nGo!\r\n"));
  }

  // A folder named abbrev.ini stands where the file should be created. RunBatch lets the
  // EFileError out to its caller instead of using the window's error box.
  void abbrevFileThatCannotBeCreatedStopsBeforeAnything() {
    std::filesystem::create_directory(dir_ / "abbrev.ini");
    WriteFile(dir_ / "a.txt", "First.\n");
    TFakeWindow window;
    // Remains empty if nothing is thrown, which makes the starts_with check fail.
    std::string failure;
    try {
      RunBatch({.Items = {{dir_ / "a.txt", true}}, .SelectedCount = 1}, window);
    } catch (const EFileError& e) {
      failure = e.what();
    }
    // The exception comes before the progress bar is shown and the page disabled, so the caller
    // has neither to put back.
    QCOMPARE(window.Log, QStringList{"clock"});
    const std::string culprit = "Cannot create file \"" + (dir_ / "abbrev.ini");
    // Only the beginning is compared, because the system's reason follows it.
    QVERIFY2(failure.starts_with(culprit + "\". "), failure.c_str());
    QVERIFY(!std::filesystem::exists(dir_ / "a.seg"));
  }

  // A text that cannot be read is named in the final message, and the
  // texts after it are still done; the progress bar goes away. No box
  // waits for a click on the way.
  void unreadableEntryInTheMiddleOfARun_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("oneFile");
    for (const bool one : {false, true}) {
      const char* mode = one ? ", one file" : ", per file";
      QTest::addRow("folder%s", mode) << "folder" << one;
      QTest::addRow("dangling link%s", mode) << "link" << one;
      QTest::addRow("UTF-16%s", mode) << "utf16" << one;
      QTest::addRow("FIFO%s", mode) << "fifo" << one;
      // Opens, then fails to read: what it gave is dropped, an old result kept.
      QTest::addRow("read fails%s", mode) << "mem" << one;
    }
  }
  void unreadableEntryInTheMiddleOfARun() {
    QFETCH(QString, kind);
    QFETCH(bool, oneFile);
    WriteFile(dir_ / "a.txt", "First.\n");
    const std::string bad = dir_ / "bad.txt";
    if (kind == "folder") {
      std::filesystem::create_directory(bad);
    } else if (kind == "fifo") {
      QCOMPARE(::mkfifo(bad.c_str(), 0600), 0);  // nobody writes to it
    } else if (kind == "mem") {
      std::filesystem::create_symlink("/proc/self/mem", bad);
      WriteFile(dir_ / "bad.seg", "old");
    } else if (kind == "utf16") {
      WriteFile(bad, std::string("\xFF\xFE"
                                 "A\0.\0\n\0",
                                 8));  // Notepad's "Unicode"
    } else {
      std::filesystem::create_symlink(dir_ / "nowhere.txt", bad);
    }
    WriteFile(dir_ / "c.txt", "Third.\n");
    const std::string failure = FailureOf(bad);
    TFakeWindow window;
    if (oneFile) window.SaveNames = {dir_ / "all"};
    RunBatch({.Items = {{dir_ / "a.txt", true}, {bad, true}, {dir_ / "c.txt", true}},
              .OneFile = oneFile,
              .SelectedCount = 3},
             window);

    QCOMPARE(window.Log.filter(QRegularExpression("^(message|error) ")), QStringList());
    const TExpected expected = [&](TRunReport& r) {
      r.AddWritten(2);
      r.AddFailure(bad, failure);
    };
    QCOMPARE(window.Log.mid(window.Log.size() - 3),
             (QStringList{"hide", "final " + Said(expected, 0), "page on"}));
    QVERIFY2(Said(expected, 0).contains(QString::fromStdString(bad)),
             qPrintable(Said(expected, 0)));
    if (oneFile) {
      QCOMPARE(ReadFile(dir_ / "all.seg"), std::string("First.\r\nThird.\r\n"));
    } else {
      QCOMPARE(ReadFile(dir_ / "a.seg"), std::string("First.\r\n"));
      QCOMPARE(ReadFile(dir_ / "c.seg"), std::string("Third.\r\n"));
    }
    if (kind == "mem") QCOMPARE(ReadFile(dir_ / "bad.seg"), std::string("old"));
  }

  // Fifty texts that fail alike and one good one: one message, naming
  // them all as one failure.
  void manyFailuresGiveOneMessage() {
    std::vector<TBatchItem> items;
    for (int i = 0; i < 50; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "u%02d.txt", i);
      WriteFile(dir_ / name, std::string("\xFF\xFE"
                                         "A\0.\0\n\0",
                                         8));
      items.push_back({dir_ / name, true});
    }
    WriteFile(dir_ / "good.txt", "Good.\n");
    items.push_back({dir_ / "good.txt", true});
    TFakeWindow window;
    RunBatch({.Items = items, .SelectedCount = 51}, window);
    const QStringList boxes = window.Log.filter(QRegularExpression("^(message|error|final) "));
    const TExpected expected = [&](TRunReport& r) {
      r.AddWritten();
      for (int i = 0; i < 50; ++i) r.AddFailure(items[i].Path, FailureOf(items[i].Path));
    };
    QCOMPARE(boxes, QStringList{"final " + Said(expected, 0)});
    QCOMPARE(Said(expected, 0).count('\n'), 3);  // the count, the first failure, the others
  }

  void finalMessageSaysWhatWasWritten_data() {
    QTest::addColumn<QStringList>("texts");  // name=bytes; a name ending in "/" is a folder
    QTest::addColumn<bool>("oneFile");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("output");
    QTest::addColumn<TExpected>("expected");
    const std::string dir = dir_.path() + "/";
    QTest::newRow("all written") << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << false << false
                                 << int(TEncoding::kGbk) << int(TOutputEncoding::kSame)
                                 << TExpected([](TRunReport& r) { r.AddWritten(2); });
    QTest::newRow("one result cannot be saved")
        << QStringList{"a.txt=A.\n", "b.seg/", "b.txt=B.\n"} << false << false
        << int(TEncoding::kGbk) << int(TOutputEncoding::kSame) << TExpected([dir](TRunReport& r) {
             r.AddWritten();
             r.AddFailure(dir + "b.txt", CantSaveMessage(dir + "b.seg") + "\nIs a directory");
           });
    QTest::newRow("one file, all written")
        << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << true << false << int(TEncoding::kGbk)
        << int(TOutputEncoding::kSame) << TExpected([](TRunReport& r) { r.AddWritten(2); });
    QTest::newRow("one file, save dialog cancelled")
        << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << true << true << int(TEncoding::kGbk)
        << int(TOutputEncoding::kSame) << TExpected([](TRunReport& r) { r.AddCancelled(2); });
    QTest::newRow("ends at a NUL")
        << QStringList{"a.txt=A b.\nC d.", "n.txt=A b. C d." + QString(QChar(0)) + "E f.\n"}
        << false << false << int(TEncoding::kGbk) << int(TOutputEncoding::kSame)
        << TExpected([dir](TRunReport& r) {
             r.AddWritten(2);
             r.AddEndedAtNul(dir + "n.txt", 9);
           });
    const QString utf8 = QString::fromUtf8("It rained\xE3\x80\x82\n");
    QTest::newRow("UTF-8 read as GBK")
        << QStringList{"a.txt=A.\n",     "u1.txt=" + utf8, "u2.txt=" + utf8,
                       "u3.txt=" + utf8, "u4.txt=" + utf8, "u5.txt=" + utf8}
        << false << false << int(TEncoding::kGbk) << int(TOutputEncoding::kSame)
        << TExpected([dir](TRunReport& r) {
             r.AddWritten(6);
             for (const char* u : {"u1", "u2", "u3", "u4", "u5"}) {
               r.AddLooksUtf8(dir + u + ".txt");
             }
           });
    // Read as GBK for a UTF-8 result, a UTF-8 text may hold bytes GBK has
    // not: it fails, and still says that it looks like UTF-8.
    const std::string not_gbk = "\xE2\x82\xAC 5.\n";  // U+20AC: E2 82 is GBK, AC 0A is not
    QTest::newRow("UTF-8 read as GBK, results in UTF-8")
        << QStringList{"e.txt=" + QString::fromStdString(not_gbk)} << false << false
        << int(TEncoding::kGbk) << int(TOutputEncoding::kUtf8) << TExpected([dir](TRunReport& r) {
             r.AddLooksUtf8(dir + "e.txt");
             r.AddFailure(dir + "e.txt",
                          FailureOf(dir + "e.txt", TEncoding::kGbk, TOutputEncoding::kUtf8));
           });
    QTest::newRow("UTF-8 read as UTF-8")
        << QStringList{"u.txt=" + utf8} << false << false << int(TEncoding::kUtf8)
        << int(TOutputEncoding::kSame) << TExpected([](TRunReport& r) { r.AddWritten(); });
  }
  void finalMessageSaysWhatWasWritten() {
    QFETCH(QStringList, texts);
    QFETCH(bool, oneFile);
    QFETCH(bool, cancel);
    QFETCH(int, encoding);
    QFETCH(int, output);
    QFETCH(TExpected, expected);
    TBatchInput input;
    input.OneFile = oneFile;
    input.Encoding = TEncoding(encoding);
    input.Output = TOutputEncoding(output);
    for (const QString& text : texts) {
      const QString name = text.section('=', 0, 0);
      if (name.endsWith('/')) {
        std::filesystem::create_directory(dir_ / name.chopped(1).toStdString());
        continue;
      }
      const QByteArray bytes = text.section('=', 1).toUtf8();
      WriteFile(dir_ / name.toStdString(), bytes.toStdString());
      input.Items.push_back({dir_ / name.toStdString(), true});
    }
    input.SelectedCount = int(input.Items.size());
    TFakeWindow window;
    window.BoxMs = 1000;
    if (oneFile && !cancel) window.SaveNames = {dir_ / "all"};
    RunBatch(input, window);
    QCOMPARE(window.Log.filter(QRegularExpression("^final ")),
             QStringList{"final " + Said(expected, 0)});
  }

  // The seconds are written with the separator the window gives.
  void finalMessageTakesTheDecimalSeparatorGiven() {
    WriteFile(dir_ / "a.txt", "A.\n");
    TFakeWindow window;
    window.Clock = {0, 1250};
    RunBatch({.Items = {{dir_ / "a.txt", true}}, .SelectedCount = 1, .DecimalSeparator = ","},
             window);
    TRunReport report;
    report.AddWritten();
    QCOMPARE(window.Log.filter(QRegularExpression("^final ")),
             QStringList{"final " + QString::fromStdString(report.Message(1250, ","))});
  }

 private:
  // One folder serves the whole test object. Its path stays the same when cleanup makes it again,
  // so the _data functions can build expected messages from it.
  testutil::TempDir dir_;
  // Held by pointer so that init and cleanup can begin and end the change of folder for each row.
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

}  // namespace kelvane

// No GUI application is needed, since TFakeWindow stands in for the widgets.
QTEST_GUILESS_MAIN(kelvane::TBatchRunTest)
#include "batch_run_test.moc"
