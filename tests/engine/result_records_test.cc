// The escapes of the records: JSON strings and TSV fields, byte by byte,
// every special byte at every place of the eight- and sixteen-byte steps.
#include "engine/result_records.h"

#include <gtest/gtest.h>

#include <string>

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
      EXPECT_EQ(AppendJsonEscaped(std::string(pad, 'a') + c.bytes, out), c.escaped);
      EXPECT_EQ(out, std::string(pad, 'a') + c.want);
    }
  }
}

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

}  // namespace
}  // namespace kelvane
