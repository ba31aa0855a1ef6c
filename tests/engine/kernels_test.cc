// The scan's kernels on their own: where each stops and what it writes,
// for bytes written out by hand, then every kernel against the scalar one
// on random bytes, for every rule set and encoding, wherever the bytes
// fall in a vector.
#include "engine/kernels/kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/kernels/kernel_bytes.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"

namespace kelvane {
namespace {

struct TRun {
  size_t read;
  std::string written;
  bool operator==(const TRun&) const = default;
};

void PrintTo(const TRun& run, std::ostream* os) {
  *os << run.read << " read, " << testing::PrintToString(run.written) << " written";
}

// Runs `kernel` over `bytes` up to `limit` (two bytes before the end unless
// given), checking that it writes no more than it reads and nothing past the
// last character that starts before the limit.
TRun Copy(TKernel kernel, size_t rule_set, bool utf8, const std::string& bytes,
          size_t limit = std::string::npos) {
  if (limit == std::string::npos) limit = bytes.size() - 2;
  const std::string canary(64, '\x5A');
  std::string out(limit + 2, '\0');
  out += canary;
  const kernels::TCopied copied =
      kernels::CopyFunction(kernel, rule_set, utf8)(bytes.data(), bytes.data() + limit, out.data());
  EXPECT_EQ(out.substr(limit + 2), canary) << "written past the limit's last character";
  const TRun run = {static_cast<size_t>(copied.in - bytes.data()),
                    out.substr(0, static_cast<size_t>(copied.out - out.data()))};
  EXPECT_LE(run.written.size(), run.read) << "more written than read";
  return run;
}

// What needs a decision in the default rules, byte by byte: each row's bytes
// stand after a run of plain bytes of every length, and a line end follows
// them, so that every kernel meets them at every place of a vector.
TEST(Kernels, StopWhereADecisionIsNeeded) {
  const struct Case {
    std::string bytes;
    bool utf8;
    size_t stops_at;  // std::string::npos: at the line end after the bytes
    std::string written;
  } kCases[] = {
      {"plain words here", false, std::string::npos, "plain words here"},
      {"end.", false, 3, "end"},  // marks
      {"why?", false, 3, "why"},
      {"no!", false, 2, "no"},
      {"(Fig\"'<[{", false, std::string::npos,
       "(Fig\"'<[{"},                            // quotes, brackets: after a mark only
      {"a b", false, std::string::npos, "a b"},  // a space before a visible byte
      {"a  b", false, 1, "a"},                   // squeezed
      {"a \tb", false, 1, "a"},
      {"a\tb", false, 1, "a"},  // every other blank
      {"a\x0B"
       "b",
       false, 1, "a"},
      {"a\x01", false, 1, "a"},
      {"a\x7F"
       "b",
       false, std::string::npos,
       "a\x7F"
       "b"},
      // GBK: every byte of 0x80 and above may start a character.
      {"x \xA3\xAC"
       "y",
       false, std::string::npos, "x ,y"},  // a space before a high byte
      {"\xA3\xC1\xA3\xE2\xA3\xB0", false, std::string::npos, "Ab0"},
      {"x\xA1\xB0"
       "y\xA1\xB1",
       false, std::string::npos, "x\"y\""},
      {"x\xA1\xA3", false, 1, "x"},  // replaced by a mark
      {"x\xA3\xA1", false, 1, "x"},
      {"x\xA3\xBF", false, 1, "x"},
      {"x\xA1\xAA\xA1\xAA"
       "y",
       false, 1, "x"},  // the double dash, and its half
      {"x\xA1\xAA"
       "y",
       false, 1, "x"},
      {"x\xD5\xC2"
       "y",
       false, std::string::npos,
       "x\xD5\xC2"
       "y"},  // stays
      {"x\xA3\xAE\xA1\xA1", false, std::string::npos, "x\xA3\xAE\xA1\xA1"},
      {"x\xB0\x40"
       "y",
       false, std::string::npos,
       "x\xB0\x40"
       "y"},                       // an ASCII second byte
      {"x\x81 y", false, 1, "x"},  // a blank after a lead byte
      {"x\x81\n", false, 1, "x"},
      {"x\x80y", false, 1, "x"},  // no lead byte
      {"x\xFFy", false, 1, "x"},
      // UTF-8: only the lead bytes of the full-width characters.
      {"x\xEF\xBC\x8C"
       "y",
       true, std::string::npos, "x,y"},
      {"x\xEF\xBC\xA1\xEF\xBD\x9A", true, std::string::npos, "xAz"},
      {"x\xE2\x80\x9C"
       "y",
       true, std::string::npos, "x\"y"},
      {"x\xE3\x80\x82", true, 1, "x"},
      {"x\xEF\xBC\x81", true, 1, "x"},
      {"x\xE2\x80\x94\xE2\x80\x94", true, 1, "x"},
      {"x\xE2\x80\x94"
       "y",
       true, 1, "x"},
      {"x\xE2\x80"
       "y",
       true, 1, "x"},  // cut short
      {"x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xA3\xAC", true, std::string::npos,
       "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xA3\xAC"},
      {"x\xE3\x80\x80\xEF\xBC\x8E", true, std::string::npos, "x\xE3\x80\x80\xEF\xBC\x8E"},
      {"x \xE3\x80\x81", true, std::string::npos, "x ,"},
  };
  testutil::ForEachKernel([&](TKernel kernel) {
    for (const Case& c : kCases) {
      for (size_t plain = 0; plain < 70; ++plain) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.utf8 ? " in UTF-8" : " in GBK") +
                     " after " + std::to_string(plain) + " bytes, kernel " +
                     std::string(KernelName(kernel)));
        const std::string lead(plain, 'w');
        const std::string bytes = lead + c.bytes + "\n" + std::string(80, 'w');
        const size_t stop = c.stops_at == std::string::npos ? c.bytes.size() : c.stops_at;
        ASSERT_EQ(Copy(kernel, 0, c.utf8, bytes), (TRun{plain + stop, lead + c.written}));
      }
    }
  });
}

// The limit: a character is taken only when it starts before it, whatever
// the kernel's width.
TEST(Kernels, StopAtTheLimit) {
  const std::string bytes = std::string(100, 'w') + "\xA3\xAC" + std::string(100, 'w');
  testutil::ForEachKernel([&](TKernel kernel) {
    for (size_t limit = 0; limit < 140; ++limit) {
      SCOPED_TRACE(std::string(KernelName(kernel)) + ", limit " + std::to_string(limit));
      const std::string w(std::min<size_t>(limit, 100), 'w');
      const TRun want =
          limit <= 100 ? TRun{limit, w}
                       : TRun{std::max<size_t>(limit, 102),
                              w + "," + std::string(limit - std::min<size_t>(limit, 102), 'w')};
      ASSERT_EQ(Copy(kernel, 0, false, bytes, limit), want);
    }
  });
}

// Random bytes over what the rules care about, from every place in a
// vector and up to every limit: every kernel stops where the scalar one
// does, having written the same.
TEST(Kernels, EveryKernelAsTheScalarOne) {
  std::mt19937 rng(2025);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = round % 2 ? testutil::RandomText(rng) : testutil::RandomProse(rng);
    // Runs of plain bytes, so that the vector loops run too.
    for (unsigned n = rng() % 4; n > 0; --n) {
      bytes.insert(rng() % (bytes.size() + 1), std::string(rng() % 100, "ab CD"[rng() % 5]));
    }
    bytes += "xx";
    const size_t limit = rng() % (bytes.size() - 1);
    const size_t rule_set = rng() % kRuleSetCount;
    const bool utf8 = rng() % 2;
    const TRun want = Copy(TKernel::kScalar, rule_set, utf8, bytes, limit);
    testutil::ForEachKernel([&](TKernel kernel) {
      SCOPED_TRACE(testing::PrintToString(bytes) + " up to " + std::to_string(limit) +
                   (utf8 ? " in UTF-8" : " in GBK") + ", rules " + std::to_string(rule_set) +
                   ", kernel " + std::string(KernelName(kernel)));
      ASSERT_EQ(Copy(kernel, rule_set, utf8, bytes, limit), want);
    });
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kelvane
