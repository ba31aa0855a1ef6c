/*
 * Shows the abbreviation list in an editor and previews how the engine cuts a sample text with it.
 * LoadList reads the file and sets FRefused, FCrLf and FCodec; ListBytes uses the last two to turn
 * the editor's text back into bytes, so the count, the preview and Save work from one conversion.
 * Changes to either editor restart a short timer, and its timeout rebuilds the preview. The
 * document's modified flag stands for unsaved edits: it enables the buttons and tells showEvent
 * whether it may reload.
 */
#include "ui/abbrev_page.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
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
  // Left to itself, a QLabel guesses whether its text is rich text, so a path with something like
  // a tag in it could be shown as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// At most `limit` bytes from the start of the file at `path`, cut after the
// last line end when the file goes on: whole paragraphs only.
QByteArray ReadStart(const QByteArray& path, qsizetype limit) {
  // Throws `Cannot open file ...`; a FIFO is refused rather than waited on.
  TInputFile file(path.toStdString(), TFileKinds::kRegularOnly);
  // The one byte beyond `limit` is never returned: if it gets filled, the file goes on and the end
  // must be cut back to a whole line.
  QByteArray bytes(limit + 1, Qt::Uninitialized);
  qsizetype have = 0;
  // A read may give fewer bytes than asked for, so only a full buffer or a read of 0 ends the
  // loop.
  while (have < bytes.size()) {
    const size_t got = file.Read(bytes.data() + have, static_cast<size_t>(bytes.size() - have));
    if (got == 0) break;
    have += static_cast<qsizetype>(got);
  }
  bytes.truncate(have);
  if (have > limit) {
    // The search runs backwards from the last byte that may be kept. With limit 8 and "ab\ncdefgh"
    // it finds index 2 and keeps 3 bytes; with no line end in reach, the first `limit` bytes stay
    // as they are.
    const qsizetype end = bytes.lastIndexOf('\n', limit - 1);
    bytes.truncate(end >= 0 ? end + 1 : limit);
  }
  return bytes;
}

}  // namespace

TAbbrevPage::TAbbrevPage(TDialogs& dialogs, std::function<std::optional<QByteArray>()> current_text,
                         std::function<TEncoding()> encoding, std::function<TCutChoice()> cut,
                         QSize design_size, QWidget* parent)
    : QWidget(parent),
      FDialogs(dialogs),
      FCurrentText(std::move(current_text)),
      FEncoding(std::move(encoding)),
      FCut(std::move(cut)) {
  resize(design_size);
  auto* anchors = new TAnchors(this, design_size);
  const int kTopLeftRight = kAnchorLeft | kAnchorTop | kAnchorRight;
  const int kBottomLeft = kAnchorLeft | kAnchorBottom;

  lblAbbrevFile = Caption("lblAbbrevFile", "", this);
  lblAbbrevFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  anchors->Place(lblAbbrevFile, {12, 12, 740, 17}, kTopLeftRight);

  memoAbbrevs = Named(new QPlainTextEdit(this), "memoAbbrevs");
  memoAbbrevs->setLineWrapMode(QPlainTextEdit::NoWrap);
  // An entry never holds a TAB typed by someone moving on to the buttons.
  memoAbbrevs->setTabChangesFocus(true);
  anchors->Place(memoAbbrevs, {12, 36, 180, 358}, kAnchorLeft | kAnchorTop | kAnchorBottom);
  lblAbbrevCount = Caption("lblAbbrevCount", "", this);
  anchors->Place(lblAbbrevCount, {12, 400, 180, 17}, kBottomLeft);
  btnSaveAbbrevs = Button("btnSaveAbbrevs", tr("Save"), Qt::Key_S, this);
  anchors->Place(btnSaveAbbrevs, {12, 424, 85, 23}, kBottomLeft);
  btnRevertAbbrevs = Button("btnRevertAbbrevs", tr("Revert"), Qt::Key_R, this);
  anchors->Place(btnRevertAbbrevs, {107, 424, 85, 23}, kBottomLeft);

  lblPreviewText =
      Caption("lblPreviewText", tr("Try a text: type or paste a paragraph here"), this);
  anchors->Place(lblPreviewText, {204, 36, 420, 17});
  btnUseCurrentText = Button("btnUseCurrentText", tr("Use current text"), Qt::Key_U, this);
  anchors->Place(btnUseCurrentText, {632, 33, 120, 23}, kAnchorTop | kAnchorRight);
  memoPreviewText = Named(new QPlainTextEdit(this), "memoPreviewText");
  memoPreviewText->setTabChangesFocus(true);
  anchors->Place(memoPreviewText, {204, 60, 548, 130}, kTopLeftRight);
  lblPreview = Caption(
      "lblPreview",
      tr("Its sentences with the list as edited (paragraph, sentence, text); bold: an entry of "
         "the list kept the sentence from ending there"),
      this);
  // Two lines: one is too short for the caption in most fonts.
  lblPreview->setWordWrap(true);
  lblPreview->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  anchors->Place(lblPreview, {204, 194, 548, 32}, kTopLeftRight);
  memoPreview = Named(new QTextEdit(this), "memoPreview");
  memoPreview->setReadOnly(true);
  memoPreview->setUndoRedoEnabled(false);  // rebuilt whole at every change
  // Rows begin "paragraph TAB sentence TAB", so a stop five digits wide keeps the columns aligned
  // for numbers of up to four digits.
  memoPreview->setTabStopDistance(memoPreview->fontMetrics().horizontalAdvance("00000"));
  memoPreview->setLineWrapMode(QTextEdit::NoWrap);
  anchors->Place(memoPreview, {204, 230, 548, 217}, kAnchorAll);

  tmrPreview = Named(new QTimer(this), "tmrPreview");
  tmrPreview->setSingleShot(true);
  tmrPreview->setInterval(kPreviewDelayMs);

  // Without this chain, focus would follow the order of creation, and "Use current text" would
  // come before the text box it fills.
  setTabOrder(memoAbbrevs, btnSaveAbbrevs);
  setTabOrder(btnSaveAbbrevs, btnRevertAbbrevs);
  setTabOrder(btnRevertAbbrevs, memoPreviewText);
  setTabOrder(memoPreviewText, btnUseCurrentText);
  setTabOrder(btnUseCurrentText, memoPreview);

  // Every handler connected this way runs inside Handle, because an exception must not escape from
  // a slot into Qt's event loop. The lambda takes no arguments, so the signal's own, such as the
  // bool of clicked, are dropped.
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
  // The flag follows the undo history too: undoing back to the loaded text disables both buttons
  // again.
  connect(memoAbbrevs->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
    btnSaveAbbrevs->setEnabled(changed);
    btnRevertAbbrevs->setEnabled(changed);
  });

  // Comes last because it fills the labels and the editor, starts the timer and relies on the
  // connections made above.
  LoadList();
}

QString TAbbrevPage::ListPath() { return QDir::current().absoluteFilePath("abbrev.ini"); }

// With unsaved edits LoadList is skipped, so the preview is scheduled here in any case; when
// LoadList has just scheduled it, this only restarts the timer.
void TAbbrevPage::showEvent(QShowEvent* event) {
  if (!memoAbbrevs->document()->isModified()) LoadList();
  SchedulePreview();
  QWidget::showEvent(event);
}

void TAbbrevPage::Handle(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    FDialogs.ShowError(StandardErrorText(ShownText(failure.what())));
  }
}

void TAbbrevPage::LoadList() {
  const QString path = ListPath();
  lblAbbrevFile->setText(tr("The list every run reads: %1").arg(path));
  // A FIFO would hang the window at the first read, a device never end;
  // and Save would write into either. A folder only fails to read or save.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted. When it fails, `exists`
  // is false and the next line never looks at the unfilled `st`.
  const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
  FRefused = exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  memoAbbrevs->setReadOnly(FRefused);
  if (FRefused) {
    memoAbbrevs->clear();
    memoAbbrevs->document()->setModified(false);
    ShowCount();
    FDialogs.ShowError(tr("The list %1 is not a regular file: it is neither read nor saved here.")
                           .arg(Quoted(path)));
    return;
  }
  // No file yet is an empty list: the next run creates it so.
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  FCrLf = bytes.contains("\r\n");
  // The editor's lines end in a bare "\n"; ListBytes puts the "\r" back when FCrLf is set.
  bytes.replace("\r\n", "\n");
  QString text;
  // The order matters: UTF-8 is the strictest test and much UTF-8 text would also pass as GBK,
  // while Latin-1 accepts any bytes and so comes last. For example, "caf" with byte E9 before a
  // line end is not UTF-8, nor can E9 0A be a GBK pair, so it is shown as Latin-1.
  if (IsUtf8(bytes)) {
    // The cast is needed because char may be signed: a byte such as 0xE9 would then be negative
    // and count as below 0x80.
    FCodec = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; })
                 ? TListCodec::kAscii
                 : TListCodec::kUtf8;
    text = QString::fromUtf8(bytes);
  } else if (const std::optional<QString> gbk = DecodeGbkExactly(bytes)) {
    FCodec = TListCodec::kGbk;
    text = *gbk;
  } else {
    FCodec = TListCodec::kLatin1;
    text = QString::fromLatin1(bytes);
  }
  // setPlainText drops the undo history and moves the cursor, so it is skipped when the text is
  // the same, as it normally is right after a save. FCodec and FCrLf are already set here, because
  // textChanged calls ListBytes at once.
  if (text != memoAbbrevs->toPlainText()) memoAbbrevs->setPlainText(text);
  memoAbbrevs->document()->setModified(false);
  // Called directly because textChanged does not fire when the text was left alone.
  ShowCount();
  SchedulePreview();
}

// For a pure ASCII list the answer follows the working page's current choice and can change
// between calls, until a save with other characters makes LoadList settle FCodec.
TEncoding TAbbrevPage::WrittenEncoding() const {
  switch (FCodec) {
    case TListCodec::kUtf8:
      return TEncoding::kUtf8;
    case TListCodec::kGbk:
      return TEncoding::kGbk;
    case TListCodec::kLatin1:
      return TEncoding::kAuto;
    case TListCodec::kAscii:
      break;
  }
  // Entries are compared byte for byte with the texts: in their encoding.
  return FEncoding() == TEncoding::kGbk ? TEncoding::kGbk : TEncoding::kUtf8;
}

QByteArray TAbbrevPage::ListBytes(QStringList* unwritable) const {
  const TEncoding encoding = WrittenEncoding();
  QByteArray bytes;
  const QStringList lines = memoAbbrevs->toPlainText().split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    std::optional<QByteArray> entry;
    if (encoding == TEncoding::kAuto) {
      // Checked first because toLatin1 gives no error for characters above U+00FF.
      const bool latin1 =
          std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() <= 0xFF; });
      if (latin1) entry = line.toLatin1();
    } else {
      entry = EncodeExactly(line, encoding);
    }
    if (!entry) {
      if (unwritable) *unwritable << line;
      // Keeps the line in place for the count and the preview; Save refuses such a list, so these
      // bytes never reach the file.
      entry = QByteArray(line.size(), '?');
    }
    // Line ends go between lines, which restores a final one as well: "Dr.\nMr.\n" splits into
    // "Dr.", "Mr." and "", and joins to the same 8 bytes, or 10 with CRLF.
    if (i > 0) bytes += FCrLf ? "\r\n" : "\n";
    bytes += *entry;
  }
  return bytes;
}

// Counts what the engine's own parser makes of the bytes, which need not be the number of lines.
void TAbbrevPage::ShowCount() {
  const QByteArray bytes = ListBytes();
  const size_t count = TAbbrevList::FromBytes({bytes.constData(), size_t(bytes.size())}).size();
  lblAbbrevCount->setText(tr("%1 entries").arg(count));
}

// Starting a running timer begins its wait again, so a burst of typing gives one preview, 150 ms
// after the last change.
void TAbbrevPage::SchedulePreview() { tmrPreview->start(); }

void TAbbrevPage::memoAbbrevsChange() {
  ShowCount();
  SchedulePreview();
}

bool TAbbrevPage::HasUnsavedEdits() const { return memoAbbrevs->document()->isModified(); }

bool TAbbrevPage::SaveEdits() {
  try {
    btnSaveAbbrevsClick();
    // btnSaveAbbrevsClick returns nothing, so the flag tells the outcome: refusing unwritable
    // entries leaves it set, while success ends in LoadList, which clears it.
    return !HasUnsavedEdits();
  } catch (const std::exception& failure) {
    FDialogs.ShowError(StandardErrorText(ShownText(failure.what())));
    return false;
  }
}

void TAbbrevPage::DiscardEdits() { LoadList(); }

void TAbbrevPage::btnSaveAbbrevsClick() {
  if (FRefused) return;
  QStringList unwritable;
  const QByteArray bytes = ListBytes(&unwritable);
  if (!unwritable.isEmpty()) {
    // "?" for them would change entries behind the editor's back.
    std::vector<std::string> entries;
    for (const QString& entry : unwritable) entries.push_back(entry.toUtf8().toStdString());
    FDialogs.ShowError(
        QString::fromStdString(UnwritableEntriesMessage(WrittenEncoding(), entries)));
    return;
  }
  // A result file's road: written beside the list, renamed over it, so
  // that a run never reads half a list.
  TResultFile file = TResultFile::Create(QFile::encodeName(ListPath()).toStdString(), TSourceSet());
  // If writing or committing throws, LoadList is not reached, so the edits stay in the editor,
  // still marked as unsaved.
  file.Write({bytes.constData(), size_t(bytes.size())});
  file.Commit();
  // What the editor shows is what the file now holds.
  LoadList();
}

void TAbbrevPage::btnRevertAbbrevsClick() { LoadList(); }

void TAbbrevPage::btnUseCurrentTextClick() {
  const std::optional<QByteArray> path = FCurrentText();
  if (!path) return;
  // Replacing the text fires textChanged, which schedules the preview.
  memoPreviewText->setPlainText(DecodeText(ReadStart(*path, kPreviewTextLimit), FEncoding()));
}

void TAbbrevPage::tmrPreviewTimer() {
  const QByteArray list_bytes = ListBytes();
  const TAbbrevList list =
      TAbbrevList::FromBytes({list_bytes.constData(), size_t(list_bytes.size())});
  TEncoding encoding = FEncoding();
  const QByteArray text = EncodeText(memoPreviewText->toPlainText(), encoding);
  const std::string_view bytes(text.constData(), size_t(text.size()));
  // EncodeText is given the choice as made, but the engine and `piece` need a definite encoding,
  // so kAuto is resolved from the bytes first.
  if (encoding == TEncoding::kAuto) encoding = DecideEncoding(bytes);
  const TCutChoice cut = FCut();
  const std::vector<TPreviewSentence> sentences =
      PreviewSentences(bytes, list, encoding, cut.Rules, cut.Paragraphs);

  // Begin and End count bytes, so the cut is made before decoding: in UTF-8 "é" takes two bytes
  // but only one QChar.
  const auto piece = [encoding](const std::string& s, size_t begin, size_t end) {
    return DecodeText(QByteArray(s.data() + begin, qsizetype(end - begin)), encoding);
  };
  memoPreview->clear();
  QTextCursor cursor(memoPreview->document());
  cursor.beginEditBlock();
  const QTextCharFormat plain;
  int64_t para_no = 0, sen_no = 0;
  for (const TPreviewSentence& sentence : sentences) {
    // Numbering restarts with each paragraph: ParaNo 1, 1, 2 gives sentences 1, 2, 1.
    sen_no = sentence.ParaNo == para_no ? sen_no + 1 : 1;
    para_no = sentence.ParaNo;
    if (cursor.position() > 0) cursor.insertBlock();
    cursor.insertText(QString("%1\t%2\t").arg(para_no).arg(sen_no), plain);
    size_t at = 0;
    // `at` marks the end of what has been inserted, so the spans must be in ascending order and
    // not overlap. For "Dr. Lee left." with a span 0 to 3, an empty piece, a bold "Dr." and then "
    // Lee left." are inserted.
    for (const TPreviewSentence::TKept& kept : sentence.Kept) {
      cursor.insertText(piece(sentence.Text, at, kept.Begin), plain);
      const QString entry = piece(sentence.Text, kept.Begin, kept.End);
      QTextCharFormat mark;
      mark.setFontWeight(QFont::Bold);
      mark.setToolTip(kept.Listed
                          ? tr("Not cut here: %1 is in the list").arg(Quoted(entry))
                          : tr("Not cut here: the extended rules know %1").arg(Quoted(entry)));
      cursor.insertText(entry, mark);
      at = kept.End;
    }
    cursor.insertText(piece(sentence.Text, at, sentence.Text.size()), plain);
  }
  cursor.endEditBlock();
}

}  // namespace kelvane
