// The words of the engine's messages in the language the user reads. Every
// message a person may see is built from an English template, fetched
// through the process's translator, whose %1, %2, ... the engine fills in.
// Without a translator (kelvane-seg, the module, the page) the templates
// stay English. The engine's sources mark each template with
// QT_TRANSLATE_NOOP(context, text), so that Qt's lupdate finds them; the
// engine defines that macro itself and never includes Qt.
//
//   SetTranslator([](const char* context, const char* english) {
//     return QCoreApplication::translate(context, english).toStdString();
//   });
//   FillTemplate(TranslatedTemplate("Report", "%1 file(s)"), {"3"});  // "3 file(s)" in English
#ifndef KELVANE_ENGINE_MESSAGE_TEXT_H_
#define KELVANE_ENGINE_MESSAGE_TEXT_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvane {

// Gives the template `english` of `context` in the user's language, in
// UTF-8, or `english` itself where it has none.
using TTranslator = std::function<std::string(const char* context, const char* english)>;

// Sets the translator every later message of this process is built with;
// an empty one (the default) keeps the English templates. Meant for a
// program's start, before any thread builds a message: it is not guarded.
void SetTranslator(TTranslator translator);

// The template `english` of `context` through the translator.
std::string TranslatedTemplate(const char* context, const char* english);

// `pattern` with each %1 ... %9 replaced by the argument of that number, in
// one pass: an argument holding "%2" stays as it is. A % not followed by a
// digit of an argument stays too.
std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_MESSAGE_TEXT_H_
