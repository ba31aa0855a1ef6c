// The run behind "Segment Now!", driven through a scripted window.
#include "ui/batch_run.h"

#include <sys/stat.h>

#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <deque>
#include <map>

#include "engine/file_error.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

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
  // OnAsk runs before the answer is handed back, while RunBatch is still waiting, so a test can
  // look at what the run holds open at that moment.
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
  void ShowError(const std::string& text) override {
    Log << "error " + QString::fromStdString(text);
    Now += BoxMs;
  }
  void ShowFinalMessage(const std::string& text) override {
    Log << "final " + QString::fromStdString(text);
  }
};

}  // namespace

// A test writes texts into dir_, calls RunBatch with a TFakeWindow, then compares the window's log
// and the files left behind. QTest calls init and cleanup around each test row, and a function
// ending in _data supplies the rows for the test of the same name.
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
    // The run reads the clock twice here, and 1016 - 1000 = 16 ms becomes "0.016 second(s)" in the
    // final message.
    window.Clock = {1000, 1016};
    // SelectedCount is what the list last counted: the progress bar's end.
    // The message counts the results written.
    RunBatch({.Items = {{dir_ / "a.txt", true}, {dir_ / "b.txt", false}, {dir_ / "c.TXT", true}},
              .Options = {.LineNo = true},
              .SelectedCount = 5},
             window);

    // The numbers after "select" are positions in Items, so the unticked b.txt leaves a gap
    // between 0 and 2 and causes no step. The clock is read for the second time before the
    // progress bar is hidden, and the page is enabled again after the final message.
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
                              "final 2 file(s), 0.016 second(s)!",
                              "page on"};
    QCOMPARE(window.Log, want);
    // Numbering starts again at 1 in each result file, and lines end in CR LF although the texts
    // have plain LF.
    QCOMPARE(ReadFile(dir_ / "a.seg"), std::string("1. \tIt was late.\r\n2. \tThe end.\r\n"));
    QCOMPARE(ReadFile(dir_ / "c.seg"), std::string("1. \tGo!\r\n"));
    // The extension is replaced whatever its case, so c.TXT gives c.seg. There is no b.seg, and
    // abbrev.ini was created by the run itself.
    QCOMPARE(testutil::ListDir(dir_.path()),
             std::string("a.seg a.txt abbrev.ini b.txt c.TXT c.seg "));
  }

  // "typed" is the dialog's answer, and "written" is the file expected after the run has settled
  // the extension.
  void oneFileRunSavesUnderTypedName_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");    // "" when no result file appears
    QTest::addColumn<QStringList>("notes");  // messages before the final one
    QTest::newRow("plain name") << false << "all"
                                << "all.seg" << QStringList{};
    QTest::newRow("ends in .seg") << false << "all.seg"
                                  << "all.seg" << QStringList{};
    // The test for an existing extension is case-sensitive, so ".SEG" does not count and ".seg" is
    // added after it.
    QTest::newRow("ends in .SEG") << false << "all.SEG"
                                  << "all.SEG.seg" << QStringList{};
    QTest::newRow("cancelled") << true << ""
                               << "" << QStringList{};
    // The clock is read before and after the message box, so that the time it stays open can be
    // left out. Both readings come after the script {0, 2000} has run out and give Now, which is 0
    // here, so the total stays at 2 seconds.
    QTest::newRow("folder missing")
        << false << "missing/all"
        << ""
        << QStringList{"clock",
                       "message Can't save results to \"missing/all.seg\", please check whether "
                       "the folder is writable!\nNo such file or directory",
                       "clock"};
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
    // The count is of files whose results reached the disk. It is therefore 0 both after a cancel
    // and after a failed save, and the second line tells the two apart.
    const std::string final = !written.isEmpty() ? "2 file(s), 2 second(s)!"
                              : cancel           ? "0 file(s), 2 second(s)!\nThe save dialog was "
                                                   "cancelled: the results of 2 file(s) are not saved."
                                       : "0 file(s), 2 second(s)!\n2 file(s) failed: their "
                                         "results are not written.";
    tail << notes << "hide"
         << "final " + QString::fromStdString(final) << "page on";
    // Just the end of the log is compared, from the last clock reading of the run proper onwards.
    // The steps for the single texts are left to other tests.
    QCOMPARE(window.Log.mid(window.Log.size() - tail.size()), tail);
    std::string listing = "a.txt abbrev.ini b.txt ";
    if (!written.isEmpty()) {
      // The second file's first sentence goes on counting from the first file.
      QCOMPARE(ReadFile(dir_ / written.toStdString()),
               std::string("1\t1\tIt was late.\r\n1\t2\tThe end.\r\n1\t3\tGo!\r\n"));
      // ListDir gives the names in sorted order, and both "all.seg" and "all.SEG.seg" fall between
      // abbrev.ini and b.txt.
      listing = "a.txt abbrev.ini " + written.toStdString() + " b.txt ";
    }
    // With a cancelled dialog or a missing folder, this shows that no partial result is left
    // beside the texts.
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

  // A text that cannot be read is reported in the error box, and the texts
  // after it are still done; the progress bar goes away.
  void unreadableEntryInTheMiddleOfARun_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("oneFile");
    QTest::addColumn<QString>("reason");
    // Four kinds of bad entry in two modes make eight rows, since both ways of saving must get
    // past a failed text.
    for (const bool one : {false, true}) {
      const char* mode = one ? ", one file" : ", per file";
      QTest::addRow("folder%s", mode) << "folder" << one << "Is a directory";
      QTest::addRow("dangling link%s", mode) << "link" << one << "No such file or directory";
      // An empty reason selects the message about the encoding in the test: this file opens
      // without trouble and is refused for its content.
      QTest::addRow("UTF-16%s", mode) << "utf16" << one << "";
      QTest::addRow("FIFO%s", mode) << "fifo" << one << "Not a regular file";
    }
  }
  void unreadableEntryInTheMiddleOfARun() {
    QFETCH(QString, kind);
    QFETCH(bool, oneFile);
    QFETCH(QString, reason);
    WriteFile(dir_ / "a.txt", "First.\n");
    const std::string bad = dir_ / "bad.txt";
    if (kind == "folder") {
      std::filesystem::create_directory(bad);
    } else if (kind == "fifo") {
      // An ordinary open for reading would wait for a writer and hang the test, so the run has to
      // notice the file type without blocking.
      QCOMPARE(::mkfifo(bad.c_str(), 0600), 0);  // nobody writes to it
    } else if (kind == "utf16") {
      // The length is given because the text contains NULs; without it the string would end after
      // three bytes. The literal is split because "A" is a hex digit and would otherwise be read
      // as part of "\xFE".
      WriteFile(bad, std::string("\xFF\xFE"
                                 "A\0.\0\n\0",
                                 8));  // Notepad's "Unicode"
    } else {
      std::filesystem::create_symlink(dir_ / "nowhere.txt", bad);
    }
    WriteFile(dir_ / "c.txt", "Third.\n");
    TFakeWindow window;
    // Clock is left empty, so time moves on in boxes alone and any second in the final message
    // would come from one of them.
    window.BoxMs = 5000;  // the box stays open for five seconds
    if (oneFile) window.SaveNames = {dir_ / "all"};
    RunBatch({.Items = {{dir_ / "a.txt", true}, {bad, true}, {dir_ / "c.txt", true}},
              .OneFile = oneFile,
              .SelectedCount = 3},
             window);

    const QString error =
        reason.isEmpty()
            ? "error \"" + QString::fromStdString(bad) +
                  "\" is UTF-16LE text (it starts with a byte-order mark), which is not read; "
                  "convert it to UTF-8 first, for example with iconv -f UTF-16 -t UTF-8"
            : "error Cannot open file \"" + QString::fromStdString(bad) + "\". " + reason;
    // This check has to come first: indexOf gives -1 for a missing line, which would pass the
    // comparison below.
    QCOMPARE(window.Log.count(error), 1);
    QVERIFY(window.Log.indexOf(error) < window.Log.indexOf("select 2"));
    // Not a second of the box counts.
    QCOMPARE(window.Log.mid(window.Log.size() - 3),
             (QStringList{"hide",
                          "final 2 file(s), 0 second(s)!\n1 file(s) failed: their results are not "
                          "written.",
                          "page on"}));
    // The joined file holds the first and third results back to back, with nothing in place of the
    // failed text.
    if (oneFile) {
      QCOMPARE(ReadFile(dir_ / "all.seg"), std::string("First.\r\nThird.\r\n"));
    } else {
      QCOMPARE(ReadFile(dir_ / "a.seg"), std::string("First.\r\n"));
      QCOMPARE(ReadFile(dir_ / "c.seg"), std::string("Third.\r\n"));
    }
  }

  void finalMessageSaysWhatWasWritten_data() {
    QTest::addColumn<QStringList>("texts");  // name=bytes; a name ending in "/" is a folder
    QTest::addColumn<bool>("oneFile");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("want");
    QTest::newRow("all written") << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << false << false
                                 << int(TEncoding::kGbk) << "2 file(s), 0 second(s)!";
    // The folder b.seg occupies the name that the result of b.txt needs, so the text is read but
    // its result cannot be saved.
    QTest::newRow("one result cannot be saved")
        << QStringList{"a.txt=A.\n", "b.seg/", "b.txt=B.\n"} << false << false
        << int(TEncoding::kGbk)
        << "1 file(s), 0 second(s)!\n1 file(s) failed: their results are not written.";
    QTest::newRow("one file, all written")
        << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << true << false << int(TEncoding::kGbk)
        << "2 file(s), 0 second(s)!";
    QTest::newRow("one file, save dialog cancelled")
        << QStringList{"a.txt=A.\n", "b.txt=B.\n"} << true << true << int(TEncoding::kGbk)
        << "0 file(s), 0 second(s)!\nThe save dialog was cancelled: the results of 2 file(s) "
           "are not saved.";
    // "A b. C d." takes up bytes 0 to 8, so the NUL is at byte 9, counted from zero. QChar(0) puts
    // it in, as a plain literal would end there. The text still counts as written, not as failed.
    QTest::newRow("ends at a NUL")
        << QStringList{"a.txt=A b.\nC d.", "n.txt=A b. C d." + QString(QChar(0)) + "E f.\n"}
        << false << false << int(TEncoding::kGbk)
        << "2 file(s), 0 second(s)!\nEnded at a NUL byte, the rest of the text left out: \"" +
               QString::fromStdString(dir_ / "n.txt") + "\" at byte 9.";
    const QString utf8 = QString::fromUtf8("It rained\xE3\x80\x82\n");
    // Five of the six texts look like UTF-8. The message names the first three and counts the
    // others, 5 - 3 = 2, while the pure ASCII a.txt is not mentioned.
    QTest::newRow("UTF-8 read as GBK")
        << QStringList{"a.txt=A.\n",     "u1.txt=" + utf8, "u2.txt=" + utf8,
                       "u3.txt=" + utf8, "u4.txt=" + utf8, "u5.txt=" + utf8}
        << false << false << int(TEncoding::kGbk)
        << "6 file(s), 0 second(s)!\nRead as GBK, but they look like UTF-8 (\"UTF-8\" or "
           "\"Detect\" reads them): \"" +
               QString::fromStdString(dir_ / "u1.txt") + "\", \"" +
               QString::fromStdString(dir_ / "u2.txt") + "\", \"" +
               QString::fromStdString(dir_ / "u3.txt") + "\" and 2 more.";
    // The same bytes read with the matching encoding give no remark.
    QTest::newRow("UTF-8 read as UTF-8") << QStringList{"u.txt=" + utf8} << false << false
                                         << int(TEncoding::kUtf8) << "1 file(s), 0 second(s)!";
  }
  void finalMessageSaysWhatWasWritten() {
    QFETCH(QStringList, texts);
    QFETCH(bool, oneFile);
    QFETCH(bool, cancel);
    QFETCH(int, encoding);
    QFETCH(QString, want);
    TBatchInput input;
    input.OneFile = oneFile;
    input.Encoding = TEncoding(encoding);
    for (const QString& text : texts) {
      const QString name = text.section('=', 0, 0);
      // A folder is created but not put into Items. It is there to be in the way of a result.
      if (name.endsWith('/')) {
        std::filesystem::create_directory(dir_ / name.chopped(1).toStdString());
        continue;
      }
      // Takes everything after the first "=", so the text itself may contain that character.
      const QByteArray bytes = text.section('=', 1).toUtf8();
      WriteFile(dir_ / name.toStdString(), bytes.toStdString());
      input.Items.push_back({dir_ / name.toStdString(), true});
    }
    input.SelectedCount = int(input.Items.size());
    TFakeWindow window;
    // The rows that open an error box or the save dialog still expect 0 seconds, so this second
    // must be left out of the total.
    window.BoxMs = 1000;
    if (oneFile && !cancel) window.SaveNames = {dir_ / "all"};
    RunBatch(input, window);
    // Comparing with a list of one entry also proves that the final message is shown exactly once.
    QCOMPARE(window.Log.filter(QRegularExpression("^final ")), QStringList{"final " + want});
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
    // 1234567 ms would be "1,234.567" with the grouping usual in this locale, so the number has to
    // be formatted without it.
    QTest::newRow("no group separator")
        << "en_US" << 7 << qint64(1234567) << "7 file(s), 1234.567 second(s)!";
    QTest::newRow("decimal comma") << "de_DE" << 1 << qint64(1250) << "1 file(s), 1,25 second(s)!";
  }
  void finalMessage() {
    QFETCH(QString, locale);
    QFETCH(int, count);
    QFETCH(qint64, ms);
    QFETCH(QString, want);
    // FinalMessage has no locale parameter and follows the default. The default is set back before
    // the comparison, because a failed QCOMPARE returns at once and would leave it to later rows.
    QLocale::setDefault(QLocale(locale));
    const std::string message = FinalMessage(count, ms);
    QLocale::setDefault(QLocale::system());
    QCOMPARE(QString::fromStdString(message), want);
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
