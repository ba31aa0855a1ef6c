// The word lists of the extended rules (TRules::kExtended): what the scan
// asks about a token or a word when it decides an end the marks pass and
// the period pass leave alone. Each list says what it keeps and what it
// lets cut; the scan (scan.cc) says where each one is asked.
#ifndef KELVANE_ENGINE_EXTENDED_RULES_H_
#define KELVANE_ENGINE_EXTENDED_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

// Abbreviations that end no sentence, beside the user's list: company and
// street words, degrees, times of day, places written with inner periods,
// and initials (one capital letter but the pronoun I). `token` ends in its
// period and has no bracket before it.
bool IsBuiltInAbbreviation(std::string_view token);

// The length of the longest token IsBuiltInAbbreviation() takes.
size_t BuiltInAbbreviationLongest();

// Words that lead in to the sentence they stand before: "P.S. I am
// moving", "N.B. The office". As a sentence's first word they end no
// sentence, whatever follows.
bool IsLeadIn(std::string_view token);

// Names whose "!" is part of them: "Yahoo! Mail", "Jeopardy! champion".
// Their mark ends a sentence only where a clause opens after it, as an
// abbreviation's period does. `token` ends in its mark and has no bracket
// or quote before it.
bool IsBuiltInMarkedName(std::string_view token);

// Capitalised words that open a clause after such a name though they may
// continue a name after an abbreviation: "on Yahoo! The results".
bool IsArticle(std::string_view word);

// Lower-case words that start a clause where a writer left out the
// capital after "!" or a period: "me. i am" and "Great! we won" are two
// sentences, "Really! yes" is not, nor "Yahoo! mail". Pronouns, question
// words, auxiliaries, determiners and the words that open a message
// ("thanks", "please"); not "and", which follows "etc." (After "?" any
// word starts one.)
bool IsClauseOpener(std::string_view word);

// The longest word IsClauseOpener() takes.
inline constexpr size_t kClauseOpenerLongest = 6;

// Capitalised words that start a clause and are no part of a name ("The"
// is too often part of one, as in "the U.S. The Hague"): after
// an abbreviation ("in the U.S. How", "Briggs & Co. It") they show that
// it ended the sentence; "the U.S. Navy", "Mr. Smith" go on.
bool IsCapitalOpener(std::string_view word);

// What follows a sentence's end and belongs to it: a footnote mark
// (`[12]`, `[a]`), an emoticon (`:)`, `;-)`, `:P`) or an omission
// (`[...]`).
bool IsNoteAfterEnd(std::string_view word);

// The longest word IsNoteAfterEnd() takes.
inline constexpr size_t kNoteLongest = 5;

// A list item's label: `1.`, `12.`, `1.)`, `a.`, `b.)`. At the start of a
// sentence it ends nothing; later in it, the label after it starts the
// next item ("1. The first item 2. The second").
bool IsItemLabel(std::string_view token);

// The label after `label` (IsItemLabel()): `9.` gives `10.`, `a.)` `b.)`;
// "" after `z.`.
std::string NextItemLabel(std::string_view label);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_EXTENDED_RULES_H_
