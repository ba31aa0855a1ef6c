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

#include "engine/file_error.h"

namespace kelvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The lone surrogate that stands for a byte that does not decode.
void AppendEscapedByte(uint8_t b, std::string& out) {
  out += "\\udc";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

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

// Eight bytes at once: the high bit of each byte of the result is set
// where the byte of `w` is `b` (and maybe above, where one lower was:
// only a hint, checked by the table).
constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
inline uint64_t Equal(uint64_t w, unsigned char b) {
  const uint64_t x = w ^ (kOnes * b);
  return (x - kOnes) & ~x & kHighs;
}
inline uint64_t Below(uint64_t w, unsigned char b) { return (w - kOnes * b) & ~w & kHighs; }

// The first byte at or after p that `special` holds, or end; `maybe`
// tells of a word of eight bytes whether it may hold one.
template <class Maybe>
const unsigned char* NextSpecial(const unsigned char* p, const unsigned char* end,
                                 const std::array<bool, 256>& special, Maybe maybe) {
  for (uint64_t w; end - p >= 8; p += 8) {
    std::memcpy(&w, p, 8);
    if (maybe(w)) break;
  }
  while (p < end && !special[*p]) ++p;
  return p;
}

#if defined(__SSE2__)
// Sixteen bytes at once, where the processor has SSE2: `mask` gives the
// bits of the special bytes of a block, the first of them found exactly.
template <class Mask>
const unsigned char* NextSpecial16(const unsigned char* p, const unsigned char* end,
                                   const std::array<bool, 256>& special, Mask mask) {
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int bits = _mm_movemask_epi8(mask(v))) return p + __builtin_ctz(bits);
  }
  while (p < end && !special[*p]) ++p;
  return p;
}
#endif

const unsigned char* NextTsvSpecial(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  return NextSpecial16(p, end, kTsvSpecial, [](__m128i v) {
    const auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    return _mm_or_si128(_mm_or_si128(is('\t'), is('\n')), _mm_or_si128(is('\r'), is('\\')));
  });
#endif
  return NextSpecial(p, end, kTsvSpecial, [](uint64_t w) {
    return (Below(w, 0x0E) | Equal(w, '\\')) != 0;  // TAB, LF, CR are below 0x0E
  });
}

const unsigned char* NextJsonSpecial(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  return NextSpecial16(p, end, kJsonSpecial, [](__m128i v) {
    // Signed, the bytes of 0x80 and above are below 0x20 too.
    const __m128i low_or_high = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i back = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_or_si128(low_or_high, _mm_or_si128(quote, back));
  });
#endif
  return NextSpecial(p, end, kJsonSpecial, [](uint64_t w) {
    return ((w & kHighs) | Below(w, 0x20) | Equal(w, '"') | Equal(w, '\\')) != 0;
  });
}

// The escaped bytes of [p, end) appended to `out`; with kLine, up to the
// first LF, which ends the line (a line holds none otherwise). Returns
// where it stopped.
template <bool kLine>
const unsigned char* EscapeTsv(const unsigned char* p, const unsigned char* end, std::string& out) {
  while (p < end) {
    const unsigned char* const run = NextTsvSpecial(p, end);
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p));
    if (run == end || (kLine && *run == '\n')) return run;
    out += '\\';
    out += *run == '\t' ? 't' : *run == '\n' ? 'n' : *run == '\r' ? 'r' : '\\';
    p = run + 1;
  }
  return p;
}

// The same for a JSON string; sets `escaped` when a byte did not decode.
// With kAsciiOnly it stops at a byte of 0x80 or above too.
template <bool kLine, bool kAsciiOnly = false>
const unsigned char* EscapeJson(const unsigned char* p, const unsigned char* end, std::string& out,
                                bool& escaped) {
  while (p < end) {
    const unsigned char* const run = NextJsonSpecial(p, end);
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p));
    if (run == end || (kLine && *run == '\n')) return run;
    p = run;
    const unsigned char b = *p;
    if (kAsciiOnly && b >= 0x80) return p;
    if (b >= 0x80) {
      const size_t n = Utf8Length(p, static_cast<size_t>(end - p));
      if (n == 0) {
        AppendEscapedByte(b, out);
        escaped = true;
        ++p;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
      }
      continue;
    }
    ++p;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
  }
  return p;
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

std::optional<TRecordFormat> ParseRecordFormat(std::string_view name) {
  if (name == "tsv") return TRecordFormat::kTsv;
  if (name == "jsonl") return TRecordFormat::kJsonl;
  return std::nullopt;
}

void AppendTsvEscaped(std::string_view bytes, std::string& out) {
  EscapeTsv<false>(Bytes(bytes.data()), Bytes(bytes.data() + bytes.size()), out);
}

bool AppendJsonEscaped(std::string_view bytes, std::string& out) {
  bool escaped = false;
  EscapeJson<false>(Bytes(bytes.data()), Bytes(bytes.data() + bytes.size()), out, escaped);
  return escaped;
}

TRecordSink::TRecordSink(TRecordFormat format, TResultSink& out, bool lines_utf8)
    : format_(format), out_(&out), lines_utf8_(lines_utf8) {}

TRecordSink::~TRecordSink() {
  if (cd_ != nullptr) ::iconv_close(static_cast<iconv_t>(cd_));
}

void TRecordSink::Restart(TResultSink& out) {
  out_ = &out;
  spans_.clear();
  next_ = 0;
  names_.clear();
  texts_ = text_ = 0;
  partial_.clear();
  record_.clear();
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
  para_no_ = sen_no_ = 0;
}

void TRecordSink::OnSource(const TSourceSpan& span) {
  if (next_ == spans_.size()) {
    spans_.clear();
    next_ = 0;
  }
  spans_.push_back({span, texts_});
}

void TRecordSink::Write(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  if (!partial_.empty() || p == end) {
    const void* const lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (lf == nullptr) {
      partial_.append(p, end);
      return;
    }
    partial_.append(p, static_cast<const char*>(lf));
    Record(partial_);
    partial_.clear();
    p = static_cast<const char*>(lf) + 1;
  }
  // The lines complete in these bytes, each escaped in the one pass that
  // finds its end.
  const void* const last = ::memrchr(p, '\n', static_cast<size_t>(end - p));
  const char* const complete = last != nullptr ? static_cast<const char*>(last) + 1 : p;
  while (p < complete) p = RecordLine(p, complete);
  partial_.assign(complete, end);
  if (record_.empty()) return;
  out_->Write(record_);
  record_.clear();
}

// The record's start, up to its text, for the next span.
bool TRecordSink::Head() {
  if (next_ == spans_.size()) throw EFileError("A result line came without its sentence's source");
  const TSourceSpan span = spans_[next_].span;
  const uint64_t text = spans_[next_].text;
  ++next_;
  // Texts that gave no line are passed over.
  for (; text_ < text && !names_.empty(); ++text_) {
    if (text_ + 1 == text) StartName(names_.front());
    names_.pop_front();
  }
  sen_no_ = sen_no_ > 0 && span.para_no == para_no_ ? sen_no_ + 1 : 1;
  para_no_ = span.para_no;
  const bool tsv = format_ == TRecordFormat::kTsv;
  // The numbers, laid out in one piece.
  char head[160];
  char* h = head;
  const auto put = [&h](std::string_view s) {
    std::memcpy(h, s.data(), s.size());
    h += s.size();
  };
  // 20 digits hold any uint64_t.
  const auto number = [&h](uint64_t n) { h = std::to_chars(h, h + 20, n).ptr; };
  number(static_cast<uint64_t>(para_no_));
  put(tsv ? "\t" : ",\"sentence\":");
  number(static_cast<uint64_t>(sen_no_));
  put(tsv ? "\t" : ",\"start\":");
  number(span.begin);
  put(tsv ? "\t" : ",\"end\":");
  number(span.end);
  put(tsv ? "\t" : ",\"text\":\"");
  record_ += name_;
  record_.append(head, static_cast<size_t>(h - head));
  return span.gbk && !lines_utf8_;
}

void TRecordSink::Record(std::string_view line) {
  const bool gbk = Head();
  if (format_ == TRecordFormat::kTsv) {
    AppendTsvEscaped(line, record_);
    record_ += '\n';
  } else {
    AppendText(line, gbk);
  }
}

const char* TRecordSink::RecordLine(const char* p, const char* end) {
  const bool gbk = Head();
  if (format_ == TRecordFormat::kTsv) {
    const auto* const lf = EscapeTsv<true>(Bytes(p), Bytes(end), record_);
    record_ += '\n';
    return reinterpret_cast<const char*>(lf) + 1;
  }
  bool escaped = false;
  if (gbk) {
    // Most lines of an English text are ASCII, which needs no converter.
    const size_t mark = record_.size();
    const auto* const stop = EscapeJson<true, true>(Bytes(p), Bytes(end), record_, escaped);
    if (*stop == '\n') {
      Tail(false);
      return reinterpret_cast<const char*>(stop) + 1;
    }
    record_.resize(mark);
    const auto* const lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    AppendText(std::string_view(p, static_cast<size_t>(lf - p)), true);
    return lf + 1;
  }
  const auto* const lf = EscapeJson<true>(Bytes(p), Bytes(end), record_, escaped);
  Tail(escaped);
  return reinterpret_cast<const char*>(lf) + 1;
}

// The end of a JSON object: its flags, only those that are true.
void TRecordSink::Tail(bool text_escaped) {
  record_ += '"';
  if (name_escaped_) record_ += ",\"file_escaped\":true";
  if (text_escaped) record_ += ",\"text_escaped\":true";
  record_ += "}\n";
}

// The JSON text of a sentence and the rest of its object.
void TRecordSink::AppendText(std::string_view text, bool gbk) {
  bool escaped = false;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (!gbk || NextJsonSpecial(bytes, bytes + text.size()) == bytes + text.size() ||
      std::none_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
    escaped = AppendJsonEscaped(text, record_);
  } else {
    if (cd_ == nullptr) {
      const iconv_t cd = ::iconv_open("UTF-8", "GBK");
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw EFileError("Cannot convert GBK to UTF-8: the system has no GBK converter");
      }
      cd_ = cd;
    }
    const auto cd = static_cast<iconv_t>(cd_);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    char buffer[4096];
    while (left > 0) {
      char* out = buffer;
      size_t room = sizeof buffer;
      const size_t r = ::iconv(cd, &in, &left, &out, &room);
      const int err = errno;
      AppendJsonEscaped(std::string_view(buffer, static_cast<size_t>(out - buffer)), record_);
      if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
      // A byte glibc's converter does not take, or a character cut short.
      AppendEscapedByte(static_cast<uint8_t>(*in), record_);
      escaped = true;
      ++in;
      --left;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  Tail(escaped);
}

}  // namespace kelvane
