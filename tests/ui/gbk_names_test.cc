// Names from a Chinese Windows system, GBK bytes, and the system's reasons
// under a GBK locale, as the window shows them. The ctest entry runs this
// under zh_CN.GBK, a locale made for it in the build tree.
#include <langinfo.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/dialogs.h"
#include "ui/settings.h"
#include "ui/text_codec.h"
#include "ui/unit1.h"

namespace kelvane {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The characters, in UTF-8, by name.
const QString kZhang = QString::fromUtf8("\xE7\xAB\xA0");  // U+7AE0, GBK D5 C2
const QString kJie = QString::fromUtf8("\xE8\x8A\x82");    // U+8282, GBK BD DA
const QString kNoSuchFile = QString::fromUtf8(
    // "No such file or directory" in glibc's zh_CN: U+6CA1 U+6709 U+90A3
    // U+4E2A U+6587 U+4EF6 U+6216 U+76EE U+5F55
    "\xE6\xB2\xA1\xE6\x9C\x89\xE9\x82\xA3\xE4\xB8\xAA\xE6\x96\x87\xE4\xBB\xB6\xE6\x88\x96"
    "\xE7\x9B\xAE\xE5\xBD\x95");

class TGbkNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_dir_.path()));
    // Not a skip: without the locale this test would prove nothing.
    QVERIFY2(QByteArray(nl_langinfo(CODESET)) == "GBK",
             "run under LANG=zh_CN.GBK (ctest makes the locale and sets LOCPATH)");
  }

  void shownText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("/t/a.txt") << "/t/a.txt";
    QTest::newRow("UTF-8") << QByteArray("/t/\xE7\xAB\xA0.txt") << "/t/" + kZhang + ".txt";
    QTest::newRow("GBK") << QByteArray("/t/\xD5\xC2.TXT") << "/t/" + kZhang + ".TXT";
    QTest::newRow("GBK in a UTF-8 folder") << QByteArray("/\xE7\xAB\xA0/\xD5\xC2\xBD\xDA.txt")
                                           << "/" + kZhang + "/" + kZhang + kJie + ".txt";
    // C3 BB is GBK too, but a name that is UTF-8 is read so.
    QTest::newRow("UTF-8 first") << QByteArray("\xC3\xBB.txt") << QString::fromUtf8("\xC3\xBB.txt");
    QTest::newRow("neither") << QByteArray("/t/\xFF\xFE.txt")
                             << QString::fromUtf8("/t/\xEF\xBF\xBD\xEF\xBF\xBD.txt");
    QTest::newRow("GBK cut short")
        << QByteArray("/t/\xD5.txt") << QString::fromUtf8("/t/\xEF\xBF\xBD.txt");
    QTest::newRow("a quoted GBK name in a message")
        << QByteArray("Cannot open file \"/t/\xBD\xDA.txt\". No such file")
        << "Cannot open file \"/t/" + kJie + ".txt\". No such file";
  }
  void shownText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ShownText(bytes), shown);
  }

  // A GBK name dropped from the file manager, whose URL holds its bytes
  // percent-encoded, is listed under those bytes: a file, or a folder the
  // folder dialog cannot reach, inside a GBK folder.
  void aDroppedGbkNameKeepsItsBytes_data() {
    QTest::addColumn<QByteArray>("folder");   // under the test's folder, made
    QTest::addColumn<QByteArray>("dropped");  // the URL's path under it
    QTest::newRow("a GBK file") << QByteArray() << QByteArray("/%D5%C2.txt");
    QTest::newRow("a folder in a GBK folder")
        << QByteArray("/\xD5\xC2/inner") << QByteArray("/%D5%C2/inner");
  }
  void aDroppedGbkNameKeepsItsBytes() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, dropped);
    TempDir texts;
    const std::string dir = texts.path() + folder.toStdString();
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/\xD5\xC2.txt", "A b. C d.\n");
    testutil::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMimeData data;
    data.setUrls(
        {QUrl::fromEncoded("file://" + QByteArray::fromStdString(texts.path()) + dropped)});
    auto* list = form.findChild<QListWidget*>("clbFileList");
    QWidget* target = list->viewport();
    const QPointF at = target->rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(),
             ShownText(QByteArray::fromStdString(dir)) + "/" + kZhang + ".txt");
    QTest::mouseClick(form.findChild<QPushButton*>("btnSeg"), Qt::LeftButton);
    QCOMPARE(ReadFile(dir + "/\xD5\xC2.seg"), std::string("A b.\r\nC d.\r\n"));
  }

  // Qt's own folder dialog leaves out a folder whose name is not UTF-8
  // (its characters typed would be UTF-8 bytes, another name); the dialog
  // lists such folders below Qt's list, as the window shows names, and the
  // one chosen there reaches the window with its bytes.
  void theFolderDialogOffersFoldersQtCannotName_data() {
    QTest::addColumn<int>("row");          // in the dialog's own list of them
    QTest::addColumn<QByteArray>("name");  // the folder's bytes
    QTest::addColumn<int>("how");          // 0 selected and Choose, 1 double-click, 2 name typed
    QTest::newRow("GBK, selected and Choose") << 0 << QByteArray("\xD5\xC2") << 0;
    QTest::newRow("GBK, double-clicked") << 0 << QByteArray("\xD5\xC2") << 1;
    QTest::newRow("GBK, its name typed") << 0 << QByteArray("\xD5\xC2") << 2;
    QTest::newRow("neither UTF-8 nor GBK, selected") << 1 << QByteArray("\xFF\xFE") << 0;
  }
  void theFolderDialogOffersFoldersQtCannotName() {
    QFETCH(int, row);
    QFETCH(QByteArray, name);
    QFETCH(int, how);
    TempDir root;
    for (const char* folder : {"\xD5\xC2", "\xFF\xFE", "plain"}) {
      std::filesystem::create_directory(root / folder);
      WriteFile(root / folder + "/a.txt", "A b.\n");
    }
    const QString start = QString::fromStdString(root.path());
    SaveLastFolder(start);
    TQtDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QStringList qt_rows, ours;
    QString refused;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TFolderDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      // The test fails below rather than hangs.
      const auto close = qScopeGuard([dialog] {
        if (dialog->isVisible()) dialog->reject();
      });
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      auto* view = dialog->findChild<QAbstractItemView*>("listView");
      QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
      for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
        qt_rows << view->model()->index(i, 0, view->rootIndex()).data().toString();
      }
      auto* list = dialog->findChild<QListWidget*>("lstUnshown");
      QVERIFY(list && list->isVisible());
      for (int i = 0; i < list->count(); ++i) ours << list->item(i)->text();
      QListWidgetItem* item = list->item(row);
      QVERIFY(item);
      const QPoint at = list->visualItemRect(item).center();
      // Qt's own "not found" box, should it look the name up as UTF-8.
      QTimer::singleShot(0, [&refused] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          refused = box->text();
          box->reject();
        }
      });
      if (how == 0) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
      } else if (how == 1) {
        // A double click's first click comes as a click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      } else {
        auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
        typed->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(item->text());
        QApplication::sendEvent(typed, &commit);
        QTest::keyClick(typed, Qt::Key_Return);
      }
    });
    QTest::mouseClick(form.findChild<QPushButton*>("btnChoseText"), Qt::LeftButton);

    QCOMPARE(refused, QString());
    QCOMPARE(qt_rows, QStringList{"plain"});  // what Qt alone offers
    QCOMPARE(ours, (QStringList{kZhang, QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD")}));
    auto* list = form.findChild<QListWidget*>("clbFileList");
    QCOMPARE(list->count(), 1);
    const QByteArray path = QByteArray::fromStdString(root.path()) + "/" + name + "/a.txt";
    QCOMPARE(list->item(0)->data(Qt::UserRole).toByteArray(), path);
    QCOMPARE(list->item(0)->text(), ShownText(path));
    // The next dialog opens where the folder is listed.
    QCOMPARE(LoadLastFolder(), start);
  }

  // The list shows a GBK name in Chinese, the result gets the name's bytes,
  // and the final message names a GBK file with the system's reason in
  // Chinese, not in GBK bytes read as UTF-8.
  void theWindowShowsGbkNamesAndReasons() {
    TempDir texts;
    WriteFile(texts / "\xD5\xC2.txt", "A b. C d.\n");
    std::filesystem::create_symlink(texts / "gone.txt", texts / "\xBD\xDA.txt");
    testutil::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    // From the window on, the C library says it in UTF-8, not in GBK.
    QCOMPARE(QString::fromUtf8(std::strerror(ENOENT)), kNoSuchFile);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    dialogs.Folders = {QString::fromStdString(texts.path())};
    QTest::mouseClick(form.findChild<QPushButton*>("btnChoseText"), Qt::LeftButton);
    auto* list = form.findChild<QListWidget*>("clbFileList");
    QCOMPARE(list->count(), 2);
    const QString dir = QString::fromStdString(texts.path()) + "/";
    QCOMPARE(list->item(0)->text(), dir + kJie + ".txt");  // BD DA before D5 C2
    QCOMPARE(list->item(1)->text(), dir + kZhang + ".txt");

    QTest::mouseClick(form.findChild<QPushButton*>("btnSeg"), Qt::LeftButton);
    QCOMPARE(ReadFile(texts / "\xD5\xC2.seg"), std::string("A b.\r\nC d.\r\n"));
    QCOMPARE(dialogs.Messages.size(), 1);
    QVERIFY2(dialogs.Messages[0].endsWith("\"" + dir + kJie + ".txt\". " + kNoSuchFile),
             qPrintable(dialogs.Messages[0]));
  }

 private:
  TempDir config_dir_;
};

}  // namespace kelvane

QTEST_MAIN(kelvane::TGbkNamesTest)
#include "gbk_names_test.moc"
