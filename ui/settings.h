// The window's one remembered setting, the text encoding, kept between
// starts in $XDG_CONFIG_HOME/kelvane/kelvane.conf (~/.config when that is
// unset or relative).
#ifndef KELVANE_UI_SETTINGS_H_
#define KELVANE_UI_SETTINGS_H_

#include <QString>

#include "engine/encoding.h"

namespace kelvane {

// The settings file's path, found anew at every call.
QString SettingsFilePath();

// The encoding saved last; GBK when none is saved or it is unreadable.
TEncoding LoadTextEncoding();

void SaveTextEncoding(TEncoding encoding);

}  // namespace kelvane

#endif  // KELVANE_UI_SETTINGS_H_
