// The extended rules (TRules::kExtended), one table a rule: what each one
// cuts and what it must leave alone, in UTF-8 and in GBK, with every
// kernel, and fed one byte at a time and in pieces, so that the words a
// rule holds back cross every boundary of the bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/pool.h"
#include "engine/result_stream.h"
#include "engine/scan.h"
#include "tests/reference/com_func.h"
#include "tests/support/kernels.h"
#include "tests/support/random_text.h"
#include "tests/support/scan_in_pieces.h"
#include "tests/support/temp_dir.h"

namespace kelvane {
namespace {

// The last two members have defaults, so a row names a list or gbk_too only where it needs them.
// To set gbk_too, a row must also give the list, if only as an empty string.
struct Case {
  std::string text;          // one paragraph, UTF-8
  // Written as the result shows it, with full-width marks already turned to ASCII, so one
  // expectation serves both encodings. A text that itself holds `|` cannot be expressed here.
  std::string want;          // its sentences, `|` between them
  std::string abbrevs = {};  // the list, one entry a line
  bool gbk_too = true;       // false where GBK lacks a character
};

// Turns the short form into result bytes: "A.|B." becomes "A.\r\nB.\r\n". The last sentence has no
// `|` after it, so its line end is added on return.
std::string Lines(std::string_view want) {
  std::string out;
  for (const char c : want) {
    if (c == '|') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out + "\r\n";
}

// Runs the stream over the whole text in memory, with the default layout. The rules are a
// parameter here, while InPieces fixes them to the extended ones.
std::string Whole(std::string_view text, const TAbbrevList& abbrevs, TEncoding encoding,
                  TRules rules) {
  TStringSink sink;
  TResultStream stream(abbrevs, {}, sink);
  stream.SegmentBytes(text, {.encoding = encoding, .rules = rules});
  // The sink is read only after Flush, so that output the stream still holds has arrived.
  stream.Flush();
  return sink.text;
}

// Feeds the scanner `chunk` bytes at a time with an output buffer of `capacity`. A small chunk
// splits marks and characters between calls, and a small capacity forces the scanner to decide on
// words it can no longer keep whole.
std::string InPieces(std::string_view text, const TAbbrevList& abbrevs, TEncoding encoding,
                     size_t chunk, size_t capacity = 64, TResultOptions layout = {},
                     TParagraphs paragraphs = TParagraphs::kLine) {
  return testutil::ScanInPieces(text, abbrevs, layout, encoding, chunk, capacity, TRules::kExtended,
                                paragraphs);
}

// Taking the array by reference lets the compiler deduce N, so each table can grow without a
// count. Every case runs once per kernel over the whole text and then in 15 combinations of chunk
// and buffer size, all against the same expected bytes.
template <size_t N>
void Check(const Case (&cases)[N]) {
  // A long paragraph after the case lets the vector kernels read it in
  // whole blocks.
  const std::string tail(70, 'b');
  for (const Case& c : cases) {
    const TAbbrevList abbrevs = TAbbrevList::FromBytes(c.abbrevs);
    // The tail follows a line end in the text, so it is a paragraph of its own and adds one line,
    // whatever the case before it does.
    const std::string want = Lines(c.want) + tail + "\r\n";
    for (const TEncoding encoding : {TEncoding::kUtf8, TEncoding::kGbk}) {
      if (encoding == TEncoding::kGbk && !c.gbk_too) continue;
      const std::string text =
          (encoding == TEncoding::kGbk ? reference::Utf8ToGbk(c.text) : c.text) + "\n" + tail;
      SCOPED_TRACE(std::string(EncodingName(encoding)) + ": " + c.text);
      testutil::ForEachKernel([&](TKernel kernel) {
        SCOPED_TRACE(std::string(KernelName(kernel)));
        EXPECT_EQ(Whole(text, abbrevs, encoding, TRules::kExtended), want);
      });
      // One byte at a time splits every multi-byte mark; the larger sizes move the borders to
      // other places in the words a rule is waiting on.
      for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}}) {
        for (const size_t capacity : {size_t{1}, size_t{6}, size_t{64}}) {
          SCOPED_TRACE("in pieces of " + std::to_string(chunk) + ", a buffer of " +
                       std::to_string(capacity));
          EXPECT_EQ(InPieces(text, abbrevs, encoding, chunk, capacity), want);
        }
      }
    }
  }
}

// U+3002, U+FF1F, U+FF01, U+3000, U+201C, U+201D.
#define STOP "\u3002"
// These are macros because adjacent literals are joined at compile time, as in "First" STOP
// "Second"; a named constant could not stand there.
#define ASK "\uff1f"
#define BANG "\uff01"
#define IDEO "\u3000"
#define LQ "\u201c"
#define RQ "\u201d"

// A full-width mark needs no blank after it, but what follows still counts: "Page 3" STOP "5" is
// cut before the digit, while a lower-case word or a comma goes on. A run such as ASK BANG is cut
// once, after its last mark.
TEST(ExtendedRules, FullWidthStopsEndWithoutABlank) {
  // Both full-width quotes come out as the same ASCII quote, so the side must be known from the
  // input form: RQ after a stop stays with the sentence before, and LQ opens the next one.
  const Case kCases[] = {
      {"First" STOP "Second" BANG "Third" ASK " Fourth.", "First.|Second!|Third?|Fourth."},
      {"It rained" STOP IDEO "Then it stopped.", "It rained.|Then it stopped."},
      {"It rained" STOP IDEO IDEO "Then", "It rained.|Then"},
      {"Why" ASK BANG "No" STOP, "Why?!|No."},
      // A closing quote or bracket stays; an opening quote starts the next.
      {"He said " LQ "No" STOP RQ "Then", "He said \"No.\"|Then"},
      {"It ended" STOP LQ "Yes" RQ " he said.", "It ended.|\"Yes\" he said."},
      {"(As planned" STOP ")Then", "(As planned.)|Then"},
      // The list still keeps its entries, and lower case goes on.
      {"Dr" STOP "Smith came.", "Dr.Smith came.", "Dr.\n"},
      {"It is late" STOP "then", "It is late.then"},
      {"Page 3" STOP "5 and 4" STOP ",", "Page 3.|5 and 4.,"},
      // An ASCII stop with nothing after it still ends nothing.
      {"Stop.Go. Version 2.1.", "Stop.Go.|Version 2.1."},
  };
  Check(kCases);
}

// The ideographic space is trimmed at the ends, squeezed with its neighbours into one space, and
// accepted as the gap after an ASCII stop, also when mixed with plain spaces.
TEST(ExtendedRules, IdeographicSpaceIsABlank) {
  const Case kCases[] = {
      {IDEO "Leading and trailing" IDEO, "Leading and trailing"},
      {"One" IDEO IDEO "two", "One two"},
      {"Stop. " IDEO "Go.", "Stop.|Go."},
  };
  Check(kCases);
}

TEST(ExtendedRules, FirstWordIsExamined) {
  const Case kCases[] = {
      {"Hello. World.", "Hello.|World."},
      {"Yes. I agree.", "Yes.|I agree."},
      {"It rained. Yes. Then we left.", "It rained.|Yes.|Then we left."},
      {"Mr. Brown came.", "Mr. Brown came.", "Mr.\n"},
      {"Yes! No. Maybe.", "Yes!|No.|Maybe."},
  };
  Check(kCases);
}

// Keeping an abbreviation must not exempt the word after it. In "Mr. Smith. Then" the first period
// is held by the list and the second one cuts; in "Mr. Dr. Who." both are held in a row. "(Fig."
// shows that an entry matches behind an opening bracket.
TEST(ExtendedRules, WordAfterAnAbbreviationIsExamined) {
  const Case kCases[] = {
      {"He met Mr. Smith. Then he left.", "He met Mr. Smith.|Then he left.", "Mr.\n"},
      {"He met Dr. J. Smith. They left.", "He met Dr. J. Smith.|They left.", "Dr.\n"},
      {"He met Mr. Dr. Who.", "He met Mr. Dr. Who.", "Mr.\nDr.\n"},
      {"See (Fig. 3) for details. Next", "See (Fig. 3) for details.|Next", "Fig.\n"},
  };
  Check(kCases);
}

// A note after the mark moves the cut behind itself, so the cut cannot be placed until the word
// after the mark is complete. What follows the note still decides whether there is a cut at all:
// "Really! ;) and more" stays whole because lower case follows.
TEST(ExtendedRules, NotesStayWithTheSentenceBefore) {
  // The form of a note is narrow: [17] is one but [1234] and [Note 3] are not, and neither is a
  // smiley with a second bracket. For those the ordinary cut applies, straight after the mark.
  const Case kCases[] = {
      {"It was built in Dulwich. [17] The next.", "It was built in Dulwich. [17]|The next."},
      {"Thanks! :) See you.", "Thanks! :)|See you."},
      {"I love her. :-) She is great.", "I love her. :-)|She is great."},
      {"Loved it. :)", "Loved it. :)"},
      {"Jonathan Bell. [...] For the other side.", "Jonathan Bell. [...]|For the other side."},
      // U+2026 stays as it is: the expected bytes are UTF-8 only.
      {"Jonathan Bell. [\u2026] For the other side.", "Jonathan Bell. [\u2026]|For the other side.",
       "", false},
      {"Really! ;) and more", "Really! ;) and more"},
      // Not a note: the cut stands before it.
      {"It ended. [Note 3] Then", "It ended.|[Note 3] Then"},
      {"It ended. [1234] Then", "It ended.|[1234] Then"},
      {"It ended. :x Then", "It ended.|:x Then"},
      {"It ended. :)) Then", "It ended.|:)) Then"},
  };
  Check(kCases);
}

// A bare number after a period is ambiguous until two more words are seen. In "rights. 4 Even
// though" a capitalised word and then a lower-case one mark the 4 as a note, so the cut follows
// it. In "us. 24 Chevron Square." the second word is capitalised too, so the number starts the
// next sentence.
TEST(ExtendedRules, FootnoteNumbersStayWithTheSentenceBefore) {
  // The near misses fix the limits: 123 can be a note and 1234 cannot, "4 Even" with nothing after
  // it is no note, and neither is "4 EVEN so". A number joined to the period needs an ordinary
  // word before it, which keeps "Version 2.17" and "No.4" whole.
  const Case kCases[] = {
      {"They were protected by minority rights. 4 Even though it",
       "They were protected by minority rights. 4|Even though it"},
      {"It was built in Dulwich.17 The next one", "It was built in Dulwich.17|The next one"},
      {"They were protected by rights.4 Even so", "They were protected by rights.4|Even so"},
      {"A form of government (Figure 1.6). 5 At the other end",
       "A form of government (Figure 1.6). 5|At the other end"},
      {"It ended. 123 I think  so.", "It ended. 123|I think so."},
      {"It ended" STOP "4 Even so", "It ended.4|Even so"},
      // A count or an address is no note, nor a number after "?" or "!".
      {"A Novel. 2 Volumes. Cloth.", "A Novel.|2 Volumes.|Cloth."},
      {"Come and see us. 24 Chevron Square.", "Come and see us.|24 Chevron Square."},
      {"It ended. 10 people came.", "It ended.|10 people came."},
      {"It ended. 1234 Even so", "It ended.|1234 Even so"},
      {"It ended. 4 Even", "It ended.|4 Even"},
      {"It ended. 4 EVEN so", "It ended.|4 EVEN so"},
      {"Is it aquiline? 5 Are her lips thin", "Is it aquiline?|5 Are her lips thin"},
      {"It ended. 4, 5 Even so", "It ended.|4, 5 Even so"},
      {"It was No.4 Even so", "It was No.4 Even so"},
      {"Call x.Node.17 The next", "Call x.Node.17 The next"},
      {"Call NodeJS.17 The next", "Call NodeJS.17 The next"},
      {"Version 2.17 The next", "Version 2.17 The next"},
      {"in Dulwich.17 the next", "in Dulwich.17 the next"},
  };
  Check(kCases);
}

// Lower case normally continues a sentence, and these are the exceptions. After "?" a lower-case
// word is enough; after "!" it must open a clause, so "Great! i'm in." is cut and "Really! yes,
// really." is not. A period depends on the word before it as well: "items. cheap" is cut, while
// "incl. tax" is not.
TEST(ExtendedRules, LowerCaseClauseAfterAnEnd) {
  // The 45-letter rows need facts about a word to outlive its dropped start. A capital at the
  // front or a digit in the middle must still prevent the cut when only the tail is in the buffer,
  // while an opening bracket in front must not.
  const Case kCases[] = {
      {"what? where did you go?", "what?|where did you go?"},
      {"Are you kidding? why would you?", "Are you kidding?|why would you?"},
      {"Great! i'm in.", "Great!|i'm in."},
      {"call me. they left.", "call me.|they left."},
      {"good food. the staff is nice.", "good food.|the staff is nice."},
      {"pens, ink, etc. and paper.", "pens, ink, etc. and paper."},
      // After "?" any lower-case word.
      {"is it on? because i read it.", "is it on?|because i read it."},
      {"Why? whom? whose.", "Why?|whom?|whose."},
      // Not an opener, a quote before it, or an abbreviation before it.
      {"Really! yes, really.", "Really! yes, really."},
      {"\"Why?\" he asked.", "\"Why?\" he asked."},
      {"Yahoo! mail is down.", "Yahoo! mail is down."},
      {"It costs approx. they say ten.", "It costs approx. they say ten.", "approx.\n"},
      {"Wow! wherever.", "Wow! wherever."},
      {"Wow! whom.", "Wow! whom."},
      // After a long lower-case word any lower-case word; after a short
      // or a capitalised one, which may be an abbreviation not listed,
      // only a clause opener.
      {"if anyone is interested. jill allen came", "if anyone is interested.|jill allen came"},
      {"than ever before. http://x.org", "than ever before.|http://x.org"},
      {"She has 5 items. cheap ones", "She has 5 items.|cheap ones"},
      {"and \"(extremely. beautiful", "and \"(extremely.|beautiful"},
      // Words longer than a small buffer keeps, whose start it drops.
      {"it was pneumonoultramicroscopicsilicovolcanoconiosis. then",
       "it was pneumonoultramicroscopicsilicovolcanoconiosis.|then"},
      {"it was (pneumonoultramicroscopicsilicovolcanoconiosis. then",
       "it was (pneumonoultramicroscopicsilicovolcanoconiosis.|then"},
      {"it was Ppneumonoultramicroscopicsilicovolcanoconiosis. then",
       "it was Ppneumonoultramicroscopicsilicovolcanoconiosis. then"},
      {"it was pneumonoultramicrosc9opicsilicovolcanoconiosis. then",
       "it was pneumonoultramicrosc9opicsilicovolcanoconiosis. then"},
      {"in voc. ed. classes", "in voc. ed. classes"},
      {"It costs 5 incl. tax", "It costs 5 incl. tax"},
      {"When George III. ruled", "When George III. ruled"},
      {"Trans. by him", "Trans. by him"},
      {"It was in Dulwich. near the park", "It was in Dulwich. near the park"},
      {"a bit of e-mail. cheap", "a bit of e-mail. cheap"},
      {"\"We must ride after.\" said Gabriel.", "\"We must ride after.\" said Gabriel."},
      // Dots that trail off go on in lower case.
      {"lying around... what now", "lying around... what now"},
      {"the depot.. what now", "the depot.. what now"},
  };
  Check(kCases);
}

// Some names that end in a mark are known without a list, since the Yahoo, Jeopardy and Joomla
// rows give none, and others come from the list with their mark included, as "Bing!". Such a name
// holds the sentence open before "Mail" or "Answers" but not before a clause such as "They said
// no".
TEST(ExtendedRules, MarksInNames) {
  // The name has to begin the word, apart from quotes or brackets before it. The two long rows
  // test this once the head is dropped: a quote before Yahoo keeps the name, while letters running
  // into it make another word, which is cut. A second mark, as in "Yahoo!!", also undoes the name.
  const Case kCases[] = {
      {"Check Yahoo! Mail today.", "Check Yahoo! Mail today."},
      {"Yahoo! Answers said so.", "Yahoo! Answers said so."},
      {"A Jeopardy! champion won.", "A Jeopardy! champion won."},
      {"(Yahoo! Mail) works.", "(Yahoo! Mail) works."},
      {"Use \"Joomla! 4\" now.", "Use \"Joomla! 4\" now."},
      {"Check Yahoo" BANG " Mail today.", "Check Yahoo! Mail today."},
      // After a head longer than a small buffer keeps, which it drops.
      {"See pneumonoultramicroscopicsilicovolcanoconiosis\"Yahoo! Mail now.",
       "See pneumonoultramicroscopicsilicovolcanoconiosis\"Yahoo! Mail now."},
      {"See pneumonoultramicroscopicsilicovolcanoconiosisYahoo! Mail now.",
       "See pneumonoultramicroscopicsilicovolcanoconiosisYahoo!|Mail now."},
      // A name on the list, with either mark.
      {"Try Bing! Maps now.", "Try Bing! Maps now.", "Bing!\n"},
      {"Watch Huh? Live now.", "Watch Huh? Live now.", "Huh?\n"},
      // A clause after the name ends the sentence.
      {"I asked on Yahoo! They said no.", "I asked on Yahoo!|They said no."},
      {"I searched Yahoo! The results were bad.", "I searched Yahoo!|The results were bad."},
      {"Yahoo! is down again.", "Yahoo! is down again."},
      // Other words, and the name with more marks, end as before.
      {"Try Bing! Maps now.", "Try Bing!|Maps now."},
      {"Wow! Great.", "Wow!|Great."},
      {"Yahoo!! Mail is down.", "Yahoo!!|Mail is down."},
      {"Hello! Mail me.", "Hello!|Mail me."},
  };
  Check(kCases);
}

// With no blank after the mark, the word before it has to look like prose. "wonders.Neither" is
// cut between a lower-case word and a capital, while "Kevin.A.Boone" and "555.Now" stay whole. A
// lower-case word after the mark is accepted only after "?", and not in forms such as
// "index.php?id=3".
TEST(ExtendedRules, NoBlankBetweenSentences) {
  // Runs of dots are limited at both ends: the rows with two to four dots are cut before a capital
  // after a plain word, but "well.....Then" with five is not. An all-capital word before the dots,
  // as in "NASA...Then", also prevents the cut.
  const Case kCases[] = {
      {"Drs. Ali work wonders.Neither me nor my son.",
       "Drs. Ali work wonders.|Neither me nor my son.", "Drs.\n"},
      {"Is it?Yes it is!Good.", "Is it?|Yes it is!|Good."},
      // Names, addresses and files have a capital, a digit or a period
      // before the mark.
      {"Mail Kevin.A.Boone now.", "Mail Kevin.A.Boone now."},
      {"Open www.site.Com now.", "Open www.site.Com now."},
      {"Use node.js and x.Y or e.g.The", "Use node.js and x.Y or e.g.The"},
      {"Call 555.Now", "Call 555.Now"},
      {"it is.then", "it is.then"},
      // After "?" a lower-case word too.
      {"for 1 person??cos ill go", "for 1 person??|cos ill go"},
      {"it recruits foreigners?thanks I", "it recruits foreigners?|thanks I"},
      {"(why?because", "(why?|because"},
      {"see index.php?id=3 now", "see index.php?id=3 now"},
      {"go to /search?q now", "go to /search?q now"},
      {"is it x?y or", "is it x?y or"},
      {"great!thanks a lot", "great!thanks a lot"},
      {"so what?!then", "so what?!then"},
      // Dots after a word, then a capital.
      {"art recovery...Out of it", "art recovery...|Out of it"},
      {"danced to it before..I should", "danced to it before..|I should"},
      {"an Air Force Base...Miramar is", "an Air Force Base...|Miramar is"},
      {"a (very....Good one", "a (very....|Good one"},
      {"see e.g...The one", "see e.g...The one"},
      {"Go to x...Y now", "Go to x...Y now"},
      {"The U.S...The one", "The U.S...The one"},
      {"Open a/very..Long path", "Open a/very..Long path"},
      {"well.....Then", "well.....Then"},
      {"lying around...then", "lying around...then"},
      {"in NASA...Then", "in NASA...Then"},
  };
  Check(kCases);
}

// The cut goes after the closing quotes and brackets, so "(\"Go!\")" stays in one piece. An ASCII
// mark still needs the blank behind the bracket, hence "[Done.]Next" is whole, unlike the
// full-width stop in "(As planned" STOP ")Then" above.
TEST(ExtendedRules, MarkInsideClosingBrackets) {
  const Case kCases[] = {
      {"(Laughter.) This is it.", "(Laughter.)|This is it."},
      {"He said (\"Go!\") Then", "He said (\"Go!\")|Then"},
      {"(See above.) and more", "(See above.) and more"},
      {"[Done.]Next", "[Done.]Next"},
  };
  Check(kCases);
}

// Most rows give no list, so "a.m.", "D.C.", "Inc." and single initials have to be held by the
// rules alone. The word that follows can override this: "U.S. How about you?" is cut, "U.S.
// Government" is not.
TEST(ExtendedRules, BuiltInAbbreviationsAndInitials) {
  // "Iterates" and "Isaac" guard against matching a clause opener by its first letters, since both
  // begin like short words that open one. A listed entry can give way too, as "Co. It closed."
  // shows, yet "Mr. Who." keeps its name.
  const Case kCases[] = {
      {"We met at 10 a.m. in Washington, D.C. and left.",
       "We met at 10 a.m. in Washington, D.C. and left."},
      {"J. R. Smith came. He left.", "J. R. Smith came.|He left."},
      {"Acme Inc. Phone 555.", "Acme Inc. Phone 555."},
      {"Assistant V.P. and Assoc. Dean for Education",
       "Assistant V.P. and Assoc. Dean for Education"},
      {"Visakha Gases Pvt. Ltd. Location", "Visakha Gases Pvt. Ltd. Location"},
      {"It was W.H. Auden. So it was.", "It was W.H. Auden.|So it was."},
      // An abbreviation ends the sentence where a clause opens after it.
      {"I live in the U.S. How about you?", "I live in the U.S.|How about you?"},
      {"A deal with Briggs & Co. It closed.", "A deal with Briggs & Co.|It closed.", "Co.\n"},
      {"At 6 p.m. I'm home.", "At 6 p.m.|I'm home."},
      {"I work for the U.S. Government. Then", "I work for the U.S. Government.|Then"},
      {"The U.S. Iterates. Then", "The U.S. Iterates.|Then"},
      {"He met Mr. Who. Then", "He met Mr. Who.|Then", "Mr.\n"},
      {"No. Isaac came.", "No. Isaac came.", "No.\n"},
      // The pronoun is no initial.
      {"So do I. Then go.", "So do I.|Then go."},
      {"We did it. Then", "We did it.|Then"},
  };
  Check(kCases);
}

TEST(ExtendedRules, LeadInsEndNoSentence) {
  const Case kCases[] = {
      {"Thanks, Nina. P.S. I am moving.", "Thanks, Nina.|P.S. I am moving."},
      {"Thanks. PS. Love the new site!", "Thanks.|PS. Love the new site!"},
      {"P.P.S. We left.", "P.P.S. We left."},
      {"N.B. The office is shut.", "N.B. The office is shut."},
      // Other abbreviations still end one before a clause.
      {"I live in the U.S. I like it.", "I live in the U.S.|I like it."},
      {"It was the PSS. I left.", "It was the PSS.|I left."},
      // Later in a sentence they are words like others.
      {"I played it on the PS. It was fun.", "I played it on the PS.|It was fun."},
      {"I sent a P.S. It was short.", "I sent a P.S.|It was short."},
  };
  Check(kCases);
}

// Only a "?" directly after the colon is passed over. In "asked: why?" a word stands between them,
// and in "asked:\"?" a quote does, so both end the sentence. A "?" standing alone between blanks
// ends one as well, even before a lower-case word.
TEST(ExtendedRules, QuestionMarkAfterAColon) {
  const Case kCases[] = {
      {"Direct Dial:? 203.961 Fax:? 203.674 E-mail:? john@x.com",
       "Direct Dial:? 203.961 Fax:? 203.674 E-mail:? john@x.com"},
      {"Phone:?555 now", "Phone:?555 now"},
      // Elsewhere it ends a question.
      {"Who? 203 did. Why ? me", "Who?|203 did.|Why ?|me"},
      {"He asked: why? Then left.", "He asked: why?|Then left."},
      {"He asked:\"? Then left.", "He asked:\"?|Then left."},
  };
  Check(kCases);
}

// A label at the start of a sentence does not end it, and its value is remembered for finding the
// next. After "1." only "2." opens a new item, so "3." is an ordinary word whose period cuts
// behind it: "1. The first item 3.|The third".
TEST(ExtendedRules, ListItemNumbers) {
  // The cut before a label comes ahead of a word already being read, and the blanks between the
  // items are dropped: "9. Nine \t 10. Ten" gives "9. Nine" and "10. Ten". Counting has to carry
  // from 9 to 10 and also from a to b. "1999." is no label, and nor is a number behind another
  // word, as in "x 1.".
  const Case kCases[] = {
      {"1. The first item.", "1. The first item."},
      {"12. Twelfth. Then", "12. Twelfth.|Then"},
      {"It was 1999. Then", "It was 1999.|Then"},
      {"1999. That year.", "1999.|That year."},
      // The next label starts the next item when no period ended this one.
      {"1. The first item 2. The second item", "1. The first item|2. The second item"},
      {"1.) The first item 2.) The second", "1.) The first item|2.) The second"},
      {"9. Nine \t 10. Ten 11. Eleven", "9. Nine|10. Ten|11. Eleven"},
      {"a. The first item b. The second c. The third",
       "a. The first item|b. The second|c. The third"},
      {"1. The first item. 2. The second item.", "1. The first item.|2. The second item."},
      // Only the label after the sentence's own.
      {"1. The first item 3. The third", "1. The first item 3.|The third"},
      {"I have 2. Then", "I have 2.|Then"},
      {"x 1. The first 2. The second", "x 1.|The first 2.|The second"},
      // Control bytes are no blank before a label, and a word of them is
      // examined as any other.
      {"2. e\x01h. T", "2. e\x01h.|T", "Mr.\n"},
      {"It wontttttttttttttttttttttttttttders.Neither",
       "It wontttttttttttttttttttttttttttders.Neither"},
  };
  Check(kCases);
}

// A period with blanks on both sides still ends the sentence and stays on its line with the blank
// before it. In ". . . This" there is one cut, after the last period, so the earlier ones must not
// cut while another may follow.
TEST(ExtendedRules, LonePeriod) {
  const Case kCases[] = {
      {"Google may not survive . That is it.", "Google may not survive .|That is it."},
      {"In the region . . . This", "In the region . . .|This"},
      {"He paused .. Then", "He paused ..|Then"},
  };
  Check(kCases);
}

// Texts built from what the extended rules look at, with every kind of gap.
std::string ExtendedProse(std::mt19937& rng) {
  // GBK and UTF-8 forms are mixed on purpose, along with lone lead bytes and control bytes.
  // Whichever encoding a round picks, some words are malformed in it, and the engine must still
  // treat them the same however they are split.
  static const std::vector<std::string> kWords = {"It",
                                                  "ended.",
                                                  "what?",
                                                  "i",
                                                  "they",
                                                  "why",
                                                  "i'm",
                                                  "[17]",
                                                  "[a]",
                                                  "[1234]",
                                                  ":)",
                                                  ":-)",
                                                  ";)",
                                                  ":x",
                                                  "1.",
                                                  "2.",
                                                  "3.",
                                                  "1.)",
                                                  "2.)",
                                                  "a.",
                                                  "b.",
                                                  "U.S.",
                                                  "a.m.",
                                                  "J.",
                                                  "I.",
                                                  "Inc.",
                                                  "Mr.",
                                                  "Smith.",
                                                  "Yes.",
                                                  ".",
                                                  ". . .",
                                                  "...",
                                                  "Go!)",
                                                  "(Hi.)",
                                                  "\"No.\"",
                                                  "wonders.Neither",
                                                  "x.Y",
                                                  "e.g.The",
                                                  "3.5",
                                                  "Why?!",
                                                  "Wow!",
                                                  "Yahoo!",
                                                  "Jeopardy!",
                                                  "Mail",
                                                  "4",
                                                  "17",
                                                  "Even",
                                                  "though",
                                                  "rights.17",
                                                  "\xA1\xA3",
                                                  "\xA3\xBF",
                                                  "\xA3\xA1",
                                                  "\xA1\xA1",
                                                  "\xA1\xB0",
                                                  "\xA1\xB1",
                                                  "\xE3\x80\x82",
                                                  "\xEF\xBC\x9F",
                                                  "\xEF\xBC\x81",
                                                  "\xE3\x80\x80",
                                                  "\xE2\x80\x9C",
                                                  "\xE2\x80\x9D",
                                                  "\xE3\x80",
                                                  "\xA1",
                                                  "\xD5\xC2",
                                                  "\x01",
                                                  "\x0B",
                                                  "A",
                                                  "b"};
  // Repeated entries weight the draw: a single space is 4 of the 14 and no gap 2 of them. An empty
  // gap joins two words, which produces forms such as "Yes.Mail" that the list of words does not
  // hold.
  static const std::vector<std::string> kGaps = {" ",  " ",   " ",  " ",     "",   "",     "  ",
                                                 "\t", " \t", "\f", "\x0B ", "\n", "\r\n", "\n\n"};
  std::string text;
  for (size_t n = 1 + rng() % 50; n > 0; --n) {
    text += kWords[rng() % kWords.size()];
    text += kGaps[rng() % kGaps.size()];
  }
  return text;
}

// However the bytes arrive, whatever the output buffer, kernel and layout,
// the extended rules give the same bytes; a file of several blocks on a
// pool of threads gives what it gives in one piece.
TEST(ExtendedRules, SameBytesHoweverTheyArrive) {
  // The fixed seed makes the rounds and the large file below repeat exactly. Adding a draw
  // anywhere in the loop changes all the texts after it.
  std::mt19937 rng(2412);
  const TAbbrevList abbrevs = TAbbrevList::FromBytes("Mr.\nDr.\nU.S.\ne.g.\n");
  for (int round = 0; round < 600; ++round) {
    const std::string text = ExtendedProse(rng);
    const TEncoding encoding = rng() % 2 ? TEncoding::kUtf8 : TEncoding::kGbk;
    // Two rounds in three use kLine; the rest use kBlank, for which the line ends among the gaps
    // matter differently.
    const TParagraphs paragraphs = rng() % 3 ? TParagraphs::kLine : TParagraphs::kBlank;
    const TResultOptions layout = testutil::Layout(static_cast<unsigned>(rng()));
    // The yardstick is the engine itself, given the text in one piece with a buffer of 65536
    // bytes. The comparison therefore proves that the results agree, not that they are right; the
    // tables above do that.
    const std::string want =
        InPieces(text, abbrevs, encoding, text.size() + 1, 1 << 16, layout, paragraphs);
    SCOPED_TRACE(testing::PrintToString(text));
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{5}}) {
      // The capacities run from a single byte to more than a typical word, so a word the rules are
      // waiting on may fit, fit in part or hardly fit at all.
      for (const size_t capacity : {size_t{1}, size_t{9}, size_t{40}}) {
        ASSERT_EQ(InPieces(text, abbrevs, encoding, chunk, capacity, layout, paragraphs), want)
            << "in pieces of " << chunk << ", a buffer of " << capacity;
      }
    }
    testutil::ForEachKernel([&](TKernel kernel) {
      TStringSink sink;
      TResultStream stream(abbrevs, layout, sink);
      stream.SegmentBytes(
          text, {.encoding = encoding, .rules = TRules::kExtended, .paragraphs = paragraphs});
      stream.Flush();
      // A failed ASSERT returns from the lambda only, so the remaining kernels are still tried
      // before the next round.
      ASSERT_EQ(sink.text, want) << KernelName(kernel);
    });
  }

  // Grown past three blocks, so that the file read through the pool has several block edges. The
  // line end after each text keeps paragraphs from running on between them.
  std::string big;
  while (big.size() < 3 * TResultStream::kBlockBytes) big += ExtendedProse(rng) + "\n";
  testutil::TempDir dir;
  const std::string path = dir / "big.txt";
  testutil::WriteFile(path, big);
  TPool pool(4);
  for (const TParagraphs paragraphs : {TParagraphs::kLine, TParagraphs::kBlank}) {
    // The expected result again comes from one piece, with ParaNo set so that paragraph numbers
    // must also carry on correctly from block to block.
    const std::string want =
        InPieces(big, abbrevs, TEncoding::kGbk, big.size(), 1 << 20, {.ParaNo = true}, paragraphs);
    TStringSink sink;
    TResultStream stream(abbrevs, {.ParaNo = true}, sink, nullptr, &pool);
    stream.set_blocks_from(0);
    TInputFile in(path);
    // No encoding is named here while the expected bytes were made as GBK, so the test also relies
    // on the default options reading this text as GBK.
    stream.Segment(in, {.rules = TRules::kExtended, .paragraphs = paragraphs});
    stream.Flush();
    // Compared as a plain truth value, because EXPECT_EQ would print both results in full when
    // they differ. The message gives the first differing byte instead, and the mismatch call with
    // both ends also copes with results of unequal length.
    EXPECT_TRUE(sink.text == want)
        << "the results part at byte "
        << std::mismatch(sink.text.begin(), sink.text.end(), want.begin(), want.end()).first -
               sink.text.begin();
  }
}

}  // namespace
}  // namespace kelvane
