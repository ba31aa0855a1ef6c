// The real dialogs: how they are set up, the error box's text, and the
// save dialog's memory. Modal dialogs are answered from a zero timer.
#include "ui/dialogs.h"

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "tests/support/temp_dir.h"

namespace kelvane {

// Runs the real Qt dialogs and answers them from inside their own event loops. A modal call blocks
// the test, so the answer is queued with a zero timer before the call and fires once the dialog's
// loop is running. The queued lambdas work on the open window and copy what they see into locals,
// which the test compares after the call has returned. Qt Test feeds each slot from the slot of
// the same name ending in _data, so column names and types must match the QFETCH lines. Files go
// into temporary folders.
class TDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void standardErrorText_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    QTest::newRow("word") << "Is a directory"
                          << "Is a directory.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    // The expected texts follow character order: a full stop is added only when the last character
    // sorts above '.' (0x2E). Here ')' is 0x29 and '!' below is 0x21, so both stay as they are,
    // while '/' is 0x2F and gets one.
    QTest::newRow("below the full stop") << "missing )"
                                         << "missing )";
    QTest::newRow("exclamation mark") << "No!"
                                      << "No!";
    QTest::newRow("slash sorts above") << "/texts/"
                                       << "/texts/.";
    // The last byte is 0x99, which is above '.' only when compared as unsigned or as a whole
    // character; as a signed char it would be negative and the full stop would be lost.
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xE9\x94\x99")
                               << QString::fromUtf8("\xE9\x94\x99.");
  }
  void standardErrorText() {
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QCOMPARE(StandardErrorText(what), shown);
  }

  void boxesHaveTheirTitlesIconsAndButtons_data() {
    // Icons and buttons travel as int because the columns are declared so, and QFETCH needs
    // exactly the declared type.
    QTest::addColumn<int>("kind");  // 0 message, 1 confirmation, 2 error, 3 unsaved edits
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("escape");
    QTest::newRow("message") << 0 << "Kelvane " KELVANE_VERSION << int(QMessageBox::NoIcon)
                             << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("confirmation") << 1 << "Confirm" << int(QMessageBox::Question)
                                  << int(QMessageBox::Yes | QMessageBox::No)
                                  << int(QMessageBox::No);
    QTest::newRow("error") << 2 << "Kelvane " KELVANE_VERSION << int(QMessageBox::Critical)
                           << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("unsaved edits")
        << 3 << "Kelvane " KELVANE_VERSION << int(QMessageBox::Warning)
        << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)
        << int(QMessageBox::Cancel);
  }
  void boxesHaveTheirTitlesIconsAndButtons() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, escape);
    // Looks like markup on purpose: the plain text format checked below keeps a file name or
    // message with such characters from being rendered as rich text.
    const QString text = "<b>not markup</b>";
    std::unique_ptr<QMessageBox> box = kind == 0   ? TQtDialogs::MakeMessageBox(text)
                                       : kind == 1 ? TQtDialogs::MakeConfirmBox(text)
                                       : kind == 2 ? TQtDialogs::MakeErrorBox(text)
                                                   : TQtDialogs::MakeSaveChangesBox(text);
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(int(box->standardButtons()), buttons);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // Escape and the close box give the escape button.
    QTimer::singleShot(0, box.get(), [&box] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    // For standard buttons exec() returns the button's own value, so the result can be compared
    // with the escape column directly.
    QCOMPARE(box->exec(), escape);
    if (kind == 1) {
      auto fresh = TQtDialogs::MakeConfirmBox(text);
      QTimer::singleShot(0, fresh.get(),
                         [&fresh] { QTest::keyClick(fresh.get(), Qt::Key_Return); });
      QCOMPARE(fresh->exec(), int(QMessageBox::Yes));  // Yes is the default
    }
  }

  void folderDialogChoosesWithoutChangingFolders() {
    testutil::TempDir dir;
    std::filesystem::create_directory(dir / "texts");
    const QString texts = QString::fromStdString(dir / "texts");
    TQtDialogs dialogs;
    QString title;
    // Both start as true so that the checks at the end fail if the lambda never got as far as
    // looking.
    bool canCreate = true, canDelete = true;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      title = dialog->windowTitle();
      // Found by the object name Qt's own widget dialog gives it. A button that is absent, hidden
      // or disabled counts equally as no way to create a folder.
      auto* create = dialog->findChild<QWidget*>("newFolderButton");
      canCreate = create && create->isVisible() && create->isEnabled();
      auto* remove = dialog->findChild<QAction*>("qt_delete_action");
      canDelete = remove && remove->isEnabled();
      dialog->selectFile(texts);
      // QFileDialog makes accept() protected, while QDialog has it public. The cast only gets past
      // the access check: the call is virtual and still runs the file dialog's version.
      static_cast<QDialog*>(dialog)->accept();    // as pressing Choose does
      if (dialog->isVisible()) dialog->reject();  // the test fails below rather than hangs
    });
    // The folder comes back as file name bytes in the local encoding, not as a QString, hence
    // encodeName on the expected side.
    QCOMPARE(dialogs.ChooseFolder(QString::fromStdString(dir.path())),
             std::optional(QFile::encodeName(texts)));
    QCOMPARE(title, QString("Browse for Folder"));
    QVERIFY(!canCreate);
    QVERIFY(!canDelete);
  }

  void closingMessageNeedsNoClick() {
    TQtDialogs dialogs;
    // Nobody answers: the box must close by itself.
    dialogs.ShowClosingMessage("1 file(s), 0 second(s)!");
    QVERIFY(!QApplication::activeModalWidget());
  }

  // The desktop's answer is xdg-open's exit status, not whether it
  // started: it starts and fails when no program is set for the file.
  void openPathSaysWhetherTheDesktopOpenedIt_data() {
    QTest::addColumn<QString>("opener");  // the xdg-open found first on PATH; "" for none
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("opened");
    const QByteArray seg = "/t/a.seg";
    QTest::newRow("opened") << "exit 0" << seg << true;
    QTest::newRow("no program for it") << "exit 4" << seg << false;
    QTest::newRow("no tool") << "exit 3" << seg << false;
    // $$ is the shell's own process id, so the script dies by a signal and leaves no ordinary exit
    // status.
    QTest::newRow("killed") << "kill -9 $$" << seg << false;
    QTest::newRow("no xdg-open") << "" << seg << false;
    // The opener would succeed, so the false expected here must come from the empty path itself.
    QTest::newRow("no path") << "exit 0" << QByteArray() << false;
    // xdg-open gets the name's own bytes, which are not UTF-8.
    QTest::newRow("a GBK name") << "exit 0" << QByteArray("/t/\xD5\xC2.seg") << true;
  }
  void openPathSaysWhetherTheDesktopOpenedIt() {
    QFETCH(QString, opener);
    QFETCH(QByteArray, path);
    QFETCH(bool, opened);
    testutil::TempDir bin;
    const std::string asked = bin / "asked";
    if (!opener.isEmpty()) {
      const std::string script = bin / "xdg-open";
      // The argument is recorded before the opener line runs, so rows that exit with an error or
      // get killed leave it too. printf %s adds no newline, which keeps the comparison byte for
      // byte.
      testutil::WriteFile(
          script, "#!/bin/sh\nprintf %s \"$1\" > '" + asked + "'\n" + opener.toStdString() + "\n");
      QVERIFY(chmod(script.c_str(), 0755) == 0);
    }
    const QByteArray old_path = qgetenv("PATH");
    // PATH holds the temporary folder alone, so with no script written there is no xdg-open to
    // find, whatever the machine has installed.
    qputenv("PATH", QByteArray::fromStdString(bin.path()));
    // QCOMPARE and QVERIFY return from the slot on failure; the guard puts PATH back on that way
    // out as well, before the next row runs.
    const auto restore = qScopeGuard([&] { qputenv("PATH", old_path); });
    TQtDialogs dialogs;
    // Empty until the callback has run, which tells "no answer yet" from an answer of false. The
    // wait below keeps events going until then or until it times out.
    std::optional<bool> answer;
    dialogs.OpenPath(path, [&answer](bool ok) { answer = ok; });
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, opened);
    if (!opener.isEmpty() && !path.isEmpty()) {
      QCOMPARE(QByteArray::fromStdString(testutil::ReadFile(asked)), path);
    }
  }

  void saveDialogFilterAndMemory() {
    testutil::TempDir dir;
    const QString cwd = QDir::currentPath();
    const QString typed = QString::fromStdString(dir / "all");
    TQtDialogs dialogs;
    QStringList filters;
    QString typeShown;
    QString suffix;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      filters = dialog->nameFilters();
      if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
        typeShown = types->currentText();
      }
      suffix = dialog->defaultSuffix();
      dialog->selectFile(typed);
      static_cast<QDialog*>(dialog)->accept();  // as pressing Save does
    });
    QCOMPARE(dialogs.AskSaveName(QString()), std::optional(typed));
    // The pattern appears twice because the first is part of the description and the second is the
    // one Qt filters by.
    QCOMPARE(filters, QStringList{"Sentence Segment File (*.seg) (*.seg)"});
    // The pattern shown once (Qt trims the description's trailing space).
    QCOMPARE(typeShown, QString("Sentence Segment File (*.seg)"));
    // With no default suffix the dialog returns the name as typed, "all" and not "all.seg".
    QCOMPARE(suffix, QString());
    QCOMPARE(QDir::currentPath(), cwd);  // where "abbrev.ini" is looked for

    // The second round must use the same dialogs object: it passes no folder or name, so the
    // earlier choice is all that can make "all" appear. Cancelling gives nullopt.
    QString offered;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      offered = dialog->selectedFiles().value(0);
      dialog->reject();
    });
    QCOMPARE(dialogs.AskSaveName(QString()), std::nullopt);
    QCOMPARE(offered, typed);
  }

  void saveDialogStartsInTheFolderGiven() {
    testutil::TempDir dir;
    TQtDialogs dialogs;
    QString opened;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      opened = dialog->directory().absolutePath();
      dialog->reject();
    });
    QCOMPARE(dialogs.AskSaveName(QString::fromStdString(dir.path())), std::nullopt);
    QCOMPARE(opened, QString::fromStdString(dir.path()));
  }

  // The file that would be replaced is the one with ".seg" added: the
  // question is about it, and No goes back to the dialog.
  void saveDialogAsksBeforeReplacing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing");  // "" for none
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("questions");
    QTest::newRow("new name") << "all"
                              << "" << QStringList{} << 0;
    QTest::newRow("typed without .seg, Yes") << "all"
                                             << "all.seg" << QStringList{"Yes"} << 1;
    QTest::newRow("typed with .seg, No then Yes") << "all.seg"
                                                  << "all.seg" << QStringList{"No", "Yes"} << 2;
    // The result would go to "all.seg", so an existing "all" is not in danger and no question is
    // due.
    QTest::newRow("only the name typed exists") << "all"
                                                << "all" << QStringList{} << 0;
  }
  void saveDialogAsksBeforeReplacing() {
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(QStringList, answers);
    QFETCH(int, questions);
    testutil::TempDir dir;
    if (!existing.isEmpty()) testutil::WriteFile(dir / existing.toStdString(), "old");
    const QString name = QString::fromStdString(dir / typed.toStdString());
    TQtDialogs dialogs;
    int asked = 0;
    QString question;
    // Runs while accept() is held up by the replace question. When there is none, the active
    // window is not that box and the lambda leaves without counting. A question beyond the
    // scripted answers gets No.
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != "replaceBox") return;  // not asked
      ++asked;
      question = box->text();
      const QString reply = answers.value(asked - 1, "No");
      box->button(reply == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    };
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      dialog->selectFile(name);
      // One try more than there are answers, ending early once the dialog closes. For No then Yes:
      // the first accept is refused and the dialog stays, the second closes it, and the third
      // round never starts.
      for (int i = 0; i <= answers.size() && dialog->isVisible(); ++i) {
        QTimer::singleShot(0, answer);
        static_cast<QDialog*>(dialog)->accept();
      }
      if (dialog->isVisible()) dialog->reject();  // fails below rather than hangs
    });
    QCOMPARE(dialogs.AskSaveName(QString()), std::optional(name));
    QCOMPARE(asked, questions);
    if (questions > 0)
      QVERIFY2(question.startsWith("all.seg already exists."), qPrintable(question));
    // Even after Yes the old contents are still there: the dialog only settles the name and writes
    // nothing.
    if (!existing.isEmpty()) QCOMPARE(testutil::ReadFile(dir / existing.toStdString()), "old");
  }
};

}  // namespace kelvane

// Widgets need a QApplication, which this main creates before the slots run.
QTEST_MAIN(kelvane::TDialogsTest)
#include "dialogs_test.moc"
