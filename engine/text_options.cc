#include "engine/text_options.h"

namespace kelvane {
namespace {

bool SameLetters(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<TRules> ParseRules(std::string_view name) {
  for (const TRules r : {TRules::kParts, TRules::kExtended}) {
    if (SameLetters(name, RulesName(r))) return r;
  }
  return std::nullopt;
}

std::string_view RulesName(TRules rules) {
  return rules == TRules::kExtended ? "extended" : "parts";
}

std::optional<TParagraphs> ParseParagraphs(std::string_view name) {
  for (const TParagraphs p : {TParagraphs::kLine, TParagraphs::kBlank}) {
    if (SameLetters(name, ParagraphsName(p))) return p;
  }
  return std::nullopt;
}

std::string_view ParagraphsName(TParagraphs paragraphs) {
  return paragraphs == TParagraphs::kBlank ? "blank" : "line";
}

}  // namespace kelvane
