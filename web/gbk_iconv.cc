// The GBK converter the engine asks iconv for, in the page. Emscripten's C
// library maps GBK otherwise than glibc, whose converter kelvane-seg uses;
// this one maps it by glibc's own table (gbk_table.py, made at build time),
// so that UTF-8 results are kelvane-seg's bytes. It replaces iconv_open(),
// iconv() and iconv_close() and knows only "UTF-8" from "GBK".
#include "gbk_iconv.h"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "gbk_table.h"

namespace {

// The one converter: GBK has no shift state, so every open shares it.
char gConverter;

// The character at `in`, of `left` bytes, and how many bytes it takes; 0
// bytes for a character cut short, 0 for a character glibc has no mapping
// for.
char16_t Next(const unsigned char* in, size_t left, size_t* used) {
  const unsigned char b = in[0];
  *used = 1;
  if (b < 0x80) return b;
  if (b < 0x81 || b > 0xFE) return kGbkSingle[b - 0x80];
  if (left < 2) {
    *used = 0;
    return 0;
  }
  *used = 2;
  return in[1] < 0x40 ? 0 : kGbkPairs[(b - 0x81) * 192 + (in[1] - 0x40)];
}

}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  if (strcasecmp(to, "UTF-8") != 0 || strcasecmp(from, "GBK") != 0) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return &gConverter;
}

extern "C" int iconv_close(iconv_t) { return 0; }

extern "C" size_t iconv(iconv_t, char** in, size_t* in_left, char** out, size_t* out_left) {
  if (in == nullptr || *in == nullptr) return 0;  // back to the initial state: there is none
  while (*in_left > 0) {
    size_t used = 0;
    const char16_t c = Next(reinterpret_cast<const unsigned char*>(*in), *in_left, &used);
    if (used == 0 || (c == 0 && **in != 0)) {
      errno = used == 0 ? EINVAL : EILSEQ;
      return static_cast<size_t>(-1);
    }
    unsigned char bytes[3];
    size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    if (*out_left < n) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    for (size_t i = 0; i < n; ++i) (*out)[i] = static_cast<char>(bytes[i]);
    *out += n;
    *out_left -= n;
    *in += used;
    *in_left -= used;
  }
  return 0;
}

namespace kelvane::web {
namespace {

// The code point at `text[*at]`, moving `*at` past it; -1 for bytes that are
// not UTF-8 (the page's strings always are).
int32_t NextCodePoint(std::string_view text, size_t* at) {
  const unsigned char b = text[(*at)++];
  const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (extra < 0) return -1;
  int32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (*at >= text.size() || (static_cast<unsigned char>(text[*at]) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (text[(*at)++] & 0x3F);
  }
  return c;
}

// glibc's table the other way: a character's GBK bytes, one or two. Where
// two byte sequences read as one character the first is taken; GbkText
// refuses a list that would not come back as its own bytes.
const std::unordered_map<char16_t, uint16_t>& GbkOf() {
  static const std::unordered_map<char16_t, uint16_t> table = [] {
    std::unordered_map<char16_t, uint16_t> t;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      if (b >= 0x81 && b <= 0xFE) continue;
      if (const char16_t c = kGbkSingle[b - 0x80]) t.emplace(c, b);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
        if (const char16_t c = kGbkPairs[(lead - 0x81) * 192 + (trail - 0x40)]) {
          t.emplace(c, lead << 8 | trail);
        }
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string> GbkText(std::string_view bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size();) {
    size_t used = 0;
    const char16_t c =
        Next(reinterpret_cast<const unsigned char*>(bytes.data() + at), bytes.size() - at, &used);
    if (used == 0 || (c == 0 && bytes[at] != 0)) return std::nullopt;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
    at += used;
  }
  if (GbkBytes(text) != bytes) return std::nullopt;
  return text;
}

std::optional<std::string> GbkBytes(std::string_view text) {
  std::string bytes;
  for (size_t at = 0; at < text.size();) {
    const int32_t c = NextCodePoint(text, &at);
    if (c < 0) return std::nullopt;
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      continue;
    }
    if (c > 0xFFFF) return std::nullopt;
    const auto found = GbkOf().find(static_cast<char16_t>(c));
    if (found == GbkOf().end()) return std::nullopt;
    if (found->second > 0xFF) bytes += static_cast<char>(found->second >> 8);
    bytes += static_cast<char>(found->second & 0xFF);
  }
  return bytes;
}

size_t Utf16Length(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) n += NextCodePoint(text, &at) > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace kelvane::web
