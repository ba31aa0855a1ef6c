#include "engine/encoding.h"

#include "engine/names.h"

namespace kelvane {

std::optional<TEncoding> ParseEncoding(std::string_view name) {
  // GB2312 is a subset of GBK; code page 936 is GBK by its Windows names.
  static constexpr TNamed<TEncoding> kNames[] = {
      {"gbk", TEncoding::kGbk},    {"cp936", TEncoding::kGbk},  {"windows-936", TEncoding::kGbk},
      {"gb2312", TEncoding::kGbk}, {"utf-8", TEncoding::kUtf8}, {"utf8", TEncoding::kUtf8},
      {"auto", TEncoding::kAuto},
  };
  return FindNamed(name, kNames);
}

std::string_view EncodingName(TEncoding encoding) {
  switch (encoding) {
    case TEncoding::kGbk:
      return "gbk";
    case TEncoding::kUtf8:
      return "utf-8";
    case TEncoding::kAuto:
      break;
  }
  return "auto";
}

namespace {

struct TWideMark {
  std::string_view bytes;
  std::string_view encoding;
};
// The longer marks first: FF FE 00 00 also starts with FF FE.
constexpr TWideMark kWideMarks[] = {
    {{"\xFF\xFE\0\0", 4}, "UTF-32LE"},
    {{"\0\0\xFE\xFF", 4}, "UTF-32BE"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
};

}  // namespace

std::string_view WideEncodingOf(std::string_view head) {
  for (const TWideMark& mark : kWideMarks) {
    if (head.substr(0, mark.bytes.size()) == mark.bytes) return mark.encoding;
  }
  return {};
}

bool WideMarkUndecided(std::string_view head) {
  for (const TWideMark& mark : kWideMarks) {
    if (head.size() < mark.bytes.size() && mark.bytes.substr(0, head.size()) == head) return true;
  }
  return false;
}

void TUtf8Validator::Feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (valid_ && p < end) {
    if (need_ == 0) {
      p = reinterpret_cast<const unsigned char*>(
          SkipAscii(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
      if (p == end) break;
      const unsigned char b = *p++;
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) low_ = 0xA0;   // overlong
        if (b == 0xED) high_ = 0x9F;  // surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) low_ = 0x90;   // overlong
        if (b == 0xF4) high_ = 0x8F;  // above U+10FFFF
      } else {
        valid_ = false;  // a continuation byte, C0, C1 or F5 to FF
      }
      continue;
    }
    const unsigned char b = *p++;
    if (b < low_ || b > high_) {
      valid_ = false;
      break;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ == 0) multibyte_ = true;
  }
}

TEncoding DecideEncoding(bool bom, const TUtf8Validator& check) {
  return bom || (check.complete() && check.multibyte()) ? TEncoding::kUtf8 : TEncoding::kGbk;
}

TEncoding DecideEncoding(std::string_view bytes) {
  const bool bom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  TUtf8Validator check;
  if (!bom) check.Feed(bytes);
  return DecideEncoding(bom, check);
}

}  // namespace kelvane
