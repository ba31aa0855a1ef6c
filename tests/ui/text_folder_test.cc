// Listing the texts of a folder, and the folder of a path.
#include "ui/text_folder.h"

#include <QTest>
#include <algorithm>

#include "tests/support/temp_dir.h"

namespace kelvane {

// Names and paths go in and come out as raw bytes (QByteArray), so names that are not valid UTF-8
// can be tested too. A slot ending in _data supplies the rows for the slot of the same name, which
// runs once for each row.
class TTextFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void listsEveryEntryEndingInTxt() {
    testutil::TempDir dir;
    // The bytes D5 C2 are a GBK character but not valid UTF-8, so a listing that went through
    // Unicode text could not give this name back unchanged. "txt" and "a_txt" lack the dot and
    // must stay out.
    for (const char* name : {"a.txt", "B.TXT", ".hidden.tXt", ".txt", "\xD5\xC2.txt", "a.txt.bak",
                             "txt", "a_txt", "c.md"}) {
      testutil::WriteFile(dir / name, "");
    }
    // The listing goes by name alone: this folder is expected among the results, while "folder" is
    // not.
    std::filesystem::create_directory(dir / "notes.txt");
    std::filesystem::create_directory(dir / "folder");
    std::vector<QByteArray> names = ListTextEntries(QByteArray::fromStdString(dir.path()));
    // Sorting by bytes leaves the order of the listing out of this check; listsInFileManagerOrder
    // covers that.
    std::sort(names.begin(), names.end());
    const std::vector<QByteArray> want = {".hidden.tXt", ".txt",      "B.TXT",
                                          "a.txt",       "notes.txt", "\xD5\xC2.txt"};
    QCOMPARE(names, want);
  }

  void listsInFileManagerOrder() {
    testutil::TempDir dir;
    for (const char* name : {"s2.txt", "s3.txt", "s1.txt", "chapter10.txt", "chapter2.txt",
                             "Chapter3.txt", "b.txt", "B.TXT", "s01.txt"}) {
      testutil::WriteFile(dir / name, "");
    }
    // Case is ignored and digits count as numbers, so 2 < 3 < 10 puts Chapter3 between the two
    // others. Names that are then equal fall back to bytes: "B" (0x42) before "b" (0x62), and
    // "s01" before "s1" because "0" sorts below "1".
    const std::vector<QByteArray> want = {"B.TXT",        "b.txt",         "chapter2.txt",
                                          "Chapter3.txt", "chapter10.txt", "s01.txt",
                                          "s1.txt",       "s2.txt",        "s3.txt"};
    QCOMPARE(ListTextEntries(QByteArray::fromStdString(dir.path())), want);
  }

  void nameOrder_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("numbers as numbers") << QByteArray("ch2.txt") << QByteArray("ch10.txt");
    QTest::newRow("letter case ignored") << QByteArray("apple.txt") << QByteArray("Banana.txt");
    QTest::newRow("case tie by bytes") << QByteArray("A.txt") << QByteArray("a.txt");
    QTest::newRow("leading zeros tie by bytes") << QByteArray("s01.txt") << QByteArray("s1.txt");
    QTest::newRow("shorter first") << QByteArray("a.txt") << QByteArray("a.txt.txt");
    QTest::newRow("digits before letters") << QByteArray("a1.txt") << QByteArray("ab.txt");
    QTest::newRow("GBK bytes after ASCII") << QByteArray("z.txt") << QByteArray("\xD5\xC2.txt");
    // Both numbers are too large for 64 bits, so the digits cannot be compared by converting them
    // to a built-in integer.
    QTest::newRow("long numbers") << QByteArray("99999999999999999999.txt")
                                  << QByteArray("100000000000000000000.txt");
  }
  void nameOrder() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QVERIFY(NameLess(first, second));
    // Sorting needs a strict order: two names must not each come before the other, nor a name
    // before itself.
    QVERIFY(!NameLess(second, first));
    QVERIFY(!NameLess(first, first));
  }

  void unreadableFolderListsNothing() { QVERIFY(ListTextEntries("/no/such/folder").empty()); }

  void folderOfPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("file in a folder") << QByteArray("/texts/a.txt") << QByteArray("/texts");
    // Cutting at the last slash would leave an empty path here; the root has to keep its slash.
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
    // The root already ends in a slash, so a second one must not be added.
    QTest::newRow("root") << QByteArray("/") << QByteArray("/a.txt");
  }
  void joinPath() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, path);
    QCOMPARE(JoinPath(folder, "a.txt"), path);
  }
};

}  // namespace kelvane

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(kelvane::TTextFolderTest)
#include "text_folder_test.moc"
