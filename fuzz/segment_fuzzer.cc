// Feeds random bytes, as an abbreviation list, a text and the choices of
// encoding, layout and piece size, through the engine's scan with each
// kernel the machine has, and checks that it writes exactly the bytes of
// the definition (tests/reference); with the extended rules, which the
// definition does not have, that every kernel and every piece size gives
// the bytes of the first kernel.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/result_stream.h"
#include "engine/scan.h"
#include "tests/reference/splitter.h"
#include "tests/support/kernels.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelvane::testutil::Kernels();  // says which kernels cannot run here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  if (size < 3) return 0;
  // Byte 0: how much of the rest is the list. Byte 1: encoding (2 bits),
  // layout (3 bits), byte-order mark kept, extended rules. Byte 2: the
  // piece size.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t list_size = std::min<size_t>(data[0], bytes.size());
  const TAbbrevList abbrevs = TAbbrevList::FromBytes(bytes.substr(0, list_size));
  const std::string_view text = bytes.substr(list_size);
  const TEncoding kEncodings[] = {TEncoding::kGbk, TEncoding::kUtf8, TEncoding::kAuto,
                                  TEncoding::kUtf8};
  const TEncoding encoding = kEncodings[data[1] & 3];
  const TResultOptions layout = {
      .LineNo = (data[1] & 4) != 0, .ParaNo = (data[1] & 8) != 0, .SenTag = (data[1] & 16) != 0};
  const bool keep_bom = (data[1] & 32) != 0;
  const TRules rules = (data[1] & 64) != 0 ? TRules::kExtended : TRules::kParts;
  // A UTF-16 or UTF-32 byte-order mark: the text is refused, nothing written.
  const bool wide = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                    text.starts_with(std::string_view("\0\0\xFE\xFF", 4));
  std::string want = wide || rules == TRules::kExtended
                         ? ""
                         : reference::Result(text, abbrevs, layout, encoding, keep_bom);
  bool have_want = wide || rules == TRules::kParts;

  testutil::ForEachKernel([&](TKernel) {
    TStringSink whole;
    {
      TResultStream stream(abbrevs, layout, whole);
      try {
        stream.SegmentBytes(text, {.encoding = encoding, .rules = rules, .keep_bom = keep_bom});
        if (wide) std::abort();
      } catch (const EFileError&) {
        if (!wide) std::abort();
      }
      stream.Flush();
    }
    if (!have_want) {
      want = whole.text;
      have_want = true;
    }
    if (whole.text != want) std::abort();
    if (wide) return;

    // The scan alone, in small pieces and with a small output buffer.
    if (encoding == TEncoding::kAuto || text.substr(0, 3) == "\xEF\xBB\xBF") return;
    TStringSink pieces;
    TResultFormatter formatter(layout);
    TOutBuffer out(pieces, 1 + data[2] % 64);
    TScanner scanner(abbrevs, formatter, out, encoding, nullptr, rules);
    const size_t chunk = 1 + data[2] % 13;
    std::string pending;
    for (size_t at = 0; at < text.size() && !scanner.stopped();) {
      const size_t n = std::min(chunk, text.size() - at);
      pending.append(text.substr(at, n));
      at += n;
      pending.erase(0, scanner.Scan(pending.data(), pending.size(), at == text.size()));
    }
    scanner.Finish();
    out.Drain();
    if (pieces.text != want) std::abort();
  });
  return 0;
}
