#include "ui/abbrev_page.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "engine/abbrev_list.h"
#include "engine/file_error.h"
#include "engine/preview.h"
#include "engine/read_file.h"
#include "engine/result_writer.h"
#include "ui/anchors.h"
#include "ui/text_codec.h"
#include "ui/widgets.h"

namespace kelvane {
namespace {

// Long enough to let a fast typist finish a word, short enough to feel live.
constexpr int kPreviewDelayMs = 150;

QPushButton* Button(const char* name, const QString& caption, Qt::Key alt, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  AddAltShortcut(button, alt);  // as on the working page
  return button;
}

QLabel* Caption(const char* name, const QString& text, QWidget* parent) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

bool IsUtf8(const QByteArray& bytes) {
  TUtf8Validator check;
  check.Feed({bytes.constData(), size_t(bytes.size())});
  return check.complete();
}

// At most `limit` bytes from the start of the file at `path`, cut after the
// last line end when the file goes on: whole paragraphs only.
QByteArray ReadStart(const QByteArray& path, qsizetype limit) {
  TInputFile file(path.toStdString());  // throws «Cannot open file ...»
  QByteArray bytes(limit + 1, Qt::Uninitialized);
  qsizetype have = 0;
  while (have < bytes.size()) {
    const size_t got = file.Read(bytes.data() + have, static_cast<size_t>(bytes.size() - have));
    if (got == 0) break;
    have += static_cast<qsizetype>(got);
  }
  bytes.truncate(have);
  if (have > limit) {
    const qsizetype end = bytes.lastIndexOf('\n', limit - 1);
    bytes.truncate(end >= 0 ? end + 1 : limit);
  }
  return bytes;
}

}  // namespace

TAbbrevPage::TAbbrevPage(TDialogs& dialogs, std::function<std::optional<QByteArray>()> current_text,
                         std::function<TEncoding()> encoding, QSize design_size, QWidget* parent)
    : QWidget(parent),
      FDialogs(dialogs),
      FCurrentText(std::move(current_text)),
      FEncoding(std::move(encoding)) {
  resize(design_size);
  auto* anchors = new TAnchors(this, design_size);
  const int kTopLeftRight = kAnchorLeft | kAnchorTop | kAnchorRight;
  const int kBottomLeft = kAnchorLeft | kAnchorBottom;

  lblAbbrevFile = Caption("lblAbbrevFile", "", this);
  lblAbbrevFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  anchors->Place(lblAbbrevFile, {12, 12, 740, 17}, kTopLeftRight);

  memoAbbrevs = Named(new QPlainTextEdit(this), "memoAbbrevs");
  memoAbbrevs->setLineWrapMode(QPlainTextEdit::NoWrap);
  anchors->Place(memoAbbrevs, {12, 36, 180, 358}, kAnchorLeft | kAnchorTop | kAnchorBottom);
  lblAbbrevCount = Caption("lblAbbrevCount", "", this);
  anchors->Place(lblAbbrevCount, {12, 400, 180, 17}, kBottomLeft);
  btnSaveAbbrevs = Button("btnSaveAbbrevs", "Save", Qt::Key_S, this);
  anchors->Place(btnSaveAbbrevs, {12, 424, 85, 23}, kBottomLeft);
  btnRevertAbbrevs = Button("btnRevertAbbrevs", "Revert", Qt::Key_R, this);
  anchors->Place(btnRevertAbbrevs, {107, 424, 85, 23}, kBottomLeft);

  lblPreviewText = Caption("lblPreviewText", "Try a text: type or paste a paragraph here", this);
  anchors->Place(lblPreviewText, {204, 36, 420, 17});
  btnUseCurrentText = Button("btnUseCurrentText", "Use current text", Qt::Key_U, this);
  anchors->Place(btnUseCurrentText, {632, 33, 120, 23}, kAnchorTop | kAnchorRight);
  memoPreviewText = Named(new QPlainTextEdit(this), "memoPreviewText");
  anchors->Place(memoPreviewText, {204, 60, 548, 140}, kTopLeftRight);
  lblPreview = Caption(
      "lblPreview",
      "Its sentences with the list as edited (paragraph, sentence, text); bold: an entry of "
      "the list kept the sentence from ending there",
      this);
  anchors->Place(lblPreview, {204, 208, 548, 17}, kTopLeftRight);
  memoPreview = Named(new QTextEdit(this), "memoPreview");
  memoPreview->setReadOnly(true);
  memoPreview->setUndoRedoEnabled(false);  // rebuilt whole at every change
  memoPreview->setTabStopDistance(memoPreview->fontMetrics().horizontalAdvance("00000"));
  memoPreview->setLineWrapMode(QTextEdit::NoWrap);
  anchors->Place(memoPreview, {204, 230, 548, 217}, kAnchorAll);

  tmrPreview = Named(new QTimer(this), "tmrPreview");
  tmrPreview->setSingleShot(true);
  tmrPreview->setInterval(kPreviewDelayMs);

  setTabOrder(memoAbbrevs, btnSaveAbbrevs);
  setTabOrder(btnSaveAbbrevs, btnRevertAbbrevs);
  setTabOrder(btnRevertAbbrevs, memoPreviewText);
  setTabOrder(memoPreviewText, btnUseCurrentText);
  setTabOrder(btnUseCurrentText, memoPreview);

  const auto on = [this](auto* sender, auto signal, void (TAbbrevPage::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { Handle([this, handler] { (this->*handler)(); }); });
  };
  on(btnSaveAbbrevs, &QPushButton::clicked, &TAbbrevPage::btnSaveAbbrevsClick);
  on(btnRevertAbbrevs, &QPushButton::clicked, &TAbbrevPage::btnRevertAbbrevsClick);
  on(btnUseCurrentText, &QPushButton::clicked, &TAbbrevPage::btnUseCurrentTextClick);
  on(memoAbbrevs, &QPlainTextEdit::textChanged, &TAbbrevPage::memoAbbrevsChange);
  on(memoPreviewText, &QPlainTextEdit::textChanged, &TAbbrevPage::SchedulePreview);
  on(tmrPreview, &QTimer::timeout, &TAbbrevPage::tmrPreviewTimer);
  connect(memoAbbrevs->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
    btnSaveAbbrevs->setEnabled(changed);
    btnRevertAbbrevs->setEnabled(changed);
  });

  LoadList();
}

QString TAbbrevPage::ListPath() { return QDir::current().absoluteFilePath("abbrev.ini"); }

void TAbbrevPage::showEvent(QShowEvent* event) {
  if (!memoAbbrevs->document()->isModified()) LoadList();
  QWidget::showEvent(event);
}

void TAbbrevPage::Handle(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    FDialogs.ShowError(StandardErrorText(QFile::decodeName(failure.what())));
  }
}

void TAbbrevPage::LoadList() {
  const QString path = ListPath();
  lblAbbrevFile->setText("The list every run reads: " + path);
  // No file yet is an empty list: the next run creates it so.
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  FCrLf = bytes.contains("\r\n");
  FListIsUtf8 = IsUtf8(bytes);
  bytes.replace("\r\n", "\n");
  const QString text = FListIsUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
  if (text != memoAbbrevs->toPlainText()) memoAbbrevs->setPlainText(text);
  memoAbbrevs->document()->setModified(false);
  ShowCount();
  SchedulePreview();
}

QByteArray TAbbrevPage::ListBytes() const {
  const QString text = memoAbbrevs->toPlainText();
  QByteArray bytes = FListIsUtf8 ? text.toUtf8() : text.toLatin1();
  if (FCrLf) bytes.replace("\n", "\r\n");
  return bytes;
}

void TAbbrevPage::ShowCount() {
  const QByteArray bytes = ListBytes();
  const size_t count = TAbbrevList::FromBytes({bytes.constData(), size_t(bytes.size())}).size();
  lblAbbrevCount->setText(QString("%1 entries").arg(count));
}

void TAbbrevPage::SchedulePreview() { tmrPreview->start(); }

void TAbbrevPage::memoAbbrevsChange() {
  ShowCount();
  SchedulePreview();
}

void TAbbrevPage::btnSaveAbbrevsClick() {
  const QByteArray bytes = ListBytes();
  // A result file's road: written beside the list, renamed over it, so
  // that a run never reads half a list.
  TResultFile file = TResultFile::Create(QFile::encodeName(ListPath()).toStdString(), TSourceSet());
  file.Write({bytes.constData(), size_t(bytes.size())});
  file.Commit();
  memoAbbrevs->document()->setModified(false);
}

void TAbbrevPage::btnRevertAbbrevsClick() { LoadList(); }

void TAbbrevPage::btnUseCurrentTextClick() {
  const std::optional<QByteArray> path = FCurrentText();
  if (!path) return;
  memoPreviewText->setPlainText(DecodeText(ReadStart(*path, kPreviewTextLimit), FEncoding()));
}

void TAbbrevPage::tmrPreviewTimer() {
  const QByteArray list_bytes = ListBytes();
  const TAbbrevList list =
      TAbbrevList::FromBytes({list_bytes.constData(), size_t(list_bytes.size())});
  TEncoding encoding = FEncoding();
  const QByteArray text = EncodeText(memoPreviewText->toPlainText(), encoding);
  const std::string_view bytes(text.constData(), size_t(text.size()));
  if (encoding == TEncoding::kAuto) encoding = DecideEncoding(bytes);
  const std::vector<TPreviewSentence> sentences = PreviewSentences(bytes, list, encoding);

  const auto piece = [encoding](const std::string& s, size_t begin, size_t end) {
    return DecodeText(QByteArray(s.data() + begin, qsizetype(end - begin)), encoding);
  };
  memoPreview->clear();
  QTextCursor cursor(memoPreview->document());
  cursor.beginEditBlock();
  const QTextCharFormat plain;
  int64_t para_no = 0, sen_no = 0;
  for (const TPreviewSentence& sentence : sentences) {
    sen_no = sentence.ParaNo == para_no ? sen_no + 1 : 1;
    para_no = sentence.ParaNo;
    if (cursor.position() > 0) cursor.insertBlock();
    cursor.insertText(QString("%1\t%2\t").arg(para_no).arg(sen_no), plain);
    size_t at = 0;
    for (const TPreviewSentence::TKept& kept : sentence.Kept) {
      cursor.insertText(piece(sentence.Text, at, kept.Begin), plain);
      const QString entry = piece(sentence.Text, kept.Begin, kept.End);
      QTextCharFormat mark;
      mark.setFontWeight(QFont::Bold);
      mark.setToolTip("Not cut here: \"" + entry + "\" is in the list");
      cursor.insertText(entry, mark);
      at = kept.End;
    }
    cursor.insertText(piece(sentence.Text, at, sentence.Text.size()), plain);
  }
  cursor.endEditBlock();
}

}  // namespace kelvane
