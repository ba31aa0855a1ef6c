#include "engine/extended_rules.h"

#include <algorithm>
#include <array>

#include "engine/abbrev_list.h"

namespace kelvane {
namespace {

inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLetter(char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Words that stand before a name, a number or more of a name far more
// often than at a sentence's end. Words that often end one (etc., Inc.
// after a company's name at the end of an address line is kept: it is
// followed by more of the address) stay out.
constexpr std::string_view kAbbreviations[] = {
    "Ave.", "Bldg.", "Blvd.", "Bros.", "Corp.", "Dept.", "Esq.",  "Hwy.",   "Inc.", "Jr.",
    "Ltd.", "Ph.D.", "Pl.",   "Sr.",   "Ste.",  "Univ.", "ext.",  "tel.",   "Tel.", "Ext.",
    "Co.",  "Mx.",   "Jos.",  "Wm.",   "Chas.", "Geo.",  "Thos.", "Assoc.", "Pvt.",
};

// Brands and titles written with the mark. Interjections that are also
// names ("Hello!", "Panic!") stay out: they end far more sentences.
constexpr std::string_view kMarkedNames[] = {
    "Yahoo!", "Jeopardy!", "Joomla!", "Yum!", "Wham!", "E!",
};

constexpr std::string_view kLeadIns[] = {"P.S.", "PS.", "P.P.S.", "PPS.", "N.B.", "NB."};

constexpr size_t LongestOf() {
  size_t n = 0;
  for (const std::string_view a : kAbbreviations) n = std::max(n, a.size());
  for (const std::string_view a : kMarkedNames) n = std::max(n, a.size());
  for (const std::string_view a : kLeadIns) n = std::max(n, a.size());
  return n;
}

// Letters each followed by a period, two or more: a.m., D.C., U.S.A.,
// e.g., W.H. (initials written together).
bool IsLetterRun(std::string_view t) {
  if (t.size() < 4 || t.size() % 2 != 0) return false;
  for (size_t i = 0; i < t.size(); i += 2) {
    if (!IsLetter(t[i]) || t[i + 1] != '.') return false;
  }
  return true;
}

constexpr std::string_view kOpeners[] = {
    "i",     "we",    "you",  "he",     "she",    "they",   "it",   "what", "why",  "how",
    "who",   "where", "when", "which",  "is",     "are",    "do",   "does", "did",  "can",
    "could", "would", "will", "should", "there",  "this",   "that", "im",   "dont", "if",
    "have",  "has",   "was",  "were",   "am",     "anyone", "the",  "my",   "our",  "your",
    "so",    "not",   "just", "please", "thanks", "maybe",  "plus", "also",
};

constexpr std::string_view kCapitalOpeners[] = {
    "I",     "It",  "We",   "You", "He",   "She",   "They", "This", "That", "There",
    "These", "How", "What", "Why", "When", "Where", "Who",  "My",   "Our",  "Their",
    "Its",   "Is",  "Are",  "Do",  "Does", "Did",   "Can",  "But",  "So",   "If",
};

constexpr std::string_view kEmoticons[] = {
    ":)",
    ":-)",
    ":(",
    ":-(",
    ":D",
    ":-D",
    ":P",
    ":-P",
    ":p",
    ";)",
    ";-)",
    ":/",
    "=)",
    ":'(",
    "xD",
    "XD",
    "<3",
    ":]",
    ":o",
    ":O",
    "^^",
    "^_^",
    // An omission marked after a sentence, with "..." or U+2026 in UTF-8
    // or GBK.
    "[...]",
    "[\xE2\x80\xA6]",
    "[\xA1\xAD]",
};

}  // namespace

bool IsBuiltInAbbreviation(std::string_view token) {
  // An initial: "J." in "J. Smith". The pronoun ends sentences ("so do I.").
  if (token.size() == 2 && IsUpper(token[0]) && token[0] != 'I') return true;
  if (IsLetterRun(token)) return true;
  // Asked about every sentence's last word: the list's filter by first
  // byte and length turns most away before hashing.
  static const TAbbrevList kList = [] {
    std::string bytes;
    for (const std::string_view a : kAbbreviations) bytes.append(a).push_back('\n');
    return TAbbrevList::FromBytes(bytes);
  }();
  return kList.IsAbbreviation(token);
}

size_t BuiltInAbbreviationLongest() {
  // A run of letters and periods is never cut short: it is looked up
  // from its last kept bytes only when longer than this, and then is no
  // abbreviation.
  constexpr size_t kLetterRun = 16;
  return std::max(LongestOf(), kLetterRun);
}

bool IsLeadIn(std::string_view token) {
  return std::find(std::begin(kLeadIns), std::end(kLeadIns), token) != std::end(kLeadIns);
}

bool IsBuiltInMarkedName(std::string_view token) {
  return std::find(std::begin(kMarkedNames), std::end(kMarkedNames), token) !=
         std::end(kMarkedNames);
}

bool IsArticle(std::string_view word) { return word == "The" || word == "A" || word == "An"; }

bool IsClauseOpener(std::string_view word) {
  return std::find(std::begin(kOpeners), std::end(kOpeners), word) != std::end(kOpeners);
}

bool IsCapitalOpener(std::string_view word) {
  return std::find(std::begin(kCapitalOpeners), std::end(kCapitalOpeners), word) !=
         std::end(kCapitalOpeners);
}

bool IsNoteAfterEnd(std::string_view word) {
  if (word.size() >= 3 && word.front() == '[' && word.back() == ']') {
    const std::string_view in = word.substr(1, word.size() - 2);
    if (in.size() == 1 && word[1] >= 'a' && word[1] <= 'z') return true;
    if (in.size() <= 3 && std::all_of(in.begin(), in.end(), IsDigit)) return true;
  }
  return std::find(std::begin(kEmoticons), std::end(kEmoticons), word) != std::end(kEmoticons);
}

bool IsItemLabel(std::string_view token) {
  if (token.size() < 2 || token.size() > 5 || !(IsDigit(token[0]) || IsLetter(token[0]))) {
    return false;
  }
  if (token.size() >= 3 && token.substr(token.size() - 2) == ".)") {
    token.remove_suffix(1);
  }
  if (token.size() < 2 || token.back() != '.') return false;
  const std::string_view label = token.substr(0, token.size() - 1);
  if (label.size() == 1 && label[0] >= 'a' && label[0] <= 'z') return true;
  return label.size() <= 3 && std::all_of(label.begin(), label.end(), IsDigit);
}

std::string NextItemLabel(std::string_view label) {
  const size_t end = label.find('.');
  std::string next(label.substr(0, end));
  if (next.size() == 1 && next[0] >= 'a' && next[0] <= 'z') {
    if (next[0] == 'z') return "";
    ++next[0];
  } else {
    size_t i = next.size();
    while (i > 0 && next[i - 1] == '9') next[--i] = '0';
    if (i == 0) {
      next.insert(next.begin(), '1');
    } else {
      ++next[i - 1];
    }
  }
  return next.append(label.substr(end));
}

}  // namespace kelvane
