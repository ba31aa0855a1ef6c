/*
 * Maps output encoding names to values and converts GBK to UTF-8 piece by piece. Feed() copies
 * ASCII stretches itself and hands the rest to ConvertRun(), which drives iconv through a fixed
 * buffer. Between calls at most one lead byte waits in carry_, so Finish() must follow the last
 * piece to catch it. Once a byte is refused, Feed() and Finish() return false until Reset().
 */
#include "engine/output_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "engine/encoding.h"
#include "engine/names.h"

namespace kelvane {
namespace {

iconv_t Cd(void* cd) { return static_cast<iconv_t>(cd); }

bool IsLead(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

std::string NotGbkReason(uint64_t offset, uint8_t byte) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "Byte 0x%02X at offset %llu is not GBK", byte,
                static_cast<unsigned long long>(offset));
  return reason;
}

}  // namespace

std::optional<TOutputEncoding> ParseOutputEncoding(std::string_view name) {
  static constexpr TNamed<TOutputEncoding> kNames[] = {
      {"same", TOutputEncoding::kSame},
      {"utf-8", TOutputEncoding::kUtf8},
      {"utf8", TOutputEncoding::kUtf8},
  };
  return FindNamed(name, kNames);
}

std::string_view OutputEncodingName(TOutputEncoding encoding) {
  return encoding == TOutputEncoding::kUtf8 ? "utf-8" : "same";
}

ENotGbk::ENotGbk(std::string_view path, uint64_t offset, uint8_t byte)
    : ENotGbk(QuotedName(path), offset, byte, true) {}

// The unnamed bool only sets this constructor apart from the public one, so a std::string path is
// still quoted there.
ENotGbk::ENotGbk(const std::string& shown, uint64_t offset, uint8_t byte, bool)
    : EFileError("Cannot convert " + shown + " to UTF-8. " + NotGbkReason(offset, byte),
                 NotGbkReason(offset, byte)),
      offset_(offset) {}

ENotGbk ENotGbk::Shown(const std::string& shown, uint64_t offset, uint8_t byte) {
  return ENotGbk(shown, offset, byte, true);
}

TGbkToUtf8::TGbkToUtf8() : cd_(::iconv_open("UTF-8", "GBK")) {
  // iconv_open() signals failure with -1, not null. Throwing here also skips the destructor, so
  // iconv_close() never gets that value.
  if (cd_ == reinterpret_cast<void*>(iconv_t(-1))) {
    throw EFileError("Cannot convert to UTF-8. This system has no GBK converter");
  }
}

TGbkToUtf8::~TGbkToUtf8() { ::iconv_close(Cd(cd_)); }

// Needed between texts even after a success, since fed_ would otherwise go on counting from the
// previous one.
void TGbkToUtf8::Reset() {
  carry_.clear();
  fed_ = 0;
  bad_ = false;
  ::iconv(Cd(cd_), nullptr, nullptr, nullptr, nullptr);
}

bool TGbkToUtf8::ConvertRun(const char* p, const char* end, std::string* out) {
  char buffer[4096];
  char* in = const_cast<char*>(p);
  size_t in_left = static_cast<size_t>(end - p);
  while (in_left > 0) {
    char* to = buffer;
    size_t to_left = sizeof buffer;
    const size_t r = ::iconv(Cd(cd_), &in, &in_left, &to, &to_left);
    // Saved at once, because the append below may allocate and change errno.
    const int err = errno;
    if (out != nullptr) out->append(buffer, static_cast<size_t>(to - buffer));
    if (r != static_cast<size_t>(-1)) break;
    // The buffer is full, but iconv has already moved `in` and in_left on, so the next round
    // resumes there.
    if (err == E2BIG) continue;
    // EILSEQ, or EINVAL for a pair whose second byte iconv does not take.
    bad_ = true;
    bad_byte_ = static_cast<uint8_t>(*in);
    bad_offset_ = static_cast<uint64_t>(in - p);  // made absolute by the caller
    return false;
  }
  return true;
}

bool TGbkToUtf8::Feed(std::string_view bytes, std::string* out) {
  if (bad_) return false;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const uint64_t base = fed_;  // offset of bytes[0]
  if (!carry_.empty() && p < end) {
    // A character cut short by the last piece: its lead byte and this byte.
    const char pair[2] = {carry_[0], *p};
    carry_.clear();
    if (!ConvertRun(pair, pair + 2, out)) {
      // The carried byte lies just before this piece: with base 10, a refusal at pair offset 0
      // becomes offset 9.
      bad_offset_ = base - 1 + bad_offset_;
      return false;
    }
    ++p;
  }
  if (out != nullptr) out->reserve(out->size() + bytes.size());
  while (p < end) {
    const char* const high = SkipAscii(p, end);
    if (out != nullptr) out->append(p, static_cast<size_t>(high - p));
    p = high;
    if (p == end) break;
    // The run of non-ASCII characters from here; a lead byte takes the byte
    // after it, whatever it is, and iconv judges the pair.
    const char* q = p;
    while (q < end && static_cast<unsigned char>(*q) >= 0x80) {
      if (!IsLead(*q)) {
        ++q;
      } else if (end - q >= 2) {
        q += 2;
      } else {
        break;  // cut short: waits for the next piece
      }
    }
    if (!ConvertRun(p, q, out)) {
      bad_offset_ += base + static_cast<uint64_t>(p - bytes.data());
      return false;
    }
    p = q;
    // Without this step a lone lead byte at the end would give an empty run again and again, and
    // the loop would never finish.
    if (p + 1 == end && IsLead(*p)) {
      carry_.assign(p, 1);
      break;
    }
  }
  fed_ = base + bytes.size();
  return true;
}

bool TGbkToUtf8::Finish() {
  if (bad_) return false;
  if (carry_.empty()) return true;
  bad_ = true;
  bad_byte_ = static_cast<uint8_t>(carry_[0]);
  // The waiting byte was the last one fed.
  bad_offset_ = fed_ - 1;
  carry_.clear();
  return false;
}

}  // namespace kelvane
