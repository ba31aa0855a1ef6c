// The window in the user's language: Simplified Chinese for zh_CN and
// zh_SG, English, byte for byte the captions' own text, otherwise; the
// engine's messages follow. The ctest entries run this under several
// LANG and LANGUAGE settings and say, in KELVANE_TEST_CHINESE, whether
// the system's languages ask for Chinese.
#include "ui/language.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "engine/run_report.h"
#include "kelvane_version.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/dialogs.h"
#include "ui/unit1.h"

namespace kelvane {

// Expected captions, in UTF-8.
const QString kSegmentNowZh =
    QString::fromUtf8("\xE7\xAB\x8B\xE5\x8D\xB3\xE5\x88\x87\xE5\x88\x86\xEF\xBC\x81");
const QString kChooseZh = QString::fromUtf8("\xE9\x80\x89\xE6\x8B\xA9\xE6\x96\x87\xE6\x9C\xAC");
const QString kAbbreviationsZh = QString::fromUtf8("\xE7\xBC\xA9\xE5\x86\x99");
const QString kMadeByZh = QString::fromUtf8(" \xE7\x94\xB1 Kelvane ");  // "made by"
const QString kVersionZh = QString::fromUtf8("\xE7\x89\x88\xE6\x9C\xAC ");
const QString kYesZh = QString::fromUtf8("\xE6\x98\xAF(&Y)");
const QString kDoneZh = QString::fromUtf8(
    "0 \xE4\xB8\xAA\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC\x8C"
    "0.016 \xE7\xA7\x92\xEF\xBC\x81");

class TLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path()));
    cwd_ = std::make_unique<testutil::ScopedCwd>(cwd_dir_.path());
  }
  void cleanupTestCase() {
    InstallTranslation(QLocale::c());
    cwd_.reset();
  }

  void captionsFollowTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("zh_CN") << "zh_CN" << true;
    QTest::newRow("zh_SG") << "zh_SG" << true;
    QTest::newRow("zh_TW") << "zh_TW" << false;
    QTest::newRow("en_US") << "en_US" << false;
    QTest::newRow("C") << "C" << false;
  }
  void captionsFollowTheLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, chinese);
    QCOMPARE(InstallTranslation(QLocale(locale)), chinese);
    testutil::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    QCOMPARE(form.findChild<QPushButton*>("btnSeg")->text(),
             chinese ? kSegmentNowZh : QString("Segment Now!"));
    QCOMPARE(form.findChild<QPushButton*>("btnChoseText")->text(),
             chinese ? kChooseZh : QString("Choose Text(s)"));
    QCOMPARE(form.findChild<QTabWidget*>("PageControl1")->tabText(1),
             chinese ? kAbbreviationsZh : QString("Abbreviations"));
    // The About page, the version filled in.
    const QString about = form.findChild<QPlainTextEdit*>("memoInfo")->toPlainText();
    QVERIFY2(about.startsWith("Kelvane " KELVANE_VERSION) &&
                 about.contains(chinese ? kMadeByZh
                                        : QString(" is made by the Kelvane developers.\n")) &&
                 about.contains("The Kelvane developers, Kelvane " KELVANE_VERSION
                                ", a sentence segmenter for English plain text.\n"),
             qPrintable(about));
    QCOMPARE(form.findChild<QLabel*>("RzLabel4")->text(),
             (chinese ? kVersionZh : QString("Version ")) + KELVANE_VERSION);
    // Qt's own words too (qt6-translations-l10n).
    QCOMPARE(TQtDialogs::MakeConfirmBox("x")->button(QMessageBox::Yes)->text(),
             chinese ? kYesZh : QString("&Yes"));
    const std::string done = TRunReport().Message(16, ".");
    QCOMPARE(QString::fromStdString(done),
             chinese ? kDoneZh : QString("0 file(s), 0.016 second(s)!"));
  }

  // Under zh_CN every caption of the window reads Chinese, but for names
  // that are the same in any language.
  void everyCaptionIsChinese() {
    InstallTranslation(QLocale("zh_CN"));
    testutil::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    const QStringList names = {"Quorava", "GBK", "UTF-8"};
    QStringList english;
    const auto check = [&](const QString& where, const QString& text) {
      if (text.trimmed().isEmpty() || names.contains(text)) return;
      for (const QChar c : text) {
        if (c.unicode() >= 0x3000) return;  // a CJK character or punctuation
      }
      english << where + ": " + text;
    };
    for (auto* button : form.findChildren<QAbstractButton*>())
      check(button->objectName(), button->text());
    for (auto* label : form.findChildren<QLabel*>()) check(label->objectName(), label->text());
    for (auto* box : form.findChildren<QGroupBox*>()) check(box->objectName(), box->title());
    for (auto* widget : form.findChildren<QWidget*>())
      check(widget->objectName(), widget->toolTip());
    for (auto* combo : form.findChildren<QComboBox*>()) {
      for (int i = 0; i < combo->count(); ++i) check(combo->objectName(), combo->itemText(i));
    }
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    for (int i = 0; i < pages->count(); ++i) check("tab", pages->tabText(i));
    QCOMPARE(english, QStringList());
  }

  // Qt reads LANGUAGE before LANG, as gettext does.
  void theSystemsLanguagesChoose() {
    const QByteArray want = qgetenv("KELVANE_TEST_CHINESE");
    QVERIFY2(want == "0" || want == "1", "set by the test's entry");
    QCOMPARE(InstallTranslation(), want == "1");
  }

  // No caption is cut, in either language, at this entry's scale.
  void captionsFitTheirControls_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("zh_CN") << "zh_CN";
    QTest::newRow("C") << "C";
  }
  void captionsFitTheirControls() {
    QFETCH(QString, locale);
    InstallTranslation(QLocale(locale));
    testutil::TScriptedDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
      if (button->objectName().isEmpty() || button->text().isEmpty()) continue;
      // A push button's hint holds the style's least width; its text needs less.
      const int needs = qobject_cast<QCheckBox*>(button)
                            ? button->sizeHint().width()
                            : button->fontMetrics().horizontalAdvance(button->text()) + 4;
      QVERIFY2(button->width() >= needs, qPrintable(button->objectName() + ": " + button->text()));
    }
    for (QLabel* label : form.findChildren<QLabel*>()) {
      if (label->wordWrap() || label->text().isEmpty() || !label->isVisible()) continue;
      QVERIFY2(label->width() >= label->sizeHint().width(),
               qPrintable(label->objectName() + ": " + label->text()));
    }
    // A choice's hint is as wide as its widest entry with the arrow beside it.
    for (QComboBox* combo : form.findChildren<QComboBox*>()) {
      QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(combo->objectName()));
    }
  }

 private:
  testutil::TempDir config_;
  testutil::TempDir cwd_dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

}  // namespace kelvane

QTEST_MAIN(kelvane::TLanguageTest)
#include "language_test.moc"
