// A label whose text looks raised: a light edge above and left of each
// stroke, a dark edge below and right. The background shows through.
#ifndef KELVANE_UI_RAISED_LABEL_H_
#define KELVANE_UI_RAISED_LABEL_H_

#include <QLabel>

namespace kelvane {

class TRaisedLabel : public QLabel {
 public:
  // A plain-text label with `text`, sized to it (the edges included).
  TRaisedLabel(const QString& text, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvane

#endif  // KELVANE_UI_RAISED_LABEL_H_
