/*
 * Each table pairs the names of one choice with its enum values and serves both directions:
 * parsing looks a name up, naming looks a value up.
 */
#include "engine/text_options.h"

#include "engine/names.h"

namespace kelvane {
namespace {

// A new TRules value needs a row here, or NameIn would call it "parts".
constexpr TNamed<TRules> kRulesNames[] = {{"parts", TRules::kParts},
                                          {"extended", TRules::kExtended}};
constexpr TNamed<TParagraphs> kParagraphsNames[] = {{"line", TParagraphs::kLine},
                                                    {"blank", TParagraphs::kBlank}};

// The name of `value` in `names`, which holds every value.
template <class T, size_t N>
std::string_view NameIn(T value, const TNamed<T> (&names)[N]) {
  for (const TNamed<T>& named : names) {
    if (named.value == value) return named.name;
  }
  // Reached only by a value without a row.
  return names[0].name;
}

}  // namespace

std::optional<TRules> ParseRules(std::string_view name) { return FindNamed(name, kRulesNames); }

std::string_view RulesName(TRules rules) { return NameIn(rules, kRulesNames); }

std::optional<TParagraphs> ParseParagraphs(std::string_view name) {
  return FindNamed(name, kParagraphsNames);
}

// The view refers to constant data, so it outlives the call.
std::string_view ParagraphsName(TParagraphs paragraphs) {
  return NameIn(paragraphs, kParagraphsNames);
}

}  // namespace kelvane
