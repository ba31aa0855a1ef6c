// The run's report: the texts every face shows, byte for byte here, once.
#include "engine/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/message_text.h"

namespace kelvane {
namespace {

// SecondsText divides the milliseconds by 1000 and keeps at most 15 significant digits:
// 999999999999999 still shows all of its 15, while 1234567890123456789 is rounded to
// 1.23456789012346e+15. The exponent form begins at 1e+15 seconds, and the separator given
// replaces the point there too.
TEST(SecondsText, ShortestFormWithTheSeparatorGiven) {
  const struct {
    // Signed and 64 bits wide, as the cases go below zero and far past 4294967295, the largest
    // unsigned 32-bit value.
    int64_t ms;
    // A string and not a char, because a decimal separator such as U+066B takes two bytes in
    // UTF-8.
    const char* separator;
    // The two-byte row splits its literal before "001", because a hex escape takes in every hex
    // digit that follows it.
    const char* want;
  } kCases[] = {
      {16, ".", "0.016"},
      {1250, ".", "1.25"},  // no trailing zeros
      {2000, ".", "2"},
      {0, ".", "0"},
      {1234567, ".", "1234.567"},  // no group separator
      {1250, ",", "1,25"},
      {1, "\xD9\xAB",
       "0\xD9\xAB"
       "001"},  // a separator of two bytes
      {4294967295, ".", "4294967.295"},
      {999999999999999, ".", "999999999999.999"},
      {-1500, ".", "-1.5"},  // a clock set back
      {-1000000000000000, ".", "-1000000000000"},
      {1000000000000000000, ".", "1e+15"},
      {1234567890123456789, ",", "1,23456789012346e+15"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(SecondsText(c.ms, c.separator), c.want);
  }
}

// Message puts its parts in a fixed order, leaves out those with nothing to tell, and joins them
// by a line feed with none after the last. The first line is there even for an empty report.
TEST(RunReport, ClosingMessage) {
  const struct {
    const char* name;
    // Each case fills the report by its own lambda, so a row can loop or mix calls; std::function
    // gives the lambdas, each of its own type, one common type.
    std::function<void(TRunReport&)> run;
    int64_t ms;
    std::string want;
  } kCases[] = {
      {"all written", [](TRunReport& r) { r.AddWritten(2); }, 16, "2 file(s), 0.016 second(s)!"},
      {"nothing", [](TRunReport&) {}, 0, "0 file(s), 0 second(s)!"},
      {"one failed",
       [](TRunReport& r) {
         // Without an argument one file is counted. Failures are counted apart, so the first line
         // still says 1 after the failure below.
         r.AddWritten();
         // The name is given beside the text that already quotes it, so that failures differing in
         // the name alone can be recognised as alike.
         r.AddFailure("/t/b.txt", "Cannot open file \"/t/b.txt\". Is a directory");
       },
       0,
       "1 file(s), 0 second(s)!\n1 file(s) failed: their results are not written.\n"
       "Cannot open file \"/t/b.txt\". Is a directory"},
      // Failures alike but for the name are told once, in the order they came.
      {"alike failures gathered",
       [](TRunReport& r) {
         r.AddWritten();
         for (const char* name :
              {"/t/u1.txt", "/t/u2.txt", "/t/u3.txt", "/t/u4.txt", "/t/u5.txt"}) {
           // Five failures of one kind: the first is told in full, the next three by name, and the
           // fifth only as "1 more".
           r.AddFailure(name, "\"" + std::string(name) + "\" is UTF-16LE text, which is not read");
           // The other failure comes between u1 and u2, so alike failures must be gathered even
           // when they are not neighbours. Its line still follows the whole u kind, since a kind
           // stands where its first failure came; the count is 5 + 1 = 6.
           if (std::string(name) == "/t/u1.txt") {
             r.AddFailure("/t/d.txt", "Cannot open file \"/t/d.txt\". Is a directory");
           }
         }
       },
       0,
       "1 file(s), 0 second(s)!\n6 file(s) failed: their results are not written.\n"
       "\"/t/u1.txt\" is UTF-16LE text, which is not read\n"
       "The same for \"/t/u2.txt\", \"/t/u3.txt\", \"/t/u4.txt\" and 1 more.\n"
       "Cannot open file \"/t/d.txt\". Is a directory"},
      // The same reason for another name is not the same failure where the
      // name is not where the text names it.
      {"the name elsewhere",
       [](TRunReport& r) {
         // Neither name occurs in its own text, so the texts must be equal as they stand to be
         // gathered, and x.txt and y.txt keep them apart.
         r.AddFailure("/t/a.txt", "Cannot open file \"/t/x.txt\". Is a directory");
         r.AddFailure("/t/b.txt", "Cannot open file \"/t/y.txt\". Is a directory");
       },
       0,
       "0 file(s), 0 second(s)!\n2 file(s) failed: their results are not written.\n"
       "Cannot open file \"/t/x.txt\". Is a directory\n"
       "Cannot open file \"/t/y.txt\". Is a directory"},
      // Names are matched as messages quote them.
      {"names with quotes and line ends",
       [](TRunReport& r) {
         // The text holds a backslash before each quote, and the next one a backslash and an n for
         // the line end. A search for the raw name would find neither, and the two would be told
         // as different kinds.
         r.AddFailure("/t/\"a\".txt", "Cannot open file \"/t/\\\"a\\\".txt\". Is a directory");
         r.AddFailure("/t/b\n.txt", "Cannot open file \"/t/b\\n.txt\". Is a directory");
       },
       0,
       "0 file(s), 0 second(s)!\n2 file(s) failed: their results are not written.\n"
       "Cannot open file \"/t/\\\"a\\\".txt\". Is a directory\n"
       "The same for \"/t/b\\n.txt\"."},
      {"more kinds than are told",
       [](TRunReport& r) {
         // Five kinds are told and the other two only counted, 7 - 5 = 2, while the line above
         // them still counts all 7.
         for (int k = 1; k <= 7; ++k) {
           r.AddFailure("/t/a.txt", "reason " + std::to_string(k));
         }
       },
       0,
       "0 file(s), 0 second(s)!\n7 file(s) failed: their results are not written.\n"
       "reason 1\nreason 2\nreason 3\nreason 4\nreason 5\n"
       "2 more file(s) failed for other reasons."},
      {"one save for many texts",
       [](TRunReport& r) {
         // One reason stands for three files and no name is given: the count grows by 3, the
         // reason is told once, and the line end inside it is kept.
         r.AddFailures(3,
                       "Can't save results to \"/t/all.seg\", please check whether the folder "
                       "is writable!\nNo such file or directory");
       },
       2000,
       "0 file(s), 2 second(s)!\n3 file(s) failed: their results are not written.\n"
       "Can't save results to \"/t/all.seg\", please check whether the folder is "
       "writable!\nNo such file or directory"},
      {"save dialog cancelled", [](TRunReport& r) { r.AddCancelled(2); }, 0,
       "0 file(s), 0 second(s)!\nThe save dialog was cancelled: the results of 2 file(s) are "
       "not saved."},
      {"ended at a NUL",
       [](TRunReport& r) {
         // A text cut at a NUL is neither a failure nor one more file written: the count stays at
         // 2, and the offset is shown as it was given.
         r.AddWritten(2);
         r.AddEndedAtNul("/t/n.txt", 9);
       },
       0,
       "2 file(s), 0 second(s)!\nEnded at a NUL byte, the rest of the text left out: "
       "\"/t/n.txt\" at byte 9."},
      {"look like UTF-8",
       [](TRunReport& r) {
         r.AddWritten(6);
         // Bare names go in and the message quotes them. Here no name is told in full first, so
         // three are listed and 5 - 3 = 2 are counted.
         for (const char* name : {"u1", "u2", "u3", "u4", "u5"}) r.AddLooksUtf8(name);
       },
       0,
       "6 file(s), 0 second(s)!\nRead as GBK, but they look like UTF-8 (\"UTF-8\" or "
       "\"Detect\" reads them): \"u1\", \"u2\", \"u3\" and 2 more."},
      {"everything at once, in order",
       [](TRunReport& r) {
         // The calls run in the reverse order of the message, which shows that Message sets the
         // order of the parts and not the order of the calls.
         r.AddLooksUtf8("u");
         r.AddEndedAtNul("n", 0);
         r.AddCancelled(1);
         r.AddFailure("f", "\"f\" failed");
         r.AddWritten();
       },
       1,
       "1 file(s), 0.001 second(s)!\n1 file(s) failed: their results are not written.\n"
       "\"f\" failed\nThe save dialog was cancelled: the results of 1 file(s) are not saved.\n"
       "Ended at a NUL byte, the rest of the text left out: \"n\" at byte 0.\n"
       "Read as GBK, but they look like UTF-8 (\"UTF-8\" or \"Detect\" reads them): \"u\"."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new report for each case, because the counts and names add up over its lifetime.
    TRunReport report;
    c.run(report);
    EXPECT_EQ(report.Message(c.ms, "."), c.want);
  }
}

TEST(RunReport, CountsWhatItWasTold) {
  TRunReport report;
  report.AddWritten(2);
  report.AddFailure("a", "x");
  // Counts as three failures, one for each text lost, so failed() is 1 + 3 = 4 although only two
  // calls recorded any.
  report.AddFailures(3, "y");
  report.AddFailures(0, "z");  // no text lost: no failure
  EXPECT_EQ(report.written(), 2);
  EXPECT_EQ(report.failed(), 4);
  // The search for one letter is enough, since no fixed text of this message has a z in it; only
  // the reason of the empty call could bring one.
  EXPECT_EQ(report.Message(0, ".").find('z'), std::string::npos);
}

// AlreadyListedMessage, like the messages about saving, quotes and escapes the names itself: a tab
// becomes a backslash and a t. CannotSegmentMessage and EndsAtNulMessage take the name ready for
// display, so that "standard input" can stand without quotes.
TEST(RunMessages, Texts) {
  const struct {
    std::string got;
    std::string want;
  } kCases[] = {
      {AlreadyListedMessage({"/t/a.txt"}), "The file \"/t/a.txt\" has already in the list!"},
      {AlreadyListedMessage({"a", "b"}), "2 files have already in the list: \"a\", \"b\"!"},
      {AlreadyListedMessage({"a", "b", "c", "d", "e"}),
       "5 files have already in the list: \"a\", \"b\", \"c\" and 2 more!"},
      {CantSaveMessage("/t/a.seg"),
       "Can't save results to \"/t/a.seg\", please check whether the folder is writable!"},
      {ClaimedMessage("/t/a.seg"),
       "The results are not saved to \"/t/a.seg\": an earlier text of this run has its results "
       "there."},
      {CantLoadMessage("abbrev.ini"), "Can't load \"abbrev.ini\"!"},
      {CannotSegmentMessage("\"a.txt\"", "Cannot allocate memory"),
       "Cannot segment \"a.txt\". Cannot allocate memory"},
      {CannotSegmentMessage("standard input", "No space left on device"),
       "Cannot segment standard input. No space left on device"},
      {EndsAtNulMessage("\"a.txt\"", 12),
       "\"a.txt\": the text ends at its first NUL byte, at offset 12; the rest is not read"},
      {CantSaveResultsMessage("a\tb.seg", "Permission denied"),
       "Can't save results to \"a\\tb.seg\". Permission denied"},
      {CantSaveResultsForMessage("a.seg", "a.TXT", "File exists"),
       "Can't save results to \"a.seg\" for \"a.TXT\". File exists"},
      // A reason that looks like a template is not filled in again.
      {CannotSegmentMessage("%2", "%1"), "Cannot segment %2. %1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

// The ending is compared with its case and only at the end of the whole path: "all.SEG" gets a
// second one, and ".seg" in a folder name does not count. An empty name becomes ".seg".
TEST(OneFileName, SegAddedUnlessTheNameEndsInIt) {
  const struct {
    const char* typed;
    const char* want;
  } kCases[] = {
      {"all", "all.seg"},
      {"all.seg", "all.seg"},
      {"all.SEG", "all.SEG.seg"},
      {"all.seg.txt", "all.seg.txt.seg"},
      {".seg", ".seg"},
      {"", ".seg"},
      {"/t/x.seg/all", "/t/x.seg/all.seg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(OneFileName(c.typed), c.want);
  }
}

// Arguments are numbered from 1. A percent sign that names no argument given stays in the text, be
// it "%0", "%3" with one argument, or a "%" at the end.
TEST(FillTemplate, OnePassOverTheNumbersGiven) {
  const struct {
    const char* pattern;
    // The views point into string literals, and the array behind each list lives as long as
    // kCases, so both are still there when the loop reads them.
    std::initializer_list<std::string_view> args;
    const char* want;
  } kCases[] = {
      {"%1 and %2", {"a", "b"}, "a and b"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"%1", {"%2"}, "%2"},               // an argument is not read again
      {"100% %3 %", {"a"}, "100% %3 %"},  // no such argument: kept
      {"%0 %", {"a"}, "%0 %"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FillTemplate(c.pattern, c.args), c.want);
  }
}

// A front end's translator gets every template of the report, with its
// context, and what it returns is what the message says.
TEST(RunReport, TemplatesGoThroughTheTranslator) {
  // The translator holds this by reference, so it must outlive the time the translator is set.
  std::vector<std::string> asked;
  SetTranslator([&asked](const char* context, const char* english) {
    asked.push_back(std::string(context) + "|" + english);
    const std::string text = english;
    // The arguments change places: a translation may order them as its language needs.
    if (text == "%1 file(s), %2 second(s)!") return std::string("%2 s, %1 f");
    if (text == "%1 file(s) failed: their results are not written.") return std::string("F%1");
    if (text == "The same for %1.") return std::string("= %1");
    // Even the comma between names is a template. The joined names are then put into "%1 and %2
    // more", and that result into "The same for %1."
    if (text == ", ") return std::string("/");
    if (text == "%1 and %2 more") return std::string("%1 +%2");
    // Any other template is marked by angle brackets, so a text that was translated without a line
    // of its own above shows in the result.
    return "<" + text + ">";
  });
  TRunReport report;
  report.AddWritten(3);
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    report.AddFailure(name, "\"" + std::string(name) + "\" bad");
  }
  // The separator comes from the caller and not from the translator: 1500 ms with a comma gives
  // "1,5".
  const std::string message = report.Message(1500, ",");
  const std::string listed = AlreadyListedMessage({"a"});
  // The translator is shared by all reports and message functions, so it is taken away before the
  // checks; left set, it would change the texts of later tests and write to a vector that is gone.
  SetTranslator(nullptr);
  EXPECT_EQ(message, "1,5 s, 3 f\nF5\n\"a\" bad\n= \"b\"/\"c\"/\"d\" +1");
  EXPECT_EQ(listed, "<The file \"a\" has already in the list!>");
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Report|%1 file(s), %2 second(s)!"), asked.end());
  EXPECT_EQ(TRunReport().Message(0, "."), "0 file(s), 0 second(s)!");  // English again
}

}  // namespace
}  // namespace kelvane
