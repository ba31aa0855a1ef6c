/*
 * Builds a message in two steps: its English template goes through one process-wide translator,
 * then the numbered places in the result are filled.
 */
#include "engine/message_text.h"

#include <vector>

namespace kelvane {
namespace {

// Constructed on first call, so even code running during static initialisation finds a valid,
// empty translator.
TTranslator& Translator() {
  static TTranslator translator;
  return translator;
}

}  // namespace

void SetTranslator(TTranslator translator) { Translator() = std::move(translator); }

std::string TranslatedTemplate(const char* context, const char* english) {
  const TTranslator& translator = Translator();
  return translator ? translator(context, english) : std::string(english);
}

std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> given(args);
  std::string text;
  text.reserve(pattern.size() + 64);
  for (size_t i = 0; i < pattern.size(); ++i) {
    // With two arguments, %2 takes given[1], while %3 stays as text.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9' && static_cast<size_t>(pattern[i + 1] - '1') < given.size()) {
      text.append(given[pattern[i + 1] - '1']);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace kelvane
