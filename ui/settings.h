// What the window remembers between starts, in
// $XDG_CONFIG_HOME/kelvane/kelvane.conf (~/.config when that is unset or
// relative): the text encoding, the results' encoding, the rules, what a
// paragraph is and the folder last chosen. The file is read and written only when it is a regular
// file (or not there yet): a FIFO or a device there would hang the window or be replaced.
#ifndef KELVANE_UI_SETTINGS_H_
#define KELVANE_UI_SETTINGS_H_

#include <QString>
#include <optional>

#include "engine/encoding.h"
#include "engine/output_encoding.h"
#include "engine/text_options.h"

namespace kelvane {

// The settings file's path, found anew at every call.
QString SettingsFilePath();

// When the settings file exists but is not a regular file, the message
// saying that it is left alone; nothing otherwise.
std::optional<QString> SettingsFileProblem();

// The encoding saved last; GBK when none is saved or it is unreadable.
TEncoding LoadTextEncoding();

void SaveTextEncoding(TEncoding encoding);

// The results' encoding saved last; the text's own when none is saved or
// it is unreadable.
TOutputEncoding LoadOutputEncoding();

void SaveOutputEncoding(TOutputEncoding encoding);

// The rules saved last; parts when none are saved or they are unreadable.
TRules LoadRules();

void SaveRules(TRules rules);

// What a paragraph is, as saved last; line when nothing is saved or it is
// unreadable.
TParagraphs LoadParagraphs();

void SaveParagraphs(TParagraphs paragraphs);

// The folder chosen last; empty when none is saved.
QString LoadLastFolder();

void SaveLastFolder(const QString& folder);

}  // namespace kelvane

#endif  // KELVANE_UI_SETTINGS_H_
