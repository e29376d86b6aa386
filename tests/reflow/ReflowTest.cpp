// The reflow over pages built in code: each case lays out words the way one kind of document
// does and checks the blocks that come out.
#include "reflow/CReflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "reflow/DictionaryShelf.h"
#include "reflow/HyphenJoiner.h"
#include "reflow/LanguageGuess.h"
#include "reflow/TextScan.h"
#include "tests/reflow/PageBuilder.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

const std::string kFirst =
    "It is a truth universally acknowledged that a single man in possession of a good fortune "
    "must be in want of a wife.";
const std::string kSecond =
    "However little known the feelings or views of such a man may be on his first entering a "
    "neighbourhood this truth is so well fixed in the minds of the surrounding families that he "
    "is considered the rightful property of some one or other of their daughters.";
const std::string kThird =
    "My dear Mr. Bennet said his lady to him one day have you heard that Netherfield Park is let "
    "at last?";

// How wide a line of text at 10 points is set: letters half an em, spaces a quarter.
double LineWidth(const std::string& line) {
  const double spaces = static_cast<double>(std::count(line.begin(), line.end(), ' '));
  return PageBuilder::WordWidth(line, 10) - spaces * 2.5;
}

// A book page: indented paragraphs, set solid, under a running header with a page number.
PageContent BookPage(int number, const std::vector<std::string>& paragraphs) {
  PageBuilder page(number);
  page.Line(72, 50, "PRIDE AND PREJUDICE");
  page.Line(530, 50, std::to_string(number));
  // The text starts below the edge zone: only the running head and number stand there.
  double y = 130;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    y = page.Paragraph(72, y, 300, paragraphs[i], 12, 20);
  }
  return page.Page();
}

}  // namespace

TEST(ReflowOrder, SingleColumnParagraphsByIndentSpacingAndShortLines) {
  // Indents only; spacing only; ragged lines that end where the next word would have fitted.
  PageBuilder indented(1);
  double y = indented.Paragraph(72, 100, 300, kFirst, 12, 20);
  y = indented.Paragraph(72, y, 300, kSecond, 12, 20);
  indented.Paragraph(72, y, 300, kThird, 12, 20);

  PageBuilder spaced(1);
  y = spaced.Paragraph(72, 100, 300, kFirst) + 8;
  y = spaced.Paragraph(72, y, 300, kSecond) + 8;
  spaced.Paragraph(72, y, 300, kThird);

  PageBuilder ragged(1);
  y = ragged.Paragraph(72, 100, 300, kFirst);
  y = ragged.Paragraph(72, y, 300, kSecond);
  ragged.Paragraph(72, y, 300, kThird);

  for (const PageBuilder* page : {&indented, &spaced, &ragged}) {
    FlowRecorder flow = Reflow({page->Page()});
    EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst, "p: " + kSecond, "p: " + kThird));
  }
}

TEST(ReflowOrder, TwoColumnsReadColumnByColumnUnderASpanningTitle) {
  PageBuilder page(1);
  page.Line(200, 60, "On Columns", {.size = 20, .font = kBold});
  const std::string left = kSecond + " " + kFirst;
  const std::string right = kThird + " " + kFirst;
  // Column gaps that line up across both columns at one height must not cut them.
  double y = page.Paragraph(72, 100, 220, left, 12, 15);
  page.Paragraph(72, y + 8, 220, kThird, 12, 15);
  y = page.Paragraph(310, 100, 220, right, 12, 15);
  page.Paragraph(310, y + 8, 220, kSecond, 12, 15);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("h1: On Columns", "p: " + left, "p: " + kThird,
                                        "p: " + right, "p: " + kSecond));
}

TEST(ReflowOrder, AParagraphGoesOnAcrossColumnAndPageBreaks) {
  // The second paragraph is cut by the column break and the first one by the page break.
  PageBuilder first(1);
  double y = first.Paragraph(72, 100, 220, kFirst + " " + kSecond, 12, 15);
  (void)y;
  const std::string tail = "and so it went on for a while longer";
  first.Paragraph(310, 100, 220, kThird + " " + kThird + " " + kFirst + " The sentence", 12, 15);
  PageBuilder second(2);
  second.Paragraph(72, 100, 220, tail + " until the end of it all.", 12, 0);
  FlowRecorder flow = Reflow({first.Page(), second.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst + " " + kSecond,
                                        "p: " + kThird + " " + kThird + " " + kFirst +
                                            " The sentence " + tail + " until the end of it all."));
}

TEST(ReflowOrder, AParagraphOverManyPagesOfOtherTextKeepsEveryWord) {
  // One sentence runs on over thirty pages, a line on each, beside a long rotated note on every
  // page: the paragraph's words outlive their pages, first held with the pages' text and, once
  // that would be far more than the paragraph's own, copied.
  std::vector<PageContent> pages;
  std::string expected = "p: Once";
  for (int n = 1; n <= 30; ++n) {
    PageBuilder page(n);
    const std::string line = (n == 1 ? "Once" : "and") + std::string(" page") + std::to_string(n) +
                             " went on without an end";
    page.Line(72, 400, line);
    if (n > 1) expected += " and";
    expected += " page" + std::to_string(n) + " went on without an end";
    std::string note;
    for (int k = 0; k < 600; ++k) note += (k ? " " : "") + std::string("note") + std::to_string(k);
    page.Line(560, 700, note, {.size = 4, .rotation = 90});
    pages.push_back(page.Page());
  }
  FlowRecorder flow = Reflow(pages);
  ASSERT_EQ(flow.Texts().size(), 31u);
  EXPECT_EQ(flow.Texts()[0], expected);
}

TEST(ReflowRunningLines, HeadersAndPageNumbersGoAndNumbersBecomeLabels) {
  std::vector<PageContent> pages;
  // Different text on every page: only the header repeats.
  const std::string texts[] = {kFirst, kSecond, kThird};
  const char* names[] = {"Jane",      "Lydia", "Kitty",     "Mary",
                         "Charlotte", "Maria", "Georgiana", "Anne"};
  for (int n = 1; n <= 8; ++n) {
    pages.push_back(BookPage(n, {names[n - 1] + (" " + texts[n % 3]), texts[(n + 1) % 3]}));
  }
  // The PDF's own label wins over a number read from the page.
  pages[0].label = "i";
  FlowRecorder flow = Reflow(pages);
  std::vector<std::string> labels;
  for (const FlowBlock& b : flow.blocks) {
    if (b.kind == FlowBlockKind::PageMarker) labels.push_back(b.label);
    EXPECT_EQ(BlockText(b).find("PRIDE"), std::string::npos);
  }
  EXPECT_THAT(labels, ElementsAre("i", "2", "3", "4", "5", "6", "7", "8"));
  EXPECT_EQ(flow.Texts().size(), 16u);
}

TEST(ReflowRunningLines, APageOfRunningLinesAloneFlowsNothing) {
  // A blank page of the book (between chapters) keeps its running header and number: once both
  // are removed nothing is left on it, and the pages around it flow on (this used to crash).
  std::vector<PageContent> pages;
  for (int n = 1; n <= 6; ++n)
    pages.push_back(
        BookPage(n, n == 3 ? std::vector<std::string>{} : std::vector<std::string>{kFirst}));
  FlowRecorder flow = Reflow(pages);
  EXPECT_EQ(flow.Texts().size(), 5u);
  for (const FlowBlock& b : flow.blocks) EXPECT_EQ(BlockText(b).find("PRIDE"), std::string::npos);
}

TEST(ReflowRunningLines, PageNumbersInAnyFormButNotALoneChapterNumeral) {
  struct Case {
    std::string footer;
    bool removed;
  } cases[] = {
      {"17", true}, {"- 17 -", true}, {"Page 3 of 9", true}, {"iv", false}, {"1854", false}};
  for (const Case& c : cases) {
    PageBuilder page(1);
    page.Paragraph(72, 100, 300, kFirst);
    page.Line(300, 760, c.footer);
    FlowRecorder flow = Reflow({page.Page()});
    bool found = false;
    for (const std::string& t : flow.Texts())
      found = found || t.find(c.footer) != std::string::npos;
    EXPECT_EQ(found, !c.removed) << c.footer;
  }
}

TEST(ReflowRunningLines, AHeadWithThePagesOwnNumberApartGoesWithoutNeighbours) {
  // The second page of a paper has a head that no other page repeats: the section's name and,
  // far to the right, the page's number.
  struct Case {
    std::string head, number;
    bool apart;  // the number stands at the right margin, else a space after the head
    bool removed;
  } cases[] = {
      {"3 CITATIONS", "2", true, true},
      {"3 CITATIONS", "7", true, false},  // not this page's number
      {"Chapter", "2", false, false},     // the number is part of the line's text
  };
  for (const Case& c : cases) {
    PageBuilder first(1);
    first.Paragraph(72, 130, 300, kFirst);
    PageBuilder second(2);
    const double end = second.Line(72, 50, c.head);
    second.Line(c.apart ? 517 : end + 2.5, 50, c.number);
    second.Paragraph(72, 130, 300, kSecond);
    FlowRecorder flow = Reflow({first.Page(), second.Page()});
    bool found = false;
    for (const std::string& t : flow.Texts()) found = found || t.find(c.head) != std::string::npos;
    EXPECT_EQ(found, !c.removed) << c.head << " " << c.number;
  }
}

TEST(ReflowRunningLines, AScansHeadMayStandHigherOrLower) {
  // Scanned pages lie a little higher or lower on the glass: the same head stands at heights
  // further apart than a printed book's heads do, and is a running head all the same.
  const auto pages = [](bool scanned) {
    std::vector<PageContent> out;
    for (int i = 0; i < 2; ++i) {
      PageBuilder page(i + 1);
      const TextStyle style{.invisible = scanned};
      if (scanned) page.Image({0, 0, 612, 792}, 2550, 3300);
      page.Line(150, 40 + 30 * i, "REANIMATION OF COLD RATS", style);
      page.Paragraph(72, 200 + 30 * i, 468, i == 0 ? kFirst : kSecond, 12, 20, style);
      out.push_back(page.Page());
    }
    return out;
  };
  EXPECT_THAT(Reflow(pages(true)).Texts(), ElementsAre("p: " + kFirst, "p: " + kSecond));
  EXPECT_THAT(Reflow(pages(false)).Texts(),
              ElementsAre(EndsWith(": REANIMATION OF COLD RATS"), "p: " + kFirst,
                          EndsWith(": REANIMATION OF COLD RATS"), "p: " + kSecond));
}

TEST(ReflowRunningLines, AParagraphContinuesOverThePageNumberBetweenPages) {
  // Every page ends with a full line in mid-sentence; the next page goes on unindented, with
  // a capital, after the running header.
  const std::string full = "the quick brown fox jumps over the lazy dog and runs on";
  std::vector<PageContent> pages;
  for (int n = 1; n <= 6; ++n) {
    PageBuilder page(n);
    page.Line(72, 50, "PRIDE AND PREJUDICE");
    page.Line(300, 760, std::to_string(n));
    for (int line = 0; line < 10; ++line) {
      page.Line(line == 0 && n == 1 ? 92 : 72, 200 + 12 * line, line == 0 ? "The " + full : full);
    }
    if (n == 6) page.Line(72, 320, "and ends.");
    pages.push_back(page.Page());
  }
  FlowRecorder flow = Reflow(pages);
  ASSERT_EQ(flow.Texts().size(), 1u);
  EXPECT_EQ(flow.Texts()[0].find(" 2 "), std::string::npos);
  EXPECT_EQ(flow.Texts()[0].find("PRIDE"), std::string::npos);
  // The page markers of pages 2..6 wait until the paragraph has ended.
  ASSERT_EQ(flow.blocks.size(), 7u);
  EXPECT_EQ(flow.blocks[0].kind, FlowBlockKind::PageMarker);
  EXPECT_EQ(flow.blocks[1].kind, FlowBlockKind::Paragraph);
  EXPECT_EQ(flow.blocks[6].page, 6);
}

TEST(ReflowHyphens, BreaksJoinedCompoundsKeptSoftHyphensDropped) {
  PageBuilder page(1);
  // Lines end with breaks; "night-clothes" also appears whole in the document, "conditions"
  // too, "Fitz-william" not at all (joined by default). A paragraph or line separator inside a
  // word (U+2029, U+2028) is a space.
  page.Line(72, 100, "Under these con-");
  page.Line(72, 112, "ditions she put on her night-");
  page.Line(72, 124, "clothes and\xE2\x80\xA9thought of Fitz-");
  page.Line(72, 136, "william and the\xE2\x80\xA8pre\xC2\xAD");
  page.Line(72, 148, "sent time of pages 291\xE2\x80\x93");  // a range broken after its dash
  page.Line(72, 160, "300.");
  page.Line(72, 184, "Such conditions and night-clothes again.", {});
  FlowRecorder flow = Reflow({page.Page()});
  ASSERT_FALSE(flow.Texts().empty());
  EXPECT_EQ(flow.Texts()[0],
            "p: Under these conditions she put on her night-clothes and thought of Fitzwilliam and "
            "the present time of pages 291\xE2\x80\x93"
            "300.");
}

TEST(ReflowHyphens, AWordIsCountedWhateverItsCaseAndThePunctuationAroundIt) {
  // The document's words decide hyphens by their counts: the forms of one word must meet.
  const std::pair<const char*, const char*> same[] = {
      {"Whale,", "whale"},
      {"\xE2\x80\x9CWhale,\xE2\x80\x9D", "whale"},
      {"\xC3\x9C"
       "bergang.",
       "\xC3\xBC"
       "bergang"},                                   // Übergang. / übergang
      {"(\xC3\x89T\xC3\x89)", "\xC3\xA9t\xC3\xA9"},  // (ÉTÉ) / été
      {"co\xC2\xADop", "coop"},                      // a soft hyphen inside
  };
  for (const auto& [a, b] : same) {
    EXPECT_NE(CHyphenJoiner::KeyHash(a), 0u) << a;
    EXPECT_EQ(CHyphenJoiner::KeyHash(a), CHyphenJoiner::KeyHash(b)) << a << " / " << b;
  }
  EXPECT_NE(CHyphenJoiner::KeyHash("whale"), CHyphenJoiner::KeyHash("whales"));
  EXPECT_NE(CHyphenJoiner::KeyHash("\xC3\xA9t\xC3\xA9"), CHyphenJoiner::KeyHash("ete"));
  // Words of every length up to the longest counted, read a piece at a time: the case does not
  // matter, every letter does, and the copying way for plain ASCII gives the same key.
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01";
  for (size_t n = 1; n <= 64; ++n) {
    const std::string word = letters.substr(0, n);
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const uint64_t key = CHyphenJoiner::KeyHash(word);
    EXPECT_EQ(CHyphenJoiner::KeyHash("\"" + upper + ",\""), key) << word;
    std::string copy(n + 2, '\0');
    uint64_t copied = 0;
    EXPECT_TRUE(CHyphenJoiner::AsciiKeyHashCopy("(" + upper + ")", copy.data(), copied));
    EXPECT_EQ(copied, key) << word;
    for (size_t i = 0; i < n; ++i) {
      std::string other = word;
      other[i] = other[i] == 'q' ? 'r' : 'q';
      EXPECT_NE(CHyphenJoiner::KeyHash(other), key) << word << " / " << other;
    }
  }
  EXPECT_EQ(CHyphenJoiner::KeyHash(letters + "x"), 0u);  // longer than any word of a book
  // Nothing word-like: no key.
  EXPECT_EQ(CHyphenJoiner::KeyHash("..."), 0u);
  EXPECT_EQ(CHyphenJoiner::KeyHash("\xE2\x80\x94"), 0u);  // an em dash
}

TEST(ReflowHyphens, TheDictionaryDecidesWhatTheDocumentDoesNotShow) {
  const std::string folder = "/usr/share/hunspell";
  if (!std::filesystem::exists(folder + "/en_US.dic")) GTEST_SKIP() << "no en_US dictionary";
  PageBuilder page(1);
  page.Line(72, 100, "The exam-");
  page.Line(72, 112, "ple of a well-");
  page.Line(72, 124, "known author and the whale went water\xE2\x80\x90");
  page.Line(72, 136, "ward at the end of this.");
  DocumentContent doc;
  doc.language = "en-US";
  FlowRecorder flow = Reflow({page.Page()}, doc, folder);
  ASSERT_FALSE(flow.Texts().empty());
  EXPECT_EQ(flow.Texts()[0],
            "p: The example of a well-known author and the whale went waterward at the end of "
            "this.");
}

TEST(ReflowHeadings, OutlineTitlesAndLinesMeetByTheirLooseKeys) {
  // Letters and digits, lower-cased, one space between words; apostrophes and soft hyphens
  // join, any other mark parts.
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"Chapter IV. Economy", "chapter iv economy"},
      {"Where I Lived, and  What I Lived For", "where i lived and what i lived for"},
      {"Don't Panic", "dont panic"},
      // L’Économie — Livre 2
      {"L\xE2\x80\x99\xC3\x89"
       "conomie \xE2\x80\x94 Livre 2",
       "l\xC3\xA9"
       "conomie livre 2"},
      {"co\xC2\xADop", "coop"},
      {"  -- ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LooseKey(c.text), c.key) << c.text;
}

TEST(ReflowHeadings, SizesBoldLinesAndTheOutline) {
  PageBuilder page(1);
  page.Line(72, 80, "CHAPTER ONE: Creators", {.size = 20});
  page.Line(72, 110, "The Beginning", {.size = 14});
  double y = page.Paragraph(72, 130, 300, kFirst, 12, 20);
  // Bold by its name only, as URW fonts say it.
  const int medium = page.Font({"NimbusRomNo9L-Medi", false, false, false, true});
  page.Line(72, y + 6, "A Quiet Evening", {.font = medium});
  y = page.Paragraph(72, y + 20, 300, kSecond);
  // Bold by its name only, as the EC fonts of TeX say it ("SFBX": bold extended).
  const int ecBold = page.Font({"SFBX1095", false, false, false, false});
  page.Line(72, y + 6, "Definition 56", {.font = ecBold});
  y = page.Paragraph(72, y + 20, 300, kFirst);
  page.Line(72, y + 6, "Netherfield", {});
  page.Paragraph(72, y + 20, 300, kThird, 12, 20);
  DocumentContent doc;
  doc.outline = {
      {"Chapter 1: Creators", 1, 1, 70}, {"Netherfield", 2, 1, -1}, {"Missing", 2, 1, -1}};
  FlowRecorder flow = Reflow({page.Page()}, doc);
  EXPECT_THAT(flow.Texts(),
              ElementsAre("h1: CHAPTER ONE: Creators", "h2: The Beginning", "p: " + kFirst,
                          "h3: A Quiet Evening", "p: " + kSecond, "h3: Definition 56",
                          "p: " + kFirst, "h2: Netherfield", "p: " + kThird));
  std::vector<int> entries;
  for (const FlowBlock& b : flow.blocks) {
    if (b.kind == FlowBlockKind::Heading) entries.push_back(b.outlineEntry);
  }
  EXPECT_THAT(entries, ElementsAre(0, -1, -1, -1, 1));
}

TEST(ReflowHeadings, TitlesSetInMonospaceAreTitles) {
  // A title page set in a typewriter face; a diagram's label, a letter with its index, set as
  // large stays as it stands.
  PageBuilder page(1);
  page.Line(72, 80, "FREE CULTURE", {.size = 30, .font = kMono});
  page.Line(72, 120, "HOW BIG MEDIA USES TECHNOLOGY", {.size = 14, .font = kMono});
  const double y = page.Paragraph(72, 150, 300, kFirst, 12, 20);
  page.Line(100, y + 10, "s 2", {.size = 14, .font = kMono});
  page.Paragraph(72, y + 40, 300, kThird, 12, 20);
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("h1: FREE CULTURE", "h2: HOW BIG MEDIA USES TECHNOLOGY", "p: " + kFirst,
                          "code: s 2", "p: " + kThird));
}

TEST(ReflowHeadings, ALargerLineThatGoesOnASentenceIsNoTitle) {
  // A recognised text layer sizes each line by its words' boxes: a line that comes out larger
  // but goes on the sentence in lower case is more of the paragraph. A larger line that starts
  // with a capital is a title.
  PageBuilder page(1);
  page.Line(
      72, 100,
      "The apparatus used for heating in the present experiments was powered by a magnetron.");
  page.Line(72, 112,
            "It was originally designed for the rapid heating of frozen blood samples, and it");
  page.Line(72, 126, "was put to use here although a pulsed magnetron would have done.",
            {.size = 13});
  page.Line(72, 150, "Rewarming", {.size = 13});
  page.Line(72, 170, "The chest is heated for a period of fifteen minutes.");
  EXPECT_THAT(
      Reflow({page.Page()}).Texts(),
      ElementsAre("p: The apparatus used for heating in the present experiments was powered by a "
                  "magnetron. It was originally designed for the rapid heating of frozen blood "
                  "samples, and it was put to use here although a pulsed magnetron would have "
                  "done.",
                  "h2: Rewarming", "p: The chest is heated for a period of fifteen minutes."));
}

TEST(ReflowHeadings, TitlesSetFlushRightAfterAPicture) {
  // Stories set flush right beside their pictures: one ends with its source, a picture comes
  // between, and the next story's title in bold takes two lines above its byline. The source
  // line has room to its left, so it ends its paragraph though the picture parts the lines.
  PageBuilder page(1);
  const auto flushRight = [&](double y, const std::string& line, TextStyle style = {}) {
    page.Line(540 - LineWidth(line), y, line, style);
  };
  const std::vector<std::string> end = {
      "and the Moon sailed in the sky and smiled down upon them all",
      "the way she had always done, and she shone for them",
      "from that night on, as she does to this very day."};
  const std::vector<std::string> story = {
      "In my old Granny's days, long, long ago, Carland was just a",
      "collection of bogs where pools of black water lay in the hollows",
      "and little green rivulets scurried away here and there",
      "like long lizards trying to escape from their tails."};
  double y = 100;
  for (const std::string& line : end) flushRight(y += 12, line);
  flushRight(y += 24, "(source: Project Gutenberg)");
  page.Image({250, y + 10, 450, y + 80}, 400, 140);
  flushRight(y += 100, "The Buried Moon -", {.font = kBold});
  flushRight(y += 12, "An English Fairy Tale", {.font = kBold});
  flushRight(y += 12, "by Edmund Dulac");
  y += 12;
  for (const std::string& line : story) flushRight(y += 12, line);
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
  };
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: " + joined(end), "p: (source: Project Gutenberg)",
                          "figure: ", "h3: The Buried Moon - An English Fairy Tale",
                          "p: by Edmund Dulac", "p: " + joined(story)));
}

TEST(ReflowHeadings, TitlesSetLikeTheText) {
  // Titles in the text's own font and size: a short line of capitalised words without a
  // closing mark, space above and below, a full line of text after it. A signature is no
  // title: the line after it is short as well.
  PageBuilder page(1);
  double y = page.Paragraph(72, 100, 300, kFirst, 12, 20);
  page.Line(72, y += 14, "Potato Joust");
  y = page.Paragraph(72, y + 26, 300, kSecond, 12, 20);
  page.Line(72, y += 14, "Hand Wrestling");
  y = page.Paragraph(72, y + 26, 300, kThird, 12, 20);
  page.Line(72, y += 14, "Lawrence Lessig");
  page.Line(72, y += 26, "Stanford, California");
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: " + kFirst, "h3: Potato Joust", "p: " + kSecond, "h3: Hand Wrestling",
                          "p: " + kThird, "p: Lawrence Lessig", "p: Stanford, California"));

  // A title in capitals runs longer; a picture may stand between a title and its text.
  PageBuilder more(1);
  y = more.Paragraph(72, 100, 300, kFirst, 12, 20);
  const std::string capitals = "HOW OLIVER CAME TO LONDON AND WHAT HE FOUND THERE";
  more.Line(72, y += 14, capitals);
  y = more.Paragraph(72, y + 26, 300, kSecond, 12, 20);
  more.Line(72, y += 14, "Peanut Relay Race");
  more.Image({72, y + 10, 300, y + 110}, 400, 180);
  more.Paragraph(72, y + 130, 300, kThird, 12, 20);
  EXPECT_THAT(Reflow({more.Page()}).Texts(),
              ElementsAre("p: " + kFirst, "h3: " + capitals, "p: " + kSecond,
                          "h3: Peanut Relay Race", "figure: ", "p: " + kThird));
}

TEST(ReflowHeadings, LargerTextRunningOnPastATitleIsOneParagraph) {
  // An introduction set larger than the body text (a scan's recognised layer sizes its lines
  // so) runs on for many lines: one paragraph, not a title cut every four lines. A title of
  // three lines at that size stays a heading.
  const std::string larger = kFirst + " " + kSecond + " " + kThird;
  PageBuilder page(1);
  double y = page.Paragraph(72, 80, 300, "Pride and Prejudice: a novel in three volumes", 15, 0,
                            {.size = 12.5});
  y = page.Paragraph(72, y + 10, 300, larger, 15, 20, {.size = 12.5});
  for (int i = 0; i < 3; ++i) y = page.Paragraph(72, y + 4, 300, larger, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(),
              ElementsAre("h2: Pride and Prejudice: a novel in three volumes", "p: " + larger,
                          "p: " + larger, "p: " + larger, "p: " + larger));

  // One sentence of ten words or more, set larger on a line or two, is a paragraph too (a
  // title of as many words has no mark at its end), and so is a letter.
  PageBuilder credits(1);
  const std::string sentence =
      "This collection was compiled from public domain texts found in Project Gutenberg.";
  const std::string title = "The Kind Giver and the Grudging Giver of the Old Tales";
  y = credits.Paragraph(72, 80, 468, title, 15, 0, {.size = 12.5});
  y = credits.Paragraph(72, y + 10, 300, larger, 12, 20);
  y = credits.Paragraph(72, y + 20, 468, sentence, 15, 0, {.size = 12.5});
  // A letter set larger alone is a formula's symbol; a numeral is a chapter's title.
  credits.Line(200, y + 20, "N", {.size = 12.5});
  y = credits.Paragraph(72, y + 40, 300, kFirst, 12, 20);
  credits.Line(200, y + 20, "V", {.size = 12.5});
  credits.Paragraph(72, y + 40, 300, kSecond, 12, 20);
  EXPECT_THAT(Reflow({credits.Page()}).Texts(),
              ElementsAre("h2: " + title, "p: " + larger, "p: " + sentence, "p: N", "p: " + kFirst,
                          "h2: V", "p: " + kSecond));
}

TEST(ReflowStructure, ListsWithNestingAndContinuationLines) {
  PageBuilder page(1);
  page.Paragraph(72, 100, 300, "Bring these things:");
  page.Line(80, 124, "\xE2\x80\xA2");
  page.Paragraph(92, 124, 280, "a carpet-bag with a shirt or two stuffed into it for the voyage");
  page.Line(80, 148, "\xE2\x80\xA2");
  page.Line(92, 148, "a harpoon");
  page.Line(100, 160, "1.");
  page.Line(115, 160, "sharpened");
  page.Line(100, 172, "2.");
  page.Line(115, 172, "wrapped");
  page.Line(80, 184, "\xE2\x80\xA2");
  page.Line(92, 184, "a hat");
  page.Paragraph(72, 204, 300, kFirst, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(),
              ElementsAre("p: Bring these things:",
                          "li1: a carpet-bag with a shirt or two stuffed into it for the voyage",
                          "li1: a harpoon", "li2: sharpened", "li2: wrapped", "li1: a hat",
                          "p: " + kFirst));
  EXPECT_FALSE(flow.blocks[2].ordered);
  EXPECT_TRUE(flow.blocks[4].ordered);
  EXPECT_EQ(flow.blocks[4].marker, "1.");
}

TEST(ReflowStructure, ReferencesAreItemsWithTheirHangingLinesAndWholeAddresses) {
  PageBuilder page(1);
  // A citation that happens to start a line inside a paragraph opens no list.
  page.Line(72, 100, "The method was first described by the authors of the report");
  page.Line(72, 112, "[3] and is used here.");
  page.Line(72, 136, "[1]");
  double y = page.Paragraph(90, 136, 280,
                            "Taco Hoekwater. Lua in the typesetting engine. TUGboat, volume 28, "
                            "number 3, pages 312 to 313, 2007.");
  // Its address is broken after a dot, and its second half fills a line of its own: the two
  // halves are one address in the item's text, not code.
  page.Line(72, y, "[12]");
  const double at = page.Line(90, y, "Don Knuth. Comments on quality in publishing. At");
  page.Line(at + 2.5, y, "http://www.tug.", {.font = kMono});
  page.Line(90, y + 12, "org/TUGboat/tb05-1/tb10knut-comments-on-quality.pdf", {.font = kMono});
  page.Line(90, y + 24, "May 1984.");
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(
      flow.Texts(),
      ElementsAre("p: The method was first described by the authors of the report [3] and is "
                  "used here.",
                  "li1: Taco Hoekwater. Lua in the typesetting engine. TUGboat, volume 28, "
                  "number 3, pages 312 to 313, 2007.",
                  "li1: Don Knuth. Comments on quality in publishing. At "
                  "http://www.tug.org/TUGboat/tb05-1/tb10knut-comments-on-quality.pdf May 1984."));
  EXPECT_EQ(flow.blocks[3].marker, "[12]");
  EXPECT_TRUE(flow.blocks[3].ordered);
}

TEST(ReflowStructure, CentredTableRowsStayRows) {
  // A small table set in the middle of the column, its cells far apart: each row is a line of
  // its own, where centred lines of a title set as tightly would run together.
  PageBuilder page(1);
  const double right =
      page.Line(72, 100, "It is a truth universally acknowledged that a single man");
  page.Line(72, 112, "in possession of a good fortune must be in want of a wife.");
  const double middle = (72 + right) / 2;
  const char* rows[][2] = {{"Name", "Value"}, {"This", "11"}, {"That", "2"}};
  for (int i = 0; i < 3; ++i) {
    // The first cell flush left, the second flush right: every row is as wide.
    page.Line(middle - 60, 136 + 12 * i, rows[i][0]);
    page.Line(middle + 60 - PageBuilder::WordWidth(rows[i][1], 10), 136 + 12 * i, rows[i][1]);
  }
  page.Paragraph(72, 184, 300, kThird);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst, "p: Name Value", "p: This 11", "p: That 2",
                                        "p: " + kThird));
}

TEST(ReflowStructure, ALetteredListGoesOnPastC) {
  // Beyond "C." a capital with a point opens no list (it may be an initial), but it goes on a
  // list lettered up to the letter before it.
  PageBuilder page(1);
  const char* items[] = {"A.", "B.", "C.", "D."};
  double y = 100;
  for (const char* marker : items) {
    page.Line(72, y, marker);
    y = page.Paragraph(92, y, 280, "there are many who use sharing networks to get access");
  }
  page.Paragraph(72, y + 12, 300, "T. Carew wrote of them at length and with some care.", 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  const std::string item = "li1: there are many who use sharing networks to get access";
  EXPECT_THAT(flow.Texts(), ElementsAre(item, item, item, item,
                                        "p: T. Carew wrote of them at length and with some care."));
  EXPECT_EQ(flow.blocks[4].marker, "D.");
}

TEST(ReflowStructure, TheStackedPartsOfFormulaeAreNoLinePitch) {
  // Formulae set with their parts stacked half a line apart, more often than the text's lines
  // follow each other: the text's pitch is still that of its lines, and items go on.
  PageBuilder page(1);
  double y = 100;
  for (int formula = 0; formula < 4; ++formula) {
    page.Line(150, y, "x + y");
    page.Line(150, y + 6, "n + 1");
    page.Line(150, y + 12, "k = 0");
    y += 40;
  }
  const std::string full = "Ein Raum heisst zusammenhaengend, wenn es keine offenen Teilmengen";
  page.Line(72, y, "a) " + full);
  page.Line(87, y + 13.5, "gibt, die ihn zerlegen.");
  page.Line(72, y + 27, "b) " + full);
  page.Line(87, y + 40.5, "gibt, die ihn zerlegen.");
  const std::vector<std::string> texts = Reflow({page.Page()}).Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(texts.end() - 2, texts.end()),
              ElementsAre("li1: " + full + " gibt, die ihn zerlegen.",
                          "li1: " + full + " gibt, die ihn zerlegen."));
}

TEST(ReflowStructure, ListItemsGoOnWhereTheirLinesRunOn) {
  // Items set without a hanging indent go on at the marker's column, and a line of a hanging
  // item that happens to start like a marker ("(7)") goes on with its item, as long as the line
  // before ran to its edge in mid-sentence. Every full line here reaches that edge.
  const std::string words = "alpha bravo delta gamma sigma omega kappa theta lambd";
  PageBuilder page(1);
  page.Line(72, 100, "1. " + words);
  page.Line(72, 112, words + " of");
  page.Line(72, 124, "the end.");
  page.Line(72, 136, "2. " + words);
  page.Line(72, 148, "the end.");
  page.Line(72, 160, "3.");
  page.Line(84.5, 160, words);
  page.Line(84.5, 172, "(7) " + words);
  page.Line(84.5, 184, "the end.");
  // A line broken short, whose sentence goes on in lower case at the marker's column.
  page.Line(72, 196, "4. " + words);
  page.Line(72, 208, "alpha bravo delta");
  page.Line(72, 220, "gamma.");
  // Text after the list set wider than it: the items' lines end where their first lines end.
  page.Paragraph(72, 244, 300, kThird, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(
      flow.Texts(),
      ElementsAre("li1: " + words + " " + words + " of the end.", "li1: " + words + " the end.",
                  "li1: " + words + " (7) " + words + " the end.",
                  "li1: " + words + " alpha bravo delta gamma.", "p: " + kThird));
}

TEST(ReflowStructure, AListSetFlushRight) {
  // Numbered items set flush right beside a picture: their markers stand wherever their lines
  // start, so neither a marker further in nor a line further out says anything of the list.
  const std::vector<std::string> lines = {
      "10. The fur of the beaver is highly prized. The men who",
      "hunt these animals are called trappers.",
      "11. A gentleman once saw five young beavers playing.",
      "They would leap on the trunk of a tree that lay near a beaver",
      "dam, and would push one another off into the water.",
      "12. He crept forward very cautiously, and was about to",
      "fire on the little creatures; but he left them in peace."};
  PageBuilder page(1);
  double y = 100;
  for (const std::string& line : lines) page.Line(540 - LineWidth(line), y += 12, line);
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("li1: " + lines[0].substr(4) + " " + lines[1],
                          "li1: " + lines[2].substr(4) + " " + lines[3] + " " + lines[4],
                          "li1: " + lines[5].substr(4) + " " + lines[6]));
}

TEST(ReflowStructure, CodeKeepsLinesAndIndentation) {
  PageBuilder page(1);
  page.Paragraph(72, 100, 300, "The program reads:");
  const TextStyle mono{.size = 10, .font = kMono};
  page.Line(72, 124, "int main() {", mono);
  page.Line(72 + 4 * 5, 136, "return  0;", mono);
  page.Line(72, 160, "}", mono);
  page.Paragraph(72, 184, 300, kSecond, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: The program reads:",
                                        "code: int main() {\n    return 0;\n\n}", "p: " + kSecond));
}

TEST(ReflowStructure, CodeWithAColumnOfCommentsKeepsItsLines) {
  // Instructions and, far to their right, a comment for each: the gap runs down the whole
  // listing like a column gutter, yet every line is read across.
  PageBuilder page(1);
  page.Paragraph(72, 100, 300, kFirst, 12, 20);
  const TextStyle mono{.size = 10, .font = kMono};
  const char* code[][2] = {{"mov edx, ebx(748)", "// load primes"},
                           {"and eax, -4", "// mask out the tag"},
                           {"jne side_exit_1", "// leave if no array"},
                           {"push false", "// last argument"}};
  for (int i = 0; i < 4; ++i) {
    page.Line(72, 148 + 12 * i, code[i][0], mono);
    page.Line(192, 148 + 12 * i, code[i][1], mono);
  }
  page.Paragraph(72, 220, 300, kSecond, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst,
                                        "code: mov edx, ebx(748)        // load primes\n"
                                        "and eax, -4              // mask out the tag\n"
                                        "jne side_exit_1          // leave if no array\n"
                                        "push false               // last argument",
                                        "p: " + kSecond));
}

TEST(ReflowStructure, ProseSetLooselyBesideListingsSetSolid) {
  // A programming book: prose at 12 points on a pitch of 17, listings at 11 points set solid on
  // a pitch of 13, with more lines of listing than of prose on a page. The prose is measured
  // by its own pitch (no paragraph per line), the listing by its own (its blank line kept).
  PageBuilder page(1);
  const TextStyle prose{.size = 12};
  const TextStyle mono{.size = 11, .font = kMono};
  double y = page.Paragraph(72, 100, 300, kFirst, 17, 0, prose);
  const std::vector<std::string> code = {"package main",
                                         "",
                                         "func main() {",
                                         "  a := 1",
                                         "  b := 2",
                                         "  c := 3",
                                         "  d := 4",
                                         "  e := 5",
                                         "  fmt.Println(a, b, c, d, e)",
                                         "}"};
  y += 10;
  std::string listing;
  for (const std::string& line : code) {
    if (!line.empty()) page.Line(72 + 5.5 * line.find_first_not_of(' '), y, line, mono);
    listing += (listing.empty() ? "" : "\n") + line;
    y += 13;
  }
  y = page.Paragraph(72, y + 10, 300, kSecond, 17, 0, prose);
  // A line of prose mostly of inline code counts as the listings' size; it is still set at the
  // prose's pitch, and the sentence goes on.
  const double after = page.Line(72, y, "We could have written", prose);
  page.Line(after + 3, y, "x = x + second as x += second", mono);
  page.Line(72, y + 17, "and it would do the same.", prose);
  // Two such lines one after the other: both count as the listings' size, and are still set
  // at the prose's pitch.
  double x = page.Line(72, y + 51, "arr[0:len(arr)],", mono);
  x = page.Line(x + 3, y + 51, "and also", prose);
  page.Line(x + 3, y + 51, "arr[0:5]", mono);
  x = page.Line(72, y + 68, "arr[:]", mono);
  x = page.Line(x + 3, y + 68, "is like", prose);
  page.Line(x + 3, y + 68, "arr[0:len(arr)].", mono);
  // The next page has only two lines of prose, after a listing: they are set at the pitch
  // the document's prose has shown.
  PageBuilder next(2);
  y = 100;
  for (const std::string& line : code) {
    if (!line.empty()) next.Line(72 + 5.5 * line.find_first_not_of(' '), y, line, mono);
    y += 13;
  }
  const std::string closing =
      "We close the file right after opening it, to be sure that it is closed as soon as the "
      "function returns.";
  ASSERT_EQ(next.Paragraph(72, y + 10, 300, closing, 17, 0, prose), y + 10 + 2 * 17);
  FlowRecorder flow = Reflow({page.Page(), next.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst, "code: " + listing, "p: " + kSecond,
                                        "p: We could have written x = x + second as x += second "
                                        "and it would do the same.",
                                        "p: arr[0:len(arr)], and also arr[0:5] arr[:] is like "
                                        "arr[0:len(arr)].",
                                        "code: " + listing, "p: " + closing));
}

TEST(ReflowStructure, InlineCodeThatEndsASentenceStaysInIt) {
  // A full line of prose breaks off its sentence; the next line, all code, ends it at the
  // prose's pitch. After a colon, or as a line that does not end a sentence, code is a listing.
  const TextStyle mono{.size = 10, .font = kMono};
  const std::string full = "Notice that the type of our map has changed from the old one";
  const std::string code = "map[string]string to map[string]int.";
  PageBuilder page(1);
  const double right = page.Line(72, 100, full);
  page.Line(72, 112, code, mono);
  page.Paragraph(72, 136, right - 72, kFirst, 12, 20);
  page.Line(72, 172, "The program reads as follows, it is a full line of text and:");
  page.Line(72, 184, code, mono);
  page.Line(72, 208, "Our next program changes that map so that it keeps its keys");
  page.Line(72, 220, "x := make(map[string]int)", mono);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(
      flow.Texts(),
      ElementsAre("p: " + full + " " + code, "p: " + kFirst,
                  "p: The program reads as follows, it is a full line of text and:",
                  "code: " + code, "p: Our next program changes that map so that it keeps its keys",
                  "code: x := make(map[string]int)"));
}

TEST(ReflowStructure, FootnoteMarksAreSuperscriptsAndSubscriptsStayInTheLine) {
  PageBuilder page(1);
  double x = page.Line(72, 100, "free and democracy.");
  page.Line(x, 96.5, "3", {.size = 6});
  x = page.Line(x + 4, 100, "Water is H");
  page.Line(x, 102.5, "2", {.size = 6});
  page.Line(x + 3, 100, "O today.");
  FlowRecorder flow = Reflow({page.Page()});
  ASSERT_EQ(flow.Texts().size(), 1u);
  const auto& spans = flow.blocks[1].spans;
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[0].text, "free and democracy.");
  EXPECT_EQ(spans[1].text, "3");
  EXPECT_EQ(spans[1].style, kStyleSuperscript);
  EXPECT_EQ(spans[2].text, " Water is H");
  EXPECT_EQ(spans[3].text, "2");
  EXPECT_EQ(spans[3].style, kStyleSubscript);
}

TEST(ReflowStructure, ContentsEntriesWithLeadersStandOnTheirLines) {
  // Lines of a contents page without links run to the right margin, as the lines of a
  // paragraph do; their dots and page numbers end them. A line of a paragraph that happens to
  // end in a number, with an ellipsis before, does not. Leaders are cut to three dots.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"Introduction...........................................3", "Introduction... 3"},
      {"Language Basics........................................4", "Language Basics... 4"},
      {"Key Features . . . . . . . . . . . . . . . . . . . . . 9", "Key Features . . . 9"},
      {"Garbage Collection ....................................12", "Garbage Collection ... 12"}};
  PageBuilder page(1);
  std::vector<std::string> expected;
  for (size_t i = 0; i < entries.size(); ++i) {
    page.Line(72, 100 + 12 * static_cast<double>(i), entries[i].first);
    expected.push_back("p: " + entries[i].second);
  }
  // An entry too long for its line goes on, indented, to its leaders.
  page.Line(72, 148, "Two second-hand windows");
  page.Line(82, 160, "with glass . . . . . . . . . . . . . . . . . . . . 2.43");
  expected.push_back("p: Two second-hand windows with glass . . . 2.43");
  page.Line(72, 184, "The words a, . . . , m, . . . , z were revised since the print of 1854");
  page.Line(72, 196, "and is set here as it was.");
  expected.push_back(
      "p: The words a, . . . , m, . . . , z were revised since the print of 1854 and is set here "
      "as it was.");
  // The short last line of a paragraph is no entry's first part.
  page.Line(72, 220, "The expense of food for eight months, from July to March, was more");
  page.Line(72, 232, "than I thought; it was");
  page.Line(82, 244, "Rice . . . . . . . . . . . . . . . . . . . . $ 1.73");
  expected.push_back(
      "p: The expense of food for eight months, from July to March, was more than I thought; it "
      "was");
  expected.push_back("p: Rice . . . $ 1.73");
  // A listing keeps its dots.
  PageBuilder listing(2);
  listing.Line(72, 100, "print(\"........\") # 1", {.font = kMono});
  expected.push_back("code: print(\"........\") # 1");
  // Five points set apart are leaders wherever they stand, and a word of two points ends them.
  PageBuilder account(3);
  account.Line(72, 100, "Boards . . . . . . . .. $ 8.03, mostly shanty boards.");
  expected.push_back("p: Boards . . . $ 8.03, mostly shanty boards.");
  FlowRecorder flow = Reflow({page.Page(), listing.Page(), account.Page()});
  EXPECT_EQ(flow.Texts(), expected);
}

TEST(ReflowStructure, VerseKeepsItsLines) {
  // A poem: its lines start with capitals where the sentence goes on, and some nearly fill
  // the measure. Each stanza is a paragraph whose lines are kept apart by line breaks; a wider
  // space ends a stanza. Prose whose lines start with a name here and there is no verse.
  const std::vector<std::string> poem = {"Nurses some lazy or pedantic virtue",
                                         "In the cheap sunshine or by shady springs,",
                                         "With roots and pot-herbs; where thy right hand,",
                                         "Tearing those humane passions from the mind,",
                                         "Upon whose stocks fair blooming virtues flourish,",
                                         "Degradeth nature, and benumbeth sense,",
                                         "And, Gorgon-like, turns active men to stone.",
                                         "We not require the dull society",
                                         "Of your necessitated temperance,",
                                         "Or that unnatural stupidity"};
  const size_t secondStanza = 7;
  PageBuilder verse(1);
  double y = 100;
  for (size_t i = 0; i < poem.size(); ++i)
    verse.Line(72, y += i == secondStanza ? 24 : 14, poem[i]);
  const std::vector<std::string> prose = {
      "When I wrote the following pages, or rather the bulk of them, I lived",
      "Alone, in the woods, a mile from any neighbor, in a house which I had",
      "built myself, on the shore of Walden Pond, in Concord, Massachusetts,",
      "Where I earned my living by the labor of my hands only, and I lived",
      "there two years and two months. At present I am a sojourner in civilized",
      "life again, and I would not talk so much about myself if there were",
      "Anybody else whom I knew as well. Unfortunately, I am confined to this",
      "theme by the narrowness of my experience."};
  PageBuilder text(2);
  y = 100;
  for (const std::string& line : prose) text.Line(72, y += 14, line);
  const std::string lineBreak(kLineSeparator);
  std::vector<std::string> expected = {"p: " + poem[0], "p: " + poem[secondStanza]};
  for (size_t i = 1; i < poem.size(); ++i) {
    if (i != secondStanza) expected[i < secondStanza ? 0 : 1] += lineBreak + poem[i];
  }
  std::string paragraph = "p:";
  for (const std::string& line : prose) paragraph += " " + line;
  expected.push_back(paragraph);
  const FlowRecorder flow = Reflow({verse.Page(), text.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAreArray(expected));
  // A line break parts words as a space does.
  EXPECT_EQ(flow.summary.words, 165);
}

TEST(ReflowStructure, AShortPoemInProseKeepsItsLines) {
  // Too few lines to make a region of verse: a line broken short in mid-clause before a
  // capital starts a stanza, whose lines (every other one indented) go on, across a page
  // break too. A sentence's end closes the stanza, and a short line after it starts the next;
  // short lines that end in no mark (a list of contents) stay paragraphs of their own.
  const std::string before =
      "Men have become the tools of their tools. The man who independently plucked the fruits "
      "when he was hungry is become a farmer, as the old poet sings in his sonorous way:";
  const std::string after =
      "The arts and sciences have come to little, and he who would know them must go to the "
      "woods and the ponds and learn there what no book has told him of the world.";
  const std::vector<std::string> poem = {"Men say they know many things;",
                                         "But lo! they have taken wings \xE2\x80\x94",
                                         "The arts and sciences,",
                                         "And a thousand appliances;",
                                         "The wind that blows",
                                         "Is all that any body knows."};
  const std::vector<std::string> contents = {"Economy", "Reading", "Sounds"};
  PageBuilder first(1), second(2);
  double y = first.Paragraph(72, 100, 468, before, 12, 18) + 6;
  for (size_t i = 0; i < 4; ++i) first.Line(i % 2 ? 100 : 90, y += 12, poem[i]);
  y = 88;
  for (size_t i = 4; i < poem.size(); ++i) second.Line(i % 2 ? 100 : 90, y += 12, poem[i]);
  // The next stanza starts right after; its first line ends in no mark.
  const std::vector<std::string> next = {"And lose, and start again at your beginnings",
                                         "And never breathe a word about your loss."};
  second.Line(90, y += 18, next[0]);
  second.Line(100, y += 12, next[1]);
  y = second.Paragraph(72, y + 18, 468, after, 12, 18) + 12;
  for (const std::string& entry : contents) second.Line(72, y += 18, entry);
  const std::string lineBreak(kLineSeparator);
  std::string stanza = "p: " + poem[0];
  for (size_t i = 1; i < poem.size(); ++i) stanza += lineBreak + poem[i];
  EXPECT_THAT(Reflow({first.Page(), second.Page()}).Texts(),
              ElementsAre("p: " + before, stanza, "p: " + next[0] + lineBreak + next[1],
                          "p: " + after, "p: Economy", "p: Reading", "p: Sounds"));
}

TEST(ReflowStructure, IndexEntriesStandOnTheirLinesWithTheLinesTheyHang) {
  // A column of an index: entries end in page numbers; sub-entries are indented a little, and
  // an entry too long for its line runs on to a line indented further. Lines that reach across
  // the column alike and end in numbers must not run into one another.
  const std::string dash = "\xE2\x80\x93";  // of a range of pages
  const std::vector<std::pair<double, std::string>> rows = {
      {72, "Bell, Alexander Graham, 3, 31, 42, 44"},
      {72, "Berne Convention (1908), 250, 327 n"},
      {72, "books:"},
      {82, "English copyright law developed for the"},
      {92, "first time, 85" + dash + "94"},
      {82, "free on-line releases of, 72" + dash + "73"},
      {72, "British Parliament, 86, 87, 89" + dash + "90, 91,"},
      {92, "94"},
      {72, "broadcast flag, 193, 324n"},
      {72, "Brown, John Seely, 45, 46, 47, 127, 130"},
      {72, "Code (Lessig), xiii, xiv, 121"}};
  PageBuilder page(1);
  double y = 100;
  for (const auto& [x, text] : rows) {
    page.Line(x, y, text);
    y += 12;
  }
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: " + rows[0].second, "p: " + rows[1].second,
                          "p: books:", "p: " + rows[3].second + " " + rows[4].second,
                          "p: " + rows[5].second, "p: " + rows[6].second + " 94",
                          "p: " + rows[8].second, "p: " + rows[9].second, "p: " + rows[10].second));
}

TEST(ReflowStructure, TheSpaceAfterABoldOrLinkedRunGoesWithThePlainText) {
  PageBuilder page(1);
  double x = page.Line(72, 100, "Economy.", {.font = kBold});
  x = page.Line(x + 2.5, 100, "When I wrote");
  x = page.Line(x + 2.5, 100, "these pages", {.font = kItalic});
  page.Link({x + 2, 90, x + 23, 102}, "https://example.org/");
  page.Line(x + 2.5, 100, "here and");
  FlowRecorder flow = Reflow({page.Page()});
  ASSERT_EQ(flow.blocks.size(), 2u);
  std::vector<std::string> spans;
  for (const FlowSpan& s : flow.blocks[1].spans) spans.push_back(s.text);
  // Between two plain or two styled runs the space stays with the first.
  EXPECT_THAT(spans, ElementsAre("Economy.", " When I wrote ", "these pages ", "here", " and"));
  EXPECT_EQ(flow.blocks[1].spans[3].uri, "https://example.org/");
}

TEST(ReflowStructure, AWordLeftWithoutTextNeitherEndsNorJoinsASpan) {
  // A bold word that is only a soft hyphen (nothing once the hyphen is dropped) stands between
  // plain words; the plain text around it is one span, however long it runs on.
  PageBuilder page(1);
  double x = page.Line(72, 100, "Before the mark");
  x = page.Line(x + 2.5, 100, "\xC2\xAD", {.font = kBold});
  page.Line(x + 2.5, 100, "and after it the plain words run on");
  x = page.Line(72, 112, "over a second line that is long too");
  x = page.Line(x + 2.5, 112, "\xC2\xAD", {.font = kItalic});
  page.Line(x + 2.5, 112, "and ends here.");
  FlowRecorder flow = Reflow({page.Page()});
  ASSERT_EQ(flow.blocks.size(), 2u);
  ASSERT_EQ(flow.blocks[1].spans.size(), 1u);
  EXPECT_EQ(flow.blocks[1].spans[0].text,
            "Before the mark and after it the plain words run on over a second line that is long "
            "too and ends here.");
}

TEST(ReflowFlow, WordsAreCountedInEveryKindOfText) {
  struct Case {
    std::vector<std::string> lines;
    int words;
  } cases[] = {
      {{"x"}, 1},
      // Words of every length, so that they end anywhere in a group of eight bytes.
      {{"a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh iiiiiiiii jjjjjjjjjj kkkkkkkkkkkkkkkkk"}, 11},
      {{"naïve café and résumé"}, 4},
      // Characters beyond ASCII after some ASCII: the count goes on from where it was.
      {{"the plain words and then a café"}, 7},
      {{"a café and then many plain words after it"}, 9},
      {{"abcdefgh ijklmnop 漢字"}, 4},
      {{"漢字かな"}, 4},  // each ideograph or kana is a word
  };
  for (const Case& c : cases) {
    PageBuilder page(1);
    double y = 100;
    for (const std::string& line : c.lines) page.Line(72, y += 12, line);
    EXPECT_EQ(Reflow({page.Page()}).summary.words, c.words) << c.lines[0];
  }
  // Styled runs are spans of their own: the words of each are counted once.
  PageBuilder page(1);
  double x = page.Line(72, 100, "Economy.", {.font = kBold});
  x = page.Line(x + 2.5, 100, "When I wrote");
  page.Line(x + 2.5, 100, "these pages", {.font = kItalic});
  EXPECT_EQ(Reflow({page.Page()}).summary.words, 6);
}

// Links decide where lines part: a line that is one whole link to another place than the line
// before stands alone (a list of addresses), a contents entry (a link ending in a page number)
// stands alone, while a line that merely begins with a link goes on from the one before. The
// lines are set solid and equally long, so nothing else would part them.
TEST(ReflowStructure, LinksPartListsOfAddressesAndContentsEntries) {
  struct LinkedLine {
    std::string text;
    int linkedWords;  // from the start; -1: the whole line
    std::string uri;
    int targetPage;
  };
  struct Case {
    const char* name;
    std::vector<LinkedLine> lines;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"Addresses",
       {{"http://example.org/one.jpg", -1, "http://example.org/one.jpg", 0},
        {"http://example.org/two.jpg", -1, "http://example.org/two.jpg", 0},
        {"http://example.org/six.jpg", -1, "http://example.org/six.jpg", 0}},
       {"p: http://example.org/one.jpg", "p: http://example.org/two.jpg",
        "p: http://example.org/six.jpg"}},
      {"ContentsEntries",
       {{"The first chapter 5", 3, "", 2}, {"The other chapter 9", 3, "", 3}},
       {"p: The first chapter 5", "p: The other chapter 9"}},
      {"RunningText",
       {{"see the second part for the", 4, "", 2}, {"third part of an argument of", 2, "", 3}},
       {"p: see the second part for the third part of an argument of"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder page(1);
    page.Line(72, 60, "Sources");
    double y = 100;
    for (const LinkedLine& line : c.lines) {
      const double end = page.Line(72, y, line.text);
      double linkEnd = end;
      if (line.linkedWords >= 0) {
        std::string words;
        size_t at = 0;
        for (int i = 0; i < line.linkedWords; ++i) {
          const size_t space = line.text.find(' ', at);
          words = line.text.substr(0, space);
          at = space + 1;
        }
        linkEnd = 72 + PageBuilder::WordWidth(words, 10);
      }
      page.Link({71, y - 9, linkEnd + 1, y + 2}, line.uri, line.targetPage);
      y += 12;
    }
    FlowRecorder flow = Reflow({page.Page()});
    std::vector<std::string> texts = flow.Texts();
    ASSERT_FALSE(texts.empty());
    texts.erase(texts.begin());  // "Sources"
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(ReflowFilter, InvisibleTextOnlyOnScansCropBoxRotatedTextRulesOfDingbatsAndSpecks) {
  // A scan: one image over the page and its recognised text, invisible.
  PageBuilder scan(1);
  scan.Image({0, 0, 612, 792}, 2550, 3300);
  scan.Line(72, 100, "Recognised words of the scan.", {.invisible = true});
  scan.Line(72, 112, "End.", {.invisible = true});
  // A normal page with a hidden layer, a printer's mark outside the crop box and a rotated
  // stamp in the margin.
  PageBuilder normal(2);
  normal.Crop({36, 36, 576, 756});
  normal.Line(72, 100, "Visible words here.");
  normal.Line(72, 300, "Hidden words", {.invisible = true});
  normal.Line(10, 20, "4TH PASS PAGES");
  normal.Line(50, 400, "arXiv stamp", {.rotation = 90});
  normal.Line(72, 112, "More visible words.");
  // A rule drawn with dingbats across a part's title page.
  normal.Line(72, 200, "\u275A\u2758\u2759\u275A\u2758\u2759 \u275A\u2758\u2759\u275A");
  // A border drawn with a font of pictures whose glyphs are letters; a field of bits stays.
  normal.Line(72, 220, "kikikikikiki gtgtgtgtg");
  normal.Line(72, 240, "bits xxxxxxxx");
  // The pieces of a tall bracket and the tips of a brace, drawn with a math font's glyphs.
  normal.Line(72, 250, "\u239B \u239C \u239D \u23DE\u23DF");
  // A picture drawn with the cells of a font set at a quarter of a point.
  normal.Line(72, 260, "AAAA AAAA AA", {.size = 0.24});
  normal.Line(72, 264, "AAAA AAAA AA", {.size = 0.24});
  FlowRecorder flow = Reflow({scan.Page(), normal.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: Recognised words of the scan. End.",
                                        "p: Visible words here. More visible words.",
                                        "p: bits xxxxxxxx", "p: arXiv stamp"));
}

TEST(ReflowFigures, ADrawnFigureShowsItsOwnLabels) {
  // A diagram drawn in lines comes as a picture of its area: its labels and the little
  // pictures in it are in that picture, and only its caption is text.
  PageBuilder page(1);
  page.Paragraph(72, 100, 300, kFirst, 12, 20);
  page.DrawnFigure({100, 140, 400, 300});
  page.Line(120, 160, "Interpret Bytecodes");
  page.Line(250, 220, "Monitor");
  page.Line(130, 280, "loop edge with same types");
  page.Image({300, 240, 340, 280}, 40, 40);
  // (Set further off than a picture's caption usually is.)
  page.Line(72, 340, "Figure 2. State machine of the tracer.");
  page.Paragraph(72, 370, 300, kThird, 12, 20);
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: " + kFirst, "figure: Figure 2. State machine of the tracer.",
                          "p: " + kThird));
}

TEST(ReflowFigures, AFormulaStandsWhereItIsPrinted) {
  // A sentence leads into a display formula and goes on after it: the formula's picture stands
  // between the two parts (a figure would wait for the paragraph to end). A smaller line right
  // under a formula is text, not its caption. Its words are in the picture.
  PageBuilder page(1);
  page.Line(72, 100, "Sei die Matrix der Fläche durch ihre Einträge definiert als");
  page.Formula({150, 110, 300, 150}, "I S := g 1,1 g 1,2");
  page.Line(160, 122, "g 1,1 g 1,2");
  page.Line(160, 140, "g 2,1 g 2,2");
  page.Line(72, 165, "wobei die Einträge stetig von der Stelle abhängen und so");
  page.Line(72, 177, "fort.");
  page.Formula({150, 190, 300, 230}, "d A = det I");
  page.Line(160, 240, "für alle Stellen", {8});
  page.Paragraph(72, 270, 300, kThird, 12, 20);
  const FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(
      flow.Texts(),
      ElementsAre("p: Sei die Matrix der Fläche durch ihre Einträge definiert als",
                  "figure: ", "p: wobei die Einträge stetig von der Stelle abhängen und so fort.",
                  "figure: ", "p: für alle Stellen", "p: " + kThird));
  const auto figure = std::find_if(flow.blocks.begin(), flow.blocks.end(), [](const FlowBlock& b) {
    return b.kind == FlowBlockKind::Figure;
  });
  ASSERT_NE(figure, flow.blocks.end());
  EXPECT_TRUE(figure->image.formula);
  EXPECT_EQ(figure->image.formulaText, "I S := g 1,1 g 1,2");
  // 150 points wide in text set at 10: 15 ems.
  EXPECT_NEAR(figure->emWidth, 15, 0.01);
}

TEST(ReflowFigures, WidthCaptionAndTinyImagesDropped) {
  PageBuilder page(1);
  page.Paragraph(72, 100, 300, kFirst, 12, 20);
  page.Image({72, 140, 222, 300}, 600, 300);
  page.Line(72, 315, "Figure 1. The house at Longbourn.");
  page.Image({300, 400, 303, 403}, 4, 4);
  page.Paragraph(72, 340, 300, kThird, 12, 20);
  FlowRecorder flow = Reflow({page.Page()});
  EXPECT_THAT(flow.Texts(), ElementsAre("p: " + kFirst, "figure: Figure 1. The house at Longbourn.",
                                        "p: " + kThird));
  // Half as wide as the text's column, half as wide as the book's text (not a quarter of the
  // page).
  EXPECT_NEAR(flow.blocks[2].relativeWidth, 0.5, 0.02);

  // A table's caption stands above it; an image wider than the page is capped to its width.
  PageBuilder above(1);
  above.Paragraph(72, 100, 300, kFirst, 12, 20);
  above.Line(72, 160, "Table 2. Visitors to Netherfield.");
  above.Image({-20, 166, 700, 300}, 900, 200);
  above.Paragraph(72, 330, 300, kThird, 12, 20);
  FlowRecorder flowAbove = Reflow({above.Page()});
  EXPECT_THAT(
      flowAbove.Texts(),
      ElementsAre("p: " + kFirst, "figure: Table 2. Visitors to Netherfield.", "p: " + kThird));
  EXPECT_EQ(flowAbove.blocks[2].relativeWidth, 1.0);

  // A caption without a "Figure" in smaller type right under its picture, broken over two
  // lines with a hyphen; the text goes on after it.
  PageBuilder photo(1);
  photo.Paragraph(72, 100, 300, kFirst, 12, 20);
  photo.Image({72, 140, 250, 300}, 400, 360);
  photo.Line(72, 310, "Mary Quirk, my fourth and sixth grade teach-", {.size = 8});
  photo.Line(72, 319, "er, in 1949", {.size = 8});
  photo.Paragraph(72, 345, 300, kThird, 12, 20);
  EXPECT_THAT(
      Reflow({photo.Page()}).Texts(),
      ElementsAre("p: " + kFirst, "figure: Mary Quirk, my fourth and sixth grade teacher, in 1949",
                  "p: " + kThird));
}

TEST(ReflowFlow, NoEmptyBlocksAndBlocksLeaveBeforeTheDocumentEnds) {
  // Pages stream through a window: the first page's blocks are out long before the end.
  class Counting : public FlowRecorder {
   public:
    void AddBlock(FlowBlock&& block) override {
      EXPECT_TRUE(block.kind == FlowBlockKind::PageMarker || block.kind == FlowBlockKind::Figure ||
                  !BlockText(block).empty());
      FlowRecorder::AddBlock(std::move(block));
      atPage.push_back(pagesIn);
    }
    int pagesIn = 0;
    std::vector<int> atPage;
  } recorder;
  CReflow reflow(&recorder, {});
  reflow.BeginDocument({});
  for (int n = 1; n <= 20; ++n) {
    PageBuilder page(n);
    page.Line(72, 180, "\xC2\xAD");                   // a word that is only a soft hyphen
    page.Line(72, 600, "\xEF\x81\xB6 \xEF\x81\xB6");  // private-use symbols only
    page.Paragraph(72, 200, 300, kFirst, 12, 20);
    reflow.AddPage(page.Page());
    recorder.pagesIn = n;
  }
  reflow.EndDocument();
  ASSERT_FALSE(recorder.atPage.empty());
  EXPECT_LE(recorder.atPage.front(), 6);
  EXPECT_EQ(recorder.summary.pages, 20);
  EXPECT_EQ(recorder.summary.words, 20 * 23);
}

TEST(ReflowLanguage, GuessedFromScriptsAndCommonWords) {
  struct Case {
    std::string text;
    std::string language;
  } cases[] = {
      {"the house and the garden of the town with which it was", "en"},
      {"der Garten und die Stadt mit dem Haus ist nicht auf der", "de"},
      {"le jardin et la maison dans une ville qui est pour les", "fr"},
      {"el jard\xC3\xADn y la casa de los que por una con para las", "es"},
      {"il giardino e la casa della citt\xC3\xA0 che per una non sono", "it"},
      {"\xD0\xB4\xD0\xBE\xD0\xBC \xD0\xB8 \xD1\x81\xD0\xB0\xD0\xB4 \xD0\xB2 "
       "\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4\xD0\xB5",
       "ru"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3"
       "\x83\x88",
       "ja"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\x87\xE6\x9C\xAC\xE5\x92\x8C\xE5\xAD\x97",
       "zh"},
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8", "ko"},
      {"\xD8\xA7\xD9\x84\xD9\x84\xD8\xBA\xD8\xA9 "
       "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
       "ar"},
      {"\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA \xD7\xA9\xD7\xA4\xD7\x94", "he"},
      {"\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2",
       "th"},
      {"\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
       "\xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xBF",
       "el"},
  };
  for (const Case& c : cases) {
    std::vector<PageContent> pages;
    PageBuilder page(1);
    for (int line = 0; line < 6; ++line) page.Line(72, 100 + 12 * line, c.text);
    FlowRecorder flow = Reflow({page.Page()});
    EXPECT_EQ(flow.summary.language, c.language) << c.text;
  }
  // A declared language wins.
  PageBuilder page(1);
  page.Line(72, 100, "the house and the garden of the town");
  DocumentContent doc;
  doc.language = "en-GB";
  EXPECT_EQ(Reflow({page.Page()}, doc).summary.language, "en-GB");
}

TEST(ReflowStructure, NotesAtTheFootWaitForTheParagraphTheyInterrupt) {
  // The paragraph runs on to the next page; the page's note below it comes after it.
  const std::string full = "the quick brown fox jumps over the lazy dog and runs on";
  PageBuilder first(1);
  for (int line = 0; line < 10; ++line) first.Line(72, 200 + 12 * line, full);
  first.Line(72, 340, "1 A note in smaller type.", {.size = 8});
  PageBuilder second(2);
  second.Line(72, 200, "and ends here.");
  FlowRecorder flow = Reflow({first.Page(), second.Page()});
  const std::vector<std::string> texts = flow.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].ends_with("runs on and ends here.")) << texts[0];
  EXPECT_EQ(texts[1], "p: 1 A note in smaller type.");

  // Smaller type at the foot under a table's title is the table, read where it stands.
  PageBuilder table(1);
  double y = table.Paragraph(72, 200, 300, kFirst, 12, 20);
  table.Line(150, y + 12, "Table 1 - Essential characteristics");
  table.Line(80, y + 40, "\xE2\x80\xA2 Sequential", {.size = 8});
  table.Line(80, y + 50, "\xE2\x80\xA2 Huffman coding", {.size = 8});
  EXPECT_THAT(Reflow({table.Page()}).Texts(),
              ElementsAre("p: " + kFirst, "p: Table 1 - Essential characteristics",
                          "li1: Sequential", "li1: Huffman coding"));

  // A note whose address is set in monospace is still a note...
  PageBuilder noted(1);
  for (int line = 0; line < 10; ++line) noted.Line(72, 200 + 12 * line, full);
  const double x = noted.Line(72, 340, "1 See", {.size = 8});
  noted.Line(x + 2, 340, "https://example.org/papers/the-quick-brown-fox.html",
             {.size = 8, .font = kMono});
  flow = Reflow({noted.Page(), second.Page()});
  ASSERT_EQ(flow.Texts().size(), 2u);
  EXPECT_TRUE(flow.Texts()[0].ends_with("runs on and ends here.")) << flow.Texts()[0];
  EXPECT_EQ(flow.Texts()[1], "p: 1 See https://example.org/papers/the-quick-brown-fox.html");

  // ...but smaller lines that start in monospace are a listing, which may run on into the next
  // column, its indentation measured there from that column's edge.
  PageBuilder listing(1);
  y = listing.Paragraph(72, 200, 218, kFirst, 12, 20) + 12;
  const TextStyle code{.size = 8, .font = kMono};
  listing.Line(72, y += 10, "type Game interface {", code);
  listing.Line(80, y += 10, "SetPlayers(int)", code);
  listing.Line(72, y += 10, "}", code);
  listing.Line(320, 200, "func (g *Game) Play() {", code);
  listing.Line(328, 210, "g.Turn()", code);
  listing.Line(320, 220, "}", code);
  listing.Paragraph(320, 244, 218, kSecond, 12, 20);
  EXPECT_THAT(Reflow({listing.Page()}).Texts(),
              ElementsAre("p: " + kFirst,
                          "code: type Game interface {\n  SetPlayers(int)\n}\n"
                          "func (g *Game) Play() {\n  g.Turn()\n}",
                          "p: " + kSecond));
}

TEST(ReflowOrder, NotesInTheMarginComeAfterTheTextBesideThem) {
  // A note set in the left margin beside a paragraph, line by line on the text's baselines; it
  // comes after that paragraph, before the next.
  PageBuilder page(1);
  const double next = page.Paragraph(120, 200, 300, kFirst + " " + kSecond);
  page.Paragraph(120, next, 300, kThird, 12, 20);
  const char* note[] = {"Notes", "in the", "margin."};
  for (int i = 0; i < 3; ++i) page.Line(72, 224 + 12 * i, note[i]);
  // A table's first column of words is as long as the rest of the table: no margin, its rows
  // read across.
  PageBuilder table(2);
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  for (int i = 0; i < 3; ++i) {
    table.Line(72, 200 + 12 * i, names[i]);
    table.Line(120, 200 + 12 * i, "the letter written first in its row of the table");
  }
  FlowRecorder flow = Reflow({page.Page(), table.Page()});
  EXPECT_THAT(flow.Texts(),
              ElementsAre("p: " + kFirst + " " + kSecond, "p: Notes in the margin.", "p: " + kThird,
                          "p: Alpha the letter written first in its row of the table Beta the "
                          "letter written first in its row of the table Gamma the letter "
                          "written first in its row of the table"));
}

TEST(ReflowOrder, TextSetAroundAPictureGoesOnPastItsRaggedStarts) {
  // Full lines beside a picture whose edge slants start further in, line by line: a line that
  // goes on the sentence in lower case carries on the paragraph however far in it starts. Below
  // the picture the starts are the paragraphs' own again: an indented line after a full line at
  // the edge starts a paragraph, lower case or not (there is no sentence's end to tell).
  const std::vector<std::string> lines = {
      "Our story begins where the slow river bends and the old grey",    // beside the picture
      "willows lean over the dark water, far away from the town",        // further in
      "and its noise, in a house nobody had seen.",                      // further in, short
      "Now the house stood empty for many years and years, and nobody",  // indented
      "came by but a fox that lived under its porch and an old black crow",
      "on the roof; every spring the fox had her cubs under the old porch",
      "the crow sat on the roof and watched them as they played in",  // indented
      "the sun all day long."};
  PageBuilder page(1);
  page.Image({72, 88, 96, 128}, 200, 300);
  // The first two lines end at 372.
  const double starts[] = {0, 0, 137, 92, 72, 72, 92, 72};
  for (size_t i = 0; i < lines.size(); ++i) {
    page.Line(i < 2 ? 372 - LineWidth(lines[i]) : starts[i], 100 + 12.0 * i, lines[i]);
  }
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("figure: ", "p: " + lines[0] + " " + lines[1] + " " + lines[2],
                          "p: " + lines[3] + " " + lines[4] + " " + lines[5],
                          "p: " + lines[6] + " " + lines[7]));
}

TEST(ReflowOrder, TextWithoutSpacesBreaksAnywhere) {
  // Japanese breaks between any two characters: a short label above it ends where its first
  // character would have fitted, and full lines run on as one paragraph, without spaces.
  const std::string kana = "\xE3\x81\x82";  // one character, あ
  std::string full, shortLine;
  for (int i = 0; i < 60; ++i) full += kana;
  for (int i = 0; i < 20; ++i) shortLine += kana;
  PageBuilder page(1);
  page.Line(72, 100, "Japanese");
  page.Line(72, 112, full);
  page.Line(72, 124, full);
  page.Line(72, 136, shortLine);
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: Japanese", "p: " + full + full + shortLine));
}

TEST(ReflowOrder, AColumnBetweenPicturesIsNotCentredText) {
  // Text set between a picture at the left and captions at the right, in a region as wide as
  // the page: a line of it may stand as far from the region's left edge as from its right,
  // and still goes on the sentence of the line before.
  PageBuilder page(1);
  page.Line(90, 100, "But, what kind of acceleration? We need to measure it.");
  page.Line(90, 114, "Some children will measure directly on the frames.");
  page.Line(460, 140, "School Books were", {.size = 8});
  page.Line(460, 149, "limited and boring", {.size = 8});
  page.Image({90, 130, 180, 200}, 190, 200);
  const std::vector<std::string> lines = {"The translucent rectangles help because the bottom of",
                                          "the balls can be seen more accurately; the height of a",
                                          "rectangle is the speed of the ball at that time."};
  const double starts[] = {441 - LineWidth(lines[0]), 441 - LineWidth(lines[1]), 191};
  for (size_t i = 0; i < lines.size(); ++i) page.Line(starts[i], 170 + 14.5 * i, lines[i]);
  const std::vector<std::string> texts = Reflow({page.Page()}).Texts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "p: " + lines[0] + " " + lines[1] + " " + lines[2]),
      texts.end())
      << ::testing::PrintToString(texts);
}

TEST(ReflowOrder, TextWithItsOwnLineBreaksAndTextSetFlushRight) {
  // Plain text set line by line: lines end wherever the source broke them, paragraphs are
  // separated by a blank line. Short lines must not each become a paragraph.
  const std::vector<std::string> plain = {
      "In my old Granny's days, long, long ago, Carland was just a",
      "collection of bogs. Pools of black water lay in",
      "the hollows, and little green rivulets scurried away",
      "here and there like long lizards trying to",
      "escape from their tails.",
      "",
      "Now, I've heard my Granny say that a long time before",
      "her day the Moon got trapped and buried in the bog.",
      "I'll tell you the tale as she used to",
      "tell it to me."};
  PageBuilder source(1);
  double y = 100;
  for (const std::string& line : plain) {
    if (!line.empty()) source.Line(72, y, line);
    y += 12;
  }
  // The same sentences set flush right beside a picture: starts vary, ends agree.
  PageBuilder flushRight(1);
  y = 100;
  for (const std::string& line : plain) {
    if (!line.empty()) flushRight.Line(540 - LineWidth(line), y, line);
    y += 12;
  }
  for (const PageBuilder* page : {&source, &flushRight}) {
    EXPECT_THAT(Reflow({page->Page()}).Texts(),
                ElementsAre("p: " + plain[0] + " " + plain[1] + " " + plain[2] + " " + plain[3] +
                                " " + plain[4],
                            "p: " + plain[6] + " " + plain[7] + " " + plain[8] + " " + plain[9]));
  }
}

TEST(ReflowOrder, ARaggedLineThatEndsInAnArticleGoesOn) {
  // Ragged text broke a line early though the next word would have fitted; a line that ends in
  // "the" goes on all the same. A title's capitalised "For" ends its line, as does a line
  // before a list's item.
  const std::vector<std::string> lines = {
      "Oliver watched them at their game for a long while, and at last he",
      "began to see how it was played. Whenever the",
      "Jew felt a hand in his pocket he cried out where it was, and the game",
      "began again.",
      "Where I Lived, And What I Lived For",
      "Reading",
      "For a walk in the woods take the",
      "\xE2\x80\xA2 Map of the woods"};
  PageBuilder page(1);
  double y = 100;
  for (const std::string& line : lines) page.Line(72, y += 12, line);
  EXPECT_THAT(
      Reflow({page.Page()}).Texts(),
      ElementsAre("p: " + lines[0] + " " + lines[1] + " " + lines[2] + " " + lines[3],
                  "p: " + lines[4], "p: " + lines[5], "p: " + lines[6], "li1: Map of the woods"));
}

TEST(ReflowOrder, ALabelInBoldAfterASentenceStartsAParagraph) {
  // A statement whose line runs almost to the edge, then its proof, run in after a label in
  // bold; a word in bold within a sentence starts nothing.
  PageBuilder page(1);
  const double x =
      page.Line(90, 100, "Jede stetige Gruppenoperation ist eine Operation durch Homöo-");
  page.Line(72, 112, "morphismen und das ist alles, was es hier zu sagen gibt in diesem Satz.");
  const double after = page.Line(72, 124, "Beweis:", {.font = kBold});
  page.Line(after + 2.5, 124, "Nach Voraussetzung ist die Abbildung stetig und so weiter.");
  page.Line(72, 136, "Sie ist auch offen, denn ihre Umkehrung ist stetig, wie wir sahen.");
  const double word = page.Line(72, 148, "Das ist die");
  const double bold = page.Line(word + 2.5, 148, "Umkehrung:", {.font = kBold});
  page.Line(bold + 2.5, 148, "die Abbildung selbst.");
  (void)x;
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: Jede stetige Gruppenoperation ist eine Operation durch "
                          "Homöomorphismen und das ist alles, was es hier zu sagen gibt in "
                          "diesem Satz.",
                          "p: Beweis: Nach Voraussetzung ist die Abbildung stetig und so weiter. "
                          "Sie ist auch offen, denn ihre Umkehrung ist stetig, wie wir sahen. "
                          "Das ist die Umkehrung: die Abbildung selbst."));
}

TEST(ReflowOrder, ATitleInBoldAfterAPageBreakStartsItsOwnBlock) {
  // A paragraph whose last line runs to the edge goes on across a page break, but not into a
  // title set in bold at the top of the next page.
  PageBuilder first(1);
  first.Line(72, 100, "We tested a solution that avoided the guards by compiling the loop");
  first.Line(72, 112, "edge as a jump and patching the target to an exit routine, which");
  first.Line(72, 124, "made the loop faster when nothing waits; in the end we took the");
  PageBuilder second(2);
  second.Line(72, 100, "6.5 Calling External Functions", {.font = kBold});
  second.Line(72, 118, "Like most interpreters, SpiderMonkey calls external functions that");
  second.Line(72, 130, "are written in C, and the tracer has to call them from its code.");
  EXPECT_THAT(Reflow({first.Page(), second.Page()}).Texts(),
              ElementsAre(StartsWith("p: We tested"), "h3: 6.5 Calling External Functions",
                          StartsWith("p: Like most")));
}

TEST(ReflowOrder, ARaggedLineThatEndsInABareWordGoesOn) {
  // Running text (with marks among its words) does not end a paragraph in a bare word: ragged
  // setting broke "Jane" from "Randolph". Lines without a mark (labels), a line that ends in a
  // web address and a formula's line ending in a letter in italics end where they stop.
  const std::vector<std::string> lines = {
      "When Thomas Jefferson was a boy his home was so near the camp that all",
      "boys like to read of him. His father took his bride, Jane",
      "Randolph, to a house on a wild tract of land of over a thousand acres, way",
      "out in Virginia.",
      "Having a meeting using NLS as the means of communication and of context",
      "in the lab of the institute",
      "Immersive collaborative screen sharing in the year of the demo",
      "Its pages, which keep the list of the papers and of the talks given there,",
      "are found at www.example.org/list",
      "Pages of the old project stay where they were, for now and after.",
      "The matrices grow without bound, as we saw before, for the diagonal matrix",
      "A = diag(m, 1/m) for m",
      "Then the determinant is one, and the matrix lies in the group there."};
  PageBuilder page(1);
  double y = 100;
  for (size_t i = 0; i < lines.size(); ++i) {
    page.Line(72, y += 12, lines[i], {.font = i == 11 ? kItalic : kRoman});
  }
  EXPECT_THAT(Reflow({page.Page()}).Texts(),
              ElementsAre("p: " + lines[0] + " " + lines[1] + " " + lines[2] + " " + lines[3],
                          "p: " + lines[4] + " " + lines[5], "p: " + lines[6],
                          "p: " + lines[7] + " " + lines[8], "p: " + lines[9],
                          "p: " + lines[10] + " " + lines[11], "p: " + lines[12]));
}

TEST(ReflowLanguage, ACommonWordCountsHoweverItIsWrittenAndOnlyAsItself) {
  // Short words are read a whole word at a time and longer ones a character at a time: each form
  // of a common word, short or long, in any case and within punctuation, counts as the word (a
  // word said three times names its language), and nothing else does.
  const std::pair<const char*, const char*> cases[] = {
      {"der", "de"},        {"DER", "de"},  {"(die", "de"},        {"und,", "de"},
      {"\"Nicht.\"", "de"}, {"Eine", "de"}, {"((((der))))", "de"}, {"--und--,,", "de"},
      {"The", "en"},        {"(of)", "en"}, {"WHICH?", "en"},      {"\u201cthe", "en"},
      {"[[[with]]]", "en"}, {"e", "it"},    {"y.", "es"},          {"della", "it"},
      {"der1", ""},         {"1und", ""},   {"d3r", ""},           {"dies", ""},
      {"thee", ""},         {"d-e-r", ""},  {"1234", ""},          {"12345678", ""},
  };
  for (const auto& [word, language] : cases) {
    CLanguageGuess guess;
    for (int round = 0; round < 3; ++round) guess.AddWord(word);
    // (So few letters guess nothing: a filler of Latin letters and no common word is added.)
    guess.AddWord("xyzzy");
    EXPECT_EQ(guess.Guess(), language) << word;
  }
}

TEST(ReflowLanguage, FromTheTextsScriptThenFromTheTitle) {
  struct Case {
    const char* name;
    std::string text;  // one line on the page; empty for none
    std::string title;
    std::string language;
  } cases[] = {
      {"a one-line Arabic page", "\xD8\xAD\xD8\xA8\xD9\x8A\xD8\xA8\xD9\x8A ok", "", "ar"},
      {"a few kana", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A", "", "ja"},
      {"a page without text, a Japanese title", "",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9C\xAC", "ja"},
      {"a few Latin words say nothing", "Page one", "", ""},
      {"the text wins over the title", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9C\xAC", "ru"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder page(1);
    if (!c.text.empty()) page.Line(72, 300, c.text);
    DocumentContent document;
    document.title = c.title;
    EXPECT_EQ(Reflow({page.Page()}, document).summary.language, c.language);
  }
}

TEST(DictionaryShelf, ListsAreLentToOneBorrowerAtATimeAndKeptForTheNext) {
  const std::string aff = FindDictionary("/usr/share/hunspell", "en-US");
  if (aff.empty()) GTEST_SKIP() << "no English hunspell dictionary";
  // Other tests of this program may have left a copy on the shelf.
  const int idleBefore = CDictionaryShelf::IdleCount(aff);
  CWordList* first = nullptr;
  {
    CDictionaryShelf::Lease a = CDictionaryShelf::Borrow(aff);
    CDictionaryShelf::Lease b = CDictionaryShelf::Borrow(aff);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());  // two jobs at once never share one
    first = a.get();
    CDictionaryShelf::Lease moved = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(moved.get(), first);
  }
  // Both went back; the next borrower gets a loaded one instead of loading again.
  const int idle = CDictionaryShelf::IdleCount(aff);
  EXPECT_EQ(idle, std::max(idleBefore, 2));
  CDictionaryShelf::Lease again = CDictionaryShelf::Borrow(aff);
  EXPECT_TRUE(again);
  EXPECT_EQ(CDictionaryShelf::IdleCount(aff), idle - 1);
  // More returns than the shelf keeps are let go.
  {
    std::vector<CDictionaryShelf::Lease> many;
    for (int k = 0; k < CDictionaryShelf::kKeptPerList + 2; ++k)
      many.push_back(CDictionaryShelf::Borrow(aff));
  }
  EXPECT_EQ(CDictionaryShelf::IdleCount(aff), CDictionaryShelf::kKeptPerList);
  // A list that is not there lends nothing.
  EXPECT_FALSE(CDictionaryShelf::Borrow("/nonexistent/xx_XX.aff"));
}

TEST(DictionaryShelf, JoinersOnSeveralThreadsDecideAsOneAlone) {
  if (FindDictionary("/usr/share/hunspell", "en").empty())
    GTEST_SKIP() << "no English hunspell dictionary";
  const auto decide = [] {
    CHyphenJoiner joiner("/usr/share/hunspell");
    joiner.SetLanguage("en");
    std::string answers;
    for (int k = 0; k < 200; ++k) {
      answers += joiner.ShouldJoin("con", "ditions") ? 'j' : 'k';
      answers += joiner.ShouldJoin("self", "evident") ? 'j' : 'k';
    }
    return answers;
  };
  const std::string alone = decide();
  EXPECT_EQ(alone.substr(0, 2), "jk");
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::string& result : results)
    threads.emplace_back([&result, &decide] { result = decide(); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, alone);
}
