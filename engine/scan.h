// The scan at the heart of the engine: one pass over a text's bytes that
// normalises full-width characters and spaces, decides both splitting passes
// with a few bytes of look-ahead, and writes the result lines in place.
// Internal to the engine: TResultStream drives it; see result_stream.h.
#ifndef KELVANE_ENGINE_SCAN_H_
#define KELVANE_ENGINE_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abbrev_list.h"
#include "engine/encoding.h"
#include "engine/kernels/kernels.h"
#include "engine/result_stream.h"
#include "engine/result_writer.h"
#include "engine/text_options.h"

namespace kelvane {

// The result bytes on their way to a sink. The scan writes at `w` directly;
// past `limit` it calls Flush(), and writes may go up to kSlack bytes beyond.
class TOutBuffer {
 public:
  static constexpr size_t kSlack = 256;

  TOutBuffer(TResultSink& sink, size_t capacity);
  ~TOutBuffer();

  char* begin() const { return data_; }
  // The offset in the whole result of `p`, a pointer into the buffer.
  uint64_t OffsetOf(const char* p) const { return base_ + static_cast<uint64_t>(p - data_); }
  // The pointer for `offset`, or nullptr when it lies before the buffer.
  char* PointerTo(uint64_t offset) const {
    return offset >= base_ ? data_ + (offset - base_) : nullptr;
  }

  // Hands what was not handed yet to the sink.
  void Drain();
  // The same for the bytes before `upto` only; the rest may still change.
  void Drain(char* upto);
  // The first byte not handed on yet.
  char* unsent() const { return unsent_; }

  // Makes room for `capacity` bytes before a flush, keeping the contents.
  void Grow(size_t capacity);
  size_t capacity() const { return static_cast<size_t>(limit - data_); }

  // The sink, for bytes that bypass the buffer (after Drain()).
  TResultSink& sink() const { return sink_; }
  // After Drain(): keeps bytes [keep, w) at the start, those after
  // unsent() still to be handed on when Drain(upto) left them.
  void Keep(char* keep);

  // Forgets every byte not handed on; the next byte written is at `offset`
  // of the result.
  void Reset(uint64_t offset) {
    w = unsent_ = data_;
    base_ = offset;
  }

  char* w;      // where the next byte goes
  char* limit;  // flush when w passes it

  TOutBuffer(const TOutBuffer&) = delete;
  TOutBuffer& operator=(const TOutBuffer&) = delete;

 private:
  TResultSink& sink_;
  char* data_;
  char* unsent_;       // bytes before it went to the sink already
  uint64_t base_ = 0;  // result offset of data_[0]
};

// Scans one text. Feed it the bytes in order with Scan(); end with Finish().
class TScanner {
 public:
  // How far Scan() may look beyond a byte before deciding it.
  static constexpr size_t kLookAhead = 8;

  // `encoding` is kGbk or kUtf8. `observer` may be null. With
  // TParagraphs::kBlank a line end inside a paragraph counts as one space
  // between its lines, trimmed as a line is, and a blank line ends it.
  TScanner(const TAbbrevList& abbrevs, TResultFormatter& layout, TOutBuffer& out,
           TEncoding encoding, TScanObserver* observer = nullptr, TRules rules = TRules::kParts,
           TParagraphs paragraphs = TParagraphs::kLine);

  // Scans bytes [data, data + size). Unless `last`, up to kLookAhead bytes
  // at the end may be left over (a CR, or a byte that may start a
  // full-width character): returns how many bytes were used, and the rest
  // is to be given again in front of the next bytes. Stops for good at a
  // NUL byte.
  size_t Scan(const char* data, size_t size, bool last);
  // The same, `data` being the text's bytes from offset `at`, for the
  // source observer's offsets.
  size_t Scan(const char* data, size_t size, bool last, uint64_t at) {
    src_base_ = at;
    return Scan(data, size, last);
  }

  // Sees where each sentence came from (null for none).
  void set_source_observer(TSourceObserver* sources) { sources_ = sources; }

  // Ends the text: closes its last line (and paragraph).
  void Finish();

  // A NUL byte ended the text; further bytes are ignored.
  bool stopped() const { return stopped_; }

  // Paragraphs so far.
  int64_t para_no() const { return para_no_; }

  // Changes how bytes of 0x80 and above are read from now on; safe at any
  // point where Scan() returned (the scan holds no half character).
  void set_encoding(TEncoding encoding);

  // Makes room in the output buffer: hands it on, keeping what the rules
  // may still look back at.
  void Flush();

 private:
  // What the last bytes written may still start: nothing; a mark (with up
  // to two quotes) whose next byte is awaited; or, with a blank after it,
  // a cut of the marks pass or of the period pass that the byte after the
  // blank decides.
  // With the extended rules, kHold: the bytes after a mark and its blank
  // are held back until the word they start shows whether the end stands
  // (a footnote mark or an emoticon that belongs to it; a lower-case word
  // that opens a clause).
  enum class TCand : uint8_t { kNone, kAfterMark, kMarks, kPeriod, kHold };
  enum class THold : uint8_t { kNote, kOpener, kCapital, kName, kNumber };
  // With kNumber, how far the bytes held after a bare number have got:
  // its digits, the blanks after them, a capitalised word, the blanks
  // after that.
  enum class TNumberPart : uint8_t { kDigits, kBlanks, kWord, kWordBlanks };
  // kCutBefore: the token is the label of the next list item, which starts
  // a sentence (extended rules).
  enum class TToken : uint8_t { kNoMatch, kKept, kCut, kCutBefore };

  const char* Decode(const char* p, const char* end);
  // The source offset of `p`, a pointer into the bytes Scan() was given.
  uint64_t SourceAt(const char* p) const {
    return src_base_ + static_cast<uint64_t>(p - src_data_);
  }
  // The character being decided is source bytes [begin, end); kept only
  // for a source observer.
  void SetSource(const char* p, size_t n) {
    if (sources_ == nullptr) return;
    src_begin_ = SourceAt(p);
    src_end_ = src_begin_ + n;
  }
  const char* FastRun(const char* p, const char* end);
  void RunSources(const char* p, const char* in);
  template <bool kWatched>
  const char* MarkAtOnce(const char* p, const char* end);
  const char* WatchedMarkAtOnce(const char* p, const char* end);
  template <bool kWatched>
  void MarkBlankByte(char mark, const char* p, size_t n);
  void NoteVisible();
  void PutMark(char mark);
  template <bool kWatched>
  void BlankByte(char c);
  template <bool kWatched>
  const char* MarkLineEnd(char mark, const char* p, size_t n);
  template <bool kWatched>
  const char* LineEndAfterMark(const char* p);
  template <bool kWatched>
  const char* MarkQuotes(char mark, const char* p, const char* q, const char* end);
  size_t FullWidthByteAt(const char* p, const char* end, char& byte) const;
  void Put(char c);
  void PutFullWidth(char a, const char* source);
  void PutVisible(char c);
  void PutBlank(char c);
  bool Resolve(char c);
  bool IsCloser(char c) const;
  bool StartsWord(char c) const;
  bool LowerWordBeforeMark(char c) const;
  void StartHold(THold kind, char c);
  bool HoldVisible(char c);
  void CloseHold(bool whole_word);
  bool HoldNumber(char c);
  void NumberEnds(bool is_note);
  bool LowerWordEndsAtMark(bool capital_first, char run) const;
  // The token that ends just before `end` in the buffer: its first byte
  // there (the buffer's start when it began before), whether the period
  // pass examines it, whether it began before what the buffer holds, and
  // its first bracket (nullptr for none).
  struct TTokenStart {
    char* start;
    bool examinable;
    bool lost;
    char* bracket;
  };
  TTokenStart TokenEndingAt(char* end) const;
  TToken PeriodToken(char next);
  bool MarkInName();
  // The fewest lower-case letters of a word after which any word starts
  // a sentence (extended rules).
  static constexpr uint32_t kLongWord = 5;
  bool LongLowerWordBeforePeriod() const;
  void NoteLostShape(char c);
  bool ItemLabel(char* start, std::string_view token, TToken& decision);
  void CutBefore(char* start);
  char* LabelGap() const;
  void OpenSentence(bool first_token_examinable);
  void CloseSentence();
  void LineEnd(bool text_ends);
  void Write(std::string_view bytes);

  const TAbbrevList& abbrevs_;
  TResultFormatter& layout_;
  TOutBuffer& out_;
  TScanObserver* observer_;
  const size_t keep_;  // longest entry + 1: how much of a long token is kept
  bool utf8_;
  const TKernel kernel_;
  const bool extended_;    // TRules::kExtended: the ends of extended_rules.h too
  const bool join_lines_;  // TParagraphs::kBlank
  const size_t rule_set_;  // the index of the rules in kRuleSets
  // MarkBlankByte() may decide a mark, a space and a byte at once.
  const bool marks_at_once_;
  kernels::TCopyFn copy_;  // the kernel for them in this encoding
  // The layout's, read once: no decoration in front of a line; what ends
  // one, padded to a fixed size for the copy.
  bool bare_lines_ = false;
  std::array<char, 8> line_end_{};
  uint8_t line_end_size_ = 0;

  bool stopped_ = false;
  bool in_para_ = false;  // the line (the paragraph) has had a byte above 0x20
  // With join_lines_: a line of the paragraph ended, and no byte above 0x20
  // has come since; the next one follows a space, a line end closes it.
  bool joined_ = false;
  TCand cand_before_blanks_ = TCand::kNone;  // cand_ before the first of pend_
  int64_t para_no_ = 0;
  TCand cand_ = TCand::kNone;
  char mark_ = 0;
  int quotes_ = 0;
  bool from_after_next_ = false;  // move from_ behind the next byte written
  std::string pend_;              // bytes 0x20 and below, not yet placed

  // The extended rules' state. fw_mark_: the mark of kAfterMark was a
  // full-width one, which ends a sentence with no blank after it.
  // virtual_blank_: pend_ holds the blank such a mark stands for, which is
  // never written. opens_next_: the next byte is a full-width opening
  // quote, which starts the next sentence rather than closing this one.
  bool fw_mark_ = false;
  bool virtual_blank_ = false;
  bool opens_next_ = false;
  bool lead_in_ = false;  // the token PeriodToken() kept is IsLeadIn()
  THold hold_ = THold::kNote;
  std::string held_;        // with kHold: the blanks, then the word so far
  size_t held_blanks_ = 0;  // how many of held_ are blanks
  TNumberPart number_part_ = TNumberPart::kDigits;
  bool number_after_cut_ = false;  // with kNumber: a cut stood before the number
  uint64_t sentence_at_ = 0;       // where the current sentence's text starts
  std::string item_next_;          // the label of the list item after this one
  // Blanks before a label that CutBefore() may still take back: at most so
  // many, and never handed on while item_next_ is set.
  static constexpr size_t kLabelGap = 16;
  char* label_at_ = nullptr;  // with kCutBefore: the label's first byte

  // Where sentences come from in the source. src_base_: the offset of
  // src_data_, the bytes Scan() was given. src_begin_, src_end_: the
  // character being decided. vis_end_: the end of the last visible byte
  // written; sentence_src_: where the current sentence started. word_src_
  // and before_word_end_: where the last word written started, and
  // vis_end_ before it, for a cut before a list item's label; a word
  // starts with the next visible byte when word_next_. held_src_: each
  // held byte's character.
  TSourceObserver* sources_ = nullptr;
  uint64_t src_base_ = 0;
  const char* src_data_ = nullptr;
  uint64_t src_begin_ = 0, src_end_ = 0;
  uint64_t vis_end_ = 0;
  uint64_t sentence_src_ = 0;
  uint64_t word_src_ = 0, before_word_end_ = 0;
  bool word_next_ = false;
  struct TSourceRange {
    uint64_t begin, end;
  };
  std::vector<TSourceRange> held_src_;

  // Where the period pass may look for its next token: a token is examined
  // only when the whitespace before it lies at or after from_.
  uint64_t from_ = 0;
  bool first_token_ok_ = false;      // the token starting at from_ counts too
  bool first_token_headed_ = false;  // it has a head of control bytes not written

  // The start of the current token when Flush() had to drop it.
  struct TLostHead {
    bool active = false;
    bool examinable = false;
    bool has_bracket = false;
    bool all_control = true;
    // For a long lower-case word's period: the head is quotes, brackets
    // and control bytes (kLead), those then lower-case letters (kLower,
    // `letters` of them), or anything else (kOther).
    enum class TShape : uint8_t { kLead, kLower, kOther } shape = TShape::kLead;
    uint32_t letters = 0;
  } lost_;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_SCAN_H_
