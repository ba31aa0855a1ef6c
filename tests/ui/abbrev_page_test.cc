// The Abbreviations page: the list in use, editing, saving and reverting
// it, and the live preview with its marks; driven through the real widgets.
#include "ui/abbrev_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/text_codec.h"
#include "ui/unit1.h"

namespace kelvane {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Drives the Abbreviations page, alone or inside the main form, through simulated keys, clicks and
// pastes, and checks what the widgets show against what the files hold. QTest runs init before and
// cleanup after each test and each data row, so every case gets its own settings folder, working
// directory and scripted dialogs. Tests of the page alone write abbrev.ini if they need one, call
// MakePage and look widgets up with Find; tests of the whole program build form_ and use FindIn.
// Error messages end up in dialogs_->Errors, and results that the page works out later are awaited
// with the QTRY macros.
class TAbbrevPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Each test starts from the defaults: a choice one test makes is remembered.
    config_ = std::make_unique<TempDir>();
    // The variable has to point at the new folder before any page or form is built, or remembered
    // choices would be read from the real user's settings.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_->path()));
    dir_ = std::make_unique<TempDir>();
    // The page is never handed a path to its list. It finds abbrev.ini through the working
    // directory, so this must be in place before MakePage or TForm1.
    cwd_ = std::make_unique<testutil::ScopedCwd>(dir_->path());
    dialogs_ = std::make_unique<testutil::TScriptedDialogs>();
  }
  // The widgets go first, because page_ and form_ were given *dialogs_ by reference. cwd_ goes
  // before dir_, so that the process has left the folder when it is deleted. Leaving cwd_ for the
  // next init to replace would not do: make_unique builds the new ScopedCwd before the old one is
  // destroyed, and the old one would then switch the directory back under the new test.
  void cleanup() {
    page_.reset();
    form_.reset();
    cwd_.reset();
    dir_.reset();
    config_.reset();
  }

  void showsTheListInUseAndCountsAsEdited() {
    WriteFile(*dir_ / "abbrev.ini", "Mr.\nDr.\n");
    MakePage();
    // The expected path lies in dir_, which the page can know only from the working directory set
    // in init.
    QCOMPARE(Find<QLabel>("lblAbbrevFile")->text(),
             "The list every run reads: " + QString::fromStdString(*dir_ / "abbrev.ini"));
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    QCOMPARE(memo->toPlainText(), QString("Mr.\nDr.\n"));
    QCOMPARE(Find<QLabel>("lblAbbrevCount")->text(), QString("2 entries"));
    QVERIFY(!Find<QPushButton>("btnSaveAbbrevs")->isEnabled());

    // One typed line takes the count from 2 to 3 at once, while the file keeps its two entries
    // until Save.
    TypeAtEnd(memo, "Jr.\n");
    QCOMPARE(Find<QLabel>("lblAbbrevCount")->text(), QString("3 entries"));
    QVERIFY(Find<QPushButton>("btnSaveAbbrevs")->isEnabled());
    QCOMPARE(ReadFile(*dir_ / "abbrev.ini"), std::string("Mr.\nDr.\n"));  // not saved yet
  }

  void saveReplacesTheFileWhole_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("LF") << QByteArray("Mr.\nDr.\n") << QByteArray("Mr.\nDr.\nJr.\n");
    // The editor's text has bare line feeds, so the Return typed after Jr. must be written as CR
    // LF to match the lines already there.
    QTest::newRow("CR LF kept") << QByteArray("Mr.\r\nDr.\r\n")
                                << QByteArray("Mr.\r\nDr.\r\nJr.\r\n");
    // These bytes are not valid UTF-8; the untouched entry has to survive being decoded for the
    // editor and encoded again for the file.
    QTest::newRow("not UTF-8, byte for byte")
        << QByteArray("\xA3\xCD\xA3\xF2.\n") << QByteArray("\xA3\xCD\xA3\xF2.\nJr.\n");
  }
  // Shows that Save puts a new file under the list's name instead of writing into the old one: the
  // hard link old.ini still leads to the old file, so it must keep the old bytes while abbrev.ini
  // has the new ones.
  void saveReplacesTheFileWhole() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const std::string list = *dir_ / "abbrev.ini";
    WriteFile(list, before.toStdString());
    // A second name for the old file: written in place, it would change too.
    QCOMPARE(::link(list.c_str(), (*dir_ / "old.ini").c_str()), 0);
    MakePage();
    TypeAtEnd(Find<QPlainTextEdit>("memoAbbrevs"), "Jr.\n");
    QTest::mouseClick(Find<QPushButton>("btnSaveAbbrevs"), Qt::LeftButton);

    QVERIFY(dialogs_->Errors.isEmpty());
    QCOMPARE(ReadFile(list), after.toStdString());
    QCOMPARE(ReadFile(*dir_ / "old.ini"), before.toStdString());
    QCOMPARE(testutil::ListDir(dir_->path()), std::string("abbrev.ini old.ini "));  // no leftovers
    QVERIFY(!Find<QPushButton>("btnSaveAbbrevs")->isEnabled());
  }

  // The list is bytes: what was not edited comes back byte for byte, a new
  // entry is written in the list's encoding or refused, and after Save the
  // editor shows what the file holds.
  void listBytesRoundTripThroughTheEditor_data() {
    // Each row gives the file before, the encoding chosen for the texts, what the editor must
    // show, what is pasted, and the file after Save. An empty last column stands for a refusal, so
    // a row cannot use it to expect an empty file.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("encoding");  // of the texts
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("after");  // empty: refused, the file unchanged
    const QString xiansheng = QString::fromUtf8("\xE5\x85\x88\xE7\x94\x9F.");  // U+5148 U+751F "."
    const QString xiaojie = QString::fromUtf8("\xE5\xB0\x8F\xE5\xA7\x90.");    // U+5C0F U+59D0 "."
    QTest::newRow("GBK list, GBK entry pasted")
        << QByteArray("Mr.\n\xCF\xC8\xC9\xFA.\n") << int(TEncoding::kGbk)
        << "Mr.\n" + xiansheng + "\n"
        << xiaojie << QByteArray("Mr.\n\xCF\xC8\xC9\xFA.\n\xD0\xA1\xBD\xE3.\n");
    // The list's own bytes decide how it is read: it is not valid UTF-8, so it is shown as GBK
    // although the texts are UTF-8, and the new entry is written as GBK too, with the list's CR
    // LF.
    QTest::newRow("GBK list read in a UTF-8 run")
        << QByteArray("\xCF\xC8\xC9\xFA.\r\n") << int(TEncoding::kUtf8) << xiansheng + "\n"
        << xiaojie << QByteArray("\xCF\xC8\xC9\xFA.\r\n\xD0\xA1\xBD\xE3.\r\n");
    // The reverse case: a list that reads as UTF-8 stays UTF-8, new entry included, although the
    // texts are GBK.
    QTest::newRow("UTF-8 list") << QByteArray("\xE5\x85\x88\xE7\x94\x9F.\n") << int(TEncoding::kGbk)
                                << xiansheng + "\n"
                                << xiaojie
                                << (QByteArray("\xE5\x85\x88\xE7\x94\x9F.\n") + xiaojie.toUtf8() +
                                    "\n");
    // Plain ASCII bytes do not tell the encoding, so here the texts' encoding decides. This row
    // and the next start from the same file and paste the same entry, yet expect different bytes.
    QTest::newRow("ASCII list, GBK texts") << QByteArray("Mr.\n") << int(TEncoding::kGbk) << "Mr.\n"
                                           << xiaojie << QByteArray("Mr.\n\xD0\xA1\xBD\xE3.\n");
    QTest::newRow("ASCII list, UTF-8 texts")
        << QByteArray("Mr.\n") << int(TEncoding::kUtf8) << "Mr.\n"
        << xiaojie << QByteArray("Mr.\n") + xiaojie.toUtf8() + "\n";
    // A stray byte that no encoding reads: every byte shown as itself.
    QTest::newRow("neither, Latin-1 entry")
        << QByteArray("\xCF\xC8\xC9\xFA.\n\xFF.\n") << int(TEncoding::kGbk)
        << QString::fromLatin1("\xCF\xC8\xC9\xFA.\n\xFF.\n") << QString::fromLatin1("\xE9t\xE9.")
        << QByteArray("\xCF\xC8\xC9\xFA.\n\xFF.\n\xE9t\xE9.\n");
    // With every byte shown as a Latin-1 character, only characters up to U+00FF can be written
    // back. The pasted U+5C0F and U+59D0 have no such byte, so Save must refuse.
    QTest::newRow("neither, entry refused")
        << QByteArray("\xCF\xC8\xC9\xFA.\n\xFF.\n") << int(TEncoding::kGbk)
        << QString::fromLatin1("\xCF\xC8\xC9\xFA.\n\xFF.\n") << xiaojie << QByteArray();
    QTest::newRow("GBK list, entry GBK lacks")
        << QByteArray("\xCF\xC8\xC9\xFA.\n") << int(TEncoding::kGbk) << xiansheng + "\n"
        << QString::fromUtf8("\xF0\x9F\x98\x80.") << QByteArray();
  }
  void listBytesRoundTripThroughTheEditor() {
    QFETCH(QByteArray, before);
    QFETCH(int, encoding);
    QFETCH(QString, shown);
    QFETCH(QString, pasted);
    QFETCH(QByteArray, after);
    const std::string list = *dir_ / "abbrev.ini";
    WriteFile(list, before.toStdString());
    MakePage(std::nullopt, TEncoding(encoding));
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    QCOMPARE(memo->toPlainText(), shown);
    memo->setFocus();
    // Ctrl+End puts the cursor after the last line end, so the paste starts a line of its own and
    // the Return that follows closes it.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::mouseClick(Find<QPushButton>("btnSaveAbbrevs"), Qt::LeftButton);

    if (after.isEmpty()) {
      // A refusal must leave three things: one message that quotes the entry at fault, the file
      // byte for byte as it was, and the edit still waiting to be saved.
      QCOMPARE(dialogs_->Errors.size(), 1);
      QVERIFY2(dialogs_->Errors[0].startsWith("Not saved: ") &&
                   dialogs_->Errors[0].contains("\"" + pasted + "\""),
               qPrintable(dialogs_->Errors[0]));
      QCOMPARE(QByteArray::fromStdString(ReadFile(list)), before);
      QVERIFY(Find<QPushButton>("btnSaveAbbrevs")->isEnabled());  // still unsaved
      return;
    }
    QVERIFY2(dialogs_->Errors.isEmpty(), qPrintable(dialogs_->Errors.join("; ")));
    QCOMPARE(QByteArray::fromStdString(ReadFile(list)), after);
    // After Save the editor must show the old lines and the new one just as before, so reading the
    // written bytes in the list's encoding gives the same text again.
    QCOMPARE(memo->toPlainText(), shown + pasted + "\n");
    QVERIFY(!Find<QPushButton>("btnSaveAbbrevs")->isEnabled());
  }

  // Tab moves on from both editors: it never goes into an entry.
  void tabMovesThroughThePage() {
    WriteFile(*dir_ / "abbrev.ini", "Mr.\n");
    MakePage();
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // below sends its keys to that widget.
    page_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page_.get()));
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    // Typing also puts the focus into memoAbbrevs, the starting point for the five Tabs. A
    // disabled button is passed over by Tab, so without the edit the first two names in the list
    // would not be visited.
    TypeAtEnd(memo, "Xyz.");  // so that Save and Revert take focus too
    const QStringList want = {"btnSaveAbbrevs", "btnRevertAbbrevs", "memoPreviewText",
                              "btnUseCurrentText", "memoPreview"};
    QStringList visited;
    for (qsizetype i = 0; i < want.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, want);
    // Had an editor taken the Tab for itself, there would be a tab character in one of these two
    // texts.
    QCOMPARE(memo->toPlainText(), QString("Mr.\nXyz."));
    QVERIFY(Find<QPlainTextEdit>("memoPreviewText")->toPlainText().isEmpty());
  }

  void previewCaptionIsNeverCut_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("design size") << QSize(764, 459);
    QTest::newRow("800 x 600") << QSize(792, 572);
  }
  // Measures the caption's text wrapped to the label's width and requires the result to fit inside
  // the label. The measured rectangle may grow taller than the one passed in, which is how a line
  // too many shows up.
  void previewCaptionIsNeverCut() {
    QFETCH(QSize, size);
    MakePage();
    page_->resize(size);
    // The window system may apply a new size late, so the geometry is measured only once the page
    // really has it.
    QTRY_COMPARE(page_->size(), size);
    auto* caption = Find<QLabel>("lblPreview");
    QVERIFY(caption->wordWrap());
    const QRect needed = caption->fontMetrics().boundingRect(
        caption->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft, caption->text());
    QVERIFY2(needed.height() <= caption->contentsRect().height() &&
                 needed.width() <= caption->contentsRect().width(),
             qPrintable(QString("%1 x %2").arg(needed.width()).arg(needed.height())));
    // Nothing lies over it.
    for (const char* other : {"memoPreviewText", "memoPreview"}) {
      QVERIFY2(!caption->geometry().intersects(Find<QWidget>(other)->geometry()), other);
    }
  }

  // A plain file cannot be renamed over a folder, so Save has to fail. The message must name the
  // path, no half-written file may stay beside the folder, and Save must remain enabled so that
  // the user can try again.
  void saveThatFailsChangesNothing() {
    std::filesystem::create_directory(*dir_ / "abbrev.ini");  // nothing can replace it
    MakePage();
    TypeAtEnd(Find<QPlainTextEdit>("memoAbbrevs"), "Jr.\n");
    QTest::mouseClick(Find<QPushButton>("btnSaveAbbrevs"), Qt::LeftButton);
    QCOMPARE(dialogs_->Errors.size(), 1);
    QVERIFY2(dialogs_->Errors.front().contains(QString::fromStdString(*dir_ / "abbrev.ini")),
             qPrintable(dialogs_->Errors.front()));
    QVERIFY(std::filesystem::is_directory(*dir_ / "abbrev.ini"));
    QCOMPARE(testutil::ListDir(dir_->path()), std::string("abbrev.ini "));
    QVERIFY(Find<QPushButton>("btnSaveAbbrevs")->isEnabled());  // the edit is still unsaved
  }

  // The file changes after the page has loaded it, which tells a true reload from a mere undo:
  // going back to the loaded text would give Mr. alone, while reading the file again gives Mr. and
  // Prof. and drops the typed Jr.
  void revertReloadsTheFile() {
    WriteFile(*dir_ / "abbrev.ini", "Mr.\n");
    MakePage();
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    TypeAtEnd(memo, "Jr.\n");
    WriteFile(*dir_ / "abbrev.ini", "Mr.\nProf.\n");  // changed meanwhile on disk
    QTest::mouseClick(Find<QPushButton>("btnRevertAbbrevs"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QString("Mr.\nProf.\n"));
    QCOMPARE(Find<QLabel>("lblAbbrevCount")->text(), QString("2 entries"));
    QVERIFY(!Find<QPushButton>("btnSaveAbbrevs")->isEnabled());
  }

  // Expected sentences are written as paragraph number, tab, sentence number, tab, text. In the
  // row with two paragraphs, "It rained." is 2 and 1: the sentence count starts again, and the
  // blank line takes no number.
  void previewCutsAndMarks_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rules");
    QTest::addColumn<QString>("sentences");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QStringList>("known");  // of those, held by the extended rules' own
    const QString king = "Martin Luther King Jr. Day is a holiday.";
    const int parts = int(TRules::kParts), extended = int(TRules::kExtended);
    QTest::newRow("Jr. not listed")
        << "Mr.\n"
        << king << parts << "1\t1\tMartin Luther King Jr.\n1\t2\tDay is a holiday." << QStringList{}
        << QStringList{};
    QTest::newRow("Jr. listed") << "Mr.\nJr.\n"
                                << king << parts << "1\t1\tMartin Luther King Jr. Day is a holiday."
                                << QStringList{"Jr."} << QStringList{};
    // A bracket before an entry is not part of it; the first word is never looked up.
    QTest::newRow("paragraphs, brackets, first words")
        << "Dr.\nMr.\n"
        << "Mr. Smith met Dr. Adams today. They left.\n\nIt rained. Then (Dr. Lee came." << parts
        << "1\t1\tMr. Smith met Dr. Adams today.\n1\t2\tThey left.\n2\t1\tIt rained.\n"
           "2\t2\tThen (Dr. Lee came."
        << QStringList{"Dr.", "Dr."} << QStringList{};
    QTest::newRow("entries are case-sensitive")
        << "Dr.\n"
        << "We saw dr. Lee today. Or Dr. Who came." << parts
        << "1\t1\tWe saw dr.\n1\t2\tLee today.\n1\t3\tOr Dr. Who came." << QStringList{"Dr."}
        << QStringList{};
    // The extended rules know initials and some abbreviations themselves:
    // marked, but not as the list's.
    const QString initials = "We met J. Smith in Washington D.C. with Dr. Lee.";
    // Under the parts rules J. ends a sentence, and D.C. is left unmarked although no cut follows
    // it. The extended row has the same text: J. no longer cuts, and J. and D.C. are marked as
    // known to the rules, Dr. as an entry of the list.
    QTest::newRow("initials, parts")
        << "Dr.\n"
        << initials << parts << "1\t1\tWe met J.\n1\t2\tSmith in Washington D.C. with Dr. Lee."
        << QStringList{"Dr."} << QStringList{};
    QTest::newRow("initials, extended")
        << "Dr.\n"
        << initials << extended << "1\t1\tWe met J. Smith in Washington D.C. with Dr. Lee."
        << QStringList{"J.", "D.C.", "Dr."} << QStringList{"J.", "D.C."};
  }
  void previewCutsAndMarks() {
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(int, rules);
    QFETCH(QString, sentences);
    QFETCH(QStringList, marked);
    QFETCH(QStringList, known);
    MakePage(std::nullopt, TEncoding::kGbk, {.Rules = TRules(rules)});
    auto* memo = Find<QPlainTextEdit>("memoAbbrevs");
    Type(memo, list);  // unsaved edits count
    Type(Find<QPlainTextEdit>("memoPreviewText"), text);
    auto* preview = Find<QTextEdit>("memoPreview");
    // The preview is worked out after the typing, not during it, so the test waits for the text
    // before it looks at the marks.
    QTRY_COMPARE(preview->toPlainText(), sentences);
    QStringList bold, by_rules;
    // Walks the preview block by block and, within each, by runs of equal formatting. A marked
    // abbreviation is a bold run of its own, and its tooltip must be one of exactly two sentences,
    // which tells whether the rules or the list held the cut back.
    for (QTextBlock block = preview->document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().fontWeight() != QFont::Bold) continue;
        bold << fragment.text();
        const QString tip = fragment.charFormat().toolTip();
        const QString quoted = "\"" + fragment.text() + "\"";
        if (tip == "Not cut here: the extended rules know " + quoted) {
          by_rules << fragment.text();
        } else {
          QCOMPARE(tip, "Not cut here: " + quoted + " is in the list");
        }
      }
    }
    // Both lists are in reading order with repeats kept, so "Dr." marked twice must appear twice.
    QCOMPARE(bold, marked);
    QCOMPARE(by_rules, known);
    QVERIFY(!std::filesystem::exists(*dir_ / "abbrev.ini"));  // previewing writes nothing
  }

  // The preview cuts as a run would with the rules and paragraphs chosen on
  // the working page, also when they change while the text waits there.
  void previewFollowsTheRulesAndParagraphsChosen_data() {
    QTest::addColumn<int>("rulesDowns");  // Down keys pressed on each choice
    QTest::addColumn<int>("paragraphsDowns");
    QTest::addColumn<QStringList>("segArgs");  // kelvane-seg's for the same choices
    QTest::newRow("parts, each line") << 0 << 0 << QStringList{};
    QTest::newRow("extended, each line") << 1 << 0 << QStringList{"--rules", "extended"};
    QTest::newRow("parts, by blank lines") << 0 << 1 << QStringList{"--paragraphs", "blank"};
    QTest::newRow("extended, by blank lines")
        << 1 << 1 << QStringList{"--rules", "extended", "--paragraphs", "blank"};
  }
  // Uses the command-line program as the yardstick: the same text, entries and choices go to
  // kelvane-seg, and the preview must end up with the same lines.
  void previewFollowsTheRulesAndParagraphsChosen() {
    QFETCH(int, rulesDowns);
    QFETCH(int, paragraphsDowns);
    QFETCH(QStringList, segArgs);
    WriteFile(*dir_ / "abbrev.ini", "Mr.\n");
    // GBK: full-width stops with no space after them, and a wrapped line.
    const QByteArray text =
        "First\xA1\xA3Second\xA3\xA1Third\xA3\xBF Fourth.\nHello. World.\nA wrapped\n"
        "line. He met Mr. Smith. Then he left.\n\nLast one.";
    TempDir texts;
    WriteFile(texts / "a.txt", "A.\n");
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    dialogs_->Folders = {QString::fromStdString(texts.path())};
    QTest::mouseClick(form_->findChild<QPushButton*>("btnChoseText"), Qt::LeftButton);

    auto* pages = form_->findChild<QTabWidget*>("PageControl1");
    const auto show_page = [pages](int index) {
      QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                        pages->tabBar()->tabRect(index).center());
    };
    show_page(1);
    // Unsaved edits: the list is not reloaded when the page comes back.
    TypeAtEnd(FindIn<QPlainTextEdit>(form_.get(), "memoAbbrevs"), "Dr.\n");
    Type(FindIn<QPlainTextEdit>(form_.get(), "memoPreviewText"), DecodeText(text, TEncoding::kGbk));
    auto* preview = FindIn<QTextEdit>(form_.get(), "memoPreview");
    // Waits for the preview under the first choices, so that whatever changes later is due to the
    // combo boxes and not to the typing.
    QTRY_VERIFY(preview->toPlainText().startsWith("1\t1\tFirst.Second!Third?\n"));

    show_page(0);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Alt+U and Alt+G move the focus to the two combo boxes, and each Down selects the next item;
    // 0 keeps the first. The form must be active for this, because the box is then taken from the
    // focus.
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_U, rulesDowns}, {Qt::Key_G, paragraphsDowns}};
    for (const auto& [key, downs] : keys) {
      QTest::keyClick(form_.get(), key, Qt::AltModifier);
      auto* choice = qobject_cast<QComboBox*>(QApplication::focusWidget());
      QVERIFY(choice != nullptr && choice->isEnabled());
      for (int i = 0; i < downs; ++i) QTest::keyClick(choice, Qt::Key_Down);
    }
    show_page(1);

    // Holds the same two entries as the page's unsaved text. It lies in the texts folder, so the
    // abbrev.ini behind the page stays as it was.
    const std::string list = texts / "abbrev.ini";
    WriteFile(list, "Mr.\nDr.\n");
    QProcess seg;
    seg.start(KELVANE_SEG, QStringList{"-q", "-p", "-a", QString::fromStdString(list)} + segArgs);
    QVERIFY(seg.waitForStarted());
    seg.write(text + "\n");
    // Marks the end of the input; without it the program would go on waiting for more, and
    // waitForFinished would time out.
    seg.closeWriteChannel();
    QVERIFY(seg.waitForFinished());
    QCOMPARE(seg.exitCode(), 0);
    QByteArray lines = seg.readAllStandardOutput();
    QVERIFY(lines.endsWith("\r\n"));
    // The program ends every line with CR LF, while the preview uses bare line feeds and has none
    // after the last line.
    lines.chop(2);
    lines.replace("\r\n", "\n");
    QTRY_COMPARE(preview->toPlainText(), DecodeText(lines, TEncoding::kGbk));
  }

  void useCurrentTextTakesItsFirstParagraphsOnly() {
    TempDir texts;
    // 1000 bytes with its line end. With the 13 bytes of "It was late. " in front, each paragraph
    // is 1013 bytes, and the loop stops at 102 of them, 103326 bytes.
    const std::string line = "A" + std::string(998, 'a') + "\n";
    std::string big;
    while (big.size() < 100 * 1024) big += "It was late. " + line;
    WriteFile(texts / "a.txt", big);
    const std::string before = testutil::ListDir(texts.path());
    MakePage(QByteArray::fromStdString(texts / "a.txt"));
    QTest::mouseClick(Find<QPushButton>("btnUseCurrentText"), Qt::LeftButton);

    const QString taken = Find<QPlainTextEdit>("memoPreviewText")->toPlainText();
    QVERIFY(taken.size() <= kPreviewTextLimit);
    // Taking whole paragraphs only can leave at most 1012 characters of the limit unused, one less
    // than a paragraph; 1100 allows a little more. The text is ASCII, so bytes and characters
    // count the same.
    QVERIFY(taken.size() > kPreviewTextLimit - 1100);
    QVERIFY(taken.endsWith('\n'));  // whole paragraphs
    QVERIFY(QString::fromStdString(big).startsWith(taken));
    QTRY_VERIFY(Find<QTextEdit>("memoPreview")->toPlainText().startsWith("1\t1\tIt was late.\n"));
    // Taking text for the preview is a pure read: neither the text nor its folder may change.
    QCOMPARE(ReadFile(texts / "a.txt"), big);
    QCOMPARE(testutil::ListDir(texts.path()), before);
  }

  // The current item may be a FIFO named like a text: refused, not waited on.
  void useCurrentTextRefusesAFifo() {
    TempDir texts;
    const std::string fifo = texts / "f.txt";
    // Nothing here ever opens the FIFO for writing, so an ordinary blocking open for reading would
    // hang the test instead of failing it.
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    MakePage(QByteArray::fromStdString(fifo));
    QTest::mouseClick(Find<QPushButton>("btnUseCurrentText"), Qt::LeftButton);
    QCOMPARE(dialogs_->Errors, QStringList{"Cannot open file \"" + QString::fromStdString(fifo) +
                                           "\". Not a regular file."});
    QVERIFY(Find<QPlainTextEdit>("memoPreviewText")->toPlainText().isEmpty());
  }

  // What a new user does: find the list, add `Jr.`, see the preview, save,
  // and get that from the next run.
  void anEntryAddedAndSavedCountsInTheNextRun() {
    WriteFile(*dir_ / "abbrev.ini", "Mr.\n");
    TempDir texts;
    WriteFile(texts / "a.txt", "Martin Luther King Jr. Day is a holiday.\n");
    form_ = std::make_unique<TForm1>(*dialogs_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    dialogs_->Folders = {QString::fromStdString(texts.path())};
    QTest::mouseClick(form_->findChild<QPushButton*>("btnChoseText"), Qt::LeftButton);

    auto* pages = form_->findChild<QTabWidget*>("PageControl1");
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
    QCOMPARE(pages->currentWidget()->objectName(), QString("tabAbbrevs"));
    auto* list = form_->findChild<QListWidget*>("clbFileList");
    // Makes a.txt, the one text in the folder, the current item, which is what the button below
    // takes its text from.
    list->setCurrentRow(0);
    QTest::mouseClick(FindIn<QPushButton>(form_.get(), "btnUseCurrentText"), Qt::LeftButton);
    auto* preview = FindIn<QTextEdit>(form_.get(), "memoPreview");
    QTRY_COMPARE(preview->toPlainText(),
                 QString("1\t1\tMartin Luther King Jr.\n1\t2\tDay is a holiday."));
    // The preview has to follow the edit before it is saved; the file matters only for the run
    // further down.
    TypeAtEnd(FindIn<QPlainTextEdit>(form_.get(), "memoAbbrevs"), "Jr.\n");
    QTRY_COMPARE(preview->toPlainText(), QString("1\t1\tMartin Luther King Jr. Day is a holiday."));
    QTest::mouseClick(FindIn<QPushButton>(form_.get(), "btnSaveAbbrevs"), Qt::LeftButton);

    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(0).center());
    QTest::mouseClick(form_->findChild<QPushButton*>("btnSeg"), Qt::LeftButton);
    // Read straight after the click, with no waiting, so the run must be complete when the click
    // returns. One line in the result shows that the saved Jr. was used.
    QCOMPARE(ReadFile(texts / "a.seg"),
             std::string("Martin Luther King Jr. Day is a holiday.\r\n"));
  }

 private:
  // Looks through all levels below `root` for a widget that has both the type and the name. A miss
  // ends the whole test program with the name in the message, so callers may use the result
  // without a null check.
  template <class T>
  T* FindIn(QWidget* root, const QString& name) {
    T* widget = root->findChild<T*>(name);
    if (!widget) qFatal("no widget %s", qPrintable(name));
    return widget;
  }
  // Searches page_ only, so MakePage must have been called; tests that build form_ use FindIn.
  template <class T>
  T* Find(const QString& name) {
    return FindIn<T>(page_.get(), name);
  }

  // Builds and shows the page with fixed answers for what the main form would otherwise supply:
  // the path of the current text, where nullopt means there is none, the texts' encoding, and the
  // rules and paragraphs.
  void MakePage(std::optional<QByteArray> current = std::nullopt,
                TEncoding encoding = TEncoding::kGbk, TCutChoice cut = {}) {
    // The lambdas hold copies, because the page may call them long after this function has
    // returned.
    page_ = std::make_unique<TAbbrevPage>(
        *dialogs_, [current] { return current; }, [encoding] { return encoding; },
        [cut] { return cut; }, QSize(764, 459), nullptr);
    page_->show();
    QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
  }

  // Types `text` into `memo` key by key, Return for each line end; a
  // character no key gives comes from an input method, as a Chinese
  // user's full-width stop does.
  static void Type(QPlainTextEdit* memo, const QString& text) {
    memo->setFocus();
    // Goes by UTF-16 units, so the text must stay within U+FFFF: a character beyond that would
    // arrive as two separate halves. The round-trip test, which has such an entry, pastes it
    // instead.
    for (const QChar c : text) {
      if (c == u'\n') {
        QTest::keyClick(memo, Qt::Key_Return);
      } else if (c.unicode() < 0x80) {
        QTest::keyClick(memo, c.toLatin1());
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(c);
        QApplication::sendEvent(memo, &commit);
      }
    }
  }
  // Type writes wherever the cursor happens to be, so Ctrl+End comes first to keep the loaded
  // entries in front of the new text.
  static void TypeAtEnd(QPlainTextEdit* memo, const QString& text) {
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    Type(memo, text);
  }

  // Declared so that the reverse order of destruction is right even without cleanup: widgets
  // before dialogs_, and cwd_ before dir_.
  std::unique_ptr<TempDir> config_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
  std::unique_ptr<testutil::TScriptedDialogs> dialogs_;
  std::unique_ptr<TAbbrevPage> page_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kelvane

// Supplies main(), which creates the QApplication the widgets need and runs the private slots in
// the order they are declared. The .moc file is included below because a class with Q_OBJECT is
// defined in this .cc file and not in a header.
QTEST_MAIN(kelvane::TAbbrevPageTest)
#include "abbrev_page_test.moc"
