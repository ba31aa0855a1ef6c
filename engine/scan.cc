#include "engine/scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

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

constexpr std::string_view kLongDash = FullWidthTwiceReplacement();

// One step of Scan() starts with the output at or before out_.limit: the
// kernel stays before it, and the byte or character then decided may close
// a sentence, open the next and put the longest replacement. Write() stops
// this far short of the slack.
constexpr size_t kMostPastLimit =
    TResultFormatter::kMaxLineEnd + TResultFormatter::kMaxPrefix + kLongDash.size();
static_assert(TOutBuffer::kSlack > kMostPastLimit,
              "a step of the scan may write more past the output's limit than its slack");

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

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

void TOutBuffer::Keep(char* keep) {
  const size_t n = static_cast<size_t>(w - keep);
  if (keep != data_) std::memmove(data_, keep, n);
  base_ += static_cast<uint64_t>(keep - data_);
  w = unsent_ = data_ + n;
}

TScanner::TScanner(const TAbbrevList& abbrevs, TResultFormatter& layout, TOutBuffer& out,
                   TEncoding encoding, TScanObserver* observer, TRules rules,
                   TParagraphs paragraphs)
    : abbrevs_(abbrevs),
      layout_(layout),
      out_(out),
      observer_(observer),
      keep_(abbrevs.longest() + 1),
      utf8_(encoding == TEncoding::kUtf8),
      kernel_(CurrentKernel()),
      rules_(rules),
      join_lines_(paragraphs == TParagraphs::kBlank),
      copy_(kernels::CopyFunction(kernel_, rule_set_, utf8_)) {}

void TScanner::set_encoding(TEncoding encoding) {
  utf8_ = encoding == TEncoding::kUtf8;
  copy_ = kernels::CopyFunction(kernel_, rule_set_, utf8_);
}

size_t TScanner::Scan(const char* data, size_t size, bool last) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end && !stopped_) {
    if (out_.w > out_.limit) Flush();
    if (in_para_ && pend_.empty() && cand_ == TCand::kNone && !from_after_next_ && !joined_) {
      p = FastRun(p, end);
      if (p == end) break;
      if (out_.w > out_.limit) Flush();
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
      Put(c);
      ++p;
    } else {
      p = Decode(p, end);
    }
  }
  return stopped_ ? size : static_cast<size_t>(p - data);
}

void TScanner::Finish() { LineEnd(true); }

// Bytes that need no decision go through the kernel (engine/kernels/),
// which stops at the first that needs one. It reads up to two bytes past
// its limit and writes no more than it reads, so that a limit two bytes
// short of the end and of the room before out_.limit keeps it inside both.
const char* TScanner::FastRun(const char* p, const char* end) {
  if (out_.limit - out_.w < 3 || end - p < 3) return p;
  const auto room = static_cast<size_t>(out_.limit - out_.w);
  const char* const limit = p + std::min(room, static_cast<size_t>(end - p)) - 2;
  const kernels::TCopied copied = copy_(p, limit, out_.w);
  out_.w = copied.out;
  return copied.in;
}

// A byte of 0x80 or above at p: one character, replaced when the table
// has it.
const char* TScanner::Decode(const char* p, const char* end) {
  const auto b = static_cast<uint8_t>(p[0]);
  if (utf8_) {
    const char a = end - p >= 3 ? FullWidthOfUtf8(p) : 0;
    if (a == kFullWidthTwice) {
      if (end - p >= 6 && std::memcmp(p, p + 3, 3) == 0) {
        for (const char c : kLongDash) Put(c);
        return p + 6;
      }
    } else if (a != 0) {
      Put(a);
      return p + 3;
    }
    PutVisible(p[0]);
    return p + 1;
  }
  // GBK: a lead byte takes the next byte of the line with it.
  if (b >= 0x81 && b <= 0xFE && end - p >= 2 && !IsLineEnd(p[1])) {
    const char a = FullWidthOfGbk(b, static_cast<uint8_t>(p[1]));
    if (a == kFullWidthTwice) {
      if (end - p >= 4 && p[2] == p[0] && p[3] == p[1]) {
        for (const char c : kLongDash) Put(c);
        return p + 4;
      }
    } else if (a != 0) {
      Put(a);
      return p + 2;
    }
    PutVisible(p[0]);
    Put(p[1]);  // the second byte is text like any other for squeezing and splitting
    return p + 2;
  }
  PutVisible(p[0]);
  return p + 1;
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
  if (!in_para_) {
    in_para_ = true;
    ++para_no_;
    OpenSentence(false);
  } else if (!pend_.empty()) {
    Resolve(c);
  } else if (cand_ == TCand::kAfterMark) {
    // Without whitespace after the mark, only a quote keeps it a candidate.
    if (Is(c, kQuote) && quotes_ < 2) {
      ++quotes_;
      *out_.w++ = c;
      return;
    }
    cand_ = TCand::kNone;
  }
  *out_.w++ = c;
  if (from_after_next_) {
    from_ = out_.OffsetOf(out_.w);
    from_after_next_ = false;
  }
  if (Is(c, kMark)) {
    cand_ = TCand::kAfterMark;
    mark_ = c;
    quotes_ = 0;
  }
}

// Bytes 0x20 and below wait until the next byte above 0x20 shows whether
// they are inside a sentence, between two, or at the end of the line.
void TScanner::PutBlank(char c) {
  if (!in_para_ || joined_) return;  // the start of a line is trimmed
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
// first blank is, or the blanks are text.
void TScanner::Resolve(char c) {
  const bool after_period = cand_ == TCand::kPeriod;
  // The byte after the first blank must be neither whitespace nor a-z.
  const bool x_pending = pend_.size() >= 2;
  bool cut = false;
  bool kept = false;
  if ((cand_ == TCand::kMarks || after_period) &&
      (x_pending ? !Is(pend_[1], kWs) : !Is(c, kLower))) {
    if (!after_period) {
      cut = true;
    } else {
      const TToken token = PeriodToken();
      cut = token == TToken::kCut;
      kept = token == TToken::kKept;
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
    CloseSentence();
    OpenSentence(first_ok);
    first_token_headed_ = headed;
    return;
  }
  Write(pend_);
  if (kept) {
    // The next search starts behind the byte after the first blank.
    first_token_ok_ = false;
    if (x_pending) {
      from_ = out_.OffsetOf(out_.w) - (pend_.size() - 2);
    } else {
      from_after_next_ = true;
    }
  }
  pend_.clear();
}

// The token that ends in the period just written: whether the period pass
// examines it, and if so whether the list holds it.
TScanner::TTokenStart TScanner::TokenEndingAt(char* end) const {
  char* const from = out_.PointerTo(from_);
  char* const stop = from != nullptr ? from : out_.begin();
  char* p = end;
  while (p > stop && !Is(p[-1], kWs)) --p;
  if (p > stop) return {p, true, false};                    // whitespace at or after from_
  if (from != nullptr) return {p, first_token_ok_, false};  // the token starts at from_
  return {p, lost_.active && lost_.examinable, true};
}

TScanner::TToken TScanner::PeriodToken() {
  const char* const dot = out_.w - 1;
  const auto [p, examinable, lost] = TokenEndingAt(out_.w - 1);
  if (!examinable) return TToken::kNoMatch;
  // "." alone is no token, unless control bytes trimmed off the sentence
  // lead it.
  if (!lost && dot == p && !(first_token_headed_ && p == out_.PointerTo(from_))) {
    return TToken::kNoMatch;
  }
  if (abbrevs_.size() == 0) return TToken::kCut;

  // The entry looked up: everything after the first bracket, or the token
  // without its leading control bytes. A dropped head that mattered makes
  // it longer than any entry.
  if (lost && lost_.has_bracket) return TToken::kCut;
  const char* key = nullptr;
  for (const char* q = p; q < dot && key == nullptr; ++q) {
    if (Is(*q, kBracket)) key = q + 1;
  }
  if (key == nullptr) {
    if (lost && !lost_.all_control) return TToken::kCut;
    key = p;
    while (key < dot && static_cast<uint8_t>(*key) <= 0x20) ++key;
  }
  const std::string_view entry(key, static_cast<size_t>(dot + 1 - key));
  if (!abbrevs_.IsAbbreviation(entry)) return TToken::kCut;
  if (observer_ != nullptr) observer_->OnKept(out_.OffsetOf(key), out_.OffsetOf(dot + 1));
  return TToken::kKept;
}

void TScanner::OpenSentence(bool first_token_examinable) {
  out_.w = layout_.BeginLine(para_no_, out_.w);
  from_ = out_.OffsetOf(out_.w);
  first_token_ok_ = first_token_examinable;
  lost_.active = false;
  if (observer_ != nullptr) observer_->OnSentence(from_, para_no_);
}

void TScanner::CloseSentence() {
  const std::string_view end = layout_.LineEnd();
  std::memcpy(out_.w, end.data(), end.size());
  out_.w += end.size();
}

void TScanner::LineEnd(bool text_ends) {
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
  out_.Drain();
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
      }
      keep = cut;
    }
  }
  if (keep == out_.w && out_.w > out_.begin()) --keep;  // the last byte, for squeezing
  out_.Keep(keep);
}

}  // namespace kelvane
