// The escapes of the records: JSON strings and TSV fields, byte by byte,
// every special byte at every place of the eight- and sixteen-byte steps.
#include "engine/result_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {
namespace {

TEST(RecordEscapes, Json) {
  const struct Case {
    std::string bytes;
    std::string want;
    bool escaped;
  } kCases[] = {
      {"", "", false},
      {"plain ASCII text.", "plain ASCII text.", false},
      {"a \"quote\" and \\ back", "a \\\"quote\\\" and \\\\ back", false},
      {"tab\there", "tab\\there", false},
      {std::string("nul\0x", 5), "nul\\u0000x", false},
      {"\x01\x1f\x7f", "\\u0001\\u001f\x7f", false},
      {"x\x1fy", "x\\u001fy", false},
      {"x\x10y", "x\\u0010y", false},
      {"caf\xC3\xA9", "caf\xC3\xA9", false},
      {"\xE2\x80\x9C\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xE2\x80\x9C\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", false},
      {"\xFF", "\\udcff", true},
      {"x\x80y", "x\\udc80y", true},
      {"\xC0\xAF", "\\udcc0\\udcaf", true},                        // overlong
      {"\xED\xA0\x80", "\\udced\\udca0\\udc80", true},             // a surrogate
      {"\xF4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80", true},  // past U+10FFFF
      {"\xE2\x80", "\\udce2\\udc80", true},                        // cut short
      {"\xC3", "\\udcc3", true},
  };
  for (const Case& c : kCases) {
    // Every place of the special bytes within the eight-byte steps.
    for (size_t pad = 0; pad < 33; ++pad) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " after " + std::to_string(pad));
      std::string out;
      // The padding needs no escape, so it only shifts the special bytes: 0 to 32 letters put them
      // at every offset of two sixteen-byte steps, and neither the escapes nor the returned flag
      // may change.
      EXPECT_EQ(AppendJsonEscaped(std::string(pad, 'a') + c.bytes, out), c.escaped);
      EXPECT_EQ(out, std::string(pad, 'a') + c.want);
    }
  }
}

// Only TAB, LF, CR and the backslash are escaped; quotes and commas stay. The row from 0x0B to
// 0x0E holds CR among its neighbours, so a test for a whole range of control bytes would fail it.
TEST(RecordEscapes, Tsv) {
  const struct Case {
    std::string bytes;
    std::string want;
  } kCases[] = {
      {"", ""},
      {"no escapes here at all", "no escapes here at all"},
      {"a\tb", "a\\tb"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"x\ry", "x\\ry"},
      {"back\\slash", "back\\\\slash"},
      {"\x0B\x0C\x0D\x0E", "\x0B\x0C\\r\x0E"},
      {"\xD6\xD0\x5C", "\xD6\xD0\\\\"},  // bytes: a GBK trail byte 0x5C too
      {"\"quotes\", commas", "\"quotes\", commas"},
  };
  for (const Case& c : kCases) {
    for (size_t pad = 0; pad < 33; ++pad) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " after " + std::to_string(pad));
      std::string out;
      AppendTsvEscaped(std::string(pad, 'a') + c.bytes, out);
      EXPECT_EQ(out, std::string(pad, 'a') + c.want);
    }
  }
}

// The numbers of the records: paragraphs and sentences counted on, and
// offsets just below and at each step to one more digit, near and far
// from the record before, in lines given one at a time and all at once.
TEST(RecordNumbers, Tsv) {
  // What the sink is told of one sentence. The sentence number is left out because the sink has to
  // count it from the paragraph numbers.
  struct Span {
    int64_t para;
    uint64_t begin, end;
  };
  const struct Case {
    const char* what;
    std::vector<Span> spans;
  } kCases[] = {
      {"a paragraph's sentences past 9 and 99",
       [] {
         std::vector<Span> v;
         // Starts run 0, 3, 6 up to 357, each one byte after the last end, so the offsets gain
         // digits while the sentence number goes to 120.
         for (uint64_t i = 0; i < 120; ++i) v.push_back({1, i * 3, i * 3 + 2});
         return v;
       }()},
      {"paragraphs past 9, 99 and 999, one sentence each",
       [] {
         std::vector<Span> v;
         // The offsets stay at 0 and 1, which leaves the paragraph number, up to 1009, as the only
         // thing that changes.
         for (int64_t i = 1; i < 1010; ++i) v.push_back({i, 0, 1});
         return v;
       }()},
      {"paragraphs skipped",
       {{1, 0, 1}, {3, 2, 3}, {3, 4, 5}, {10, 6, 7}, {100, 8, 9}, {101, 9, 10}}},
      {"starts one after the last end, across 99, 9999, 999999",
       {{1, 97, 98},
        {1, 99, 100},
        {1, 9997, 9998},
        {1, 9999, 10000},
        {1, 10001, 10002},
        {1, 999998, 999999},
        {1, 1000000, 1000001},
        {1, 99999999, 100000000}}},
      {"ends far past the start and near",
       {{1, 9990, 19989},
        {1, 19990, 29990},
        {1, 29991, 39990},
        {1, 9999990, 10000000},
        {1, 10000000, 10000000},
        {1, 10000099, 10000100},
        {1, 10000100, 10025101},
        {1, 10025101, 10125101}}},
      {"a start before the last end, and at 0",
       {{1, 500, 600}, {1, 50, 60}, {1, 0, 0}, {1, 1, 99}}},
      {"past 32 bits and the largest",
       {{1, 4294967294, 4294967295},
        {1, 4294967295, 4294967296},
        {1, 4294967396, 9999999999},
        {1, 9999999999, 10000000000},
        {1, 18446744073709551614u, 18446744073709551615u}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string want;
    // No span has paragraph 0, so the first one always starts at sentence 1.
    int64_t para = 0, sen = 0;
    for (const Span& s : c.spans) {
      // Compared before para is updated: paragraphs 1, 3, 3, 10 give sentences 1, 1, 2, 1. Skipped
      // paragraph numbers have no effect on the count.
      sen = s.para == para ? sen + 1 : 1;
      para = s.para;
      want += "a.txt\t" + std::to_string(para) + "\t" + std::to_string(sen) + "\t" +
              std::to_string(s.begin) + "\t" + std::to_string(s.end) + "\tx\n";
    }
    // Both orders of calls must give the same bytes: a span followed at once by its line, or all
    // spans first and then all lines in one Write, where the sink has to pair the first line with
    // the first span and so on.
    for (const bool one_by_one : {true, false}) {
      TStringSink out;
      // A new sink for each pass, so that no paragraph, count or offset is carried over from the
      // pass before.
      TRecordSink records(TRecordFormat::kTsv, out);
      records.BeginText("a.txt");
      std::string lines;
      for (const Span& s : c.spans) {
        // The span is always given before its line is written, in both passes.
        records.OnSource({.para_no = s.para, .begin = s.begin, .end = s.end});
        if (one_by_one) {
          records.Write("x\n");
        } else {
          lines += "x\n";
        }
      }
      if (!one_by_one) records.Write(lines);
      EXPECT_EQ(out.text, want) << (one_by_one ? "line by line" : "all at once");
    }
  }
}

}  // namespace
}  // namespace kelvane
