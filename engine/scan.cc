#include "engine/scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/extended_rules.h"
#include "engine/full_width.h"
#include "engine/kernels/kernel_bytes.h"
#include "engine/scan_bytes.h"

namespace kelvane {
namespace {

// The classes of bytes the rules ask about, from the rules' bytes.
enum : uint8_t { kWs = 1, kLower = 2, kQuote = 4, kMark = 8, kBracket = 16 };

constexpr std::array<uint8_t, 256> MakeClasses(const TRuleBytes& rules) {
  std::array<uint8_t, 256> c{};
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    c[b] = (rules.whitespace.Has(byte) ? kWs : 0) | (rules.lower.Has(byte) ? kLower : 0) |
           (rules.quotes.Has(byte) ? kQuote : 0) | (rules.marks.Has(byte) ? kMark : 0) |
           (rules.brackets.Has(byte) ? kBracket : 0);
  }
  return c;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses(kDefaultRuleBytes);

inline bool Is(char c, uint8_t cls) { return (kClass[static_cast<uint8_t>(c)] & cls) != 0; }

// Quotes, brackets and control bytes may stand before a word: a long
// lower-case one, or a name with its own mark.
bool IsLead(char c) { return Is(c, kQuote) || Is(c, kBracket) || static_cast<uint8_t>(c) <= 0x20; }

constexpr std::string_view kLongDash = FullWidthTwiceReplacement();

// One step of Scan() starts with the output at or before out_.limit: the
// kernel stays before it, and the byte or character then decided may close
// a sentence, open the next and put the longest replacement. Write() stops
// this far short of the slack.
constexpr size_t kMostPastLimit =
    TResultFormatter::kMaxLineEnd + TResultFormatter::kMaxPrefix + kLongDash.size();
static_assert(TOutBuffer::kSlack > kMostPastLimit,
              "a step of the scan may write more past the output's limit than its slack");
// CloseSentence() copies a line end padded to this size.
constexpr size_t kLineEndCopy = 8;
static_assert(TResultFormatter::kMaxLineEnd <= kLineEndCopy);
static_assert(TOutBuffer::kSlack > kMostPastLimit + kLineEndCopy - TResultFormatter::kMaxLineEnd,
              "the padded line end may write past the output's slack");

// The ideographic space U+3000, a blank for the extended rules.
inline bool IsIdeographicSpace(const char* p, bool utf8) {
  return utf8 ? p[0] == '\xE3' && p[1] == '\x80' && p[2] == '\x80'
              : p[0] == '\xA1' && p[1] == '\xA1';
}

// The opening quotes U+2018 and U+201C, which the table turns into the
// same bytes as the closing ones.
inline bool IsOpeningQuote(const char* p, bool utf8) {
  return utf8 ? p[0] == '\xE2' && p[1] == '\x80' && (p[2] == '\x98' || p[2] == '\x9C')
              : p[0] == '\xA1' && (p[1] == '\xAE' || p[1] == '\xB0');
}

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
// A byte that Put() writes as it is when no decision is pending.
inline bool IsPlain(char c) {
  return static_cast<uint8_t>(c) > 0x20 && static_cast<uint8_t>(c) < 0x80 && !Is(c, kMark);
}

// A footnote's bare number: at most so many digits. Held back with the
// words after it, no more than so many bytes.
constexpr size_t kNoteDigits = 3;
constexpr size_t kNumberHeldLongest = 40;

}  // namespace

TOutBuffer::TOutBuffer(TResultSink& sink, size_t capacity) : sink_(sink) {
  // Page-aligned, so that the kernel copies whole pages when writing.
  const size_t size = (capacity + kSlack + 4095) / 4096 * 4096;
  data_ = static_cast<char*>(std::aligned_alloc(4096, size));
  if (data_ == nullptr) throw std::bad_alloc();
  w = unsent_ = data_;
  limit = data_ + capacity;
}

TOutBuffer::~TOutBuffer() { std::free(data_); }

void TOutBuffer::Grow(size_t capacity) {
  if (capacity <= this->capacity()) return;
  const size_t size = (capacity + kSlack + 4095) / 4096 * 4096;
  char* const bigger = static_cast<char*>(std::aligned_alloc(4096, size));
  if (bigger == nullptr) throw std::bad_alloc();
  std::memcpy(bigger, data_, static_cast<size_t>(w - data_));
  w = bigger + (w - data_);
  unsent_ = bigger + (unsent_ - data_);
  std::free(data_);
  data_ = bigger;
  limit = data_ + capacity;
}

void TOutBuffer::Drain() {
  if (w > unsent_) sink_.Write(std::string_view(unsent_, static_cast<size_t>(w - unsent_)));
  unsent_ = w;
}

void TOutBuffer::Drain(char* upto) {
  if (upto > unsent_) sink_.Write(std::string_view(unsent_, static_cast<size_t>(upto - unsent_)));
  unsent_ = std::max(unsent_, upto);
}

void TOutBuffer::Keep(char* keep) {
  const size_t n = static_cast<size_t>(w - keep);
  const size_t unsent = unsent_ > keep ? static_cast<size_t>(unsent_ - keep) : n;
  if (keep != data_) std::memmove(data_, keep, n);
  base_ += static_cast<uint64_t>(keep - data_);
  w = data_ + n;
  unsent_ = data_ + unsent;
}

TScanner::TScanner(const TAbbrevList& abbrevs, TResultFormatter& layout, TOutBuffer& out,
                   TEncoding encoding, TScanObserver* observer, TRules rules,
                   TParagraphs paragraphs)
    : abbrevs_(abbrevs),
      layout_(layout),
      out_(out),
      observer_(observer),
      keep_(std::max(abbrevs.longest(),
                     rules == TRules::kExtended ? BuiltInAbbreviationLongest() : 0) +
            1),
      utf8_(encoding == TEncoding::kUtf8),
      kernel_(CurrentKernel()),
      extended_(rules == TRules::kExtended),
      join_lines_(paragraphs == TParagraphs::kBlank),
      rule_set_(extended_ ? kExtendedRuleSet : kDefaultRuleSet),
      marks_at_once_(!extended_),
      copy_(kernels::CopyFunction(kernel_, rule_set_, utf8_)) {
  const TResultOptions options = layout_.options();
  bare_lines_ = !options.LineNo && !options.ParaNo && !options.SenTag;
  const std::string_view end = layout_.LineEnd();
  std::memcpy(line_end_.data(), end.data(), end.size());
  line_end_size_ = static_cast<uint8_t>(end.size());
}

void TScanner::set_encoding(TEncoding encoding) {
  utf8_ = encoding == TEncoding::kUtf8;
  copy_ = kernels::CopyFunction(kernel_, rule_set_, utf8_);
}

// Bytes that need no decision go through the kernel (engine/kernels/),
// which stops at the first that needs one. It reads up to two bytes past
// its limit and writes no more than it reads, so that a limit two bytes
// short of the end and of the room before out_.limit keeps it inside both.
// Inlined into Scan(), which calls it once a run.
inline const char* TScanner::FastRun(const char* p, const char* end) {
  if (out_.limit - out_.w < 3 || end - p < 3) return p;
  const auto room = static_cast<size_t>(out_.limit - out_.w);
  const char* const limit = p + std::min(room, static_cast<size_t>(end - p)) - 2;
  const kernels::TCopied copied = copy_(p, limit, out_.w);
  out_.w = copied.out;
  // Where words and sentences lie in the source matters to a source
  // observer only.
  if (copied.in != p && sources_ != nullptr) RunSources(p, copied.in);
  return copied.in;
}

// The source offsets after the kernel copied bytes [p, in).
void TScanner::RunSources(const char* p, const char* in) {
  // The kernel copies no blank but a single space before a visible byte,
  // so a run's bytes before its last space end in a visible one.
  if (word_next_) {
    word_src_ = SourceAt(p);
    before_word_end_ = vis_end_;
    word_next_ = false;
  }
  if (in[-1] == ' ') {
    vis_end_ = SourceAt(in - 1);
    word_next_ = true;
    return;
  }
  vis_end_ = SourceAt(in);
  if (extended_) {
    // Only the extended rules cut before a word written already.
    const void* const space = ::memrchr(p, ' ', static_cast<size_t>(in - p));
    if (space != nullptr) {
      before_word_end_ = SourceAt(static_cast<const char*>(space));
      word_src_ = before_word_end_ + 1;
    }
  }
}

// Most sentences of prose end in a mark, one space and a capital, where
// the kernel stops (Scan() looks for them there). Under the default rules
// those three bytes are decided here in one step, as Put() would decide
// them one by one from the state the kernel runs in: the mark is source
// bytes [p, p + n), the space and the byte follow. `kWatched`: a source
// observer is attached (a parameter, so that the scan without one tests
// nothing for it).
template <bool kWatched>
inline void TScanner::MarkBlankByte(char mark, const char* p, size_t n) {
  if constexpr (kWatched) SetSource(p, n);
  PutMark(mark);
  if constexpr (kWatched) {
    NoteVisible();
    SetSource(p + n + 1, 1);
  }
  BlankByte<kWatched>(p[n + 1]);
}

// What a source observer needs of a visible byte just written, from the
// source bytes SetSource() gave: where its word starts, where the visible
// bytes end.
inline void TScanner::NoteVisible() {
  if (sources_ == nullptr) return;
  if (word_next_) {
    word_src_ = src_begin_;
    before_word_end_ = vis_end_;
    word_next_ = false;
  }
  vis_end_ = src_end_;
}

// Put() of a mark from that state.
inline void TScanner::PutMark(char mark) {
  *out_.w++ = mark;
  mark_ = mark;
  quotes_ = 0;
  fw_mark_ = false;
}

// After the mark (and its quotes): one space, then the plain byte `c`,
// whose source SetSource() gave.
template <bool kWatched>
inline void TScanner::BlankByte(char c) {
  cand_before_blanks_ = TCand::kAfterMark;
  cand_ = TCand::kNone;
  lead_in_ = false;
  bool cut = false;
  bool kept = false;
  if (!Is(c, kLower)) {
    if (quotes_ == 0 && mark_ == '.') {
      const TToken token = PeriodToken(c);
      cut = token == TToken::kCut;
      kept = token == TToken::kKept;
    } else {
      cut = true;
    }
  }
  if (cut) {
    CloseSentence();
    OpenSentence(false);
    first_token_headed_ = false;
  } else {
    *out_.w++ = ' ';
    word_next_ = true;
    // The next search starts behind the byte after the space.
    if (kept) first_token_ok_ = false;
  }
  *out_.w++ = c;
  if constexpr (kWatched) NoteVisible();
  if (kept) from_ = out_.OffsetOf(out_.w);
}

// The same for most paragraphs' ends: a mark at [p, p + n), the line end
// after it and the first byte of the next line, which is written too when
// it is plain.
template <bool kWatched>
inline const char* TScanner::MarkLineEnd(char mark, const char* p, size_t n) {
  if constexpr (kWatched) SetSource(p, n);
  PutMark(mark);
  if constexpr (kWatched) NoteVisible();
  return LineEndAfterMark<kWatched>(p + n);
}

template <bool kWatched>
inline const char* TScanner::LineEndAfterMark(const char* p) {
  // As LineEnd() ends a line.
  joined_ = false;
  cand_ = TCand::kNone;
  from_after_next_ = false;
  first_token_headed_ = false;
  CloseSentence();
  in_para_ = false;
  const char c = p[1];
  if (!IsPlain(c)) return p + 1;
  if (out_.w > out_.limit) Flush();
  in_para_ = true;
  ++para_no_;
  if constexpr (kWatched) SetSource(p + 1, 1);
  OpenSentence(false);
  *out_.w++ = c;
  if constexpr (kWatched) NoteVisible();
  return p + 2;
}

// A mark at [p, q) with one or two closing quotes at `q` before the space
// or the line end, as in dialogue: the same in one step, or nullptr when
// the bytes are no such run.
template <bool kWatched>
const char* TScanner::MarkQuotes(char mark, const char* p, const char* q, const char* end) {
  const char* const mark_end = q;
  std::array<char, 2> quotes{};
  int n = 0;
  for (;;) {
    char b = *q;
    const size_t size = static_cast<uint8_t>(b) < 0x80 ? 1 : FullWidthByteAt(q, end, b);
    if (size == 0 || !Is(b, kQuote)) break;
    if (n == 2) return nullptr;  // a third quote ends the candidate
    quotes[n++] = b;
    q += size;
    if (end - q < 2) return nullptr;
  }
  if (n == 0) return nullptr;
  const bool blank = q[0] == ' ' && IsPlain(q[1]);
  if (!blank && !(q[0] == '\n' && !join_lines_)) return nullptr;
  if constexpr (kWatched) SetSource(p, static_cast<size_t>(mark_end - p));
  PutMark(mark);
  if constexpr (kWatched) NoteVisible();
  std::memcpy(out_.w, quotes.data(), quotes.size());
  out_.w += n;
  quotes_ = n;
  if constexpr (kWatched) vis_end_ = SourceAt(q);  // a closer ends the visible bytes
  if (!blank) return LineEndAfterMark<kWatched>(q);
  if constexpr (kWatched) SetSource(q + 1, 1);
  BlankByte<kWatched>(q[1]);
  return q + 2;
}

// The size of the full-width character at `p` when the default rules take
// it for an ASCII byte, `byte` then that; 0 for any other. As Decode()
// reads it, once Scan() has the look-ahead it waits for.
inline size_t TScanner::FullWidthByteAt(const char* p, const char* end, char& byte) const {
  if (end - p < static_cast<ptrdiff_t>(kLookAhead)) return 0;
  char a;
  size_t n;
  if (utf8_) {
    a = FullWidthOfUtf8(p);
    n = 3;
  } else {
    const auto b = static_cast<uint8_t>(p[0]);
    if (b < 0x81 || b > 0xFE || IsLineEnd(p[1])) return 0;
    a = FullWidthOfGbk(b, static_cast<uint8_t>(p[1]));
    n = 2;
  }
  if (a == 0 || a == kFullWidthTwice) return 0;
  byte = a;
  return n;
}

// A mark at `p` where the kernel stopped, decided with what follows it in
// one step: returns where the scan goes on, or nullptr when the bytes are
// no such run. A full-width mark is taken as its byte.
template <bool kWatched>
__attribute__((always_inline)) inline const char* TScanner::MarkAtOnce(const char* p,
                                                                       const char* end) {
  char mark = *p;
  const size_t n = static_cast<uint8_t>(mark) < 0x80 ? 1 : FullWidthByteAt(p, end, mark);
  if (n == 0 || !Is(mark, kMark) || static_cast<size_t>(end - p) < n + 2) return nullptr;
  const char* const q = p + n;
  if (q[0] == ' ' && IsPlain(q[1])) {
    MarkBlankByte<kWatched>(mark, p, n);
    return q + 2;
  }
  if (q[0] == '\n' && !join_lines_) return MarkLineEnd<kWatched>(mark, p, n);
  // The mark and two quotes are written at or before out_.limit.
  if ((Is(q[0], kQuote) || static_cast<uint8_t>(q[0]) >= 0x80) && out_.limit - out_.w >= 3) {
    return MarkQuotes<kWatched>(mark, p, q, end);
  }
  return nullptr;
}

// The scan with a source observer takes this out of line, so that the
// loop without one keeps its registers for itself.
__attribute__((noinline)) const char* TScanner::WatchedMarkAtOnce(const char* p, const char* end) {
  return MarkAtOnce<true>(p, end);
}

size_t TScanner::Scan(const char* data, size_t size, bool last) {
  const char* p = data;
  const char* const end = data + size;
  src_data_ = data;
  while (p < end && !stopped_) {
    if (out_.w > out_.limit) Flush();
    if (in_para_ && pend_.empty() && cand_ == TCand::kNone && !from_after_next_ && !joined_) {
      p = FastRun(p, end);  // stays within out_.limit
      if (p == end) break;
      // The mark's byte is written at or before out_.limit: no flush falls
      // between it and what follows.
      // A full-width mark is taken as its byte.
      if (marks_at_once_ && out_.w < out_.limit) {
        const char* const next =
            sources_ == nullptr ? MarkAtOnce<false>(p, end) : WatchedMarkAtOnce(p, end);
        if (next != nullptr) {
          p = next;
          continue;
        }
      }
    }
    const char c = *p;
    // Only a CR and the bytes that may start a full-width character look
    // ahead; everything else is decided as soon as it arrives, so that a
    // pipeline gets each line's sentences at once.
    if (!last && (c == '\r' || static_cast<uint8_t>(c) >= 0x80) &&
        static_cast<size_t>(end - p) < kLookAhead) {
      break;
    }
    if (IsLineEnd(c)) {
      LineEnd(c == '\0');
      ++p;
      if (c == '\0') {
        stopped_ = true;
      } else if (c == '\r' && p < end && *p == '\n') {
        ++p;
      }
    } else if (static_cast<uint8_t>(c) < 0x80) {
      SetSource(p, 1);
      Put(c);
      ++p;
    } else {
      p = Decode(p, end);
    }
  }
  const size_t used = stopped_ ? size : static_cast<size_t>(p - data);
  src_base_ += used;  // the bytes left over come again first
  return used;
}

void TScanner::Finish() { LineEnd(true); }

// A byte of 0x80 or above at p: one character, replaced when the table
// has it.
const char* TScanner::Decode(const char* p, const char* end) {
  const auto b = static_cast<uint8_t>(p[0]);
  if (utf8_) {
    const char a = end - p >= 3 ? FullWidthOfUtf8(p) : 0;
    if (a == kFullWidthTwice) {
      if (end - p >= 6 && std::memcmp(p, p + 3, 3) == 0) {
        SetSource(p, 6);
        for (const char c : kLongDash) Put(c);
        return p + 6;
      }
    } else if (a != 0) {
      SetSource(p, 3);
      if (extended_) {
        PutFullWidth(a, p);
      } else {
        Put(a);  // the default rules ask nothing of the character it was
      }
      return p + 3;
    } else if (extended_ && end - p >= 3 && IsIdeographicSpace(p, true)) {
      PutBlank(' ');
      return p + 3;
    }
    SetSource(p, 1);
    PutVisible(p[0]);
    return p + 1;
  }
  // GBK: a lead byte takes the next byte of the line with it.
  if (b >= 0x81 && b <= 0xFE && end - p >= 2 && !IsLineEnd(p[1])) {
    const char a = FullWidthOfGbk(b, static_cast<uint8_t>(p[1]));
    if (a == kFullWidthTwice) {
      if (end - p >= 4 && p[2] == p[0] && p[3] == p[1]) {
        SetSource(p, 4);
        for (const char c : kLongDash) Put(c);
        return p + 4;
      }
    } else if (a != 0) {
      SetSource(p, 2);
      if (extended_) {
        PutFullWidth(a, p);
      } else {
        Put(a);  // the default rules ask nothing of the character it was
      }
      return p + 2;
    } else if (extended_ && IsIdeographicSpace(p, false)) {
      PutBlank(' ');
      return p + 2;
    }
    SetSource(p, 2);
    PutVisible(p[0]);
    Put(p[1]);  // the second byte is text like any other for squeezing and splitting
    return p + 2;
  }
  SetSource(p, 1);
  PutVisible(p[0]);
  return p + 1;
}

// `a`, the ASCII byte for the full-width character at `source`.
void TScanner::PutFullWidth(char a, const char* source) {
  if (!extended_) return Put(a);
  opens_next_ = IsOpeningQuote(source, utf8_);
  Put(a);
  opens_next_ = false;
  // Typed the Chinese way, a stop has no blank after it.
  if (Is(a, kMark) && cand_ == TCand::kAfterMark) fw_mark_ = true;
}

void TScanner::Put(char c) {
  if (static_cast<uint8_t>(c) <= 0x20) {
    PutBlank(c);
  } else {
    PutVisible(c);
  }
}

void TScanner::PutVisible(char c) {
  if (joined_) {
    joined_ = false;
    PutBlank(' ');  // the line end between two lines of the paragraph
  }
  if (cand_ == TCand::kHold && HoldVisible(c)) return;
  if (!in_para_) {
    in_para_ = true;
    ++para_no_;
    OpenSentence(false);
  } else if (!pend_.empty()) {
    if (Resolve(c)) return;
  } else if (cand_ == TCand::kAfterMark) {
    // Without whitespace after the mark, only a quote keeps it a candidate.
    if (IsCloser(c)) {
      ++quotes_;
      *out_.w++ = c;
      vis_end_ = src_end_;
      return;
    }
    if (extended_ && quotes_ == 0 && mark_ == '.' && !fw_mark_ && IsDigit(c) &&
        LowerWordEndsAtMark(true, 0)) {
      // "in Dulwich.17 The next": perhaps a footnote's number.
      StartHold(THold::kNumber, c);
      number_part_ = TNumberPart::kDigits;
      number_after_cut_ = false;
      return;
    }
    if ((fw_mark_ && StartsWord(c)) || (quotes_ == 0 && LowerWordBeforeMark(c))) {
      // A full-width stop: decided as if one blank followed it.
      PutBlank(' ');
      virtual_blank_ = true;
      if (Resolve(c)) return;
    } else {
      cand_ = TCand::kNone;
    }
  }
  *out_.w++ = c;
  NoteVisible();
  if (from_after_next_) {
    from_ = out_.OffsetOf(out_.w);
    from_after_next_ = false;
  }
  if (Is(c, kMark)) {
    cand_ = TCand::kAfterMark;
    mark_ = c;
    quotes_ = 0;
    fw_mark_ = false;
  }
}

// A byte that keeps a mark just before it a candidate: a quote; for the
// extended rules also a closing bracket, and a third closer, as in `.")`.
bool TScanner::IsCloser(char c) const {
  if (!extended_) return Is(c, kQuote) && quotes_ < 2;
  if (opens_next_) return false;
  return (Is(c, kQuote) || c == ')' || c == ']') && quotes_ < 3;
}

// "wonders.Neither": an ASCII mark with no blank between a lower-case word
// and a capital, where file names and addresses (`site.Com`, `Kevin.A`)
// have a capital or a period before.
bool TScanner::LowerWordBeforeMark(char c) const {
  if (!extended_) return false;
  // "recruits foreigners?thanks": after "?" no capital is needed.
  if (mark_ == '?' && Is(c, kLower)) {
    return LowerWordEndsAtMark(false, 0) || LowerWordEndsAtMark(false, '?');
  }
  if (!IsUpper(c)) return false;
  // "art recovery...Out of": dots that end a word, and then a capital.
  return LowerWordEndsAtMark(false, 0) || (mark_ == '.' && LowerWordEndsAtMark(true, '.'));
}

// The mark just written ends a word of lower-case letters (with
// `capital_first`, perhaps after a capital; with a `run` mark, the last of
// two to four of them after the word) with a blank, a quote, a bracket or
// a comma before it.
bool TScanner::LowerWordEndsAtMark(bool capital_first, char run) const {
  // At most 12 letters (10 after a run), which the buffer always holds
  // with the byte before.
  const ptrdiff_t longest = run != 0 ? 10 : 12;
  const char* const stop = out_.begin();
  const char* const mark = out_.w - 1;
  const char* end = mark;
  if (run != 0) {
    while (end > stop && end[-1] == run && mark - end < 3) --end;
    if (end == mark) return false;
  }
  const char* p = end;
  while (p > stop && end - p <= longest && Is(p[-1], kLower)) --p;
  if (end - p < 2 || end - p > longest || p == stop) return false;
  if (capital_first && IsUpper(p[-1])) {
    if (--p == stop) return false;
  }
  const char b = p[-1];
  return Is(b, kWs) || b == '"' || b == '\'' || b == '(' || b == ',';
}

// The byte after a full-width stop begins the next sentence when it may
// begin a word; after another mark, a comma or a colon the stop ends
// nothing yet.
bool TScanner::StartsWord(char c) const {
  const auto b = static_cast<uint8_t>(c);
  return b >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         Is(c, kQuote) || Is(c, kBracket);
}

// The end that Resolve() found waits for the word after it: `c` is its
// first byte, the blanks before it in pend_.
void TScanner::StartHold(THold kind, char c) {
  hold_ = kind;
  cand_ = TCand::kHold;
  held_.clear();
  if (!virtual_blank_) held_ = pend_;
  held_blanks_ = held_.size();
  held_.push_back(c);
  held_src_.clear();
  held_src_.push_back({src_begin_, src_end_});
  pend_.clear();
  virtual_blank_ = false;
}

// With kHold: true when `c` joins the held word; otherwise the word ends
// before `c`, which is then written as usual.
bool TScanner::HoldVisible(char c) {
  if (hold_ == THold::kNumber) {
    if (HoldNumber(c)) return true;
    if (cand_ == TCand::kHold) CloseHold(false);
    return false;
  }
  const size_t n = held_.size() - held_blanks_;
  if (hold_ != THold::kNote) {
    if (Is(c, kLower) && n < kClauseOpenerLongest + 1) {
      held_.push_back(c);
      held_src_.push_back({src_begin_, src_end_});
      return true;
    }
    // "i'm", "it's": an apostrophe ends the word as a blank does.
    CloseHold(c == '\'' || c == ',');
    return false;
  }
  if (n < kNoteLongest + 1) {
    held_.push_back(c);
    held_src_.push_back({src_begin_, src_end_});
    return true;
  }
  CloseHold(false);
  return false;
}

// The held word has ended; `whole_word` when a blank, a line end (or for
// an opener an apostrophe) ended it. Writes what was held, cutting where
// the rules say, and goes on as after its last byte.
void TScanner::CloseHold(bool whole_word) {
  if (hold_ == THold::kNumber) return NumberEnds(false);
  std::string held;
  held.swap(held_);
  const std::string_view blanks(held.data(), held_blanks_);
  const std::string_view word = std::string_view(held).substr(held_blanks_);
  // The held bytes' characters, and the one being decided now.
  const std::vector<TSourceRange> sources = held_src_;
  const TSourceRange now = {src_begin_, src_end_};
  cand_ = TCand::kNone;
  if (hold_ == THold::kNote) {
    if (whole_word && IsNoteAfterEnd(word)) {
      // The note belongs to the sentence before, and the end moves past
      // it, as past a closing quote.
      Write(blanks);
      Write(word);
      if (!blanks.empty()) {
        word_src_ = sources.front().begin;
        before_word_end_ = vis_end_;
      }
      vis_end_ = sources.back().end;
      cand_ = TCand::kAfterMark;
      mark_ = '!';
      quotes_ = 1;
      fw_mark_ = false;
      return;
    }
    CloseSentence();
    src_begin_ = sources.front().begin;
    OpenSentence(true);
  } else if (whole_word &&
             (hold_ == THold::kOpener
                  ? IsClauseOpener(word)
                  : IsCapitalOpener(word) || (hold_ == THold::kName && IsArticle(word)))) {
    CloseSentence();
    src_begin_ = sources.front().begin;
    OpenSentence(true);
  } else {
    Write(blanks);
    word_next_ = !blanks.empty();
    if (hold_ == THold::kCapital || hold_ == THold::kName) {
      // As after any abbreviation kept: the word after it is examined.
      first_token_ok_ = true;
      first_token_headed_ = false;
      from_ = out_.OffsetOf(out_.w) - (blanks.empty() ? 0 : blanks.size() - 1);
    }
  }
  for (size_t i = 0; i < word.size(); ++i) {
    src_begin_ = sources[i].begin;
    src_end_ = sources[i].end;
    PutVisible(word[i]);
  }
  src_begin_ = now.begin;
  src_end_ = now.end;
}

// With kNumber: true when `c` (a blank or not) joins what is held after
// the number. A footnote's number is followed by a sentence: a capitalised
// word and a lower-case one ("rights. 4 Even though"); a count or an
// address is not ("A Novel. 2 Volumes.", "24 Chevron Square").
bool TScanner::HoldNumber(char c) {
  if (held_.size() >= kNumberHeldLongest) return false;
  const bool blank = Is(c, kWs);
  switch (number_part_) {
    case TNumberPart::kDigits:
      if (IsDigit(c) && held_.size() - held_blanks_ < kNoteDigits) break;
      if (!blank) return false;
      number_part_ = TNumberPart::kBlanks;
      break;
    case TNumberPart::kBlanks:
      if (blank) break;
      if (!IsUpper(c)) return false;
      number_part_ = TNumberPart::kWord;
      break;
    case TNumberPart::kWord:
      if (Is(c, kLower)) break;
      if (!blank) return false;
      number_part_ = TNumberPart::kWordBlanks;
      break;
    case TNumberPart::kWordBlanks:
      if (blank) break;
      if (!Is(c, kLower)) return false;
      NumberEnds(true);
      return false;
  }
  held_.push_back(c);
  held_src_.push_back({src_begin_, src_end_});
  return true;
}

// The bytes held after a bare number are written: with `is_note` the
// number ends the sentence before it, and the next starts at the word
// after it; otherwise they go on as they would have without the hold.
void TScanner::NumberEnds(bool is_note) {
  std::string held;
  held.swap(held_);
  cand_ = TCand::kNone;
  const std::string_view blanks(held.data(), held_blanks_);
  const std::string_view rest = std::string_view(held).substr(held_blanks_);
  // The held bytes' characters, and the one being decided now.
  const std::vector<TSourceRange> sources = held_src_;
  const TSourceRange now = {src_begin_, src_end_};
  size_t i = 0;
  if (is_note) {
    while (IsDigit(rest[i])) ++i;
    Write(blanks);
    Write(rest.substr(0, i));
    if (!blanks.empty()) {
      word_src_ = sources.front().begin;
      before_word_end_ = vis_end_;
    }
    vis_end_ = sources[i - 1].end;
    while (static_cast<uint8_t>(rest[i]) <= 0x20) ++i;
    CloseSentence();
    src_begin_ = sources[i].begin;
    OpenSentence(true);
  } else if (number_after_cut_) {
    CloseSentence();
    src_begin_ = sources.front().begin;
    OpenSentence(true);
  }
  for (; i < rest.size(); ++i) {
    if (out_.w > out_.limit) Flush();  // more than one step of the scan writes
    src_begin_ = sources[i].begin;
    src_end_ = sources[i].end;
    Put(rest[i]);
  }
  src_begin_ = now.begin;
  src_end_ = now.end;
}

// Bytes 0x20 and below wait until the next byte above 0x20 shows whether
// they are inside a sentence, between two, or at the end of the line.
void TScanner::PutBlank(char c) {
  if (!in_para_ || joined_) return;  // the start of a line is trimmed
  if (cand_ == TCand::kHold) {
    if (hold_ == THold::kNumber && HoldNumber(c)) return;
    if (cand_ == TCand::kHold) CloseHold(true);
  }
  if (c == ' ' && (pend_.empty() ? out_.w[-1] == ' ' : pend_.back() == ' ')) return;
  if (pend_.empty()) cand_before_blanks_ = cand_;
  if (pend_.empty() && cand_ == TCand::kAfterMark) {
    if (!Is(c, kWs)) {
      cand_ = TCand::kNone;
    } else if (quotes_ > 0 || mark_ != '.') {
      cand_ = TCand::kMarks;
    } else {
      cand_ = TCand::kPeriod;
    }
  }
  pend_.push_back(c);
}

// `c`, a byte above 0x20, follows the pending blanks: a cut goes where the
// first blank is, or the blanks are text. True when the extended rules
// hold `c` back with the blanks until the word it starts ends.
bool TScanner::Resolve(char c) {
  const bool after_period = cand_ == TCand::kPeriod;
  // The byte after the first blank must be neither whitespace nor a-z.
  const bool x_pending = pend_.size() >= 2;
  bool cut = false;
  // "Yahoo! Mail": a name's own mark is kept as an abbreviation's period.
  const bool named = extended_ && cand_ == TCand::kMarks && quotes_ == 0 && MarkInName();
  // "Direct Dial:? 203": a "?" straight after a colon stands for a
  // character lost on the way (a no-break space, a tab), and ends nothing.
  const bool lost_character = extended_ && cand_ == TCand::kMarks && quotes_ == 0 && mark_ == '?' &&
                              out_.w - 2 >= out_.begin() && out_.w[-2] == ':';
  bool kept = named;
  lead_in_ = false;
  if (!named && !lost_character && (cand_ == TCand::kMarks || after_period) &&
      (x_pending ? !Is(pend_[1], kWs) : !Is(c, kLower))) {
    TToken label;
    if (!after_period) {
      cut = true;
      // "1.) The first item": a label with its bracket.
      if (extended_ && mark_ == '.' && quotes_ == 1 && out_.w[-1] == ')') {
        const TTokenStart t = TokenEndingAt(out_.w);
        if (t.examinable && !t.lost &&
            ItemLabel(t.start, std::string_view(t.start, static_cast<size_t>(out_.w - t.start)),
                      label)) {
          cut = false;
          if (label == TToken::kCutBefore) CutBefore(label_at_);
        }
      }
    } else {
      const TToken token = PeriodToken(c);
      cut = token == TToken::kCut;
      kept = token == TToken::kKept;
      if (token == TToken::kCutBefore) CutBefore(label_at_);
    }
  } else if (extended_ && after_period && !x_pending && Is(c, kLower) &&
             !(out_.w - 2 >= out_.begin() && out_.w[-2] == '.')) {
    // A period that would end the sentence but for the lower case after
    // it. After a long lower-case word any word starts the next
    // ("interested. jill allen"); after others ("voc. ed.", "me. i am")
    // the word decides, as after "!".
    const TToken token = PeriodToken(c);
    if (token == TToken::kCut && !LongLowerWordBeforePeriod()) {
      StartHold(THold::kOpener, c);
      return true;
    }
    cut = token == TToken::kCut;
    kept = token == TToken::kKept;
  }
  if (extended_ && !x_pending) {
    // A footnote mark or an emoticon after an end; a lower-case word after
    // "?" or "!" (without a quote, which a reporting clause follows:
    // `"Why?" he asked`).
    if (cut && (c == '[' || c == ':' || c == ';' || c == '=' || c == '^' || c == 'X' || c == '<')) {
      StartHold(THold::kNote, c);
      return true;
    }
    // "rights. 4 Even though": a footnote's bare number after a period.
    if (cut && mark_ == '.' && IsDigit(c)) {
      StartHold(THold::kNumber, c);
      number_part_ = TNumberPart::kDigits;
      number_after_cut_ = true;
      return true;
    }
    if (kept && !lead_in_ && c >= 'A' && c <= 'Z') {
      StartHold(named ? THold::kName : THold::kCapital, c);
      return true;
    }
    if (!cut && !named && !lost_character && cand_ == TCand::kMarks && quotes_ == 0 &&
        Is(c, kLower)) {
      // After "?" any word: a question needs no capital to end.
      if (mark_ == '?') {
        cut = true;
      } else {
        StartHold(THold::kOpener, c);
        return true;
      }
    }
  }
  cand_ = TCand::kNone;
  if (cut) {
    // The blanks after the first are the next sentence's leading bytes,
    // trimmed; for the period pass they may still hold whitespace that
    // makes the first token count, and the control bytes after the last
    // such byte are that token's head.
    bool first_ok = false;
    if (after_period) {
      for (size_t i = 2; i < pend_.size(); ++i) first_ok |= Is(pend_[i], kWs);
    }
    const bool headed = first_ok && !Is(pend_.back(), kWs);
    pend_.clear();
    virtual_blank_ = false;
    CloseSentence();
    OpenSentence(first_ok);
    first_token_headed_ = headed;
    return false;
  }
  if (virtual_blank_) {
    pend_.clear();  // no blank was there
    virtual_blank_ = false;
  }
  Write(pend_);
  word_next_ = !pend_.empty();
  if (kept && extended_) {
    // The word after an abbreviation is examined too: "Mr. Smith. Then".
    first_token_ok_ = true;
    first_token_headed_ = false;
    from_ = out_.OffsetOf(out_.w) - (pend_.empty() ? 0 : pend_.size() - 1);
  } else if (kept) {
    // The next search starts behind the byte after the first blank.
    first_token_ok_ = false;
    if (x_pending) {
      from_ = out_.OffsetOf(out_.w) - (pend_.size() - 2);
    } else {
      from_after_next_ = true;
    }
  }
  pend_.clear();
  return false;
}

// The token that ends in the period just written: whether the period pass
// examines it, and if so whether the list holds it.
inline TScanner::TTokenStart TScanner::TokenEndingAt(char* end) const {
  char* const from = out_.PointerTo(from_);
  char* const stop = from != nullptr ? from : out_.begin();
  char* p = end;
  // The walk back notes the token's first bracket for the lookup, so that
  // it need not read the token again.
  char* bracket = nullptr;
  while (p > stop) {
    const uint8_t cls = kClass[static_cast<uint8_t>(p[-1])];
    if ((cls & kWs) != 0) break;
    --p;
    if ((cls & kBracket) != 0) bracket = p;
  }
  if (p > stop) return {p, true, false, bracket};                    // whitespace at or after from_
  if (from != nullptr) return {p, first_token_ok_, false, bracket};  // the token starts at from_
  return {p, lost_.active && lost_.examinable, true, bracket};
}

// `next` is the byte after the blank.
TScanner::TToken TScanner::PeriodToken(char next) {
  const char* const dot = out_.w - 1;
  const auto [p, examinable, lost, bracket] = TokenEndingAt(out_.w - 1);
  if (!examinable) return TToken::kNoMatch;
  // "." alone is no token, unless control bytes trimmed off the sentence
  // lead it. The extended rules end a sentence there (`survive . That`),
  // but not inside spaced dots (`. . .`).
  if (!lost && dot == p && !(first_token_headed_ && p == out_.PointerTo(from_))) {
    return extended_ && !Is(next, kMark) ? TToken::kCut : TToken::kNoMatch;
  }
  if (abbrevs_.size() == 0 && !extended_) return TToken::kCut;

  // The entry looked up: everything after the first bracket, or the token
  // without its leading control bytes. A dropped head that mattered makes
  // it longer than any entry.
  if (lost && lost_.has_bracket) return TToken::kCut;
  const char* key = bracket != nullptr ? bracket + 1 : nullptr;
  if (key == nullptr) {
    if (lost && !lost_.all_control) return TToken::kCut;
    key = p;
    while (key < dot && static_cast<uint8_t>(*key) <= 0x20) ++key;
  }
  const std::string_view entry(key, static_cast<size_t>(dot + 1 - key));
  TToken label;
  // A label is short and starts with a digit or a lower-case letter.
  if (extended_ && !lost && entry.size() <= 5 &&
      ((entry[0] >= '0' && entry[0] <= '9') || Is(entry[0], kLower)) &&
      ItemLabel(const_cast<char*>(key), entry, label)) {
    return label;
  }
  // Only a sentence's first word leads in: "on the PS. It was fun".
  lead_in_ = extended_ && !lost && out_.OffsetOf(key) == sentence_at_ && IsLeadIn(entry);
  if (!abbrevs_.IsAbbreviation(entry) &&
      !(extended_ && (lead_in_ || IsBuiltInAbbreviation(entry)))) {
    return TToken::kCut;
  }
  if (observer_ != nullptr) observer_->OnKept(out_.OffsetOf(key), out_.OffsetOf(dot + 1));
  return TToken::kKept;
}

// Whether the token that ends in the period just written is a word of
// five or more lower-case letters (after any quote or bracket): no
// abbreviation left off the list ("incl.", "ed.", "Trans.", "III.")
// looks like one.
bool TScanner::LongLowerWordBeforePeriod() const {
  using TShape = TLostHead::TShape;
  const char* const dot = out_.w - 1;
  const auto [p, examinable, lost, bracket] = TokenEndingAt(out_.w - 1);
  const char* q = dot;
  while (q > p && Is(q[-1], kLower)) --q;
  // A token whose head the buffer dropped is judged with what the head
  // was, so that the cut does not depend on the buffer's size.
  if (lost && q == p) {
    const uint64_t letters = (dot - q) + (lost_.shape == TShape::kLower ? lost_.letters : 0);
    return lost_.shape != TShape::kOther && letters >= kLongWord;
  }
  if (lost && lost_.shape != TShape::kLead) return false;
  if (dot - q < kLongWord) return false;
  while (q > p && IsLead(q[-1])) --q;
  return q == p;
}

// Follows the shape of a token's head as the buffer drops it, a byte at a
// time.
void TScanner::NoteLostShape(char c) {
  using TShape = TLostHead::TShape;
  if (Is(c, kLower) && lost_.shape != TShape::kOther) {
    lost_.shape = TShape::kLower;
    lost_.letters += lost_.letters < kLongWord ? 1 : 0;
  } else if (!(IsLead(c) && lost_.shape == TShape::kLead)) {
    lost_.shape = TShape::kOther;
  }
}

// Whether the token that ends in the "!" or "?" just written is a name
// with that mark in it, built in or on the list.
bool TScanner::MarkInName() {
  const char* const mark = out_.w - 1;
  const auto [p, examinable, lost, bracket] = TokenEndingAt(out_.w);
  if (!examinable || p == mark) return false;
  // The name follows the token's last bracket, quote or control byte. A
  // token whose head the buffer dropped has one among the bytes kept, or
  // the name would be longer than any (the buffer keeps that much).
  const char* key = lost ? nullptr : p;
  for (const char* q = p; q < mark; ++q) {
    if (IsLead(*q)) key = q + 1;
  }
  if (key == nullptr) return false;
  const std::string_view name(key, static_cast<size_t>(out_.w - key));
  if (name.size() < 2 || !(IsBuiltInMarkedName(name) || abbrevs_.IsAbbreviation(name))) {
    return false;
  }
  if (observer_ != nullptr) observer_->OnKept(out_.OffsetOf(key), out_.OffsetOf(out_.w));
  return true;
}

// Whether the token `token` at `start` is a list item's label, and if so
// what it decides: none at the sentence's start ("1. The first item"),
// and a cut before it where it is the label after the one that started
// the sentence.
bool TScanner::ItemLabel(char* start, std::string_view token, TToken& decision) {
  if (!IsItemLabel(token)) return false;
  if (out_.OffsetOf(start) == sentence_at_) {
    item_next_ = NextItemLabel(token);
    decision = TToken::kNoMatch;
    return true;
  }
  if (item_next_.empty() || token != item_next_ || start == out_.begin() || !Is(start[-1], kWs)) {
    return false;
  }
  if (LabelGap() == nullptr) return false;
  label_at_ = start;
  decision = TToken::kCutBefore;
  return true;
}

// While a list item's label may come: the blanks before the current token
// when it may still be that label, for CutBefore() to take back; nullptr
// when it may not, or they are too many or were handed on.
char* TScanner::LabelGap() const {
  if (item_next_.empty()) return nullptr;
  char* start = out_.w;
  const char* const stop = std::max(out_.begin(), out_.unsent());
  while (start > stop && static_cast<uint8_t>(start[-1]) > 0x20) --start;
  if (static_cast<size_t>(out_.w - start) > item_next_.size()) return nullptr;
  char* gap = start;
  while (gap > stop && static_cast<uint8_t>(gap[-1]) <= 0x20) --gap;
  const size_t blanks = static_cast<size_t>(start - gap);
  if (blanks == 0 || blanks > kLabelGap || gap == out_.begin() || gap < out_.unsent() ||
      static_cast<uint8_t>(gap[-1]) <= 0x20) {
    return nullptr;
  }
  return gap;
}

// Ends the sentence before the label at `start`, which opens the next.
void TScanner::CutBefore(char* start) {
  const std::string label(start, out_.w);
  out_.w = LabelGap();  // the blanks before it end no sentence
  const uint64_t label_end = vis_end_;
  vis_end_ = before_word_end_;
  CloseSentence();
  const uint64_t now = src_begin_;
  src_begin_ = word_src_;
  OpenSentence(true);
  src_begin_ = now;
  Write(label);
  word_next_ = false;
  vis_end_ = label_end;
  item_next_ = NextItemLabel(label);
}

inline void TScanner::OpenSentence(bool first_token_examinable) {
  if (bare_lines_) {
    layout_.CountLine(para_no_);  // nothing goes in front of the sentence
  } else {
    out_.w = layout_.BeginLine(para_no_, out_.w);
  }
  from_ = out_.OffsetOf(out_.w);
  sentence_at_ = from_;
  sentence_src_ = src_begin_;
  word_src_ = src_begin_;
  word_next_ = true;
  item_next_.clear();
  // The extended rules examine every sentence's first word: "Yes. I agree."
  first_token_ok_ = first_token_examinable || extended_;
  lost_.active = false;
  if (observer_ != nullptr) observer_->OnSentence(from_, para_no_);
}

inline void TScanner::CloseSentence() {
  if (sources_ != nullptr) {
    sources_->OnSource({.para_no = layout_.para_base() + para_no_,
                        .begin = sentence_src_,
                        .end = vis_end_,
                        .gbk = !utf8_});
  }
  // A whole fixed-size copy is cheaper than one of the line end's size;
  // the bytes past it are scratch.
  static_assert(sizeof(line_end_) == kLineEndCopy);
  std::memcpy(out_.w, line_end_.data(), kLineEndCopy);
  out_.w += line_end_size_;
}

void TScanner::LineEnd(bool text_ends) {
  if (cand_ == TCand::kHold) CloseHold(true);
  if (join_lines_ && in_para_ && !joined_ && !text_ends) {
    // The end of the line is trimmed, and the paragraph goes on: what
    // follows is decided as after one space.
    if (!pend_.empty()) cand_ = cand_before_blanks_;
    pend_.clear();
    joined_ = true;
    return;
  }
  joined_ = false;
  pend_.clear();  // the end of a line is trimmed
  cand_ = TCand::kNone;
  from_after_next_ = false;
  first_token_headed_ = false;
  if (in_para_) CloseSentence();
  in_para_ = false;
}

void TScanner::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (out_.w > out_.limit) Flush();
    const size_t n =
        std::min(bytes.size(),
                 static_cast<size_t>(out_.limit + (TOutBuffer::kSlack - kMostPastLimit) - out_.w));
    std::memcpy(out_.w, bytes.data(), n);
    out_.w += n;
    bytes.remove_prefix(n);
  }
}

void TScanner::Flush() {
  // The blanks before what may be a list item's label stay unsent.
  char* const gap = extended_ && in_para_ ? LabelGap() : nullptr;
  if (gap != nullptr) {
    out_.Drain(gap);
  } else {
    out_.Drain();
  }
  char* keep = out_.w;
  if (in_para_) {
    // Keep the current token, or its last keep_ bytes, for the lookup
    // that a period after it would need.
    const TTokenStart token = TokenEndingAt(out_.w);
    // The whitespace before it too, where the buffer holds it.
    keep = token.start > out_.begin() ? token.start - 1 : token.start;
    if (static_cast<size_t>(out_.w - token.start) > keep_) {
      if (!token.lost) lost_ = {true, token.examinable, false, true};
      char* const cut = out_.w - keep_;
      for (const char* z = token.start; z < cut; ++z) {
        lost_.has_bracket |= Is(*z, kBracket);
        lost_.all_control &= static_cast<uint8_t>(*z) <= 0x20;
        NoteLostShape(*z);
      }
      keep = cut;
    }
  }
  if (keep == out_.w && out_.w > out_.begin()) --keep;  // the last byte, for squeezing
  if (gap != nullptr) keep = std::min(keep, gap - 1);
  out_.Keep(keep);
}

}  // namespace kelvane
