// Keeps child widgets at fixed distances from chosen edges of their parent
// while the parent is resized: the window's controls are laid out at fixed
// pixel positions, and each says which edges it follows.
//
//   auto* anchors = new TAnchors(page, QSize(764, 459));
//   anchors->Place(list, QRect(12, 40, 517, 361), kAnchorAll);
#ifndef KELVANE_UI_ANCHORS_H_
#define KELVANE_UI_ANCHORS_H_

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace kelvane {

enum TAnchor {
  kAnchorLeft = 1,
  kAnchorTop = 2,
  kAnchorRight = 4,
  kAnchorBottom = 8,
  kAnchorAll = 15,
};

class TAnchors : public QObject {
 public:
  // Watches `parent`, whose layout was designed at `design_size`; owned by
  // `parent`.
  TAnchors(QWidget* parent, QSize design_size);

  // Puts `child` at `design_rect` (relative to the parent at its design
  // size) and keeps its distance to each edge in `anchors` from now on.
  // With both left and right (top and bottom) the child stretches; with
  // only right (bottom) it moves.
  void Place(QWidget* child, QRect design_rect, int anchors = kAnchorLeft | kAnchorTop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TPlaced {
    QPointer<QWidget> Child;
    QRect DesignRect;
    int Anchors;
  };
  void Apply(const TPlaced& placed, QSize size) const;

  QWidget* FParent;
  QSize FDesignSize;
  std::vector<TPlaced> FPlaced;
};

}  // namespace kelvane

#endif  // KELVANE_UI_ANCHORS_H_
