/*
 * Place records a child's design rectangle and applies it at once; the event filter on the parent
 * then reapplies every record at each resize. Working from the design rectangle, not the current
 * geometry, keeps rounding or clamping from adding up.
 */
#include "ui/anchors.h"

#include <QEvent>
#include <algorithm>
#include <utility>

namespace kelvane {
namespace {

// One axis: the new start and length of a child for a parent of `size`.
std::pair<int, int> Span(int start, int length, int design_size, int size, bool near, bool far) {
  // Designed at 764 and now 800, grow is 36: a child at 12, 517 long, becomes 553 long with both
  // edges, or moves to 48 with only the far one.
  const int grow = size - design_size;
  if (near && far) return {start, length + grow};
  if (far) return {start + grow, length};
  return {start, length};
}

}  // namespace

TAnchors::TAnchors(QWidget* parent, QSize design_size)
    : QObject(parent), FParent(parent), FDesignSize(design_size) {
  parent->installEventFilter(this);
}

void TAnchors::Place(QWidget* child, QRect design_rect, int anchors) {
  FPlaced.push_back({child, design_rect, anchors});
  Apply(FPlaced.back(), FParent->size());
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FParent && event->type() == QEvent::Resize) {
    for (const TPlaced& placed : FPlaced) Apply(placed, FParent->size());
  }
  // The parent still gets the event.
  return false;
}

void TAnchors::Apply(const TPlaced& placed, QSize size) const {
  // QPointer turns null when the child is destroyed; its record stays.
  if (!placed.Child) return;
  const QRect& r = placed.DesignRect;
  const auto [x, width] = Span(r.x(), r.width(), FDesignSize.width(), size.width(),
                               placed.Anchors & kAnchorLeft, placed.Anchors & kAnchorRight);
  const auto [y, height] = Span(r.y(), r.height(), FDesignSize.height(), size.height(),
                                placed.Anchors & kAnchorTop, placed.Anchors & kAnchorBottom);
  // A parent far below its design size would give a negative length.
  placed.Child->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
}

}  // namespace kelvane
