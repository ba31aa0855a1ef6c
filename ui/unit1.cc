#include "ui/unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "engine/path_filter.h"
#include "engine/result_name.h"
#include "engine/run_report.h"
#include "ui/abbrev_page.h"
#include "ui/about_text.h"
#include "ui/anchors.h"
#include "ui/raised_label.h"
#include "ui/settings.h"
#include "ui/text_codec.h"
#include "ui/text_folder.h"
#include "ui/widgets.h"

namespace kelvane {
namespace {

constexpr QSize kClientSize(772, 487);
// Room left on a small screen for a window manager's title bar and borders
// before the window has them: a window manager maximises the window under
// the minimum it sees when the window is shown.
constexpr QSize kFrameAllowance(16, 64);
constexpr QSize kPageSize(764, 459);
constexpr QSize kPanelSize(526, 26);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
// The run shows its progress at most this often. Each frame costs the run
// milliseconds, so ten a second: often enough to look alive.
constexpr int64_t kShowEveryMs = 100;

// Tahoma's metrics are what the layout was made for. Debian's fonts-wine
// has the faces, but outside fontconfig's folders, so they are loaded here.
void LoadBundledFonts() {
  // The initialiser of a local static runs once in a process, so a second form does not register
  // the fonts again.
  static const bool loaded = [] {
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
      if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
    }
    return true;
  }();
  (void)loaded;
}

// The first of `families` that is installed, at a height in pixels: the
// layout is in pixels, so the text must not grow with the screen's dpi.
QFont PickFont(const QStringList& families, int pixel_size, bool bold = false) {
  const QStringList installed = QFontDatabase::families();
  // The last family stays when none of them is installed; Qt then picks a substitute itself.
  QFont font(families.back());
  for (const QString& family : families) {
    if (installed.contains(family)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

QFont TahomaFont(int pixel_size, bool bold = false) {
  return PickFont({"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"}, pixel_size, bold);
}

// Without a group, setColor changes all three colour groups, so the colour stays even while the
// widget is disabled. SetEnabledTextColor is for the other case.
void SetTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

// The colour for an enabled `widget` only: disabled, it keeps the style's
// grey, so that it looks disabled.
void SetEnabledTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Active, role, color);
  palette.setColor(QPalette::Inactive, role, color);
  widget->setPalette(palette);
}

// Trim of the filter text: only the bytes 0x00 to 0x20 count as space.
QString TrimControls(const QString& text) {
  // "  a b " moves begin to 2 and end to 5, which gives "a b". In a text of spaces alone begin
  // runs up to end and the result is empty.
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin] <= QChar(u' ')) ++begin;
  while (end > begin && text[end - 1] <= QChar(u' ')) --end;
  return text.mid(begin, end - begin);
}

// AddFiles stores the path's bytes beside the item's text. The text is a decoding for show, and a
// name that is not valid in the locale's encoding may not survive it, so work on files starts from
// these bytes.
QByteArray PathOf(const QListWidgetItem& item) { return item.data(Qt::UserRole).toByteArray(); }

// Rows of the file list are 13 pixels high.
class TRowHeight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
  }
};

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  return Named(new QPushButton(caption, parent), name);
}

// A check box at `rect`, widened when the installed font needs more room
// than Tahoma would: a caption must never be cut.
QCheckBox* Option(const char* name, const QString& caption, QRect rect, QWidget* parent) {
  auto* box = Named(new QCheckBox(caption, parent), name);
  // A caption that needs 170 pixels widens a box of 150 to 170; one that needs 140 leaves it at
  // 150.
  rect.setWidth(std::max(rect.width(), box->sizeHint().width()));
  box->setGeometry(rect);
  return box;
}

}  // namespace

int CheckedCount(const QListWidget& list) {
  int count = 0;
  for (int i = 0; i < list.count(); ++i) count += list.item(i)->checkState() == Qt::Checked;
  return count;
}

// A tick that changes raises itemChanged, which would move the current item and recount the whole
// list, row after row. The button handlers therefore block the list's signals around this call and
// refresh the counts once afterwards.
void CheckAll(QListWidget& list, bool checked) {
  for (int i = 0; i < list.count(); ++i) {
    list.item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
}

bool RegexMatches(const QString& pattern, const QString& text) {
  return TPathFilter(pattern.toStdString()).Matches(text.toStdString());
}

TForm1::TForm1(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs) {
  SystemMessagesInUtf8();  // the reasons in its boxes
  FClock.start();
  setObjectName("Form1");
  setWindowTitle(kAppTitle);
  setWindowIcon(QPixmap(":/kelvane.png"));
  LoadBundledFonts();
  setFont(TahomaFont(11));
  resize(kClientSize);

  // Smaller than its design size, "Select All" would cover the filter
  // edit: the pages keep that size and scroll in a window that a small (or
  // much enlarged) screen makes smaller still. See FitMinimumSize.
  auto* scroller = Named(new QScrollArea(this), "scrlPages");
  scroller->setFrameShape(QFrame::NoFrame);
  // It draws no focus, so a Tab that rested on it would seem lost; the
  // controls inside still scroll into view as they take the focus.
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setWidgetResizable(true);
  PageControl1 = Named(new QTabWidget(scroller), "PageControl1");
  PageControl1->setMinimumSize(kClientSize);
  scroller->setWidget(PageControl1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroller);
  FitMinimumSize();
  tabSettings = Named(new QWidget(PageControl1), "tabSettings");
  tabAbbrevs = Named(new TAbbrevPage(
                         dialogs,
                         [this]() -> std::optional<QByteArray> {
                           if (const QListWidgetItem* item = clbFileList->currentItem()) {
                             return PathOf(*item);
                           }
                           return std::nullopt;
                         },
                         [this] { return cbbEncoding ? Encoding() : LoadTextEncoding(); },
                         [this] {
                           if (!cbbParagraphs) return TCutChoice{LoadRules(), LoadParagraphs()};
                           return TCutChoice{TRules(cbbRules->currentData().toInt()),
                                             TParagraphs(cbbParagraphs->currentData().toInt())};
                         },
                         kPageSize, PageControl1),
                     "tabAbbrevs");
  tabAbout = Named(new QWidget(PageControl1), "tabAbout");
  PageControl1->addTab(tabSettings, tr("Quorava"));
  PageControl1->addTab(tabAbbrevs, tr("Abbreviations"));
  PageControl1->addTab(tabAbout, tr("About"));
  // Children are laid out against the page's own size from the start.
  tabSettings->resize(kPageSize);
  tabAbbrevs->resize(kPageSize);
  tabAbout->resize(kPageSize);

  BuildWorkingPage();
  BuildAboutPage();
  Connect();
  AddShortcuts();
  FormCreate();
}

void TForm1::BuildWorkingPage() {
  auto* anchors = new TAnchors(tabSettings, kPageSize);
  const int kTopRight = kAnchorTop | kAnchorRight;
  const int kBottomRight = kAnchorRight | kAnchorBottom;

  btnChoseText = Button("btnChoseText", tr("Choose Text(s)"), tabSettings);
  anchors->Place(btnChoseText, {12, 12, 99, 23});

  lblDir = Named(new QLabel(tabSettings), "lblDir");
  lblDir->setTextFormat(Qt::PlainText);
  lblDir->move(117, 17);
  lblDir->setCursor(Qt::PointingHandCursor);
  lblDir->setToolTip(tr("Double click will open the folder"));

  // Created after the label, so it lies over it while shown.
  ProgressBar1 = Named(new QProgressBar(tabSettings), "ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  anchors->Place(ProgressBar1, {117, 14, 636, 20}, kAnchorLeft | kTopRight);

  clbFileList = Named(new QListWidget(tabSettings), "clbFileList");
  clbFileList->setSelectionMode(QAbstractItemView::SingleSelection);
  clbFileList->setItemDelegate(new TRowHeight(clbFileList));
  anchors->Place(clbFileList, {12, 40, 517, 361}, kAnchorAll);

  plSettings = Named(new QWidget(tabSettings), "plSettings");
  anchors->Place(plSettings, {3, 407, kPanelSize.width(), kPanelSize.height()},
                 kAnchorLeft | kBottomRight);
  auto* panel = new TAnchors(plSettings, kPanelSize);
  const int kBottomLeft = kAnchorLeft | kAnchorBottom;
  edtFileFilter = Named(new QLineEdit(plSettings), "edtFileFilter");
  panel->Place(edtFileFilter, {9, 2, 121, 21}, kBottomLeft);
  btnFilter = Button("btnFilter", tr("Filter"), plSettings);
  btnFilter->setEnabled(false);
  panel->Place(btnFilter, {136, 2, 75, 22}, kBottomLeft);
  lblFileInfo = Named(new QLabel(plSettings), "lblFileInfo");
  lblFileInfo->setTextFormat(Qt::PlainText);
  SetTextColor(lblFileInfo, QPalette::WindowText, kBlue);
  // The counts need more than the room between Filter and Select All at the
  // smallest size: they wrap onto a second line there rather than being cut.
  lblFileInfo->setWordWrap(true);
  lblFileInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->Place(lblFileInfo, {217, 0, 124, 26}, kAnchorLeft | kAnchorRight | kAnchorBottom);
  btnSelAll = Button("btnSelAll", tr("Select All"), plSettings);
  panel->Place(btnSelAll, {345, 2, 77, 23}, kBottomRight);
  btnClearSel = Button("btnClearSel", tr("Clear Selection"), plSettings);
  panel->Place(btnClearSel, {433, 2, 93, 23}, kBottomRight);

  gbxSettings = Named(new QGroupBox(tr(" Settings "), tabSettings), "gbxSettings");
  gbxSettings->setEnabled(false);
  anchors->Place(gbxSettings, {544, 40, 209, 125}, kTopRight);
  ckbOneFile = Option("ckbOneFile", tr("Save Results as One File"), {19, 22, 150, 17}, gbxSettings);
  cbxSenTag = Option("cbxSenTag", tr("Include Begin/End Tags "), {19, 45, 153, 17}, gbxSettings);
  cbxLineNo = Option("cbxLineNo", tr("Include Line Numbers"), {19, 68, 150, 17}, gbxSettings);
  cbxParaNo = Option("cbxParaNo", tr("Include Paragraph Numbers"), {19, 91, 153, 17}, gbxSettings);

  // In the free space under the options, following them as the box does.
  lblEncoding = Named(new QLabel(tr("Text encoding:"), tabSettings), "lblEncoding");
  lblEncoding->setEnabled(false);
  anchors->Place(lblEncoding, {553, 177, 84, 17}, kTopRight);
  cbbEncoding = Named(new QComboBox(tabSettings), "cbbEncoding");
  cbbEncoding->addItem("GBK", int(TEncoding::kGbk));
  cbbEncoding->addItem("UTF-8", int(TEncoding::kUtf8));
  cbbEncoding->addItem(tr("Detect"), int(TEncoding::kAuto));
  cbbEncoding->setEnabled(false);
  lblEncoding->setBuddy(cbbEncoding);
  anchors->Place(cbbEncoding, {640, 174, 113, 22}, kTopRight);
  lblResultEncoding = Named(new QLabel(tr("Results in:"), tabSettings), "lblResultEncoding");
  lblResultEncoding->setEnabled(false);
  anchors->Place(lblResultEncoding, {553, 205, 84, 17}, kTopRight);
  cbbResultEncoding = Named(new QComboBox(tabSettings), "cbbResultEncoding");
  cbbResultEncoding->addItem(tr("same as text"), int(TOutputEncoding::kSame));
  cbbResultEncoding->addItem("UTF-8", int(TOutputEncoding::kUtf8));
  cbbResultEncoding->setEnabled(false);
  lblResultEncoding->setBuddy(cbbResultEncoding);
  anchors->Place(cbbResultEncoding, {640, 202, 113, 22}, kTopRight);
  // How a text is cut, under what it is read in; both as kelvane-seg's
  // --rules and --paragraphs.
  lblRules = Named(new QLabel(tr("Rules:"), tabSettings), "lblRules");
  lblRules->setEnabled(false);
  anchors->Place(lblRules, {553, 233, 84, 17}, kTopRight);
  cbbRules = Named(new QComboBox(tabSettings), "cbbRules");
  cbbRules->addItem(tr("parts"), int(TRules::kParts));
  cbbRules->addItem(tr("extended"), int(TRules::kExtended));
  cbbRules->setEnabled(false);
  lblRules->setBuddy(cbbRules);
  anchors->Place(cbbRules, {640, 230, 113, 22}, kTopRight);
  lblParagraphs = Named(new QLabel(tr("Paragraphs:"), tabSettings), "lblParagraphs");
  lblParagraphs->setEnabled(false);
  anchors->Place(lblParagraphs, {553, 261, 84, 17}, kTopRight);
  cbbParagraphs = Named(new QComboBox(tabSettings), "cbbParagraphs");
  cbbParagraphs->addItem(tr("each line"), int(TParagraphs::kLine));
  cbbParagraphs->addItem(tr("by blank lines"), int(TParagraphs::kBlank));
  cbbParagraphs->setEnabled(false);
  lblParagraphs->setBuddy(cbbParagraphs);
  anchors->Place(cbbParagraphs, {640, 258, 113, 22}, kTopRight);

  btnSeg = Button("btnSeg", tr("Segment Now!"), tabSettings);
  btnSeg->setFont(TahomaFont(19, true));
  SetEnabledTextColor(btnSeg, QPalette::ButtonText, kBlue);
  btnSeg->setEnabled(false);
  anchors->Place(btnSeg, {564, 372, 178, 61}, kBottomRight);

  QWidget* order[] = {btnChoseText, clbFileList,       btnFilter, edtFileFilter, btnClearSel,
                      btnSelAll,    ckbOneFile,        cbxLineNo, cbxSenTag,     cbxParaNo,
                      cbbEncoding,  cbbResultEncoding, cbbRules,  cbbParagraphs, btnSeg};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::BuildAboutPage() {
  auto* anchors = new TAnchors(tabAbout, kPageSize);
  Image1 = Named(new QLabel(tabAbout), "Image1");
  Image1->setPixmap(QPixmap(":/kelvane.png"));
  anchors->Place(Image1, {8, 12, 37, 37});

  memoInfo = Named(new QPlainTextEdit(tr(kAboutText).arg(KELVANE_VERSION), tabAbout), "memoInfo");
  memoInfo->setReadOnly(true);
  memoInfo->setFrameShape(QFrame::NoFrame);
  memoInfo->setFont(PickFont({"Arial", "Liberation Sans", "DejaVu Sans"}, 15));
  SetTextColor(memoInfo, QPalette::Base, QColor(250, 249, 250));
  SetTextColor(memoInfo, QPalette::Text, kBlue);
  anchors->Place(memoInfo, {51, 20, 686, 377}, kAnchorAll);

  const int kBottomLeft = kAnchorLeft | kAnchorBottom;
  RzLabel4 = Named(new TRaisedLabel(tr(kVersionText).arg(KELVANE_VERSION), tabAbout), "RzLabel4");
  RzLabel4->setFont(TahomaFont(13, true));
  SetTextColor(RzLabel4, QPalette::WindowText, kRed);
  anchors->Place(RzLabel4, {QPoint(15, 410), RzLabel4->sizeHint()}, kBottomLeft);
  RzLabel3 = Named(new TRaisedLabel(tr(kReleaseText), tabAbout), "RzLabel3");
  RzLabel3->setFont(TahomaFont(13, true));
  SetTextColor(RzLabel3, QPalette::WindowText, kBlue);
  anchors->Place(RzLabel3, {QPoint(15, 428), RzLabel3->sizeHint()}, kBottomLeft);
}

void TForm1::Connect() {
  const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { Handle([this, handler] { (this->*handler)(); }); });
  };
  on(btnChoseText, &QPushButton::clicked, &TForm1::btnChoseTextClick);
  on(btnSelAll, &QPushButton::clicked, &TForm1::btnSelAllClick);
  on(btnClearSel, &QPushButton::clicked, &TForm1::btnClearSelClick);
  on(btnFilter, &QPushButton::clicked, &TForm1::btnFilterClick);
  on(btnSeg, &QPushButton::clicked, &TForm1::btnSegClick);
  on(edtFileFilter, &QLineEdit::textChanged, &TForm1::edtFileFilterChange);
  // A click on the current item counts as well as moving to another one.
  on(clbFileList, &QListWidget::currentRowChanged, &TForm1::clbFileListClick);
  on(clbFileList, &QListWidget::itemClicked, &TForm1::clbFileListClick);
  connect(clbFileList, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { Handle([this, item] { clbFileListClickCheck(item); }); });
  connect(clbFileList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Handle([this, item] { clbFileListDblClick(item); }); });
  on(cbbEncoding, &QComboBox::currentIndexChanged, &TForm1::cbbEncodingChange);
  on(cbbResultEncoding, &QComboBox::currentIndexChanged, &TForm1::cbbResultEncodingChange);
  on(cbbRules, &QComboBox::currentIndexChanged, &TForm1::cbbRulesChange);
  on(cbbParagraphs, &QComboBox::currentIndexChanged, &TForm1::cbbParagraphsChange);
  edtFileFilter->installEventFilter(this);
  lblDir->installEventFilter(this);
  clbFileList->setAcceptDrops(true);
  clbFileList->viewport()->installEventFilter(this);
}

void TForm1::AddShortcuts() {
  AddAltShortcut(btnChoseText, Qt::Key_C);
  AddAltShortcut(btnFilter, Qt::Key_F);
  AddAltShortcut(btnSelAll, Qt::Key_A);
  AddAltShortcut(btnClearSel, Qt::Key_L);
  AddAltShortcut(ckbOneFile, Qt::Key_O);
  AddAltShortcut(cbxSenTag, Qt::Key_T);
  AddAltShortcut(cbxLineNo, Qt::Key_N);
  AddAltShortcut(cbxParaNo, Qt::Key_P);
  AddAltShortcut(btnSeg, Qt::Key_S);
  auto* encoding = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_E), cbbEncoding);
  connect(encoding, &QShortcut::activated, cbbEncoding,
          [this] { cbbEncoding->setFocus(Qt::ShortcutFocusReason); });
  auto* results = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_R), cbbResultEncoding);
  connect(results, &QShortcut::activated, cbbResultEncoding,
          [this] { cbbResultEncoding->setFocus(Qt::ShortcutFocusReason); });
  for (auto [choice, key] : {std::pair{cbbRules, Qt::Key_U}, std::pair{cbbParagraphs, Qt::Key_G}}) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), choice);
    connect(shortcut, &QShortcut::activated, choice,
            [choice] { choice->setFocus(Qt::ShortcutFocusReason); });
  }
}

void TForm1::FitMinimumSize() {
  const QScreen* shown_on = screen();
  if (!shown_on) {
    setMinimumSize(kClientSize);
    return;
  }
  // The frame the window manager adds is known once the window is shown,
  // and may come after it: see moveEvent.
  FFrame = frameGeometry().size() - geometry().size();
  const QRect room = shown_on->availableGeometry();
  const QSize before = minimumSize();
  setMinimumSize(kClientSize.boundedTo(room.size() - FFrame.expandedTo(kFrameAllowance)));
  if (!isVisible()) return;
  if (FFrame.isNull()) {
    // Without a window manager nothing maximises the window, and its design
    // size would run past a small screen's edge, out of reach.
    if (!room.contains(frameGeometry())) {
      resize(size().boundedTo(room.size()));
      move(room.topLeft());
    }
  } else if (isMaximized() && minimumSize() != before) {
    // A window manager maximised it under a minimum that left too little
    // room for its frame, and keeps that size until asked again.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TForm1::showEvent(QShowEvent* event) {
  if (!FWatchingScreen && windowHandle()) {
    // Moved to another screen, the window fits that one.
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { FitMinimumSize(); });
    FWatchingScreen = true;
  }
  FitMinimumSize();
  QWidget::showEvent(event);
  // Only a shown window has a place to keep on the screen.
  QMetaObject::invokeMethod(this, &TForm1::FitMinimumSize, Qt::QueuedConnection);
}

void TForm1::moveEvent(QMoveEvent* event) {
  // A window manager that frames the window moves it: the room left for
  // the window itself is smaller by the frame.
  if (frameGeometry().size() - geometry().size() != FFrame) FitMinimumSize();
  QWidget::moveEvent(event);
}

// Returning true ends an event here; otherwise it goes on to the watched widget. Only accepted
// drags and drops are ended, so typing in the filter and clicks on the label keep their normal
// effect.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtFileFilter && event->type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    Handle([this, &key] { edtFileFilterKeyPress(key); });
  } else if (watched == clbFileList->viewport() &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto& drag = static_cast<QDragMoveEvent&>(*event);
    // Asked for the enter and for the moves, since either can refuse the drop. A disabled list
    // takes nothing, as during a run.
    if (drag.mimeData()->hasUrls() && clbFileList->isEnabled()) {
      drag.acceptProposedAction();
      return true;
    }
  } else if (watched == clbFileList->viewport() && event->type() == QEvent::Drop) {
    auto& drop = static_cast<QDropEvent&>(*event);
    if (drop.mimeData()->hasUrls() && clbFileList->isEnabled()) {
      drop.acceptProposedAction();
      // A local copy, which the lambda may refer to because Handle calls it before returning.
      const QList<QUrl> urls = drop.mimeData()->urls();
      Handle([this, &urls] { clbFileListDragDrop(urls); });
      return true;
    }
  } else if (watched == lblDir && event->type() == QEvent::MouseButtonRelease) {
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    // A press that is dragged off the label and released elsewhere does not count, as with a
    // button.
    const bool inside = lblDir->rect().contains(mouse.position().toPoint());
    if (mouse.button() == Qt::LeftButton && inside && lblDir->isEnabled()) {
      Handle([this] { lblDirClick(); });
    }
  }
  return QWidget::eventFilter(watched, event);  // the key still reaches the edit
}

void TForm1::Handle(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    FDialogs.ShowError(StandardErrorText(ShownText(failure.what())));
  }
}

void TForm1::FormCreate() {
  if (const std::optional<QString> problem = SettingsFileProblem()) FDialogs.ShowError(*problem);
  {
    const QSignalBlocker quiet(cbbEncoding);
    cbbEncoding->setCurrentIndex(cbbEncoding->findData(int(LoadTextEncoding())));
  }
  {
    const QSignalBlocker quiet(cbbResultEncoding);
    cbbResultEncoding->setCurrentIndex(cbbResultEncoding->findData(int(LoadOutputEncoding())));
  }
  {
    const QSignalBlocker quiet(cbbRules);
    cbbRules->setCurrentIndex(cbbRules->findData(int(LoadRules())));
  }
  {
    const QSignalBlocker quiet(cbbParagraphs);
    cbbParagraphs->setCurrentIndex(cbbParagraphs->findData(int(LoadParagraphs())));
  }
  lblDir->setText("");
  FDir.clear();
  lblFileInfo->setText("");
  lblDir->setEnabled(false);
  plSettings->setEnabled(false);
  PageControl1->setCurrentWidget(tabSettings);
}

QString TForm1::StartFolder() const {
  // Installed, the program's own folder is a system folder: never a start.
  const QString last = LoadLastFolder();
  // A remembered folder that has since gone gives the home folder, while the saved setting stays
  // as it is.
  return !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
}

void TForm1::btnChoseTextClick() {
  std::vector<TSource> sources;
  if (const std::optional<QByteArray> chosen = FDialogs.ChooseFolder(StartFolder())) {
    // A folder Qt cannot name (not UTF-8): the next dialog opens where it
    // is listed.
    QByteArray start = *chosen;
    while (!IsUtf8(start)) start = FolderOf(start);
    if (!start.isEmpty()) SaveLastFolder(QFile::decodeName(start));
    sources.push_back({*chosen, ListTextEntries(*chosen)});
  }
  AddSources(sources);
}

void TForm1::AddSources(const std::vector<TSource>& sources) {
  bool cleared = false;
  if (!sources.empty() && clbFileList->count() > 0 &&
      FDialogs.Confirm(tr("Clear the file list?"))) {
    const QSignalBlocker quiet(clbFileList);
    clbFileList->clear();
    cleared = true;
  }
  for (const TSource& source : sources) AddFiles(source.Folder, source.Names);
  if (clbFileList->count() == 0) {
    // An emptied list must not keep the old counts and a live "Segment Now!".
    if (cleared) RefreshCounts();
    return;
  }
  lblDir->setEnabled(true);
  plSettings->setEnabled(true);
  RefreshCounts();
}

void TForm1::clbFileListDragDrop(const QList<QUrl>& urls) {
  // Folders list as if chosen; files count when they are texts, each
  // folder's in the order a folder would list them.
  std::vector<TSource> sources;
  std::map<QByteArray, size_t> file_sources;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    // The URL's own bytes: toLocalFile() reads them as UTF-8, which a GBK
    // name from a Chinese Windows archive is not.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    if (std::filesystem::is_directory(path.toStdString())) {
      sources.push_back({path, ListTextEntries(path)});
      continue;
    }
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (!name.toLower().endsWith(".txt")) continue;
    const QByteArray folder = FolderOf(path);
    auto [at, added] = file_sources.try_emplace(folder, sources.size());
    if (added) sources.push_back({folder, {}});
    sources[at->second].Names.push_back(name);
  }
  for (const auto& [folder, index] : file_sources) {
    std::vector<QByteArray>& names = sources[index].Names;
    std::sort(names.begin(), names.end(), NameLess);
  }
  AddSources(sources);
}

void TForm1::AddFiles(const QByteArray& folder, const std::vector<QByteArray>& names) {
  const QSignalBlocker quiet(clbFileList);
  QHash<QByteArray, int> rows;  // paths are the same item only when equal byte for byte
  for (int i = 0; i < clbFileList->count(); ++i) rows.insert(PathOf(*clbFileList->item(i)), i);
  std::vector<std::string> duplicates;
  int first_duplicate = -1;
  for (const QByteArray& name : names) {
    const QByteArray path = JoinPath(folder, name);
    if (const auto row = rows.constFind(path); row != rows.cend()) {
      if (duplicates.empty()) first_duplicate = *row;
      duplicates.push_back(path.toStdString());
      continue;
    }
    auto* item = new QListWidgetItem(ShownText(path), clbFileList);
    item->setData(Qt::UserRole, path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    rows.insert(path, clbFileList->count() - 1);
    SetDirCaption(folder);
  }
  if (duplicates.empty()) return;
  // One box for all of them: a folder listed again may hold thousands.
  ShowMessage(AlreadyListedMessage(duplicates));
  SelectItem(first_duplicate);
}

void TForm1::btnSelAllClick() {
  {
    const QSignalBlocker quiet(clbFileList);
    CheckAll(*clbFileList, true);
  }
  RefreshCounts();
}

void TForm1::btnClearSelClick() {
  {
    const QSignalBlocker quiet(clbFileList);
    CheckAll(*clbFileList, false);
  }
  RefreshCounts();
}

// Replaces the ticks by those of the files that match; no match leaves none ticked and "Segment
// Now!" disabled. The whole shown path is searched, so folder names count: `old` ticks
// /old/ch2.txt but not /texts/ch1.txt. The last match ends up selected, with its folder as the
// caption.
void TForm1::btnFilterClick() {
  if (clbFileList->count() == 0) return;
  const QString pattern = TrimControls(edtFileFilter->text());
  // A pattern that does not compile throws here, before any tick is lost.
  RegexMatches(pattern, QString());
  const QSignalBlocker quiet(clbFileList);
  CheckAll(*clbFileList, false);
  for (int i = 0; i < clbFileList->count(); ++i) {
    QListWidgetItem& item = *clbFileList->item(i);
    const bool ticked = RegexMatches(pattern, item.text());
    item.setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    if (ticked) {
      SelectItem(i);
      // SelectItem blocks the signal that would set the caption, so it is set here.
      SetDirCaption(FolderOf(PathOf(item)));
    }
  }
  RefreshCounts();
}

void TForm1::edtFileFilterChange() {
  btnFilter->setEnabled(!TrimControls(edtFileFilter->text()).isEmpty());
}

void TForm1::edtFileFilterKeyPress(const QKeyEvent& key) {
  const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
  // Goes through the button's own signal, so a bad pattern is reported by the Handle around
  // btnFilterClick and the key event still runs its course.
  if (enter && !TrimControls(edtFileFilter->text()).isEmpty()) btnFilter->click();
}

void TForm1::clbFileListClick() {
  if (const QListWidgetItem* item = clbFileList->currentItem()) {
    SetDirCaption(FolderOf(PathOf(*item)));
  }
}

// Making the item current raises currentRowChanged, so clbFileListClick also brings the caption to
// the folder of the ticked file.
void TForm1::clbFileListClickCheck(QListWidgetItem* item) {
  // A click on a check box need not move the current item; the ticked
  // item becomes current, and the count follows every tick.
  if (item && item != clbFileList->currentItem()) clbFileList->setCurrentItem(item);
  RefreshCounts();
}

void TForm1::clbFileListDblClick(QListWidgetItem* item) {
  if (!item) return;
  const std::string result = ResultNameFor(PathOf(*item).toStdString());
  if (!std::filesystem::is_regular_file(result)) return;
  const QByteArray name = QByteArray::fromStdString(result);
  // The window may be gone when the desktop answers.
  FDialogs.OpenPath(name, [form = QPointer<TForm1>(this), name](bool opened) {
    if (opened || !form) return;
    form->FDialogs.ShowMessage(
        tr("The result %1 could not be opened: the desktop has no program set to open it.")
            .arg(Quoted(name)));
  });
}

void TForm1::cbbEncodingChange() { SaveTextEncoding(Encoding()); }

void TForm1::cbbResultEncodingChange() {
  SaveOutputEncoding(TOutputEncoding(cbbResultEncoding->currentData().toInt()));
}

void TForm1::cbbRulesChange() { SaveRules(TRules(cbbRules->currentData().toInt())); }

void TForm1::cbbParagraphsChange() {
  SaveParagraphs(TParagraphs(cbbParagraphs->currentData().toInt()));
}

TEncoding TForm1::Encoding() const { return TEncoding(cbbEncoding->currentData().toInt()); }

void TForm1::lblDirClick() { FDialogs.OpenPath(FDir, nullptr); }

bool TForm1::ListEditsSettled() {
  if (!tabAbbrevs->HasUnsavedEdits()) return true;
  switch (FDialogs.AskSaveChanges(tr("The abbreviation list has unsaved edits. Save them?"))) {
    case TDialogs::TSaveAnswer::kSave:
      return tabAbbrevs->SaveEdits();
    case TDialogs::TSaveAnswer::kDiscard:
      tabAbbrevs->DiscardEdits();
      return true;
    case TDialogs::TSaveAnswer::kCancel:
      break;
  }
  return false;
}

void TForm1::btnSegClick() {
  // A run reads the list as saved; edits that only the editor holds would
  // silently not count.
  if (!ListEditsSettled()) return;
  TBatchInput input;
  for (int i = 0; i < clbFileList->count(); ++i) {
    const QListWidgetItem& item = *clbFileList->item(i);
    input.Items.push_back({PathOf(item).toStdString(), item.checkState() == Qt::Checked});
  }
  input.OneFile = ckbOneFile->isChecked();
  input.Options = {.LineNo = cbxLineNo->isChecked(),
                   .ParaNo = cbxParaNo->isChecked(),
                   .SenTag = cbxSenTag->isChecked()};
  input.Encoding = Encoding();
  input.Output = TOutputEncoding(cbbResultEncoding->currentData().toInt());
  input.Rules = TRules(cbbRules->currentData().toInt());
  input.Paragraphs = TParagraphs(cbbParagraphs->currentData().toInt());
  input.SelectedCount = SelectedCount;
  input.DecimalSeparator = QLocale().decimalPoint().toStdString();

  FRunning = true;
  // The disabled page drops the focus; it comes back where it was, so that
  // the next Tab goes on from there.
  const QPointer<QWidget> focused = focusWidget();
  const auto finished = qScopeGuard([this, focused] {
    ShowRunState(true);  // a run that failed shows where it stopped
    FRunning = false;
    if (focused && focused->isEnabled() && !focused->hasFocus()) {
      focused->setFocus(Qt::OtherFocusReason);
    }
    if (FCloseAfterRun) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  });
  RunBatch(input, *this);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (FRunning) {
    // RunBatch is still on the stack and calls this form, so the close waits for the guard in
    // btnSegClick.
    FCloseAfterRun = true;
    event->ignore();
    return;
  }
  if (!ListEditsSettled()) {
    // Cancelling also drops a close put off during a run; left set, the flag would make the next
    // run end by closing the window.
    FCloseAfterRun = false;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::RefreshCounts() {
  SelectedCount = CheckedCount(*clbFileList);
  lblFileInfo->setText(tr("%1 file(s) selected, %2 file(s) in the list.")
                           .arg(SelectedCount)
                           .arg(clbFileList->count()));
  btnSeg->setEnabled(SelectedCount > 0);
  gbxSettings->setEnabled(SelectedCount > 0);
  lblEncoding->setEnabled(SelectedCount > 0);
  cbbEncoding->setEnabled(SelectedCount > 0);
  lblResultEncoding->setEnabled(SelectedCount > 0);
  cbbResultEncoding->setEnabled(SelectedCount > 0);
  QWidget* const choices[] = {lblRules, cbbRules, lblParagraphs, cbbParagraphs};
  for (QWidget* choice : choices) choice->setEnabled(SelectedCount > 0);
}

void TForm1::SetDirCaption(const QByteArray& folder) {
  FDir = folder;
  lblDir->setText(ShownText(folder));
  lblDir->adjustSize();
}

int64_t TForm1::Milliseconds() { return FClock.elapsed(); }

// Starts the bar afresh and forgets a row left from before. FShownAt is set to now, so the first
// frame in between is due 100 ms later. With a maximum of 0 Qt shows a busy bar instead of a
// share.
void TForm1::ShowProgress(int maximum) {
  FProgress = 0;
  FProgressMaximum = maximum;
  FPendingRow = -1;
  FShownAt = FClock.elapsed();
  ProgressBar1->setRange(0, maximum);
  ProgressBar1->setValue(0);
  ProgressBar1->show();
}

void TForm1::StepProgress() {
  ++FProgress;
  // The last step is drawn at once, whatever the time: of three steps, the first two wait for the
  // frame limit and the third does not.
  ShowRunState(FProgress >= FProgressMaximum);
}

void TForm1::HideProgress() {
  // Shows the row still pending before the bar goes, as no later step would.
  ShowRunState(true);
  ProgressBar1->hide();
}

void TForm1::ShowRunState(bool now) {
  // Moving the bar, the selection and the scroll position per file costs
  // more than segmenting a small file; the screen shows only so many frames.
  const int64_t at = FClock.elapsed();
  // With the last frame at 1000 ms, a call at 1060 returns and leaves the state for a later call;
  // one at 1100 draws.
  if (!now && at - FShownAt < kShowEveryMs) return;
  FShownAt = at;
  if (ProgressBar1->value() != FProgress) ProgressBar1->setValue(FProgress);
  if (FPendingRow >= 0) {
    // Otherwise currentRowChanged would run clbFileListClick and set the caption again with the
    // frame.
    const QSignalBlocker quiet(clbFileList);
    clbFileList->setCurrentRow(FPendingRow);
    clbFileList->scrollToItem(clbFileList->item(FPendingRow));
    // -1 means that no row is waiting, so the next frame leaves the list alone unless SelectItem
    // has named another.
    FPendingRow = -1;
  }
}

// Disabling the page disables its children too, so the isEnabled() tests in eventFilter also turn
// away drops and clicks on the folder label. The other two pages are not touched.
void TForm1::SetWorkingPageEnabled(bool enabled) { tabSettings->setEnabled(enabled); }

// Lets the window repaint and take input in the middle of a run; a close that arrives here reaches
// closeEvent, which puts it off.
void TForm1::ProcessEvents() { QCoreApplication::processEvents(); }

void TForm1::SelectItem(int index) {
  if (FRunning) {
    FPendingRow = index;  // shown with the progress
    return;
  }
  // Selecting from code leaves the caption alone; a caller that wants it changed calls
  // SetDirCaption.
  const QSignalBlocker quiet(clbFileList);
  clbFileList->setCurrentRow(index);
  clbFileList->scrollToItem(clbFileList->item(index));
}

std::optional<std::string> TForm1::AskSaveName() {
  if (const std::optional<QString> name = FDialogs.AskSaveName(StartFolder())) {
    // The folder of the confirmed name, /texts for /texts/all.txt. StartFolder then offers it to
    // the folder dialog and the save dialog alike.
    SaveLastFolder(QFileInfo(*name).absolutePath());
    return QFile::encodeName(*name).toStdString();
  }
  return std::nullopt;
}

void TForm1::ShowMessage(const std::string& text) {
  FDialogs.ShowMessage(ShownText(QByteArray::fromStdString(text)));
}

void TForm1::ShowFinalMessage(const std::string& text) {
  const QString shown = ShownText(QByteArray::fromStdString(text));
  // Closed during the run: nobody is waiting to click, the program ends.
  if (FCloseAfterRun) {
    FDialogs.ShowClosingMessage(shown);
  } else {
    FDialogs.ShowMessage(shown);
  }
}

}  // namespace kelvane
