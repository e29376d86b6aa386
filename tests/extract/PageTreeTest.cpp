// Pages as the engine walks them: inherited attributes in nested page trees, rotation, and
// annotations, whose printable appearances are drawn like the page's own text.
#include <PDFDoc.h>

#include "extract/PageTreeWalker.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

TEST_F(ExtractionTest, NestedPageTreeWithInheritedAttributes) {
  PdfWriter pdf;
  for (int i = 1; i <= 5; ++i) {
    int page = i == 4 ? pdf.AddPage(300, 400) : pdf.AddPage();
    pdf.AddText(page, 36, 300, "page " + std::to_string(i));
  }
  pdf.InheritAttributes(2);
  pdf.SetOutline({{PdfLiteral("Third"), PdfDest::OfPage(2), {}},
                  {PdfLiteral("Fifth"), PdfDest::OfPage(4), {}}});
  ASSERT_EQ(Run({WritePdf(pdf, "tree.pdf"), "-noframes"}), 0);
  const std::string html = Read("tree.html");
  EXPECT_EQ(html.substr(html.find("<A name=1>")),
            Crlf("<A name=1></a>page 1<br>\n<hr>\n<A name=2></a>page 2<br>\n<hr>\n"
                 "<A name=3></a>page 3<br>\n<hr>\n<A name=4></a>page 4<br>\n<hr>\n"
                 "<A name=5></a>page 5<br>\n<hr>\n"
                 "<A name=\"outline\"></a><h1>Document Outline</h1>\n"
                 "<ul><li><A href=\"#3\">Third</A>\n<li><A href=\"#5\">Fifth</A>\n</ul><hr>\n"
                 "</BODY>\n</HTML>\n"));
}

TEST_F(ExtractionTest, PageTheCatalogRefusesEndsTheWalkAsThere) {
  PdfWriter pdf;
  for (int i = 1; i <= 3; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page " + std::to_string(i));
  std::string bytes = pdf.Build();
  // Page 2's contents become a number (same length, so the xref stays right): the core refuses
  // that page and the pages after it, and so must the walk.
  size_t first = bytes.find("/Contents ");
  size_t second = bytes.find("/Contents ", first + 1);
  ASSERT_NE(second, std::string::npos);
  size_t r = bytes.find(" 0 R", second);
  bytes.replace(r, 4, "    ");
  WriteFile(Path("refused.pdf"), bytes);
  ASSERT_EQ(Run({Path("refused.pdf"), "-noframes"}), 0);
  const std::string html = Read("refused.html");
  EXPECT_NE(html.find("<A name=1></a>page 1<br>"), std::string::npos);
  EXPECT_EQ(html.find("page 3"), std::string::npos);
}

TEST_F(ExtractionTest, RotatedPageKeepsItsText) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  pdf.AddText(page, 72, 700, "turned sideways");
  pdf.SetRotate(page, 90);
  EXPECT_EQ(ContentBody(pdf), "<A name=1></a>turned sideways<br>\n<hr>\n");
}

struct AnnotationCase {
  const char* name;
  std::string entries;
  bool withAppearance;
  bool shown;
};

TEST_F(ExtractionTest, AnnotationsDrawWhatPrintingWouldShow) {
  const AnnotationCase cases[] = {
      {"PrintableFreeText", "/Subtype /FreeText /F 4", true, true},
      {"PrintableWidget", "/Subtype /Widget /F 4", true, true},
      {"NotForPrint", "/Subtype /FreeText /F 0", true, false},
      {"Hidden", "/Subtype /FreeText /F 6", true, false},
      {"LinkWithoutAppearance", "/Subtype /Link /F 4 /Border [0 0 1]", false, false},
      {"LinkWithAppearance", "/Subtype /Link /F 4", true, true},
  };
  for (const AnnotationCase& c : cases) {
    PdfWriter pdf;
    int page = pdf.AddPage();
    pdf.AddText(page, 72, 700, "page text");
    pdf.AddAnnotation(page, 300, 500, 420, 520, c.entries,
                      c.withAppearance ? "BT /" + pdf.FontResource("Helvetica") +
                                             " 10 Tf 302 505 Td (annotation text) Tj ET\n"
                                       : "");
    const std::string expected = c.shown
                                     ? "<A name=1></a>page text<br>\nannotation text<br>\n<hr>\n"
                                     : "<A name=1></a>page text<br>\n<hr>\n";
    EXPECT_EQ(ContentBody(pdf), expected) << c.name;
  }
}

}  // namespace

// Workers each walk their own document object of one file, passing the pages the others make;
// a page another walk has read is passed by its reference alone. The walk that relies on that
// counts the same pages, learns the same numbers and still stops where a page is refused.
TEST_F(CoreTest, WalkPassingPagesAnotherWalkFoundCountsTheSame) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "page 4 refused" : "nested tree");
    PdfWriter pdf;
    for (int i = 1; i <= 6; ++i) {
      pdf.AddText(i == 5 ? pdf.AddPage(300, 400) : pdf.AddPage(), 36, 300,
                  "page " + std::to_string(i));
    }
    pdf.InheritAttributes(2);
    std::string bytes = pdf.Build();
    if (refused) {  // page 4's contents become a number, as in the test above
      size_t at = 0;
      for (int i = 0; i < 4; ++i) at = bytes.find("/Contents ", at + 1);
      bytes.replace(bytes.find(" 0 R", at), 4, "    ");
    }
    auto first = Open(bytes, "first.pdf");
    auto second = Open(bytes, "second.pdf");
    CFoundPages found(6);
    PageTreeWalker reader(first.get()), passer(second.get());
    reader.ShareFoundPages(&found);
    passer.ShareFoundPages(&found);
    WalkedPage a, b;
    int pages = 0;
    while (reader.Next(a)) ++pages;
    EXPECT_EQ(pages, refused ? 3 : 6);
    for (int n = 1; n <= 6; ++n) {
      // Every page but the fifth passed, as a worker that makes only page 5 passes them.
      const bool more = passer.Next(b, n == 5);
      ASSERT_EQ(more, n <= pages) << n;
      if (!more) break;
      EXPECT_EQ(b.number, n);
      EXPECT_EQ(passer.FindPage(b.ref), n);
      EXPECT_EQ(reader.FindPage(b.ref), n);
      if (n == 5) {
        EXPECT_EQ(b.mediaBox.x2, 300);
        EXPECT_EQ(b.mediaBox.y2, 400);
      }
    }
  }
}
