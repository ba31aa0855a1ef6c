// Both splitting passes as defined, over the patterns through RE2, and a
// whole text segmented the same way: the definition that the engine's scan
// is tested against.
#ifndef KELVANE_TESTS_REFERENCE_SPLITTER_H_
#define KELVANE_TESTS_REFERENCE_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/result_writer.h"
#include "engine/text_options.h"
#include "tests/reference/matcher.h"

namespace kelvane::reference {

class TSplitter {
 public:
  TSplitter();

  // Pass 1: cuts after a match of kMarkPattern; each piece ends with the
  // whitespace byte before the next sentence.
  void SplitByMarks(int64_t para_no, std::string_view text,
                    std::vector<TSegmentEntry>& target) const;

  // Pass 2: cuts after period-final tokens that `abbrevs` does not list.
  // `kept`, when given, receives each looked-up token the list held.
  void SplitByPeriods(int64_t para_no, std::string_view text, const TAbbrevList& abbrevs,
                      std::vector<TSegmentEntry>& target,
                      std::vector<std::string>* kept = nullptr) const;

  // Pass 1, then pass 2 over every trimmed, non-empty piece.
  void SplitParagraph(int64_t para_no, std::string_view paragraph, const TAbbrevList& abbrevs,
                      std::vector<TSegmentEntry>& target,
                      std::vector<std::string>* kept = nullptr) const;

 private:
  std::shared_ptr<const TMatcher> marks_, periods_;
};

// The lines of a text: a line ends at CR, LF or CR LF; nothing after a NUL.
std::vector<std::string> Lines(std::string_view text);

// kAuto's rule, by glibc's iconv: UTF-8 when `text` starts with a byte-order mark or
// is valid UTF-8 with a byte above 0x7F; GBK otherwise. For a stream, the
// rule is applied to the first line that holds a byte above 0x7F.
TEncoding Decide(std::string_view text, bool stream = false);

// The paragraphs of a text, each line normalised: every line that is not
// empty so, or with kBlank the runs of such lines up to an empty one, each
// run joined by one space.
std::vector<std::string> Paragraphs(std::string_view text, TEncoding encoding,
                                    TParagraphs paragraphs);

// Every sentence of a text as the definition has them (untrimmed pieces).
std::vector<TSegmentEntry> Sentences(std::string_view text, const TAbbrevList& abbrevs,
                                     TEncoding encoding, bool stream = false,
                                     TParagraphs paragraphs = TParagraphs::kLine);

// The result bytes for a text: what a result file holds for it alone.
std::string Result(std::string_view text, const TAbbrevList& abbrevs, TResultOptions layout,
                   TEncoding encoding, bool keep_bom, bool stream = false,
                   TParagraphs paragraphs = TParagraphs::kLine);

}  // namespace kelvane::reference

#endif  // KELVANE_TESTS_REFERENCE_SPLITTER_H_
