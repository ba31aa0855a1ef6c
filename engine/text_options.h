// How a text is cut: which rules end a sentence and what makes a
// paragraph. Every face offers both choices under these names; the
// defaults give the bytes results have always had.
#ifndef KELVANE_ENGINE_TEXT_OPTIONS_H_
#define KELVANE_ENGINE_TEXT_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvane {

// The rules that end a sentence.
enum class TRules : uint8_t {
  kParts,     // the marks pass and the period pass, as always (the default)
  kExtended,  // those and more ends, for text as people type it (opt-in)
};

// "parts" or "extended", in any letter case.
std::optional<TRules> ParseRules(std::string_view name);

// "parts" or "extended".
std::string_view RulesName(TRules rules);

// What a paragraph is.
enum class TParagraphs : uint8_t {
  kLine,   // every line that is not blank (the default)
  kBlank,  // lines up to a blank one, joined by one space: hard-wrapped text
};

// "line" or "blank", in any letter case.
std::optional<TParagraphs> ParseParagraphs(std::string_view name);

// "line" or "blank".
std::string_view ParagraphsName(TParagraphs paragraphs);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_TEXT_OPTIONS_H_
