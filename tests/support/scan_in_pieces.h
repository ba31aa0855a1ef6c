// The scan fed a few bytes at a time, as a stream feeds it from a file:
// what it leaves over is handed back in front of the next bytes, and its
// output goes through a buffer of a given size. Small pieces and buffers
// reach the paths that whole texts never take.
#ifndef KELVANE_TESTS_SUPPORT_SCAN_IN_PIECES_H_
#define KELVANE_TESTS_SUPPORT_SCAN_IN_PIECES_H_

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/result_stream.h"
#include "engine/scan.h"

namespace kelvane::testutil {

// Segments `text` with `chunk` bytes a time into an output buffer of
// `capacity` bytes; returns the result's bytes. `sources`, when given,
// sees where each sentence came from.
inline std::string ScanInPieces(std::string_view text, const TAbbrevList& abbrevs,
                                TResultOptions layout, TEncoding encoding, size_t chunk,
                                size_t capacity, TRules rules = TRules::kParts,
                                TParagraphs paragraphs = TParagraphs::kLine,
                                TSourceObserver* sources = nullptr) {
  TStringSink sink;
  TResultFormatter formatter(layout);
  TOutBuffer out(sink, capacity);
  TScanner scanner(abbrevs, formatter, out, encoding, nullptr, rules, paragraphs);
  scanner.set_source_observer(sources);
  std::string pending;
  for (size_t at = 0; at < text.size() && !scanner.stopped();) {
    const size_t n = std::min(chunk, text.size() - at);
    pending.append(text.substr(at, n));
    at += n;
    const size_t used = scanner.Scan(pending.data(), pending.size(), at == text.size());
    pending.erase(0, used);
  }
  scanner.Finish();
  out.Drain();
  return sink.text;
}

}  // namespace kelvane::testutil

#endif  // KELVANE_TESTS_SUPPORT_SCAN_IN_PIECES_H_
