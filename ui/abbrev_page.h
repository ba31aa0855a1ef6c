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
#include "ui/dialogs.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kelvane {

// The most of a text that "Use current text" takes.
inline constexpr qsizetype kPreviewTextLimit = 64 * 1024;

class TAbbrevPage : public QWidget {
  Q_OBJECT

 public:
  // `current_text` gives the path of the working page's current item, if
  // any; `encoding` the encoding a run would read it in. Failures are shown
  // through `dialogs`. The page is laid out for `design_size`.
  TAbbrevPage(TDialogs& dialogs, std::function<std::optional<QByteArray>()> current_text,
              std::function<TEncoding()> encoding, QSize design_size, QWidget* parent);

  // The full path of the list a run reads.
  static QString ListPath();

 protected:
  // Reloads the list whenever the page comes into view without unsaved
  // edits: a run creates the file, another editor may change it.
  void showEvent(QShowEvent* event) override;

 private:
  void Handle(const std::function<void()>& handler);
  void LoadList();
  // The list as edited, as the file would hold it.
  QByteArray ListBytes() const;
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
  bool FListIsUtf8 = true;  // else shown byte for byte as Latin-1
  bool FCrLf = false;       // the file's line ends, kept when saving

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
