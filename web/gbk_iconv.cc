// The GBK converter the engine asks iconv for, in the page. Emscripten's C
// library maps GBK otherwise than glibc, whose converter kelvane-seg uses;
// this one maps it by glibc's own table (gbk_table.py, made at build time),
// so that UTF-8 results are kelvane-seg's bytes. It replaces iconv_open(),
// iconv() and iconv_close() and knows only "UTF-8" from "GBK".
#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <cstddef>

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
