// abbrev_eval: how well abbreviation lists serve the splitter on
// hand-checked English prose.
//
//   abbrev_eval [--explain] [--entries] --list data/abbrev.ini GOLD...
//
// A gold file holds one sentence a line and a blank line between paragraphs;
// the sentences of a paragraph, joined by single spaces, are the paragraph
// as the splitter sees it. Every list is run over every paragraph, always
// beside the empty list, and each cut is compared with the gold boundaries:
// found (a true boundary cut), missed (a true boundary not cut) and false
// (a cut that is no boundary).
//
// --explain prints every missed boundary and false cut of each list, with
// the words around it. --entries prints, for every entry of the last list
// that changes anything on the sample, what taking it out would change.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/file_error.h"
#include "engine/preview.h"
#include "engine/read_file.h"
#include "engine/text_lines.h"

namespace {

using kelvane::TAbbrevList;

struct TParagraph {
  std::string text;
  std::set<size_t> boundaries;  // see BoundaryKey()
};

struct TGoldFile {
  std::string name;
  std::vector<TParagraph> paragraphs;
  size_t boundaries = 0;
};

struct TScore {
  size_t found = 0, missed = 0, false_cuts = 0;

  bool operator==(const TScore&) const = default;
  TScore& operator+=(const TScore& o) {
    found += o.found, missed += o.missed, false_cuts += o.false_cuts;
    return *this;
  }
};

struct TList {
  std::string name;
  std::vector<std::string> entries;  // in file order, for --entries
  TAbbrevList list;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A cut is named by the number of non-whitespace bytes before it, so gold
// and splitter agree on it whatever whitespace either keeps at the cut.
size_t BoundaryKey(std::string_view text_before) {
  size_t n = 0;
  for (char c : text_before) n += !IsSpace(c);
  return n;
}

TGoldFile ReadGold(const std::string& path) {
  TGoldFile gold{path, {}, 0};
  std::vector<std::string> sentences;
  auto end_paragraph = [&] {
    if (sentences.empty()) return;
    TParagraph p;
    for (size_t i = 0; i < sentences.size(); ++i) {
      if (i > 0) {
        p.boundaries.insert(BoundaryKey(p.text));
        p.text += ' ';
      }
      p.text += sentences[i];
    }
    gold.boundaries += p.boundaries.size();
    gold.paragraphs.push_back(std::move(p));
    sentences.clear();
  };
  kelvane::ForEachLine(kelvane::ReadFileBytes(path), [&](std::string_view line) {
    if (line.empty()) {
      end_paragraph();
    } else {
      sentences.emplace_back(line);
    }
  });
  end_paragraph();
  return gold;
}

TList ReadList(const std::string& path) {
  TList l{path, {}, {}};
  const std::string bytes = kelvane::ReadFileBytes(path);
  kelvane::ForEachLine(bytes, [&](std::string_view line) { l.entries.emplace_back(line); });
  l.list = TAbbrevList::FromBytes(bytes);
  return l;
}

TAbbrevList ListWithout(const TList& l, size_t skip) {
  std::string bytes;
  for (size_t i = 0; i < l.entries.size(); ++i) {
    if (i != skip) bytes += l.entries[i] + "\n";
  }
  return TAbbrevList::FromBytes(bytes);
}

// The words around byte `pos` of `text`, with "|" at the position.
std::string Around(const std::string& text, size_t pos) {
  size_t from = pos > 40 ? pos - 40 : 0;
  size_t to = std::min(text.size(), pos + 30);
  return "..." + text.substr(from, pos - from) + "|" + text.substr(pos, to - pos) + "...";
}

// The byte offset in `text` just after `key` non-whitespace bytes.
size_t OffsetOfKey(const std::string& text, size_t key) {
  size_t n = 0, i = 0;
  for (; i < text.size() && n < key; ++i) n += !IsSpace(text[i]);
  return i;
}

TScore Score(const TGoldFile& gold, const TAbbrevList& list, bool explain) {
  TScore score;
  for (const TParagraph& p : gold.paragraphs) {
    const std::vector<kelvane::TPreviewSentence> pieces = kelvane::PreviewSentences(p.text, list);
    std::set<size_t> cuts;
    std::string before;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
      before += pieces[i].Text;
      cuts.insert(BoundaryKey(before));
    }
    for (size_t b : p.boundaries) {
      if (cuts.count(b)) {
        ++score.found;
      } else {
        ++score.missed;
        if (explain) std::printf("  missed  %s\n", Around(p.text, OffsetOfKey(p.text, b)).c_str());
      }
    }
    for (size_t c : cuts) {
      if (p.boundaries.count(c)) continue;
      ++score.false_cuts;
      if (explain) std::printf("  false   %s\n", Around(p.text, OffsetOfKey(p.text, c)).c_str());
    }
  }
  return score;
}

int Usage() {
  std::fputs("usage: abbrev_eval [--explain] [--entries] --list FILE [--list FILE...] GOLD...\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool explain = false, entries = false;
  std::vector<std::string> list_paths, gold_paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--explain") {
      explain = true;
    } else if (arg == "--entries") {
      entries = true;
    } else if (arg == "--list" && i + 1 < argc) {
      list_paths.push_back(argv[++i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      gold_paths.push_back(arg);
    }
  }
  if (gold_paths.empty()) return Usage();

  std::vector<TGoldFile> golds;
  std::vector<TList> lists{{"no list", {}, {}}};
  try {
    for (const auto& path : gold_paths) golds.push_back(ReadGold(path));
    for (const auto& path : list_paths) lists.push_back(ReadList(path));
  } catch (const kelvane::EFileError& e) {
    std::fprintf(stderr, "abbrev_eval: %s\n", e.what());
    return 1;
  }

  size_t paragraphs = 0, boundaries = 0;
  for (const auto& g : golds) paragraphs += g.paragraphs.size(), boundaries += g.boundaries;
  std::printf("%zu sentence boundaries in %zu paragraphs of hand-checked prose\n\n", boundaries,
              paragraphs);
  std::printf("%-32s %8s %7s %7s %7s\n", "sample / list", "entries", "found", "missed", "false");
  std::vector<TScore> totals(lists.size());
  for (const auto& g : golds) {
    std::printf("%s (%zu boundaries)\n", g.name.c_str(), g.boundaries);
    for (size_t i = 0; i < lists.size(); ++i) {
      const TScore s = Score(g, lists[i].list, false);
      totals[i] += s;
      std::printf("  %-30s %8zu %7zu %7zu %7zu\n", lists[i].name.c_str(), lists[i].list.size(),
                  s.found, s.missed, s.false_cuts);
    }
  }
  std::printf("all samples (%zu boundaries)\n", boundaries);
  for (size_t i = 0; i < lists.size(); ++i) {
    std::printf("  %-30s %8zu %7zu %7zu %7zu\n", lists[i].name.c_str(), lists[i].list.size(),
                totals[i].found, totals[i].missed, totals[i].false_cuts);
  }

  if (explain) {
    for (const auto& l : lists) {
      std::printf("\n%s:\n", l.name.c_str());
      for (const auto& g : golds) Score(g, l.list, true);
    }
  }

  if (entries && lists.size() > 1) {
    const TList& l = lists.back();
    std::printf("\nWithout one entry of %s (found, false cuts):\n", l.name.c_str());
    bool any = false;
    for (size_t e = 0; e < l.entries.size(); ++e) {
      const TAbbrevList without = ListWithout(l, e);
      TScore s;
      for (const auto& g : golds) s += Score(g, without, false);
      if (s == totals.back()) continue;
      any = true;
      std::printf("  %-10s %+4d found %+4d false\n", l.entries[e].c_str(),
                  static_cast<int>(s.found) - static_cast<int>(totals.back().found),
                  static_cast<int>(s.false_cuts) - static_cast<int>(totals.back().false_cuts));
    }
    if (!any) std::printf("  (no entry changes anything on this sample)\n");
  }
  return 0;
}
