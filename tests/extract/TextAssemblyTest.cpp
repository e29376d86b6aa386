// Text assembly as it shows in the content file: reading order, duplicates, joining of runs and
// lines, bold and italic tags, escaping, hidden text. Each case draws one page and expects the
// page's lines between the page anchor and the separator.
#include <functional>

#include "tests/extract/ExtractionFixture.h"

namespace {

// `options` are extra engine options such as "-nomerge". `lines` are the expected text lines in
// order, each without its "<br>".
struct AssemblyCase {
  const char* name;
  // Draws on the page.
  std::function<void(PdfWriter& pdf, int page)> draw;
  std::vector<std::string> options;
  std::vector<std::string> lines;
};

// One text object in `font` at 12 points starting at (x, y) with `body` as its operators.
std::string TextObject(PdfWriter& pdf, const std::string& font, double x, double y,
                       const std::string& body) {
  // std::to_string prints a double with six decimals, so 72 becomes "72.000000", which is still a
  // valid PDF number for Td.
  return "BT /" + pdf.FontResource(font) + " 12 Tf " + std::to_string(x) + " " + std::to_string(y) +
         " Td " + body + " ET\n";
}

// Times-Roman at 12 points spans 0.683 x 12 above and 0.217 x 12 below the baseline: a run is
// 10.8 units high. TJ adjustments of -270 and -1080 (thousandths of the size) are gaps of 0.3
// and 1.2 times that height.
const AssemblyCase kCases[] = {
    {"WordsOnOneLineWithSmallGapJoinWithOneSpace",
     [](PdfWriter& pdf, int p) {
       // -270 thousandths of 12 points is a gap of 3.24 units, which is 0.3 of the 10.8 run
       // height, so the words join.
       pdf.AddContent(p, TextObject(pdf, "Times-Roman", 72, 700, "[(one) -270 (two)] TJ"));
     },
     {},
     {"one two"}},
    {"WordsOnOneLineWithWideGapStayApart",
     [](PdfWriter& pdf, int p) {
       // -1080 thousandths gives a gap of 12.96 units, which is 1.2 of the run height, so each
       // word ends up on its own line.
       pdf.AddContent(p, TextObject(pdf, "Times-Roman", 72, 700, "[(one) -1080 (two)] TJ"));
     },
     {},
     {"one", "two"}},
    {"AdjacentStringsJoinWithoutSpace",
     [](PdfWriter& pdf, int p) {
       // The second string starts exactly where the first one ends, so no space is put between
       // them.
       pdf.AddContent(p, TextObject(pdf, "Times-Roman", 72, 700, "(inter) Tj (national) Tj"));
     },
     {},
     {"international"}},
    {"LinesOfAParagraphJoinWithOneSpace",
     [](PdfWriter& pdf, int p) {
       // The baseline moves 12 units down at the same x. That leaves a gap of only 1.2 units below
       // the 10.8-high first line, so the lines merge.
       pdf.AddContent(
           p, TextObject(pdf, "Times-Roman", 72, 700, "(first line) Tj 0 -12 Td (second line) Tj"));
     },
     {},
     {"first line second line"}},
    {"NoMergeKeepsTheLinesOfAParagraph",
     [](PdfWriter& pdf, int p) {
       // The drawing is the same as in the previous case. Only the option differs.
       pdf.AddContent(
           p, TextObject(pdf, "Times-Roman", 72, 700, "(first line) Tj 0 -12 Td (second line) Tj"));
     },
     {"-nomerge"},
     {"first line", "second line"}},
    {"IndentedLineStartsANewLine",
     [](PdfWriter& pdf, int p) {
       // An indent of just half a unit is enough to break the paragraph.
       pdf.AddContent(p, TextObject(pdf, "Times-Roman", 72, 700,
                                    "(first line) Tj 0.5 -12 Td (indented line) Tj"));
     },
     {},
     {"first line", "indented line"}},
    {"LineBelowAWideGapStartsANewLine",
     [](PdfWriter& pdf, int p) {
       // A 24-unit step leaves a gap of 13.2 units between the lines, more than a run's height.
       pdf.AddContent(
           p, TextObject(pdf, "Times-Roman", 72, 700, "(first line) Tj 0 -24 Td (after a gap) Tj"));
     },
     {},
     {"first line", "after a gap"}},
    {"LinesDrawnBottomUpComeOutTopDown",
     [](PdfWriter& pdf, int p) {
       // PDF y grows upward, so y 700 is the top line. The differing x values show that the order
       // follows y, not drawing order or x.
       pdf.AddText(p, 80, 600, "third");
       pdf.AddText(p, 90, 650, "second");
       pdf.AddText(p, 72, 700, "first");
     },
     {},
     {"first", "second", "third"}},
    {"WordsDrawnRightToLeftComeOutLeftToRight",
     [](PdfWriter& pdf, int p) {
       // "Hello" is 26.664 units wide; "world" starts 3 units after it.
       pdf.AddText(p, 101.664, 700, "world");
       pdf.AddText(p, 72, 700, "Hello");
     },
     {},
     {"Hello world"}},
    {"FakeBoldDuplicateAppearsOnce",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "Heavy");
       // The copy is 1.08 units off, 0.1 of the run height, so it counts as a fake-bold duplicate.
       pdf.AddText(p, 72 + 1.08, 700, "Heavy");
     },
     {},
     {"Heavy"}},
    {"DuplicateFurtherAwayIsKept",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "Echo");
       // The same text 60 units lower is a separate occurrence.
       pdf.AddText(p, 72, 640, "Echo");
     },
     {},
     {"Echo", "Echo"}},
    {"BoldThenPlainClosesBoldAfterTheSpace",
     [](PdfWriter& pdf, int p) {
       // The TJ holds only a gap, drawn in the plain font. The expected output still keeps the
       // space inside the bold tag.
       pdf.AddContent(p, "BT /" + pdf.FontResource("Times-Bold") + " 12 Tf 72 700 Td (Bold) Tj /" +
                             pdf.FontResource("Times-Roman") + " 12 Tf [-270] TJ (plain) Tj ET\n");
     },
     {},
     {"<b>Bold </b>plain"}},
    {"ItalicRunIsWrapped",
     [](PdfWriter& pdf, int p) {
       // The Oblique font alone is enough for the italic tag.
       pdf.AddText(p, 72, 700, "slanted", {.font = "Helvetica-Oblique"});
     },
     {},
     {"<i>slanted</i>"}},
    {"BoldItalicRunOpensItalicOutside",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "both", {.font = "Times-BoldItalic"}); },
     {},
     {"<i><b>both</b></i>"}},
    {"PlainThenBoldItalicNestsProperly",
     [](PdfWriter& pdf, int p) {
       // The nesting depends on what came before: here <b> opens outside <i>, while a bold-italic
       // run alone opens <i> first.
       pdf.AddContent(p,
                      "BT /" + pdf.FontResource("Times-Roman") + " 12 Tf 72 700 Td (plain) Tj /" +
                          pdf.FontResource("Times-BoldItalic") + " 12 Tf [-270] TJ (both) Tj ET\n");
     },
     {},
     {"plain <b><i>both</i></b>"}},
    {"BoldItalicThenBoldReopensBold",
     [](PdfWriter& pdf, int p) {
       // Leaving italic closes both tags, and bold is then opened again for the bold run.
       pdf.AddContent(p, "BT /" + pdf.FontResource("Times-BoldItalic") +
                             " 12 Tf 72 700 Td (both) Tj /" + pdf.FontResource("Times-Bold") +
                             " 12 Tf [-270] TJ (bold) Tj ET\n");
     },
     {},
     {"<i><b>both </b></i><b>bold</b>"}},
    {"SpecialCharactersAreEscaped",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "a<b & \"c\" it's"); },
     {},
     {"a&lt;b &amp; &quot;c&quot; it's"}},
    {"NonAsciiIsUtf8",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "caf\u00e9 \u20ac5"); },
     {},
     {"caf\u00e9 \u20ac5"}},
    {"InvisibleTextIsLeftOut",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "seen");
       // Render mode 3 draws nothing, so without "-hidden" the run is dropped.
       pdf.AddText(p, 72, 650, "unseen", {.renderMode = 3});
     },
     {},
     {"seen"}},
    {"HiddenOptionKeepsInvisibleText",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "seen");
       pdf.AddText(p, 72, 650, "unseen", {.renderMode = 3});
     },
     {"-hidden"},
     {"seen", "unseen"}},
    {"InvisibleTextMergesLikeVisibleText",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "first line", {.renderMode = 7});
       pdf.AddText(p, 72, 688, "second line", {.renderMode = 3});
     },
     {"-hidden"},
     {"first line second line"}},
    {"TypeThreeFontText",
     [](PdfWriter& pdf, int p) {
       // A Type 3 font named "Boxes" with glyphs for the letters "abcm". The text uses only some
       // of them, in a different order.
       pdf.AddType3Font("Boxes", "abcm");
       pdf.AddText(p, 72, 700, "cab", {.font = "Boxes"});
     },
     {},
     {"cab"}},
    {"SmallCharacterSpacingKeepsTheWord",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "spaced", {.charSpacing = 0.5}); },
     {},
     {"spaced"}},
    {"WideCharacterSpacingSpreadsTheLetters",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "wide", {.charSpacing = 3}); },
     {},
     {"w i d e"}},
    {"TextWithoutFontIsIgnoredGracefully",
     [](PdfWriter& pdf, int p) {
       // This text object has no Tf. It produces nothing, and the later text is still extracted.
       pdf.AddContent(p, "BT 72 700 Td (nofont) Tj ET\n");
       pdf.AddText(p, 72, 650, "after");
     },
     {},
     {"after"}},
};

class TextAssemblyTest : public ExtractionTest,
                         public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(TextAssemblyTest, PageLines) {
  const AssemblyCase& c = GetParam();
  PdfWriter pdf;
  int page = pdf.AddPage();
  c.draw(pdf, page);
  // The first page's anchor is 1. Each expected line gets "<br>" and LF here, and the page closes
  // with "<hr>".
  std::string expected = "<A name=1></a>";
  for (const std::string& line : c.lines) expected += line + "<br>\n";
  expected += "<hr>\n";
  EXPECT_EQ(ContentBody(pdf, c.options), expected);
}

// Each instance is named after its case, so a failure names the behaviour being checked.
INSTANTIATE_TEST_SUITE_P(Cases, TextAssemblyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
