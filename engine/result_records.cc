#include "engine/result_records.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <type_traits>

#include "engine/file_error.h"

namespace kelvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the UTF-8 character at p (of n bytes), 0 when it is none:
// no overlong form, surrogate or code point past U+10FFFF.
size_t Utf8Length(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  const auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Bytes that TSV writes escaped, and bytes that JSON does (or that need
// decoding: 0x80 and above).
constexpr auto kTsvSpecial = [] {
  std::array<bool, 256> t{};
  for (const unsigned char c : {'\t', '\n', '\r', '\\'}) t[c] = true;
  return t;
}();
constexpr auto kJsonSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = b < 0x20 || b >= 0x80 || b == '"' || b == '\\';
  return t;
}();

// Appends to a string through a pointer, with room made ahead: a record's
// pieces then cost a store each, not a call. The string is sized to its
// capacity while written and cut to what was written by Used().
class TWriter {
 public:
  TWriter(std::string& s, size_t used) : s_(s), at_(s.data() + used), limit_(s.data() + s.size()) {}
  // Room for `n` more bytes at at().
#if defined(__GNUC__)
  __attribute__((always_inline))
#endif
  void
  Room(size_t n) {
    if (static_cast<size_t>(limit_ - at_) < n) Grow(n);
  }
  char*& at() { return at_; }
  char* limit() const { return limit_; }
  size_t Used() const { return static_cast<size_t>(at_ - s_.data()); }
  template <size_t kN>
  void Put(const char (&text)[kN]) {
    std::memcpy(at_, text, kN - 1);
    at_ += kN - 1;
  }

 private:
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  void
  Grow(size_t n) {
    const size_t used = Used();
    s_.resize(std::max({s_.size() * 2, used + n, size_t{256}}));
    at_ = s_.data() + used;
    limit_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* at_;
  char* limit_;
};

// Block steps for the escapes: Copy() copies kWidth bytes from p to o and
// gives the bits of those that may need escaping, exactly where kExact
// (the byte of the lowest bit is the first), else only whether any may.
#if defined(__SSE2__)
// Sixteen bytes twice, where the processor has SSE2: one test for both.
template <class Mask>
unsigned CopyTwice(const unsigned char* p, char* o, Mask mask) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), b);
  return static_cast<unsigned>(_mm_movemask_epi8(mask(a))) |
         static_cast<unsigned>(_mm_movemask_epi8(mask(b))) << 16;
}
struct TTsvStep {
  static constexpr size_t kWidth = 32;
  static constexpr bool kExact = true;
  static unsigned Copy(const unsigned char* p, char* o) {
    return CopyTwice(p, o, [](__m128i v) {
      // TAB, LF and CR are at most 0x0D; the other such bytes are rare, and
      // the table passes them over.
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x0D)), v);
      return _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    });
  }
};
struct TJsonStep {
  static constexpr size_t kWidth = 32;
  static constexpr bool kExact = true;
  static unsigned Copy(const unsigned char* p, char* o) {
    return CopyTwice(p, o, [](__m128i v) {
      // With bit 1 flipped a quote is 0x20 and the bytes below 0x20 stay
      // there; signed, those of 0x80 and above are below it too.
      const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(0x02));
      const __m128i low_high_or_quote = _mm_cmplt_epi8(flipped, _mm_set1_epi8(0x21));
      return _mm_or_si128(low_high_or_quote, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    });
  }
};
#else
// Eight bytes at once: the high bit of each byte of the result is set
// where the byte of `w` is `b` (and maybe above, where one lower was:
// only a hint, checked by the table).
constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
inline uint64_t Equal(uint64_t w, unsigned char b) {
  const uint64_t x = w ^ (kOnes * b);
  return (x - kOnes) & ~x & kHighs;
}
inline uint64_t Below(uint64_t w, unsigned char b) { return (w - kOnes * b) & ~w & kHighs; }

struct TTsvStep {
  static constexpr size_t kWidth = 8;
  static constexpr bool kExact = false;
  static uint64_t Copy(const unsigned char* p, char* o) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    std::memcpy(o, &w, 8);
    return Below(w, 0x0E) | Equal(w, '\\');  // TAB, LF, CR are below 0x0E
  }
};
struct TJsonStep {
  static constexpr size_t kWidth = 8;
  static constexpr bool kExact = false;
  static uint64_t Copy(const unsigned char* p, char* o) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    std::memcpy(o, &w, 8);
    return (w & kHighs) | Below(w, 0x20) | Equal(w, '"') | Equal(w, '\\');
  }
};
#endif

// Copies the bytes of [p, end) that need no escape to `w`, a block at a
// time; returns the first that may (or end).
// The bytes that need no escape of the next kWidth, one at a time.
template <size_t kWidth>
const unsigned char* CopyPlainBytes(const unsigned char* p, const unsigned char* end, TWriter& w,
                                    const std::array<bool, 256>& special) {
  const size_t n = std::min(static_cast<size_t>(end - p), kWidth);
  w.Room(n);
  char* o = w.at();
  for (const unsigned char* const stop = p + n; p < stop && !special[*p];) {
    *o++ = static_cast<char>(*p++);
  }
  w.at() = o;
  return p;
}

template <class Step>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const unsigned char*
CopyPlain(const unsigned char* p, const unsigned char* end, TWriter& w,
          const std::array<bool, 256>& special) {
  // In locals, not through the writer: a char store may alias its fields.
  char* o = w.at();
  // Room made for a stretch of blocks at once.
  constexpr size_t kStretch = 128 * Step::kWidth;
  while (static_cast<size_t>(end - p) >= Step::kWidth) {
    const size_t stretch = std::min(static_cast<size_t>(end - p), kStretch) / Step::kWidth;
    w.Room(stretch * Step::kWidth);
    o = w.at();
    for (const unsigned char* const stop = p + stretch * Step::kWidth; p < stop;) {
      const auto bits = Step::Copy(p, o);
      if (bits != 0) {
        if constexpr (Step::kExact) {
          const unsigned k = static_cast<unsigned>(__builtin_ctzll(bits));
          w.at() = o + k;
          return p + k;
        }
        w.at() = o;
        return CopyPlainBytes<Step::kWidth>(p, end, w, special);
      }
      p += Step::kWidth;
      o += Step::kWidth;
    }
    w.at() = o;
  }
  // The last bytes.
  return CopyPlainBytes<Step::kWidth>(p, end, w, special);
}

// The escaped bytes of [p, end) written to `w`; with kLine, up to the
// first LF, which ends the line (a line holds none otherwise). Returns
// where it stopped.
template <bool kLine>
const unsigned char* EscapeTsv(const unsigned char* p, const unsigned char* end, TWriter& w) {
  while (p < end) {
    p = CopyPlain<TTsvStep>(p, end, w, kTsvSpecial);
    if (p == end) break;
    const unsigned char b = *p;
    if (!kTsvSpecial[b]) {  // a hint only
      w.Room(1);
      *w.at()++ = static_cast<char>(b);
      ++p;
      continue;
    }
    if (kLine && b == '\n') return p;
    w.Room(2);
    char*& o = w.at();
    o[0] = '\\';
    o[1] = b == '\t' ? 't' : b == '\n' ? 'n' : b == '\r' ? 'r' : '\\';
    o += 2;
    ++p;
  }
  return p;
}

// A JSON escape of an ASCII byte that needs one.
void PutJsonAscii(unsigned char b, TWriter& w) {
  w.Room(6);
  char*& o = w.at();
  switch (b) {
    case '"':
      w.Put("\\\"");
      break;
    case '\\':
      w.Put("\\\\");
      break;
    case '\t':
      w.Put("\\t");
      break;
    default:
      w.Put("\\u00");
      o[0] = kHex[b >> 4];
      o[1] = kHex[b & 15];
      o += 2;
  }
}

// The lone surrogate that stands for a byte that does not decode.
void PutEscapedByte(uint8_t b, TWriter& w) {
  w.Room(6);
  w.Put("\\udc");
  char*& o = w.at();
  o[0] = kHex[b >> 4];
  o[1] = kHex[b & 15];
  o += 2;
}

// The same for a JSON string of UTF-8 bytes; sets `escaped` when a byte
// did not decode. A byte of 0x80 or above is handed to `high` where it
// is given, which returns where to go on, or nullptr to stop there.
template <bool kLine, class High>
const unsigned char* EscapeJson(const unsigned char* p, const unsigned char* end, TWriter& w,
                                bool& escaped, High high) {
  while (p < end) {
    p = CopyPlain<TJsonStep>(p, end, w, kJsonSpecial);
    if (p == end) break;
    const unsigned char b = *p;
    if (!kJsonSpecial[b]) {  // a hint only
      w.Room(1);
      *w.at()++ = static_cast<char>(b);
      ++p;
      continue;
    }
    if (kLine && b == '\n') return p;
    if (b >= 0x80) {
      if constexpr (!std::is_same_v<High, std::nullptr_t>) {
        p = high(p);
        if (p == nullptr) return nullptr;
        continue;
      }
      const size_t n = Utf8Length(p, static_cast<size_t>(end - p));
      if (n == 0) {
        PutEscapedByte(b, w);
        escaped = true;
        ++p;
      } else {
        w.Room(4);
        char* const o = w.at();
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(p[i]);
        w.at() = o + n;
        p += n;
      }
      continue;
    }
    PutJsonAscii(b, w);
    ++p;
  }
  return p;
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// Digits of 0 to 99 in pairs.
constexpr auto kPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

constexpr auto kPowers = [] {
  std::array<uint64_t, 20> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

// `n` in decimal at o, two digits a step from the last; returns its end.
// o has room for 20.
char* PutDecimal(char* o, uint64_t n) {
  // log10 from the bit length (1233 / 4096 is just above log10(2)).
  const unsigned guess = static_cast<unsigned>((64 - __builtin_clzll(n | 1)) * 1233) >> 12;
  char* const e = o + guess + ((n | 1) >= kPowers[guess]);
  char* d = e;
  if (n <= UINT32_MAX) {
    // Most offsets: 32-bit steps are cheaper.
    uint32_t m = static_cast<uint32_t>(n);
    for (; m >= 100; m /= 100) std::memcpy(d -= 2, &kPairs[2 * (m % 100)], 2);
    n = m;
  } else {
    for (; n >= 100; n /= 100) std::memcpy(d -= 2, &kPairs[2 * (n % 100)], 2);
  }
  if (n >= 10) {
    std::memcpy(d - 2, &kPairs[2 * n], 2);
  } else {
    d[-1] = static_cast<char>('0' + n);
  }
  return e;
}

}  // namespace

// GBK characters to UTF-8 one table look-up each, the table filled from
// glibc's converter as characters are first met. A byte decodes alone in
// GBK or leads a pair, so a line converted a character at a time is what
// the converter makes of the whole (or, for what the table cannot say,
// the line goes to the converter whole).
struct TRecordSink::TGbkChars {
  // An entry: the UTF-8 bytes (one to three) and, in the top byte, their
  // count; or one of these.
  static constexpr uint32_t kUnknown = 0, kBad = 4u << 24, kWhole = 5u << 24;

  iconv_t cd;
  std::array<uint32_t, 128> single{};  // of bytes 0x80 to 0xFF alone: kLead or the others
  std::vector<uint32_t> pairs = std::vector<uint32_t>(128 * 256);
  static constexpr uint32_t kLead = 6u << 24;

  TGbkChars() : cd(::iconv_open("UTF-8", "GBK")) {
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw EFileError("Cannot convert GBK to UTF-8: the system has no GBK converter");
    }
  }
  ~TGbkChars() { ::iconv_close(cd); }

  // What the converter makes of the bytes [p, p + n) as one character.
  uint32_t Ask(const unsigned char* p, size_t n, bool& complete) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in_bytes[2] = {static_cast<char>(p[0]), n > 1 ? static_cast<char>(p[1]) : '\0'};
    char* in = in_bytes;
    size_t left = n;
    char out_bytes[8];
    char* out = out_bytes;
    size_t room = sizeof out_bytes;
    const size_t r = ::iconv(cd, &in, &left, &out, &room);
    const int err = errno;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    complete = true;
    if (r == static_cast<size_t>(-1)) {
      if (in != in_bytes) return kWhole;
      if (err == EILSEQ) return kBad;
      complete = false;
      return err == EINVAL ? kLead : kWhole;
    }
    const size_t made = static_cast<size_t>(out - out_bytes);
    // Kept only where JSON takes the bytes as they are.
    if (left != 0 || made == 0 || made > 3 ||
        Utf8Length(reinterpret_cast<const unsigned char*>(out_bytes), made) != made) {
      return kWhole;
    }
    uint32_t e = static_cast<uint32_t>(made) << 24;
    for (size_t i = 0; i < made; ++i)
      e |= static_cast<uint32_t>(static_cast<uint8_t>(out_bytes[i])) << (8 * i);
    return e;
  }

  // The entry for the character at p, a byte of 0x80 or above, whose line
  // goes on to an LF before `end`.
  uint32_t At(const unsigned char* p) {
    uint32_t& alone = single[p[0] - 0x80];
    bool complete;
    if (alone == kUnknown) alone = Ask(p, 1, complete);
    // (No byte decodes alone in GBK: the table keeps none such.)
    if (alone != kLead) return alone == kBad ? kBad : kWhole;
    if (p[1] == '\n') return kBad;  // cut short by the line's end
    uint32_t& pair = pairs[(p[0] - 0x80) * 256 + p[1]];
    if (pair == kUnknown) {
      pair = Ask(p, 2, complete);
      if (!complete || pair == kLead) pair = kWhole;
    }
    return pair;
  }

  // A line through the converter whole, its JSON string's contents
  // written to `w`; returns whether a byte did not decode.
  bool Whole(std::string_view text, TWriter& w) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    char buffer[4096];
    bool escaped = false;
    while (left > 0) {
      char* out = buffer;
      size_t room = sizeof buffer;
      const size_t r = ::iconv(cd, &in, &left, &out, &room);
      const int err = errno;
      bool ignored = false;
      EscapeJson<false>(Bytes(buffer), Bytes(out), w, ignored, nullptr);
      if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
      // A byte glibc's converter does not take, or a character cut short.
      PutEscapedByte(static_cast<uint8_t>(*in), w);
      escaped = true;
      ++in;
      --left;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return escaped;
  }
};

void TRecordSink::TDecimal::Set(uint64_t n) {
  size = static_cast<size_t>(PutDecimal(digits, n) - digits);
}

inline void TRecordSink::TDecimal::Increment() {
  if (digits[size - 1] != '9') {
    ++digits[size - 1];
  } else {
    CarryInto(size);
  }
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
TRecordSink::TDecimal::Add(uint64_t delta, uint64_t sum) {
  if (delta < 100 && size >= 2) {
    // A start after the last end: mostly a blank or two.
    char* const d = digits + size - 2;
    uint32_t v =
        static_cast<uint32_t>(delta) + static_cast<uint32_t>((d[0] - '0') * 10 + (d[1] - '0'));
    const bool carry = v >= 100;
    if (carry) v -= 100;
    std::memcpy(d, &kPairs[2 * v], 2);
    if (carry) CarryInto(size - 2);
    return;
  }
  if (delta >= 10000 || size < 4) return Set(sum);
  // The last four digits as a number, the carry out of them into the rest.
  char* const d = digits + size - 4;
  uint32_t v = static_cast<uint32_t>(delta) +
               static_cast<uint32_t>((d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 +
                                     (d[3] - '0'));
  const bool carry = v >= 10000;
  if (carry) v -= 10000;
  std::memcpy(d, &kPairs[2 * (v / 100)], 2);
  std::memcpy(d + 2, &kPairs[2 * (v % 100)], 2);
  if (carry) CarryInto(size - 4);
}

// Adds one to the number of the first `n` digits, the others kept.
void TRecordSink::TDecimal::CarryInto(size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  std::memmove(digits + 1, digits, size);
  digits[0] = '1';
  ++size;
}

std::optional<TRecordFormat> ParseRecordFormat(std::string_view name) {
  if (name == "tsv") return TRecordFormat::kTsv;
  if (name == "jsonl") return TRecordFormat::kJsonl;
  return std::nullopt;
}

void AppendTsvEscaped(std::string_view bytes, std::string& out) {
  TWriter w(out, out.size());
  EscapeTsv<false>(Bytes(bytes.data()), Bytes(bytes.data() + bytes.size()), w);
  out.resize(w.Used());
}

bool AppendJsonEscaped(std::string_view bytes, std::string& out) {
  bool escaped = false;
  TWriter w(out, out.size());
  EscapeJson<false>(Bytes(bytes.data()), Bytes(bytes.data() + bytes.size()), w, escaped, nullptr);
  out.resize(w.Used());
  return escaped;
}

TRecordSink::TRecordSink(TRecordFormat format, TResultSink& out, bool lines_utf8)
    : format_(format), out_(&out), lines_utf8_(lines_utf8) {}

TRecordSink::~TRecordSink() = default;

void TRecordSink::Restart(TResultSink& out) {
  out_ = &out;
  next_ = queued_ = 0;
  names_.clear();
  texts_ = text_ = 0;
  partial_.clear();
}

void TRecordSink::Header() {
  if (format_ == TRecordFormat::kTsv) out_->Write(kTsvHeader);
}

void TRecordSink::BeginText(std::string_view name) {
  names_.emplace_back(name);
  ++texts_;
}

void TRecordSink::StartName(std::string_view name) {
  name_.clear();
  if (format_ == TRecordFormat::kTsv) {
    AppendTsvEscaped(name, name_);
    name_ += '\t';
  } else {
    name_ = "{\"file\":\"";
    name_escaped_ = AppendJsonEscaped(name, name_);
    name_ += "\",\"paragraph\":";
  }
  // Copied sixteen bytes a step, past its end.
  name_size_ = name_.size();
  name_.resize(name_size_ + 16);
  para_no_ = sen_no_ = 0;
  para_.Set(0);
  offsets_known_ = false;
}

void TRecordSink::OnSource(const TSourceSpan& span) {
  if (next_ == queued_) next_ = queued_ = 0;
  if (queued_ == spans_.size()) spans_.resize(std::max<size_t>(64, 2 * spans_.size()));
  spans_[queued_++] = {span, texts_};
}

void TRecordSink::Write(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const auto record_line = [this](const char* from, const char* to) {
    return format_ == TRecordFormat::kTsv ? RecordLine<TRecordFormat::kTsv>(from, to)
                                          : RecordLine<TRecordFormat::kJsonl>(from, to);
  };
  size_t used = 0;
  if (!partial_.empty() || p == end) {
    const void* const lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (lf == nullptr) {
      partial_.append(p, end);
      return;
    }
    partial_.append(p, static_cast<const char*>(lf) + 1);
    record_line(partial_.data(), partial_.data() + partial_.size());
    partial_.clear();
    p = static_cast<const char*>(lf) + 1;
  }
  // The lines complete in these bytes, each escaped in the one pass that
  // finds its end.
  const void* const last = ::memrchr(p, '\n', static_cast<size_t>(end - p));
  const char* const complete = last != nullptr ? static_cast<const char*>(last) + 1 : p;
  while (p < complete) p = record_line(p, complete);
  partial_.assign(complete, end);
  used = used_;
  used_ = 0;
  if (used != 0) out_->Write(std::string_view(record_.data(), used));
}

// A record for the line at p, which an LF before `end` ends, appended to
// the records; returns where the next line starts.
template <TRecordFormat kFormat>
const char* TRecordSink::RecordLine(const char* p, const char* end) {
  constexpr bool kTsv = kFormat == TRecordFormat::kTsv;
  if (next_ == queued_) throw EFileError("A result line came without its sentence's source");
  const TSourceSpan& span = spans_[next_].span;
  const uint64_t text = spans_[next_].text;
  ++next_;
  // Texts that gave no line are passed over.
  for (; text_ < text && !names_.empty(); ++text_) {
    if (text_ + 1 == text) StartName(names_.front());
    names_.pop_front();
  }
  if (sen_no_ > 0 && span.para_no == para_no_) {
    ++sen_no_;
    sen_.Increment();
  } else {
    if (para_no_ >= 0 && span.para_no == para_no_ + 1) {
      para_.Increment();
    } else {
      para_.Set(static_cast<uint64_t>(span.para_no));
    }
    para_no_ = span.para_no;
    sen_no_ = 1;
    sen_.digits[0] = '1';
    sen_.size = 1;
  }

  TWriter w(record_, used_);
  // The name and the numbers: fixed-size copies, with room for the most.
  w.Room(name_size_ + 16 + 2 * sizeof para_.digits + 2 * 20 + 64);
  char*& o = w.at();
  for (size_t i = 0; i < name_size_; i += 16) std::memcpy(o + i, name_.data() + i, 16);
  o += name_size_;
  // A number, whole digits copied at a fixed size, then what follows it:
  // a TAB, or the next key.
  const auto field = [&](const TDecimal& n, const auto& json_next) {
    std::memcpy(o, n.digits, sizeof n.digits);
    o += n.size;
    if constexpr (kTsv) {
      w.Put("\t");
    } else {
      w.Put(json_next);
    }
  };
  field(para_, ",\"sentence\":");
  field(sen_, ",\"start\":");
  if (offsets_known_ && span.begin >= last_end_) {
    begin_ = end_;
    begin_.Add(span.begin - last_end_, span.begin);
  } else {
    begin_.Set(span.begin);
  }
  end_ = begin_;
  end_.Add(span.end - span.begin, span.end);
  last_end_ = span.end;
  offsets_known_ = true;
  field(begin_, ",\"end\":");
  field(end_, ",\"text\":\"");

  const char* lf;
  bool escaped = false;
  if constexpr (kTsv) {
    lf = reinterpret_cast<const char*>(EscapeTsv<true>(Bytes(p), Bytes(end), w));
    w.Room(1);
    w.Put("\n");
  } else {
    if (span.gbk && !lines_utf8_) {
      const size_t mark = w.Used();
      const auto gbk = [this, &w, &escaped](const unsigned char* at) -> const unsigned char* {
        if (gbk_ == nullptr) gbk_ = std::make_unique<TGbkChars>();
        const uint32_t e = gbk_->At(at);
        if (e == TGbkChars::kWhole) return nullptr;
        if (e == TGbkChars::kBad) {
          PutEscapedByte(*at, w);
          escaped = true;
          return at + 1;
        }
        w.Room(3);
        char* const to = w.at();
        for (int i = 0; i < 3; ++i) to[i] = static_cast<char>(e >> (8 * i));
        w.at() = to + (e >> 24);
        return at + 2;
      };
      const auto* const stop = EscapeJson<true>(Bytes(p), Bytes(end), w, escaped, gbk);
      if (stop == nullptr) {
        // What the table cannot say: the line through the converter whole.
        w.at() = record_.data() + mark;
        lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        escaped = gbk_->Whole(std::string_view(p, static_cast<size_t>(lf - p)), w);
      } else {
        lf = reinterpret_cast<const char*>(stop);
      }
    } else {
      lf = reinterpret_cast<const char*>(
          EscapeJson<true>(Bytes(p), Bytes(end), w, escaped, nullptr));
    }
    // The end of the object: its flags, only those that are true.
    w.Room(64);
    w.Put("\"");
    if (name_escaped_) w.Put(",\"file_escaped\":true");
    if (escaped) w.Put(",\"text_escaped\":true");
    w.Put("}\n");
  }
  used_ = w.Used();
  return lf + 1;
}

}  // namespace kelvane
