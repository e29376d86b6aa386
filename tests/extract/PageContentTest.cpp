// The page content the engine hands on: words and their boxes, fonts, images, links, labels,
// crop boxes, the document's metadata and outline; and the direct call that feeds the HTML
// writer and a page-content sink in one run.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/StopFlag.h"
#include "extract/DocumentContentReader.h"
#include "extract/ExtractPdf.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

class RecordingSink : public IPageContentSink {
 public:
  void BeginDocument(const DocumentContent& document) override {
    calls.push_back("begin");
    this->document = document;
  }
  void AddPage(const PageContent& page) override {
    calls.push_back("page " + std::to_string(page.number));
    pages.push_back(page);
  }
  void EndDocument() override { calls.push_back("end"); }

  std::vector<std::string> calls;
  DocumentContent document;
  std::vector<PageContent> pages;
};

class PageContentTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    g_stopFlag = 0;
  }
  // The page content of `pdf` (no HTML written).
  RecordingSink Extract(const PdfWriter& pdf, const std::string& name = "doc.pdf") {
    RecordingSink sink;
    ExtractionRequest request;
    request.pdfPath = WritePdf(pdf, name);
    request.pageContent = &sink;
    EXPECT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
    return sink;
  }
  static std::vector<std::string> Texts(const PageContent& page) {
    std::vector<std::string> texts;
    for (const ContentWord& word : page.words) texts.push_back(word.text);
    return texts;
  }
};

std::string Text(PdfWriter& pdf, const std::string& font, double size, const std::string& ops) {
  return "BT /" + pdf.FontResource(font) + " " + std::to_string(size) + " Tf " + ops + " ET\n";
}

// Times-Roman at 12 points: "one" is 17.988 wide; a TJ adjustment of -n moves n/1000 em on.
struct WordCase {
  const char* name;
  std::function<void(PdfWriter& pdf, int page)> draw;
  std::vector<std::string> words;
};

const WordCase kWordCases[] = {
    {"SpaceGlyphSeparates",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "one two"); },
     {"one", "two"}},
    {"KerningBelowTheGapThresholdJoins",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12, "72 700 Td [(one) -100 (two)] TJ"));
     },
     {"onetwo"}},
    {"GapAboveTheThresholdSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12, "72 700 Td [(one) -200 (two)] TJ"));
     },
     {"one", "two"}},
    {"StringsThatTouchJoin",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12, "72 700 Td (inter) Tj (national) Tj"));
     },
     {"international"}},
    {"FontChangeSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, "BT /" + pdf.FontResource("Times-Roman") + " 12 Tf 72 700 Td (ab) Tj /" +
                             pdf.FontResource("Times-Bold") + " 12 Tf (cd) Tj ET\n");
     },
     {"ab", "cd"}},
    {"SizeChangeSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(
           p, Text(pdf, "Times-Roman", 12,
                   "72 700 Td (ab) Tj /" + pdf.FontResource("Times-Roman") + " 9 Tf (cd) Tj"));
     },
     {"ab", "cd"}},
    {"RaisedGlyphSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12, "72 700 Td (x) Tj 4 Ts (2) Tj"));
     },
     {"x", "2"}},
    {"WideCharacterSpacingSeparatesLetters",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "wide", {.charSpacing = 3}); },
     {"w", "i", "d", "e"}},
    {"SmallCharacterSpacingKeepsTheWord",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "tight", {.charSpacing = 0.5}); },
     {"tight"}},
    {"LinesAreSeparateWords",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12, "72 700 Td (end) Tj 0 -14 Td (next) Tj"));
     },
     {"end", "next"}},
    {"FakeBoldCopyIsDropped",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "Heavy words");
       pdf.AddText(p, 72.6, 700.3, "Heavy words");
     },
     {"Heavy", "words"}},
    {"FakeBoldCopyIsFoundAfterLongerWordsInBetween",
     [](PdfWriter& pdf, int p) {
       // Each word is built over what the one before left behind; a copy must match its
       // original whatever the words in between were.
       pdf.AddText(p, 72, 700, "internationalization");
       pdf.AddText(p, 72, 650, "intern");
       pdf.AddText(p, 72, 600, "xyzxyzxyz");
       pdf.AddText(p, 72.5, 650.3, "intern");
       pdf.AddText(p, 72, 550, "internationalisation");
       pdf.AddText(p, 72.5, 550.3, "internationalisation");
     },
     {"internationalization", "intern", "xyzxyzxyz", "internationalisation"}},
    {"AccentedLettersStayInTheirWords",
     [](PdfWriter& pdf, int p) { pdf.AddText(p, 72, 700, "café naïve élan"); },
     {"café", "naïve", "élan"}},
    {"SameWordElsewhereStays",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "Echo");
       pdf.AddText(p, 72, 640, "Echo");
       pdf.AddText(p, 150, 700, "Echo");
     },
     {"Echo", "Echo", "Echo"}},
    // Strings that return to a style used before, or change only where the text goes, or change
    // nothing but what a string's glyphs take from the state.
    {"FontSwitchedBackAndForthSeparates",
     [](PdfWriter& pdf, int p) {
       const std::string roman = pdf.FontResource("Times-Roman");
       const std::string sans = pdf.FontResource("Helvetica");
       pdf.AddContent(p, "BT /" + roman + " 12 Tf 72 700 Td (ab) Tj /" + sans + " 12 Tf (cd) Tj /" +
                             roman + " 12 Tf (ef) Tj /" + sans + " 12 Tf (gh) Tj ET\n");
     },
     {"ab", "cd", "ef", "gh"}},
    {"InvisibleStringBetweenVisibleOnesSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p,
                      Text(pdf, "Times-Roman", 12, "72 700 Td (ab) Tj 3 Tr (cd) Tj 0 Tr (ef) Tj"));
     },
     {"ab", "cd", "ef"}},
    {"TextMatrixMovedToTheEndOfTheWordJoins",
     [](PdfWriter& pdf, int p) {
       // "inter" is 21.996 wide.
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12,
                              "1 0 0 1 72 700 Tm (inter) Tj 1 0 0 1 94 700 Tm (national) Tj"));
     },
     {"international"}},
    {"TextMatrixTurnedAndBackSeparates",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12,
                              "1 0 0 1 72 700 Tm (ab) Tj 0 1 -1 0 83.988 700 Tm (cd) Tj "
                              "1 0 0 1 83.988 700 Tm (ef) Tj"));
     },
     {"ab", "cd", "ef"}},
    {"CharacterSpacingSetBetweenStrings",
     [](PdfWriter& pdf, int p) {
       // Each string takes out its own spacing: 3 points after "c" and "d", none after the rest.
       pdf.AddContent(p,
                      Text(pdf, "Times-Roman", 12, "72 700 Td (ab) Tj 3 Tc (cd) Tj 0 Tc (ef) Tj"));
     },
     {"abc", "d", "ef"}},
    {"EmptyStringInAnotherFontKeepsTheWord",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(
           p, Text(pdf, "Times-Roman", 12,
                   "72 700 Td (ab) Tj /" + pdf.FontResource("Helvetica") + " 12 Tf () Tj /" +
                       pdf.FontResource("Times-Roman") + " 12 Tf (cd) Tj"));
     },
     {"abcd"}},
    {"CharactersOfEveryUtf8LengthAndAnUnmappedGlyph",
     [](PdfWriter& pdf, int p) {
       // Cyrillic A (two bytes), the euro sign (three), U+1F600 from a surrogate pair (four),
       // then a glyph the map does not know, which reads as U+FFFD.
       pdf.AddRawFont("Mapped",
                      "/Type /Font /Subtype /Type0 /BaseFont /Mapped /Encoding /Identity-H "
                      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mapped "
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                      "/DW 500 >>]",
                      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                      "/CMapName /Mapped def /CMapType 2 def\n"
                      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                      "4 beginbfchar <0001> <0410> <0002> <20AC> <0003> <D83DDE00> <0005> <0061> "
                      "endbfchar\n"
                      "endcmap CMapName currentdict /CMap defineresource pop end end\n");
       pdf.AddContent(p, "BT /" + pdf.FontResource("Mapped") +
                             " 12 Tf 72 700 Td <00050001000200030004> Tj ET\n");
     },
     {"a\xD0\x90\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"}},
    // A word drawn again within a quarter of its size (fake bold) is one word, wherever it falls
    // on the grid the duplicates are looked up in (at 12 points a cell is 8 points: these
    // copies straddle x = 64 and y = 640); one drawn further off is a word of its own.
    {"WordDrawnAgainAcrossTheGridIsOneWord",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12,
                              "1 0 0 1 63.5 700 Tm (ab) Tj 1 0 0 1 64.5 700 Tm (ab) Tj "
                              "1 0 0 1 100 639.5 Tm (cd) Tj 1 0 0 1 100 640.5 Tm (cd) Tj "
                              "1 0 0 1 63.5 600.5 Tm (ef) Tj 1 0 0 1 64.5 599.5 Tm (ef) Tj "
                              "1 0 0 1 200 500 Tm (gh) Tj 1 0 0 1 200 500.2 Tm (gh) Tj"));
     },
     {"ab", "cd", "ef", "gh"}},
    // A page of many words, each in a cell of its own: copies drawn after them all still find
    // their originals.
    {"FakeBoldCopyFoundAmongManyWords",
     [](PdfWriter& pdf, int p) {
       std::string ops;
       for (int i = 0; i < 700; ++i) {
         ops += "1 0 0 1 " + std::to_string(20 + (i % 20) * 28) + " " +
                std::to_string(760 - (i / 20) * 20) + " Tm (w" + std::to_string(i) + ") Tj ";
       }
       ops += "1 0 0 1 20.5 760.3 Tm (w0) Tj 1 0 0 1 552.5 80.3 Tm (w699) Tj";
       pdf.AddContent(p, Text(pdf, "Times-Roman", 9, ops));
     },
     [] {
       std::vector<std::string> words;
       for (int i = 0; i < 700; ++i) words.push_back("w" + std::to_string(i));
       return words;
     }()},
    {"WordDrawnAgainFurtherOffIsKept",
     [](PdfWriter& pdf, int p) {
       pdf.AddContent(p, Text(pdf, "Times-Roman", 12,
                              "1 0 0 1 100 639 Tm (ab) Tj 1 0 0 1 100 642.5 Tm (ab) Tj"));
     },
     {"ab", "ab"}},
    // "under" and "over" are 26.652 wide, "half" 19.992, "kept" 19.992; a glyph's band runs
    // from its baseline to 6 points above.
    {"WordsUnderALaterOpaqueRectangleAreHidden",
     [](PdfWriter& pdf, int p) {
       pdf.AddText(p, 72, 700, "under");
       pdf.AddText(p, 200, 700, "half");
       pdf.AddContent(p, "0 g 60 690 150 30 re f\n");
       pdf.AddText(p, 72, 700, "over", {.size = 10});
     },
     {"half", "over"}},
    {"FillsThatHideNothing",
     [](PdfWriter& pdf, int p) {
       const std::string faint = pdf.AddExtGState("/ca 0.5");
       const std::string multiply = pdf.AddExtGState("/BM /Multiply");
       pdf.AddText(p, 72, 700, "kept");
       pdf.AddText(p, 72, 600, "seen");
       pdf.AddText(p, 72, 500, "shown");
       pdf.AddText(p, 72, 400, "left");
       // A triangle, a half-transparent rectangle, one that multiplies, one clipped away.
       pdf.AddContent(p,
                      "60 690 m 300 690 l 60 900 l f\n"
                      "q /" +
                          faint +
                          " gs 60 590 100 30 re f Q\n"
                          "q /" +
                          multiply +
                          " gs 60 490 100 30 re f Q\n"
                          "q 0 0 10 10 re W n 60 390 100 30 re f Q\n");
     },
     {"kept", "seen", "shown", "left"}},
    {"TypeThreeFontWords",
     [](PdfWriter& pdf, int p) {
       pdf.AddType3Font("Boxes", "abc");
       pdf.AddText(p, 72, 700, "cab", {.font = "Boxes"});
     },
     {"cab"}},
};

class WordTest : public PageContentTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTest, Words) {
  PdfWriter pdf;
  GetParam().draw(pdf, pdf.AddPage());
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  EXPECT_EQ(Texts(sink.pages[0]), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordTest, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

void ExpectBox(const ContentBox& box, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(box.x0, x0, 0.01);
  EXPECT_NEAR(box.y0, y0, 0.01);
  EXPECT_NEAR(box.x1, x1, 0.01);
  EXPECT_NEAR(box.y1, y1, 0.01);
}

TEST_F(PageContentTest, WordGeometryFollowsTheGlyphsAndTheFontMetrics) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  pdf.AddText(page, 72, 700, "Hello");
  // Scaled twice by the text matrix: drawn at 20 points.
  pdf.AddContent(page, Text(pdf, "Times-Roman", 10, "2 0 0 2 72 600 Tm (Big) Tj"));
  pdf.AddText(page, 72, 500, "hidden", {.renderMode = 3});
  // A word that a kerning gap starts spans its own glyphs only.
  pdf.AddContent(page, Text(pdf, "Times-Roman", 12, "72 400 Td [(Hello) -1000 (Hello)] TJ"));
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  const PageContent& content = sink.pages[0];
  EXPECT_EQ(content.width, 612);
  EXPECT_EQ(content.height, 792);
  ASSERT_EQ(Texts(content), (std::vector<std::string>{"Hello", "Big", "hidden", "Hello", "Hello"}));
  const ContentWord& hello = content.words[0];
  // Times-Roman rises 0.683 em above the baseline and falls 0.217 em below; "Hello" is 26.664
  // points wide at 12 points. y runs down from the top of the page.
  ExpectBox(hello.box, 72, 92 - 0.683 * 12, 72 + 26.664, 92 + 0.217 * 12);
  EXPECT_DOUBLE_EQ(hello.baseline, 92);
  EXPECT_DOUBLE_EQ(hello.fontSize, 12);
  EXPECT_EQ(hello.rotation, 0);
  EXPECT_FALSE(hello.invisible);
  EXPECT_DOUBLE_EQ(content.words[1].fontSize, 20);
  EXPECT_DOUBLE_EQ(content.words[1].baseline, 192);
  EXPECT_TRUE(content.words[2].invisible);
  ExpectBox(content.words[3].box, 72, 392 - 0.683 * 12, 72 + 26.664, 392 + 0.217 * 12);
  ExpectBox(content.words[4].box, 72 + 26.664 + 12, 392 - 0.683 * 12, 72 + 2 * 26.664 + 12,
            392 + 0.217 * 12);
  ASSERT_EQ(content.fonts.size(), 1u);
  EXPECT_EQ(content.fonts[0].name, "Times-Roman");
  for (const ContentWord& word : content.words) EXPECT_EQ(word.font, 0);
}

TEST_F(PageContentTest, WhiteTextShowsOnlyOnWhatWasPaintedUnderIt) {
  PdfWriter pdf;
  const int page = pdf.AddPage();
  const auto white = [&](const std::string& ops) {
    pdf.AddContent(page, "q 1 g " + Text(pdf, "Times-Roman", 12, ops) + "Q\n");
  };
  // On the paper: a typesetter's note.
  white("72 700 Td (note) Tj");
  // On a black band, on a picture, on a stroke as wide as the text is high.
  pdf.AddContent(page, "0 g 60 590 200 30 re f\n");
  white("72 600 Td (band) Tj");
  pdf.DrawImage(page, pdf.AddFlateImage(std::string(8 * 8 * 3, '\x40'), 8, 8), 60, 490, 100, 30);
  white("72 500 Td (photo) Tj");
  pdf.AddContent(page, "0 G 20 w 60 406 m 200 406 l S\n");
  white("72 400 Td (stroke) Tj");
  // A white word that black glyphs carry on is seen; the white word after it is not.
  white("72 300 Td (wh) Tj 0 g (ite) Tj 1 g ( tail) Tj");
  // Yellow is no white; white glyphs drawn in outline show their outline.
  pdf.AddContent(page,
                 "q 1 1 0 rg " + Text(pdf, "Times-Roman", 12, "72 200 Td (yellow) Tj") + "Q\n");
  white("1 Tr 72 100 Td (outline) Tj");
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  std::vector<std::string> seen;
  for (const ContentWord& word : sink.pages[0].words) {
    seen.push_back(word.text + (word.invisible ? " (invisible)" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"note (invisible)", "band", "photo", "stroke", "white",
                                            "tail (invisible)", "yellow", "outline"}));
}

TEST_F(PageContentTest, AFigureDrawnInLinesComesAsAPictureOfItsArea) {
  // A diagram of boxes and arrows with its labels, over its caption; the same without a caption,
  // and the same with a line of running text in it, stay lines and words.
  PdfWriter pdf;
  const auto diagram = [&](const std::string& caption, double captionX, bool prose) {
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 700, "The encoder turns the samples into the compressed data.");
    pdf.AddContent(page,
                   "1 w 100 400 100 60 re S 250 400 80 60 re S 200 430 m 250 430 l S "
                   "240 425 m 250 430 l 240 435 l S 150 460 m 150 500 l S\n");
    pdf.AddText(page, 110, 425, "Encoder");
    pdf.AddText(page, 260, 425, "Output");
    if (prose) pdf.AddText(page, 105, 445, "and this is a line of the running text in it");
    if (!caption.empty()) pdf.AddText(page, captionX, 380, caption);
  };
  diagram("Figure 1. The encoder.", 100, false);
  diagram("", 0, false);
  diagram("Figure 1. The encoder.", 100, true);
  // A chart of more bars than are grouped pair by pair.
  const int chart = pdf.AddPage();
  pdf.AddText(chart, 72, 700, "The chart shows the runs.");
  std::string bars;
  for (int i = 0; i < 3200; ++i) {
    bars += std::to_string(100 + (i % 320)) + " " + std::to_string(400 + 10 * (i / 320)) + " 0.5 " +
            std::to_string(1 + i % 7) + " re f\n";
  }
  pdf.AddContent(chart, bars);
  pdf.AddText(chart, 100, 380, "Figure 2. The runs.");
  // A diagram that starts at the page's edge.
  const int edge = pdf.AddPage();
  pdf.AddText(edge, 72, 700, "The edge of the page.");
  pdf.AddContent(edge, "1 w 0.5 400 100 60 re S 100 430 m 250 430 l S 50 460 m 50 500 l S\n");
  pdf.AddText(edge, 10, 425, "Start");
  pdf.AddText(edge, 10, 380, "Figure 3. At the edge.");
  // A caption that starts left of the drawing and runs on under it; a sentence that names a
  // figure, or starts with the word, under it is none.
  diagram("Figure 4. The encoder as the standard draws it.", 20, false);
  diagram("So the encoder of Figure 1 is drawn.", 100, false);
  diagram("Figures like this one show the encoder.", 100, false);
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 8u);
  ASSERT_EQ(sink.pages[0].images.size(), 1u);
  const ContentImage& figure = sink.pages[0].images[0];
  EXPECT_TRUE(figure.drawnFigure);
  ASSERT_TRUE(figure.data);
  EXPECT_EQ(figure.data->mediaType, "image/png");
  EXPECT_GT(figure.pixelWidth, 600);  // 220 dots an inch
  // The drawing and its labels (y from the page's top), not the caption under it.
  EXPECT_LE(figure.box.x0, 100);
  EXPECT_GE(figure.box.x1, 330);
  EXPECT_LE(figure.box.y0, 792 - 500);
  EXPECT_GE(figure.box.y1, 792 - 400);
  EXPECT_LT(figure.box.y1, 792 - 380 - 9);
  // Its words stay in the page content: the reflow leaves out those on the picture.
  EXPECT_EQ(Texts(sink.pages[0]).size(), 15u);
  EXPECT_TRUE(sink.pages[1].images.empty());
  EXPECT_TRUE(sink.pages[2].images.empty());
  ASSERT_EQ(sink.pages[3].images.size(), 1u);
  EXPECT_TRUE(sink.pages[3].images[0].drawnFigure);
  EXPECT_LE(sink.pages[3].images[0].box.x0, 100);
  EXPECT_GE(sink.pages[3].images[0].box.x1, 419);
  ASSERT_EQ(sink.pages[4].images.size(), 1u);
  EXPECT_EQ(sink.pages[4].images[0].box.x0, 0);
  ASSERT_EQ(sink.pages[5].images.size(), 1u);
  EXPECT_TRUE(sink.pages[6].images.empty());
  EXPECT_TRUE(sink.pages[7].images.empty());
}

TEST_F(PageContentTest, AFormulaSetOverSeveralRowsComesAsAPictureOfItsArea) {
  // Between two sentences, "F = (a b / c d)" set in TeX's math fonts: a matrix's rows between
  // big brackets. Then a formula of one row, which reads well as text.
  PdfWriter pdf;
  const PdfTextStyle text{"Times-Roman", 10}, math{"CMMI10", 10}, roman{"CMR10", 10},
      brackets{"CMEX10", 10};
  struct Placed {
    double x, y;
    const char* text;
    const PdfTextStyle& style;
  };
  const auto set = [&](int page, std::initializer_list<Placed> words) {
    for (const Placed& word : words) pdf.AddText(page, word.x, word.y, word.text, word.style);
  };
  const int page = pdf.AddPage();
  set(page, {{72, 700, "Let the matrix be defined for all points of the surface as", text},
             {150, 670, "F", math},
             {160, 670, "=", roman},
             {172, 677, "(", brackets},
             {182, 676, "a", math},
             {196, 676, "b", math},
             {182, 663, "c", math},
             {196, 663, "d", math},
             {206, 677, ")", brackets},
             {72, 640, "where the entries depend on the point in a continuous way.", text}});
  // A second formula on the page, further right (the page is drawn once for both).
  set(page, {{300, 600, "G", math},
             {310, 600, "=", roman},
             {322, 607, "(", brackets},
             {332, 606, "x", math},
             {332, 593, "y", math},
             {342, 607, ")", brackets},
             {72, 570, "and the vector is the one that the entries above give us.", text}});
  // A formula of one row; apart, the extension font's sum sign, which the core reads as its
  // code, "P".
  const int row = pdf.AddPage();
  set(row, {{72, 700, "The function is defined for all real numbers as", text},
            {150, 680, "f", math},
            {160, 680, "=", roman},
            {172, 680, "x", math},
            {300, 400, "P", brackets}});
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 2u);
  ASSERT_EQ(sink.pages[0].images.size(), 2u);
  const ContentImage& formula = sink.pages[0].images[0];
  EXPECT_TRUE(formula.formula);
  EXPECT_TRUE(formula.drawnFigure);
  ASSERT_TRUE(formula.data);
  EXPECT_EQ(formula.data->mediaType, "image/png");
  // The rows and brackets (y from the page's top), not the sentences over and under them.
  EXPECT_LE(formula.box.x0, 150);
  EXPECT_GE(formula.box.x1, 206);
  EXPECT_LE(formula.box.y0, 792 - 676 - 7);
  EXPECT_GE(formula.box.y1, 792 - 663 + 2);
  EXPECT_GT(formula.box.y0, 792 - 700);
  EXPECT_LT(formula.box.y1, 792 - 640 - 7);
  EXPECT_EQ(formula.formulaText, "a b F = c d");
  // Each picture shows its own area, at 220 dots an inch.
  for (const ContentImage& image : sink.pages[0].images) {
    ASSERT_TRUE(image.data);
    EXPECT_NEAR(image.pixelWidth, image.box.Width() * 220 / 72, 2);
    EXPECT_NEAR(image.pixelHeight, image.box.Height() * 220 / 72, 2);
  }
  EXPECT_GE(sink.pages[0].images[1].box.x0, 290);
  EXPECT_EQ(sink.pages[0].images[1].formulaText, "x G = y");
  // Their words stay in the page content: the reflow leaves out those on the pictures.
  EXPECT_EQ(Texts(sink.pages[0]).size(), 12u + 8 + 11 + 6 + 12);
  EXPECT_TRUE(sink.pages[1].images.empty());
  EXPECT_EQ(Texts(sink.pages[1]).back(), "∑");
}

TEST_F(PageContentTest, RotatedTextAndRotatedPages) {
  struct Case {
    const char* matrix;  // the text matrix's first four numbers
    int pageRotation;
    int expected;
  };
  for (const Case& c : {Case{"1 0 0 1", 0, 0}, Case{"0 1 -1 0", 0, 90}, Case{"-1 0 0 -1", 0, 180},
                        Case{"0 -1 1 0", 0, 270}, Case{"1 0 0 1", 90, 270}}) {
    PdfWriter pdf;
    int page = pdf.AddPage();
    pdf.SetRotate(page, c.pageRotation);
    pdf.AddContent(page,
                   Text(pdf, "Times-Roman", 12, std::string(c.matrix) + " 300 400 Tm (turn) Tj"));
    RecordingSink sink = Extract(pdf);
    ASSERT_EQ(sink.pages.size(), 1u);
    ASSERT_EQ(Texts(sink.pages[0]), std::vector<std::string>{"turn"}) << c.matrix;
    const ContentWord& word = sink.pages[0].words[0];
    EXPECT_EQ(word.rotation, c.expected) << c.matrix << " page " << c.pageRotation;
    // The word is as long (about 19.3 points) along its direction, whatever that is.
    const double length = c.expected % 180 == 0 ? word.box.Width() : word.box.Height();
    EXPECT_NEAR(length, 19.332, 0.01) << c.matrix;
    if (c.pageRotation == 90) {
      // The page turned clockwise: PDF (300, 400) is 400 from the left, 300 from the top.
      EXPECT_EQ(sink.pages[0].width, 792);
      EXPECT_NEAR(word.baseline, 400, 0.01);
      EXPECT_NEAR(word.box.y0, 300, 0.01);
    }
  }
}

TEST_F(PageContentTest, FontFlagsFromDescriptorAndName) {
  struct Case {
    const char* font;
    const char* name;
    bool bold, italic, fixed, serif;
  };
  const Case cases[] = {
      {"Times-Roman", "Times-Roman", false, false, false, true},
      {"Times-BoldItalic", "Times-BoldItalic", true, true, false, true},
      {"Helvetica-Oblique", "Helvetica-Oblique", false, true, false, false},
      {"Courier", "Courier", false, false, true, false},
      // Not embedded, with a descriptor whose flags say only "non-symbolic": the name tells
      // bold, italic and serif. The fixture gives every glyph the same width, which the core
      // reads as fixed pitch.
      {"ABCDEF+Garamond-Italic", "Garamond-Italic", false, true, true, true},
      {"MyFont-Black", "MyFont-Black", true, false, true, false},
      {"SourceCodePro-Regular", "SourceCodePro-Regular", false, false, true, false},
      // TeX's Computer Modern: bold extended, typewriter and sans serif faces by name (the
      // fixture's equal widths make all of them fixed pitch).
      {"XYZABC+CMBX12", "CMBX12", true, false, true, true},
      {"CMTT10", "CMTT10", false, false, true, false},
      {"CMSS10", "CMSS10", false, false, true, false},
  };
  PdfWriter pdf;
  int page = pdf.AddPage();
  double y = 700;
  for (const Case& c : cases) pdf.AddText(page, 72, y -= 20, "word", {.font = c.font});
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  const PageContent& content = sink.pages[0];
  ASSERT_EQ(content.words.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ContentFont& font = content.fonts.at(static_cast<size_t>(content.words[i].font));
    EXPECT_EQ(font.name, c.name);
    EXPECT_EQ(font.bold, c.bold) << c.font;
    EXPECT_EQ(font.italic, c.italic) << c.font;
    EXPECT_EQ(font.fixedPitch, c.fixed) << c.font;
    EXPECT_EQ(font.serif, c.serif) << c.font;
  }
}

TEST_F(PageContentTest, ImagesWithBoxesKeysAndSharedJpegBytes) {
  const std::string jpeg = MakeTestJpeg(32, 16);
  PdfWriter pdf;
  int first = pdf.AddPage(), second = pdf.AddPage();
  const std::string photo = pdf.AddJpegImage(jpeg, 32, 16);
  const std::string flat = pdf.AddFlateImage(std::string(8 * 8 * 3, '\x80'), 8, 8);
  pdf.DrawImage(first, photo, 100, 500, 64, 32);
  pdf.DrawImage(first, flat, 300, 600, 16, 16);
  pdf.AddContent(first, "q 48 0 0 48 72 100 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /DCT ID\n" +
                            MakeTestJpeg(8, 8, 1) + "\nEI Q\n");
  pdf.AddText(first, 72, 50, "after");
  pdf.DrawImage(second, photo, 10, 10, 32, 16);
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 2u);
  const std::vector<ContentImage>& images = sink.pages[0].images;
  ASSERT_EQ(images.size(), 3u);
  ExpectBox(images[0].box, 100, 792 - 532, 164, 792 - 500);
  EXPECT_EQ(images[0].pixelWidth, 32);
  EXPECT_EQ(images[0].pixelHeight, 16);
  EXPECT_FALSE(images[0].key.empty());
  ASSERT_TRUE(images[0].data);
  EXPECT_EQ(images[0].data->mediaType, "image/jpeg");
  EXPECT_EQ(images[0].data->bytes, jpeg);
  // Not a JPEG: decoded and written as PNG.
  EXPECT_FALSE(images[1].key.empty());
  EXPECT_NE(images[1].key, images[0].key);
  ASSERT_TRUE(images[1].data);
  EXPECT_EQ(images[1].data->mediaType, "image/png");
  // Inline: no key; the text after it is still read.
  EXPECT_TRUE(images[2].key.empty());
  ExpectBox(images[2].box, 72, 792 - 148, 120, 792 - 100);
  EXPECT_EQ(Texts(sink.pages[0]), std::vector<std::string>{"after"});
  // The same image object on another page shares the bytes read for the first.
  ASSERT_EQ(sink.pages[1].images.size(), 1u);
  EXPECT_EQ(sink.pages[1].images[0].key, images[0].key);
  EXPECT_EQ(sink.pages[1].images[0].data.get(), images[0].data.get());
}

TEST_F(PageContentTest, LinksLabelsAndCropBox) {
  PdfWriter pdf;
  int first = pdf.AddPage(), second = pdf.AddPage(), third = pdf.AddPage();
  for (int page : {first, second, third}) pdf.AddText(page, 72, 700, "text");
  pdf.AddNamedDest("results", third, 500);
  pdf.AddAnnotation(first, 72, 690, 200, 710, "/Subtype /Link /Dest (results)");
  pdf.AddAnnotation(first, 72, 600, 200, 620,
                    "/Subtype /Link /A << /S /URI /URI (https://example.org/a) >>");
  pdf.AddAnnotation(first, 72, 500, 200, 520, "/Subtype /Link /Dest (nowhere)");
  pdf.AddAnnotation(first, 72, 400, 200, 420, "/Subtype /Text /Contents (a note)");
  pdf.AddCatalogEntries("/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /St 7 /P (p.) >>] >>");
  pdf.AddPageEntries(second, "/CropBox [10 20 300 400]");
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 3u);

  const std::vector<ContentLink>& links = sink.pages[0].links;
  ASSERT_EQ(links.size(), 2u);  // the unresolvable one and the note are not links
  ExpectBox(links[0].box, 72, 82, 200, 102);
  EXPECT_EQ(links[0].targetPage, 3);
  EXPECT_DOUBLE_EQ(links[0].targetY, 792 - 500);
  EXPECT_TRUE(links[0].uri.empty());
  EXPECT_EQ(links[1].targetPage, 0);
  EXPECT_EQ(links[1].uri, "https://example.org/a");

  EXPECT_EQ(sink.pages[0].label, "i");
  EXPECT_EQ(sink.pages[1].label, "ii");
  EXPECT_EQ(sink.pages[2].label, "p.7");
  ExpectBox(sink.pages[0].cropBox, 0, 0, 612, 792);
  ExpectBox(sink.pages[1].cropBox, 10, 792 - 400, 300, 792 - 20);
}

TEST_F(PageContentTest, PagesWithoutPageLabelsHaveNone) {
  PdfWriter pdf;
  pdf.AddText(pdf.AddPage(), 72, 700, "text");
  RecordingSink sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  EXPECT_EQ(sink.pages[0].label, "");
}

TEST_F(PageContentTest, DocumentFromTheInformationDictionaryAndOutline) {
  PdfWriter pdf;
  int first = pdf.AddPage(), second = pdf.AddPage();
  pdf.SetInfo("Title", PdfUtf16("Caf\u00e9 notes"));
  pdf.SetInfo("Author", PdfLiteral("Jane Doe and John Roe"));
  pdf.SetInfo("Subject", PdfLiteral("Coffee"));
  pdf.SetInfo("Keywords", PdfLiteral("beans, roast"));
  pdf.SetInfo("CreationDate", PdfLiteral("D:20120627153000+02'00'"));
  pdf.SetInfo("ModDate", PdfLiteral("D:20200101000000Z"));
  pdf.AddCatalogEntries("/Lang (de-CH)");
  pdf.SetOutline({{PdfLiteral("One"),
                   PdfDest::OfPage(first),
                   {{PdfLiteral("One.A"), PdfDest::OfPage(second), {}}}},
                  {PdfLiteral("Two"), PdfDest::OfGoToPage(second), {}},
                  {PdfLiteral("Lost"), PdfDest::OfNamed("missing"), {}}});
  RecordingSink sink = Extract(pdf, "My Notes.pdf");
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin", "page 1", "page 2", "end"}));
  const DocumentContent& document = sink.document;
  EXPECT_EQ(document.fileName, "My Notes");
  EXPECT_EQ(document.title, "Caf\u00e9 notes");
  EXPECT_EQ(document.authors, (std::vector<std::string>{"Jane Doe", "John Roe"}));
  EXPECT_EQ(document.subject, "Coffee");
  EXPECT_EQ(document.keywords, "beans, roast");
  EXPECT_EQ(document.date, "2012-06-27");
  EXPECT_EQ(document.language, "de-CH");
  EXPECT_EQ(document.pageCount, 2);
  ASSERT_EQ(document.outline.size(), 4u);
  const std::pair<int, int> expected[] = {{1, 1}, {2, 2}, {1, 2}, {1, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(document.outline[i].depth, expected[i].first) << i;
    EXPECT_EQ(document.outline[i].targetPage, expected[i].second) << i;
  }
  EXPECT_EQ(document.outline[1].title, "One.A");
  EXPECT_DOUBLE_EQ(document.outline[0].targetY, 0);  // the top of the page
  EXPECT_DOUBLE_EQ(document.outline[3].targetY, -1);
}

TEST_F(PageContentTest, XmpFillsWhatTheInformationDictionaryLacks) {
  PdfWriter pdf;
  pdf.AddText(pdf.AddPage(), 72, 700, "text");
  pdf.SetInfo("Subject", PdfLiteral("From the dictionary"));
  pdf.SetMetadata(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreateDate="2019-03-04T10:00:00Z">
<dc:title><rdf:Alt><rdf:li xml:lang="fr">Titre</rdf:li><rdf:li xml:lang="x-default">Title &amp; More</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq><rdf:li>Ada Lovelace</rdf:li><rdf:li>Charles Babbage</rdf:li></rdf:Seq></dc:creator>
<dc:description><rdf:Alt><rdf:li xml:lang="x-default">From XMP</rdf:li></rdf:Alt></dc:description>
<dc:language><rdf:Bag><rdf:li>en-GB</rdf:li></rdf:Bag></dc:language>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)");
  RecordingSink sink = Extract(pdf);
  const DocumentContent& document = sink.document;
  EXPECT_EQ(document.title, "Title & More");
  EXPECT_EQ(document.authors, (std::vector<std::string>{"Ada Lovelace", "Charles Babbage"}));
  EXPECT_EQ(document.subject, "From the dictionary");
  EXPECT_EQ(document.date, "2019-03-04");
  EXPECT_EQ(document.language, "en-GB");
}

TEST(DocumentContentReaderTest, AuthorsAreSplitOnlyWhereClearlyAList) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Jane Doe", {"Jane Doe"}},
      {"Doe, Jane; Roe, John", {"Doe, Jane", "Roe, John"}},
      {"Jane Doe and John Roe", {"Jane Doe", "John Roe"}},
      {"Ann Lee, Bo Chen and Cy Young", {"Ann Lee", "Bo Chen", "Cy Young"}},
      {"J. R. R. Tolkien & C. Tolkien", {"J. R. R. Tolkien", "C. Tolkien"}},
      {"Simon and Schuster", {"Simon and Schuster"}},
      {"Department of Physics and Astronomy", {"Department of Physics and Astronomy"}},
      {"  ", {}},
  };
  for (const auto& [entry, names] : cases) EXPECT_EQ(SplitAuthors(entry), names) << entry;
}

TEST(DocumentContentReaderTest, DatesAreShortened) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:20120627153000+02'00'", "2012-06-27"},
      {"D:2012", "2012"},
      {"D:201206", "2012-06"},
      {"2019-03-04T10:00:00Z", "2019-03-04"},
      {"D:20121327", "2012"},
      {"yesterday", ""},
      {"D:12", ""},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(ShortDate(text), date) << text;
}

TEST(DocumentContentReaderTest, BrokenXmpGivesNothing) {
  EXPECT_TRUE(ParseXmp("<x:xmpmeta><rdf:RDF>").title.empty());
  EXPECT_TRUE(ParseXmp("").creators.empty());
}

// One run for both consumers: the HTML is byte for byte what the HTML writer alone makes, even
// with an inline JPEG whose bytes sit in the content stream, and the sink gets every page.
TEST_F(PageContentTest, HtmlWriterAndSinkInOneRun) {
  PdfWriter pdf;
  int first = pdf.AddPage(), second = pdf.AddPage();
  pdf.AddContent(first, "q 48 0 0 48 72 600 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /DCT ID\n" +
                            MakeTestJpeg(8, 8, 1) + "\nEI Q\n");
  pdf.AddText(first, 72, 300, "after the image");
  pdf.DrawImage(second, pdf.AddJpegImage(MakeTestJpeg(16, 8), 16, 8), 72, 600, 32, 16);
  pdf.AddText(second, 72, 300, "second page");
  pdf.SetOutline({{PdfLiteral("Start"), PdfDest::OfPage(first), {}}});
  const std::string path = WritePdf(pdf);

  std::vector<std::string> alone, both;
  for (bool withSink : {false, true}) {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directories(Path("out"));
    RecordingSink sink;
    ExtractionRequest request;
    request.pdfPath = path;
    request.htmlBase = Path("out/book");
    if (withSink) request.pageContent = &sink;
    ExtractionOutcome outcome = ExtractPdf(request, nullptr);
    EXPECT_EQ(outcome.pagesDone, 2);
    std::vector<std::string>& files = withSink ? both : alone;
    for (const char* name :
         {"book.html", "book_ind.html", "books.html", "book-1_1.jpg", "book-2_1.jpg"}) {
      files.push_back(ReadFile(Path(std::string("out/") + name)));
      EXPECT_FALSE(files.back().empty()) << name;
    }
    if (withSink) {
      ASSERT_EQ(sink.pages.size(), 2u);
      EXPECT_EQ(Texts(sink.pages[0]), (std::vector<std::string>{"after", "the", "image"}));
      EXPECT_EQ(sink.pages[1].images.size(), 1u);
    }
  }
  EXPECT_EQ(alone, both);
}

// The device shows the strings of a page itself when it is the only one drawing; with the HTML
// writer beside it, the interpreter draws them glyph by glyph. Both must place every glyph on
// the same bits: every word's box and baseline are compared exactly, over text states that
// change the arithmetic (spacing, scaling, rise, kerning, a turned matrix, vertical writing,
// two-byte codes, a glyph read as three letters, the move-and-show operators, Type 3 glyphs,
// strings whose end position is not their start plus their length on the same bits).
TEST_F(PageContentTest, StringsShownWholeLandWhereGlyphByGlyphPutsThem) {
  PdfWriter pdf;
  const int page = pdf.AddPage();
  const std::string cmapHead =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Map def /CMapType 2 def\n1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange\n";
  const std::string cmapTail = "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string cid =
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
      "/W [2 [450 700]] >>]";
  pdf.AddRawFont(
      "Across", "/Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H " + cid,
      cmapHead + "3 beginbfchar <0001> <0410> <0002> <0061> <0003> <0062> endbfchar\n" + cmapTail);
  pdf.AddRawFont(
      "Down", "/Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-V " + cid,
      cmapHead + "3 beginbfchar <0001> <65E5> <0002> <672C> <0003> <8A9E> endbfchar\n" + cmapTail);
  pdf.AddRawFont(
      "Ligatures",
      "/Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 32 /LastChar 122 "
      "/Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 444 0 0 0 0 0 0 0 0 0 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Lig def /CMapType 2 def\n1 begincodespacerange <00> <FF> "
      "endcodespacerange\n2 beginbfchar <41> <006600660069> <61> <0061> endbfchar\n" +
          cmapTail);
  pdf.AddType3Font("Boxes", "abc");
  const auto font = [&](const std::string& name, double size) {
    return "/" + pdf.FontResource(name) + " " + std::to_string(size) + " Tf ";
  };
  pdf.AddContent(page, "BT " + font("Times-Roman", 11) +
                           "72 740 Td (Plain words on a line) Tj "
                           "0.7 Tc 2.5 Tw 80 Tz 0 -20 Td [(spaced and) -120 (scaled words)] TJ "
                           "0 Tc 0 Tw 100 Tz 0 -20 Td (x) Tj 3 Ts (2) Tj -2 Ts (i) Tj 0 Ts "
                           "0 -20 Td [(Ke) 80 (rned) -250 (text) 1200 (far)] TJ "
                           "14 TL (next line) ' 1 3 (quoted line) \" ET\n"
                           "BT " +
                           font("Helvetica", 9.5) +
                           "0.8 0.6 -0.6 0.8 300 400 Tm "
                           "(turned words 7) Tj 0.5 Tc [(and) -90 (kerned)] TJ 1.5 Ts (up) Tj ET\n"
                           "BT " +
                           font("Across", 12) +
                           "72 560 Td <000100020003 0002> Tj 1.5 Tc "
                           "<00020003> Tj ET\n"
                           "BT " +
                           font("Down", 12) +
                           "400 700 Td <000100020003> Tj 2 Tc "
                           "<00030001> Tj [<0002> -300 <0001> 45.5 <0003>] TJ ET\n"
                           "BT " +
                           font("Ligatures", 12) +
                           "72 520 Td (aAa aA) Tj ET\n"
                           "BT " +
                           font("Boxes", 20) +
                           "72 480 Td (cab ba) Tj ET\n"
                           // Strings across the origin of a moved coordinate system (as in a
                           // figure drawn about its centre), then on from where they end.
                           "q 1 0 0 1 300 200 cm BT " +
                           font("Times-Roman", 7) +
                           "-28.0166 0 Td "
                           "(across the middle) Tj (on) Tj -42.02344 -10 Td (from the left to the "
                           "right side) Tj (x) Tj ET Q\n");
  const std::string path = WritePdf(pdf);

  std::vector<ContentWord> words[2];
  for (bool withHtml : {false, true}) {
    RecordingSink sink;
    ExtractionRequest request;
    request.pdfPath = path;
    request.pageContent = &sink;
    if (withHtml) {
      std::filesystem::create_directories(Path("out"));
      request.htmlBase = Path("out/book");
    }
    ASSERT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
    ASSERT_EQ(sink.pages.size(), 1u);
    words[withHtml] = sink.pages[0].words;
  }
  ASSERT_EQ(words[0].size(), words[1].size());
  EXPECT_GE(words[0].size(), 25u);
  for (size_t i = 0; i < words[0].size(); ++i) {
    const ContentWord& alone = words[0][i];
    const ContentWord& beside = words[1][i];
    SCOPED_TRACE(alone.text);
    EXPECT_EQ(alone.text, beside.text);
    EXPECT_EQ(alone.box.x0, beside.box.x0);
    EXPECT_EQ(alone.box.y0, beside.box.y0);
    EXPECT_EQ(alone.box.x1, beside.box.x1);
    EXPECT_EQ(alone.box.y1, beside.box.y1);
    EXPECT_EQ(alone.baseline, beside.baseline);
    EXPECT_EQ(alone.fontSize, beside.fontSize);
    EXPECT_EQ(alone.vertical, beside.vertical);
  }
  std::vector<std::string> texts;
  for (const ContentWord& word : words[0]) texts.push_back(word.text);
  for (const char* expected : {"ffi",
                               "\xD0\x90"
                               "ab",
                               "kerned", "cab"}) {
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(expected) != t.npos; }),
              texts.end())
        << expected;
  }
}

class CountingProgress : public IExtractionProgress {
 public:
  void OnPageCount(int pages) override { calls.push_back("count " + std::to_string(pages)); }
  void OnPageDone(int page) override { calls.push_back("done " + std::to_string(page)); }
  bool StopRequested() override { return calls.size() > static_cast<size_t>(stopAfter); }
  int stopAfter = 1000;
  std::vector<std::string> calls;
};

TEST_F(PageContentTest, ProgressAndStopThroughTheInterface) {
  PdfWriter pdf;
  for (int i = 1; i <= 4; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page " + std::to_string(i));
  RecordingSink sink;
  CountingProgress progress;
  progress.stopAfter = 1;  // once "count 4" and "done 1" are in
  ExtractionRequest request;
  request.pdfPath = WritePdf(pdf);
  request.htmlBase = Path("book");
  request.pageContent = &sink;
  ExtractionOutcome outcome = ExtractPdf(request, &progress);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.pageCount, 4);
  EXPECT_EQ(outcome.pagesDone, 1);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"count 4", "done 1"}));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin", "page 1", "end"}));
  const std::string content = Read("books.html");
  EXPECT_NE(content.find("page 1"), std::string::npos);
  EXPECT_EQ(content.find("page 2"), std::string::npos);
  EXPECT_NE(content.find("</HTML>"), std::string::npos);  // the files are closed properly
}

TEST_F(PageContentTest, CommandLineDumpWritesNoFiles) {
  PdfWriter pdf;
  pdf.AddText(pdf.AddPage(), 72, 700, "Hello \"quoted\"", {.font = "Times-Bold"});
  const std::string path = WritePdf(pdf);
  EXPECT_EQ(Run({"--page-content", path}), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"doc.pdf"});
  std::string printed;
  for (const auto& [flag, text] : messages_) printed += text;
  EXPECT_NE(printed.find("font 0 \"Times-Bold\" bold serif\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("size 12.00 font 0 \"\\\"quoted\\\"\"\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\nend\n"), std::string::npos);
}

}  // namespace
