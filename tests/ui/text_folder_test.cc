// Listing the texts of a folder, and the folder of a path.
#include "ui/text_folder.h"

#include <QTest>
#include <algorithm>

#include "tests/support/temp_dir.h"

namespace kelvane {

class TTextFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void listsEveryEntryEndingInTxt() {
    testutil::TempDir dir;
    for (const char* name : {"a.txt", "B.TXT", ".hidden.tXt", ".txt", "\xD5\xC2.txt", "a.txt.bak",
                             "txt", "a_txt", "c.md"}) {
      testutil::WriteFile(dir / name, "");
    }
    std::filesystem::create_directory(dir / "notes.txt");
    std::filesystem::create_directory(dir / "folder");
    std::vector<QByteArray> names = ListTextEntries(QByteArray::fromStdString(dir.path()));
    std::sort(names.begin(), names.end());
    const std::vector<QByteArray> want = {".hidden.tXt", ".txt",      "B.TXT",
                                          "a.txt",       "notes.txt", "\xD5\xC2.txt"};
    QCOMPARE(names, want);
  }

  void unreadableFolderListsNothing() { QVERIFY(ListTextEntries("/no/such/folder").empty()); }

  void folderOfPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("file in a folder") << QByteArray("/texts/a.txt") << QByteArray("/texts");
    QTest::newRow("file in the root") << QByteArray("/a.txt") << QByteArray("/");
    QTest::newRow("folder named like a text")
        << QByteArray("/notes.txt/a.txt") << QByteArray("/notes.txt");
    QTest::newRow("GBK bytes") << QByteArray("/\xD5\xC2/\xA1\xA3.txt") << QByteArray("/\xD5\xC2");
  }
  void folderOfPath() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QCOMPARE(FolderOf(path), folder);
  }

  void joinPath_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("folder") << QByteArray("/texts") << QByteArray("/texts/a.txt");
    QTest::newRow("root") << QByteArray("/") << QByteArray("/a.txt");
  }
  void joinPath() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, path);
    QCOMPARE(JoinPath(folder, "a.txt"), path);
  }
};

}  // namespace kelvane

QTEST_APPLESS_MAIN(kelvane::TTextFolderTest)
#include "text_folder_test.moc"
