/*
 * Cuts a whole text into numbered sentences and, in Result, formats them as output bytes.
 * Sentences settles the encoding, drops a UTF-8 byte-order mark, has Paragraphs build normalised
 * paragraphs from Lines, and hands each to SplitParagraph with a number that starts at 1.
 * Normalising must come before splitting, since the two passes look for ASCII marks and full-width
 * ones have to be replaced first. Splitters share their compiled matchers, so building another is
 * cheap.
 */
#include "tests/reference/splitter.h"

#include "tests/reference/com_func.h"

namespace kelvane::reference {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasHigh(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The text without a byte-order mark that belongs to the file.
std::string_view Body(std::string_view text, TEncoding encoding, bool* bom) {
  *bom = encoding == TEncoding::kUtf8 && text.substr(0, 3) == kBom;
  return *bom ? text.substr(3) : text;
}

}  // namespace

TSplitter::TSplitter() {
  // Compiled once: the fuzzer builds a splitter for every input.
  static const std::shared_ptr<const TMatcher> marks = TMatcher::New(kMarkPattern);
  static const std::shared_ptr<const TMatcher> periods = TMatcher::New(kPeriodPattern);
  marks_ = marks;
  periods_ = periods;
}

void TSplitter::SplitByMarks(int64_t para_no, std::string_view text,
                             std::vector<TSegmentEntry>& target) const {
  // Each cut removes the piece and searches the rest from its start.
  TMatch m;
  while (marks_->Search(text, 0, &m)) {
    // m.end lies one past the byte that opens the next sentence: in "Go! Now" the match is [2, 5),
    // the cut 4, and the pieces are "Go! " and "Now".
    const size_t cut = m.end - 1;  // the piece ends with the whitespace byte
    target.push_back({std::string(text.substr(0, cut)), para_no});
    text.remove_prefix(cut);
  }
  target.push_back({std::string(text), para_no});
}

void TSplitter::SplitByPeriods(int64_t para_no, std::string_view text, const TAbbrevList& abbrevs,
                               std::vector<TSegmentEntry>& target,
                               std::vector<std::string>* kept) const {
  TMatch m;
  size_t from = 0;
  while (periods_->Search(text, from, &m)) {
    std::string_view token =
        TComFunc::Trim(text.substr(m.group_start, m.group_end - m.group_start));
    // The position is 1-based, so this drops everything through the first bracket, "x<Dr."
    // becoming "Dr."; without a bracket it is 0 and nothing goes.
    token.remove_prefix(static_cast<size_t>(TComFunc::RegexPos(token, kBracketPattern, false)));
    if (abbrevs.IsAbbreviation(token)) {
      if (kept != nullptr) kept->emplace_back(token);
      // The search resumes past the first byte of the next word, which then has no blank before it
      // and is not looked up: in "saw Mr. A. Lee", once "Mr." is kept, "A." makes no cut.
      from = m.end;
      continue;
    }
    const size_t cut = m.group_end + 1;
    target.push_back({std::string(text.substr(0, cut)), para_no});
    text.remove_prefix(cut);
    // Offsets now count from the shortened text. Its first word has no blank before it, so it
    // cannot be a token either.
    from = 0;
  }
  target.push_back({std::string(text), para_no});
}

void TSplitter::SplitParagraph(int64_t para_no, std::string_view paragraph,
                               const TAbbrevList& abbrevs, std::vector<TSegmentEntry>& target,
                               std::vector<std::string>* kept) const {
  std::vector<TSegmentEntry> pieces;
  SplitByMarks(para_no, paragraph, pieces);
  for (const TSegmentEntry& piece : pieces) {
    const std::string_view t = TComFunc::Trim(piece.Text);
    // A piece of control bytes alone can pass the patterns as non-whitespace, yet is empty once
    // trimmed and gives no entry.
    if (!t.empty()) SplitByPeriods(para_no, t, abbrevs, target, kept);
  }
}

std::vector<std::string> Lines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    // Empty lines are kept because Paragraphs needs them as breaks: "a\n\nb" gives "a", "" and
    // "b".
    lines.push_back(line);
    line.clear();
    // Without this skip, CR LF would add an empty line and end a kBlank paragraph early.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);  // a last line needs no line end
  return lines;
}

TEncoding Decide(std::string_view text, bool stream) {
  if (text.substr(0, 3) == kBom) return TEncoding::kUtf8;
  if (!stream)
    return HasHigh(text) && ConverterAcceptsUtf8(text) ? TEncoding::kUtf8 : TEncoding::kGbk;
  // The first line with a high byte; its line end ends it, a NUL too.
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n' || text[i] == '\0') {
      const std::string_view line = text.substr(start, i - start);
      if (HasHigh(line)) return ConverterAcceptsUtf8(line) ? TEncoding::kUtf8 : TEncoding::kGbk;
      if (i < text.size() && text[i] == '\0') break;
      start = i + 1;
    }
  }
  return TEncoding::kGbk;
}

std::vector<std::string> Paragraphs(std::string_view text, TEncoding encoding,
                                    TParagraphs paragraphs) {
  std::vector<std::string> out;
  bool open = false;  // the last paragraph takes the next line
  for (const std::string& line : Lines(text)) {
    const std::string normalised = TComFunc::NormaliseLine(line, encoding);
    // With kBlank, "a\nb\n\nc" gives "a b" and "c"; otherwise open stays false and each non-empty
    // line stands alone.
    if (normalised.empty()) {
      open = false;
    } else if (open) {
      out.back() += " " + normalised;
    } else {
      out.push_back(normalised);
      open = paragraphs == TParagraphs::kBlank;
    }
  }
  return out;
}

std::vector<TSegmentEntry> Sentences(std::string_view text, const TAbbrevList& abbrevs,
                                     TEncoding encoding, bool stream, TParagraphs paragraphs) {
  if (encoding == TEncoding::kAuto) encoding = Decide(text, stream);
  bool bom;
  text = Body(text, encoding, &bom);
  const TSplitter splitter;
  std::vector<TSegmentEntry> sentences;
  int64_t para_no = 0;
  for (const std::string& paragraph : Paragraphs(text, encoding, paragraphs)) {
    splitter.SplitParagraph(++para_no, paragraph, abbrevs, sentences);
  }
  return sentences;
}

std::string Result(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                   TEncoding encoding, bool keep_bom, bool stream, TParagraphs paragraphs) {
  if (encoding == TEncoding::kAuto) encoding = Decide(text, stream);
  bool bom;
  // Called for the bom flag alone; Sentences gets the full text and strips the mark itself.
  Body(text, encoding, &bom);
  std::string out = bom && keep_bom ? std::string(kBom) : "";
  TResultFormatter formatter(layout);
  // The encoding is settled by now, so Sentences does not call Decide and the false for stream
  // changes nothing.
  for (const TSegmentEntry& e : Sentences(text, abbrevs, encoding, false, paragraphs)) {
    formatter.Append(e, out);
  }
  return out;
}

}  // namespace kelvane::reference
