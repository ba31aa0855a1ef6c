// Small helpers the window's pages share for building their controls.
#ifndef KELVANE_UI_WIDGETS_H_
#define KELVANE_UI_WIDGETS_H_

#include <QAbstractButton>
#include <QObject>

namespace kelvane {

// `widget` with `name` as its objectName, the name tests find it by.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Alt+`key` focuses and clicks `button`, its caption left as it is. The
// shortcut belongs to the button, so it works only while the button is
// shown and enabled, as a click would.
void AddAltShortcut(QAbstractButton* button, Qt::Key key);

}  // namespace kelvane

#endif  // KELVANE_UI_WIDGETS_H_
