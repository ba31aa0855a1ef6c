// The texts of the About page, as templates for the translator: %1 is
// KELVANE_VERSION.
#ifndef KELVANE_UI_ABOUT_TEXT_H_
#define KELVANE_UI_ABOUT_TEXT_H_

#include <QtGlobal>

#include "kelvane_version.h"

namespace kelvane {

// QT_TRANSLATE_NOOP only marks the text for the translation tools and yields the plain literal;
// translating happens where it is used, under the same context, "kelvane::TForm1". The adjacent
// pieces form one source string that serves as the lookup key, so changing even a space means the
// translations must be updated, or the English text is shown. %1 appears twice, and a single arg()
// call fills both.
inline constexpr char kAboutText[] = QT_TRANSLATE_NOOP(
    "kelvane::TForm1",
    "Kelvane %1 is made by the Kelvane developers.\n"
    "\n"
    "Kelvane turns English plain text into text with one sentence on each line.\n"
    "\n"
    "Common abbreviations such as Dr., Mr., Mrs. and B.C. should not be taken as the end of a "
    "sentence. No list of abbreviations can ever be complete, so you can extend the list "
    "yourself on the Abbreviations page: it shows where the list is kept, lets you edit and "
    "save it, and previews how a text of yours is cut with your edits before you save them. "
    "The list holds one abbreviation on each line; entries made of letters and digits are "
    "case-sensitive: \"Dr.\" does not cover \"dr.\".\n"
    "\n"
    "By default every result is saved next to its source text, with the extension .seg. When "
    "\"Save Results as One File\" is ticked, all results go into one file, whose name you are "
    "asked for.\n"
    "\n"
    "Cutting text into sentences by rules is never perfect: the results always need to be "
    "checked and edited by hand.\n"
    "\n"
    "If you use Kelvane in your work, please cite it as: The Kelvane developers, "
    "Kelvane %1, a sentence segmenter for English plain text.\n"
    "\n"
    "Kelvane comes without warranty of any kind. You use it at your own risk.\n"
    "\n"
    "Please send error reports to the Kelvane developers through the project's issue tracker.");

// Must go through translation before arg() is applied, since the key contains the literal %1.
inline constexpr char kVersionText[] = QT_TRANSLATE_NOOP("kelvane::TForm1", "Version %1");
// Has no placeholder, so it is translated and shown without arg().
inline constexpr char kReleaseText[] =
    QT_TRANSLATE_NOOP("kelvane::TForm1", "Released in December 2026");

}  // namespace kelvane

#endif  // KELVANE_UI_ABOUT_TEXT_H_
