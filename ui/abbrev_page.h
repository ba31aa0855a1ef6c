// The Abbreviations page: the list a run uses (the file "abbrev.ini" of the
// working directory), an editor for it, and a preview of how the engine
// cuts a text with the list as edited, marking where an entry kept a
// sentence from ending. Nothing here touches the user's texts or results;
// only Save writes, and only the list.
#ifndef KELVANE_UI_ABBREV_PAGE_H_
#define KELVANE_UI_ABBREV_PAGE_H_

#include <QByteArray>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "engine/encoding.h"
#include "engine/text_options.h"
#include "ui/dialogs.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kelvane {

// The most of a text that "Use current text" takes.
inline constexpr qsizetype kPreviewTextLimit = 64 * 1024;

// How a run would cut the text: the preview cuts it so.
struct TCutChoice {
  TRules Rules = TRules::kParts;
  TParagraphs Paragraphs = TParagraphs::kLine;
};

class TAbbrevPage : public QWidget {
  Q_OBJECT

 public:
  // `current_text` gives the path of the working page's current item, if
  // any; `encoding` the encoding a run would read it in and `cut` how it
  // would cut it. Failures are shown through `dialogs`. The page is laid
  // out for `design_size`.
  TAbbrevPage(TDialogs& dialogs, std::function<std::optional<QByteArray>()> current_text,
              std::function<TEncoding()> encoding, std::function<TCutChoice()> cut,
              QSize design_size, QWidget* parent);

  // The full path of the list a run reads.
  static QString ListPath();

  // True while the editor holds edits that the list does not.
  bool HasUnsavedEdits() const;
  // Saves the edits as Save does; false, after saying why in a box, when
  // nothing was saved.
  bool SaveEdits();
  // Forgets the edits: the editor shows the list as saved.
  void DiscardEdits();

 protected:
  // Reloads the list whenever the page comes into view without unsaved
  // edits: a run creates the file, another editor may change it. The
  // preview is redone too, for choices made on the working page.
  void showEvent(QShowEvent* event) override;

 private:
  // How the list's bytes are shown: every byte the file holds survives a
  // Save of what was not edited.
  enum class TListCodec {
    kUtf8,    // valid UTF-8 with a non-ASCII character
    kGbk,     // not UTF-8, and every byte belongs to a GBK character
    kLatin1,  // neither: byte for byte
    kAscii,   // no byte above 0x7F: new entries in the encoding of the texts
  };

  void Handle(const std::function<void()>& handler);
  void LoadList();
  // The list as edited, as the file would hold it; with `unwritable`, the
  // entries that the list's encoding has no bytes for are put there (and
  // "?" in the bytes instead).
  QByteArray ListBytes(QStringList* unwritable = nullptr) const;
  // The encoding that entries are written in, kAuto for Latin-1.
  TEncoding WrittenEncoding() const;
  void ShowCount();
  void SchedulePreview();

  void btnSaveAbbrevsClick();
  void btnRevertAbbrevsClick();
  void btnUseCurrentTextClick();
  void memoAbbrevsChange();
  void tmrPreviewTimer();

  TDialogs& FDialogs;
  std::function<std::optional<QByteArray>()> FCurrentText;
  std::function<TEncoding()> FEncoding;
  std::function<TCutChoice()> FCut;
  TListCodec FCodec = TListCodec::kAscii;
  bool FCrLf = false;     // the file's line ends, kept when saving
  bool FRefused = false;  // the list is not a regular file: neither read nor saved

  QLabel* lblAbbrevFile;
  QPlainTextEdit* memoAbbrevs;
  QLabel* lblAbbrevCount;
  QPushButton* btnSaveAbbrevs;
  QPushButton* btnRevertAbbrevs;
  QLabel* lblPreviewText;
  QPlainTextEdit* memoPreviewText;
  QPushButton* btnUseCurrentText;
  QLabel* lblPreview;
  QTextEdit* memoPreview;
  QTimer* tmrPreview;
};

}  // namespace kelvane

#endif  // KELVANE_UI_ABBREV_PAGE_H_
