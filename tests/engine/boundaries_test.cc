// The golden cases of data/boundaries.txt: each paragraph with a mark at
// every cut, run through the engine with each kernel and through the
// definition, in UTF-8 and in GBK. The expected lines are the pieces
// between the marks, normalised by the definition's own full-width table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/result_stream.h"
#include "tests/reference/com_func.h"
#include "tests/reference/splitter.h"
#include "tests/support/kernels.h"
#include "tests/support/utf8.h"

namespace kelvane {
namespace {

using reference::TComFunc;

struct TCase {
  int line;
  std::string source;   // as written in the file
  std::string abbrevs;  // the list, one entry a line
  // The pieces between the marks, in each encoding.
  std::vector<std::string> utf8, gbk;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("not a hex digit");
}

unsigned Hex(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) throw std::runtime_error("escape cut short");
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 16 + static_cast<unsigned>(HexDigit(s[at + i]));
  return v;
}

// One case line into its pieces: characters go to both forms (GBK through
// the converter), \xNN bytes to both as they are.
void ParseCase(std::string_view s, TCase& c) {
  std::string utf8, gbk, run;  // run: characters not yet converted to GBK
  const auto flush_run = [&] {
    gbk += reference::Utf8ToGbk(run);
    run.clear();
  };
  const auto cut = [&] {
    flush_run();
    c.utf8.push_back(utf8);
    c.gbk.push_back(gbk);
    utf8.clear();
    gbk.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    std::string chars;
    if (s[i] == '|') {
      cut();
      continue;
    }
    if (s[i] != '\\') {
      chars = s[i];
    } else if (++i == s.size()) {
      throw std::runtime_error("a backslash ends the line");
    } else if (s[i] == 'u') {
      testutil::AppendUtf8(chars, Hex(s, i + 1, 4));
      i += 4;
    } else if (s[i] == 'x') {
      flush_run();
      const char byte = static_cast<char>(Hex(s, i + 1, 2));
      i += 2;
      utf8 += byte;
      gbk += byte;
      continue;
    } else if (s[i] == 't' || s[i] == 'f' || s[i] == 'v') {
      chars = s[i] == 't' ? '\t' : s[i] == 'f' ? '\f' : '\v';
    } else if (s[i] == '|' || s[i] == '\\') {
      chars = s[i];
    } else {
      throw std::runtime_error("unknown escape");
    }
    utf8 += chars;
    run += chars;
  }
  cut();
}

std::vector<TCase> ReadCases() {
  std::ifstream in(KELVANE_BOUNDARIES_FILE);
  if (!in) throw std::runtime_error("cannot read " KELVANE_BOUNDARIES_FILE);
  std::vector<TCase> cases;
  std::string abbrevs;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("@list", 0) == 0) {
      std::istringstream entries(line.substr(5));
      abbrevs.clear();
      for (std::string e; entries >> e;) abbrevs += e + "\n";
      continue;
    }
    TCase c{n, line, abbrevs, {}, {}};
    try {
      ParseCase(line, c);
    } catch (const std::exception& e) {
      throw std::runtime_error("line " + std::to_string(n) + ": " + e.what());
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string Engine(std::string_view text, const TAbbrevList& abbrevs, TEncoding encoding) {
  TStringSink sink;
  TResultStream stream(abbrevs, {}, sink);
  stream.SegmentBytes(text, {.encoding = encoding});
  stream.Flush();
  return sink.text;
}

TEST(Boundaries, GoldenCasesInBothEncodings) {
  const std::vector<TCase> cases = ReadCases();
  ASSERT_FALSE(cases.empty());
  // A long paragraph after the case gives the vector kernels room to read
  // the case's bytes in whole blocks.
  const std::string kTail = "\n" + std::string(70, 'b') + "\n";
  for (const TCase& c : cases) {
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.abbrevs);
    for (const TEncoding encoding : {TEncoding::kUtf8, TEncoding::kGbk}) {
      SCOPED_TRACE("line " + std::to_string(c.line) + " in " + std::string(EncodingName(encoding)) +
                   ": " + c.source);
      const std::vector<std::string>& pieces = encoding == TEncoding::kUtf8 ? c.utf8 : c.gbk;
      std::string text, want;
      for (const std::string& piece : pieces) {
        text += piece;
        const std::string line = TComFunc::NormaliseLine(piece, encoding);
        ASSERT_FALSE(line.empty()) << "a mark with nothing before it";
        want += line + "\r\n";
      }
      EXPECT_EQ(reference::Result(text, abbrevs, {}, encoding, false), want) << "the definition";
      testutil::ForEachKernel([&](TKernel kernel) {
        EXPECT_EQ(Engine(text, abbrevs, encoding), want) << KernelName(kernel);
        EXPECT_EQ(Engine(text + kTail, abbrevs, encoding), want + kTail.substr(1, 70) + "\r\n")
            << KernelName(kernel) << ", a paragraph after it";
      });
    }
  }
}

// Every row of the definition's table, in both encodings, alone and amid
// plain bytes that the vector kernels copy in blocks.
TEST(Boundaries, EveryFullWidthRowAsTheDefinitionMapsIt) {
  const std::string kPlain(40, 'b');
  for (const reference::TFullWidthChar& row : reference::FullWidthChars()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reference::GbkToUtf8(row.gbk), row.utf8) << "the row's two forms disagree";
    for (const TEncoding encoding : {TEncoding::kUtf8, TEncoding::kGbk}) {
      const std::string& form = encoding == TEncoding::kUtf8 ? row.utf8 : row.gbk;
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(std::string(EncodingName(encoding)) + ", kernel " +
                     std::string(KernelName(kernel)));
        EXPECT_EQ(Engine("a" + form + "b", TAbbrevList(), encoding), "a" + row.ascii + "b\r\n");
        EXPECT_EQ(Engine(kPlain + form + kPlain, TAbbrevList(), encoding),
                  kPlain + row.ascii + kPlain + "\r\n");
      });
    }
  }
}

}  // namespace
}  // namespace kelvane
