/*
 * Paints the text three times, a pixel apart, and asks for two more pixels each way so that both
 * shifted copies fit.
 */
#include "ui/raised_label.h"

#include <QPainter>

namespace kelvane {

TRaisedLabel::TRaisedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

QSize TRaisedLabel::sizeHint() const { return QLabel::sizeHint() + QSize(2, 2); }

void TRaisedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  const QRect area = rect().adjusted(1, 1, -1, -1);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter;
  painter.setPen(palette().color(QPalette::Light));
  painter.drawText(area.translated(-1, -1), flags, text());
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawText(area.translated(1, 1), flags, text());
  // Drawn last, so the face covers the middle of both edges and just their rims remain.
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, flags, text());
}

}  // namespace kelvane
