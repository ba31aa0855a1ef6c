// The window on a screen smaller than its design size: twice the scale on
// a 1280 x 1024 screen leaves 640 x 512 logical pixels, on 1280 x 800
// 640 x 400. The test's entries set that up (QT_SCALE_FACTOR, the
// offscreen platform's screen, or Xvfb's with no window manager, where
// nothing maximises the window) and say what room they give; the test
// checks that it got it.
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "tests/support/temp_dir.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/unit1.h"

namespace kelvane {

class TSmallScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path()));
    cwd_ = std::make_unique<testutil::ScopedCwd>(cwd_dir_.path());
    // The room the test's entry gives, in logical pixels ("640x400").
    const QList<QByteArray> room = qgetenv("KELVANE_TEST_ROOM").split('x');
    QCOMPARE(room.size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->availableSize(),
             QSize(room[0].toInt(), room[1].toInt()));
  }
  void cleanupTestCase() { cwd_.reset(); }
  void init() {
    form_ = std::make_unique<TForm1>(dialogs_);
    form_->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void theWindowFitsTheScreen() {
    const QRect screen = form_->screen()->availableGeometry();
    QVERIFY2(form_->minimumSize().width() <= screen.width() &&
                 form_->minimumSize().height() <= screen.height(),
             qPrintable(QString("%1 x %2").arg(form_->minimumWidth()).arg(form_->minimumHeight())));
    // A frame of an odd number of device pixels is half a logical pixel,
    // which the logical geometries round up on both sides of the sum.
    const int half = form_->devicePixelRatio() > 1 ? 1 : 0;
    // A window manager's frame may come late on a loaded machine.
    QTRY_VERIFY2_WITH_TIMEOUT(screen.adjusted(0, 0, half, half).contains(form_->frameGeometry()),
                              qPrintable(QString("%1 x %2 at %3,%4 in %5 x %6 at %7,%8")
                                             .arg(form_->frameGeometry().width())
                                             .arg(form_->frameGeometry().height())
                                             .arg(form_->frameGeometry().x())
                                             .arg(form_->frameGeometry().y())
                                             .arg(screen.width())
                                             .arg(screen.height())
                                             .arg(screen.x())
                                             .arg(screen.y())),
                              30000);
    // And stays there: the window manager's later answers to the window's
    // own requests do not take it off the screen again.
    QTest::qWait(1000);
    QVERIFY(screen.adjusted(0, 0, half, half).contains(form_->frameGeometry()));
    QCOMPARE(form_->isMaximized(), true);
    // The pages keep their design size and scroll.
    QCOMPARE(Find<QTabWidget>("PageControl1")->minimumSize(), QSize(772, 487));
  }

  // What lies beyond the window's edge comes into view as Tab reaches it.
  void tabScrollsEveryControlIntoView_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::newRow("options") << 0 << "ckbOneFile";
    QTest::newRow("encoding") << 0 << "cbbEncoding";
    QTest::newRow("results' encoding") << 0 << "cbbResultEncoding";
    QTest::newRow("Segment Now!") << 0 << "btnSeg";
    QTest::newRow("Use current text") << 1 << "btnUseCurrentText";
  }
  void tabScrollsEveryControlIntoView() {
    QFETCH(int, page);
    QFETCH(QString, name);
    testutil::TempDir texts;
    testutil::WriteFile(texts / "a.txt", "A.\n");
    dialogs_.Folders = {QString::fromStdString(texts.path())};
    Find<QPushButton>("btnChoseText")->click();  // so that the options take focus
    auto* pages = Find<QTabWidget>("PageControl1");
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(page).center());
    form_->activateWindow();  // no window manager may do it
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* target = Find<QWidget>(name);
    QVERIFY(target->visibleRegion().boundingRect() != target->rect());  // off screen at first
    pages->tabBar()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(target->visibleRegion().boundingRect(), target->rect());
  }

 private:
  template <class T>
  T* Find(const QString& name) {
    T* widget = form_->findChild<T*>(name);
    if (!widget) qFatal("no widget %s", qPrintable(name));
    return widget;
  }

  testutil::TempDir config_;
  testutil::TempDir cwd_dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
  testutil::TScriptedDialogs dialogs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kelvane

QTEST_MAIN(kelvane::TSmallScreenTest)
#include "small_screen_test.moc"
