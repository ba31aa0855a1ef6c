#include "ui/text_codec.h"

#include <iconv.h>
#include <libintl.h>

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace kelvane {
namespace {

// The length of the UTF-8 sequence that `lead` starts (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Converts with glibc's iconv, which has GBK (Qt's own codecs do not).
// Input it cannot convert is replaced by `*replacement`: a byte at a time,
// or a character at a time when the input is UTF-8. Without a replacement
// the first such byte gives nullopt, as does a converter glibc lacks.
std::optional<QByteArray> Convert(const QByteArray& bytes, const char* to, const char* from,
                                  const QByteArray* replacement) {
  const bool from_utf8 = qstrcmp(from, "UTF-8") == 0;
  std::unique_ptr<void, int (*)(iconv_t)> cd(iconv_open(to, from), iconv_close);
  if (cd.get() == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size() * 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.constData());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* put = buffer;
    size_t out_left = sizeof buffer;
    const size_t done = iconv(cd.get(), &in, &in_left, &put, &out_left);
    out.append(buffer, put - buffer);
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ or a sequence cut short at the end.
      if (replacement == nullptr) return std::nullopt;
      out.append(*replacement);
      const size_t step = from_utf8 ? Utf8Length(static_cast<unsigned char>(*in)) : 1;
      const size_t skip = std::min(step, in_left);
      in += skip;
      in_left -= skip;
    }
  }
  return out;
}

// All of `bytes` converted, or nothing at the first byte that does not
// convert.
std::optional<QByteArray> ConvertExactly(const QByteArray& bytes, const char* to,
                                         const char* from) {
  return Convert(bytes, to, from, nullptr);
}

// `bytes` converted, each byte that does not convert replaced.
QByteArray ConvertReplacing(const QByteArray& bytes, const char* to, const char* from,
                            const QByteArray& replacement) {
  return Convert(bytes, to, from, &replacement).value_or(QByteArray());
}

}  // namespace

std::optional<QString> DecodeGbkExactly(const QByteArray& bytes) {
  const std::optional<QByteArray> utf8 = ConvertExactly(bytes, "UTF-8", "GBK");
  if (!utf8 || ConvertExactly(*utf8, "GBK", "UTF-8") != bytes) return std::nullopt;
  return QString::fromUtf8(*utf8);
}

QString ShownText(const QByteArray& bytes) {
  const auto in_word = [](char c) { return static_cast<unsigned char>(c) >= 0x40; };
  QString shown;
  shown.reserve(bytes.size());
  const char* p = bytes.constData();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* word_end = std::find_if_not(p, end, in_word);
    if (word_end == p) {
      word_end = std::find_if(p, end, in_word);
      shown += QLatin1StringView(p, word_end - p);
    } else {
      const QByteArray word(p, word_end - p);
      TUtf8Validator check;
      check.Feed({p, size_t(word_end - p)});
      std::optional<QString> gbk;
      if (!check.complete()) gbk = DecodeGbkExactly(word);
      shown += gbk ? *gbk : QString::fromUtf8(word);
    }
    p = word_end;
  }
  return shown;
}

void SystemMessagesInUtf8() { bind_textdomain_codeset("libc", "UTF-8"); }

std::optional<QByteArray> EncodeExactly(const QString& text, TEncoding encoding) {
  if (encoding != TEncoding::kGbk) return text.toUtf8();
  return ConvertExactly(text.toUtf8(), "GBK", "UTF-8");
}

bool IsUtf8(const QByteArray& bytes) {
  TUtf8Validator check;
  check.Feed({bytes.constData(), size_t(bytes.size())});
  return check.complete();
}

QString DecodeText(const QByteArray& bytes, TEncoding encoding) {
  if (encoding == TEncoding::kAuto)
    encoding = DecideEncoding({bytes.constData(), size_t(bytes.size())});
  if (encoding == TEncoding::kUtf8) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  return QString::fromUtf8(ConvertReplacing(bytes, "UTF-8", "GBK", "\xEF\xBF\xBD"));
}

QByteArray EncodeText(const QString& text, TEncoding encoding) {
  if (encoding != TEncoding::kGbk) return text.toUtf8();
  return ConvertReplacing(text.toUtf8(), "GBK", "UTF-8", "?");
}

}  // namespace kelvane
