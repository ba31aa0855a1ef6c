// The encoding results are written in, and the GBK to UTF-8 conversion
// behind UTF-8 results (glibc's iconv).
//
//   TGbkToUtf8 convert;
//   std::string utf8;
//   if (!convert.Feed(gbk_bytes, &utf8) || !convert.Finish()) Report(convert.bad_offset());
#ifndef KELVANE_ENGINE_OUTPUT_ENCODING_H_
#define KELVANE_ENGINE_OUTPUT_ENCODING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/file_error.h"

namespace kelvane {

enum class TOutputEncoding {
  kSame,  // the bytes of the text's own encoding (GBK, or UTF-8 when read so)
  kUtf8,  // UTF-8: texts read as GBK are converted, UTF-8 ones kept as they are
};

// "same" or "utf-8" (also "utf8"), in any letter case.
std::optional<TOutputEncoding> ParseOutputEncoding(std::string_view name);

// "same" or "utf-8".
std::string_view OutputEncodingName(TOutputEncoding encoding);

// A text read as GBK that holds a byte glibc's GBK converter refuses, so its
// result cannot be written in UTF-8. what() is `Cannot convert "PATH"
// to UTF-8. Byte 0xFF at offset 12 is not GBK`, the offset counted in bytes
// from the start of the file, 0 for the first.
class ENotGbk : public EFileError {
 public:
  ENotGbk(std::string_view path, uint64_t offset, uint8_t byte);
  // The same for a text named `shown` as messages name it (a quoted path,
  // or "standard input" as it is).
  static ENotGbk Shown(const std::string& shown, uint64_t offset, uint8_t byte);
  uint64_t offset() const { return offset_; }

 private:
  ENotGbk(const std::string& shown, uint64_t offset, uint8_t byte, bool);
  uint64_t offset_;
};

// Converts GBK to UTF-8, fed in pieces of any size. ASCII is copied as it
// is, everything else goes through glibc's iconv, so a byte or pair iconv
// does not map is refused, never dropped or replaced. Not thread-safe: one
// object a thread.
class TGbkToUtf8 {
 public:
  // Throws EFileError when the system has no GBK converter (glibc's gconv
  // modules are missing), so that every front end reports it as it reports
  // a text it cannot convert.
  TGbkToUtf8();
  ~TGbkToUtf8();

  // Appends the UTF-8 of `bytes` to `*out`, or only checks them when `out`
  // is null. A character cut short at the end waits for the next piece.
  // Returns false at the first byte that is not GBK; bad_offset() then says
  // where, and nothing more is taken.
  bool Feed(std::string_view bytes, std::string* out);

  // Ends the text: false when it ended inside a character.
  bool Finish();

  // Starts a new text.
  void Reset();

  // Where the refused byte lies, counted from the first byte fed since the
  // last Reset(), and its value.
  uint64_t bad_offset() const { return bad_offset_; }
  uint8_t bad_byte() const { return bad_byte_; }

  TGbkToUtf8(const TGbkToUtf8&) = delete;
  TGbkToUtf8& operator=(const TGbkToUtf8&) = delete;

 private:
  // Converts the non-ASCII run [p, end) ending at a character boundary.
  bool ConvertRun(const char* p, const char* end, std::string* out);

  void* cd_;           // iconv_t
  std::string carry_;  // the lead byte of a character cut short
  uint64_t fed_ = 0;
  uint64_t bad_offset_ = 0;
  uint8_t bad_byte_ = 0;
  bool bad_ = false;
};

}  // namespace kelvane

#endif  // KELVANE_ENGINE_OUTPUT_ENCODING_H_
