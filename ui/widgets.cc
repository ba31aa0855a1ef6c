/*
 * Turns Alt+key into a button click through a QShortcut child, deleted with its button.
 */
#include "ui/widgets.h"

#include <QShortcut>

namespace kelvane {

void AddAltShortcut(QAbstractButton* button, Qt::Key key) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), button);
  QObject::connect(shortcut, &QShortcut::activated, button, [button] {
    // click() alone would leave focus where it was.
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
  });
}

}  // namespace kelvane
