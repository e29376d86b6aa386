// The document's font cache: the interpreter takes every font from it once per document, pages
// come out exactly as with fonts made afresh on every page, whatever shape the font resources
// have, and a cache serves only its own document on its own thread.
#include "extract/FontCache.h"

#include <PDFDoc.h>
#include <goo/GooString.h>

#include <functional>
#include <memory>
#include <thread>

#include "extract/ExtractPdf.h"
#include "extract/PageContentOutputDev.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

std::string Stream(const std::string& operators, const std::string& entries = {}) {
  return "<< " + entries + " /Length " + std::to_string(operators.size()) + " >>\nstream\n" +
         operators + "\nendstream";
}

std::string Type1(const std::string& baseFont) {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>";
}

// Object 1 the catalog, 2 the page tree with the given pages (object numbers).
std::vector<std::string> Skeleton(const std::vector<int>& pages) {
  std::string kids;
  for (int page : pages) kids += std::to_string(page) + " 0 R ";
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>"};
}

std::string Page(const std::string& resources, int contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
         " /Contents " + std::to_string(contents) + " 0 R >>";
}

std::string ShowText(const std::string& tag, double y, const std::string& text) {
  return "BT /" + tag + " 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Every word of the pages as "page:text@font", and everything else about it at full precision.
struct Extracted {
  std::vector<std::string> words;
  std::string exact;
};

class FontCacheTest : public CoreTest {
 protected:
  // The page content of every page of `doc` as the interpreter draws it on this thread.
  static Extracted Display(PDFDoc* doc) {
    PageCollector sink;
    CPageContentOutputDev device(&sink, doc, nullptr, true);
    for (int page = 1; page <= doc->getNumPages(); ++page) {
      doc->displayPage(&device, page, 72, 72, 0, true, false, true);
      device.DeliverPage();
    }
    Extracted extracted;
    for (const PageContent& page : sink.pages) {
      for (const ContentWord& word : page.words) {
        extracted.words.push_back(std::to_string(page.number) + ":" + word.text + "@" +
                                  page.fonts[static_cast<size_t>(word.font)].name);
      }
    }
    for (const PageContent& page : sink.pages) extracted.exact += DescribeExactly(page);
    return extracted;
  }
};

struct ShapeCase {
  const char* name;
  std::function<std::string()> pdf;
  std::vector<std::string> words;  // "page:text@font"
  size_t fontsMade;                // by the cache, over the whole document
};
void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

// Two pages sharing one resources dictionary: Times on both, Courier on the second.
std::string SharedResources() {
  std::vector<std::string> objects = Skeleton({3, 4});
  const std::string resources = "<< /Font << /F1 5 0 R /F2 6 0 R >> >>";
  objects.push_back(Page(resources, 7));
  objects.push_back(Page(resources, 8));
  objects.push_back(Type1("Times-Roman"));
  objects.push_back(Type1("Courier"));
  objects.push_back(Stream(ShowText("F1", 700, "one")));
  objects.push_back(Stream(ShowText("F1", 700, "two") + ShowText("F2", 680, "code")));
  return RawPdf(objects);
}

// One font object named F1 on the first page and G7 on the second, where F1 is another font:
// a font is found by the name the resources at hand give it.
std::string RenamedFont() {
  std::vector<std::string> objects = Skeleton({3, 4});
  objects.push_back(Page("<< /Font << /F1 5 0 R >> >>", 7));
  objects.push_back(Page("<< /Font << /G7 5 0 R /F1 6 0 R >> >>", 8));
  objects.push_back(Type1("Times-Roman"));
  objects.push_back(Type1("Courier"));
  objects.push_back(Stream(ShowText("F1", 700, "first")));
  objects.push_back(Stream(ShowText("G7", 700, "renamed") + ShowText("F1", 680, "other")));
  return RawPdf(objects);
}

// A form whose own resources name another font F1 than the page's, drawn on both pages.
std::string FormWithOwnFonts() {
  std::vector<std::string> objects = Skeleton({3, 4});
  const std::string resources = "<< /Font << /F1 5 0 R >> /XObject << /X1 7 0 R >> >>";
  objects.push_back(Page(resources, 8));
  objects.push_back(Page(resources, 8));
  objects.push_back(Type1("Times-Roman"));
  objects.push_back(Type1("Courier"));
  objects.push_back(Stream(ShowText("F1", 600, "form"),
                           "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << "
                           "/Font << /F1 6 0 R >> >>"));
  objects.push_back(
      Stream(ShowText("F1", 700, "before") + "/X1 Do\n" + ShowText("F1", 500, "after")));
  return RawPdf(objects);
}

// Fonts written into the resources themselves have no reference to key them by; so has a font
// dictionary that mixes both kinds. The core makes those fonts as always.
std::string DirectFonts() {
  std::vector<std::string> objects = Skeleton({3, 4});
  objects.push_back(Page("<< /Font << /F1 " + Type1("Helvetica") + " >> >>", 6));
  objects.push_back(Page("<< /Font << /F1 " + Type1("Helvetica") + " /F2 5 0 R >> >>", 7));
  objects.push_back(Type1("Courier"));
  objects.push_back(Stream(ShowText("F1", 700, "direct")));
  objects.push_back(Stream(ShowText("F1", 700, "mixed") + ShowText("F2", 680, "ref")));
  return RawPdf(objects);
}

// The font dictionary itself by reference, and an entry that is no font at all.
std::string FontDictionaryByReference() {
  std::vector<std::string> objects = Skeleton({3, 4});
  objects.push_back(Page("<< /Font 5 0 R >>", 8));
  objects.push_back(Page("<< /Font 5 0 R >>", 9));
  objects.push_back("<< /F1 6 0 R /F9 7 0 R >>");
  objects.push_back(Type1("Times-Roman"));
  objects.push_back("42");
  objects.push_back(Stream(ShowText("F1", 700, "one") + ShowText("F9", 680, "lost")));
  objects.push_back(Stream(ShowText("F1", 700, "two") + ShowText("F9", 680, "lost")));
  return RawPdf(objects);
}

// Type 3 fonts carry resources of their own.
std::string Type3OnEveryPage() {
  PdfWriter pdf;
  pdf.AddType3Font("Boxes", "abc");
  for (int i = 0; i < 3; ++i) {
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 700, "cab", {.font = "Boxes", .size = 20});
    pdf.AddText(page, 72, 650, "plain");
  }
  return pdf.Build();
}

const ShapeCase kShapeCases[] = {
    {"SharedResources",
     SharedResources,
     {"1:one@Times-Roman", "2:two@Times-Roman", "2:code@Courier"},
     2},
    {"RenamedFont",
     RenamedFont,
     {"1:first@Times-Roman", "2:renamed@Times-Roman", "2:other@Courier"},
     3},
    {"FormWithOwnFonts",
     FormWithOwnFonts,
     {"1:before@Times-Roman", "1:form@Courier", "1:after@Times-Roman", "2:before@Times-Roman",
      "2:form@Courier", "2:after@Times-Roman"},
     2},
    {"DirectFonts", DirectFonts, {"1:direct@Helvetica", "2:mixed@Helvetica", "2:ref@Courier"}, 0},
    {"FontDictionaryByReference",
     FontDictionaryByReference,
     {"1:one@Times-Roman", "2:two@Times-Roman"},
     2},
    {"Type3OnEveryPage",
     Type3OnEveryPage,
     {"1:cab@", "1:plain@Times-Roman", "2:cab@", "2:plain@Times-Roman", "3:cab@",
      "3:plain@Times-Roman"},
     2},
};

class FontCacheShapes : public FontCacheTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(FontCacheShapes, PagesAsWithoutTheCacheEachFontMadeOnce) {
  const ShapeCase& shape = GetParam();
  const std::string bytes = shape.pdf();
  std::unique_ptr<PDFDoc> plainDoc = Open(bytes, "plain.pdf");
  const Extracted plain = Display(plainDoc.get());

  std::unique_ptr<PDFDoc> doc = Open(bytes, "cached.pdf");
  CFontCache cache(doc->getXRef());
  Extracted cached;
  {
    CFontCacheScope scope(&cache);
    cached = Display(doc.get());
  }
  EXPECT_EQ(cached.words, shape.words);
  EXPECT_EQ(cached.exact, plain.exact);
  EXPECT_EQ(cache.FontsMade(), shape.fontsMade);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FontCacheShapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two fonts taking turns page by page: with room for one font, each page makes its fonts again
// and reads as before.
TEST_F(FontCacheTest, BoundedCacheDropsTheLeastRecentlyUsedAndStillReadsEveryPage) {
  PdfWriter pdf;
  for (int i = 0; i < 6; ++i) {
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 700, i % 2 ? "odd" : "even", {.font = i % 2 ? "Courier" : "Helvetica"});
  }
  const std::string bytes = pdf.Build();
  std::unique_ptr<PDFDoc> plainDoc = Open(bytes, "plain.pdf");
  const Extracted plain = Display(plainDoc.get());

  for (const auto& [maxFonts, maxBytes] :
       {std::pair<size_t, size_t>{1, CFontCache::kMaxBytes}, std::pair<size_t, size_t>{100, 1}}) {
    std::unique_ptr<PDFDoc> doc = Open(bytes, "bounded.pdf");
    CFontCache cache(doc->getXRef(), maxFonts, maxBytes);
    CFontCacheScope scope(&cache);
    const Extracted cached = Display(doc.get());
    EXPECT_EQ(cached.exact, plain.exact);
    EXPECT_EQ(cache.Size(), 1u);
    // Both fonts are in the resources of every page, so both are made again on every page.
    EXPECT_EQ(cache.FontsMade(), 12u);
  }
}

// Pages that name their resources by reference, odd pages one dictionary and even pages
// another, whose F1 is another font: the engine's page walk reads each page's own, with one
// worker and with two, each of which passes over the other's pages (more pages than a document
// needs to be shared out).
TEST_F(FontCacheTest, ResourcesByReferenceAreEachPagesOwn) {
  const int pages = kWorkerMinPages + 6;
  // Objects: 1 catalog, 2 page tree, 3.. the pages, then the two resource dictionaries, the two
  // fonts and a content stream for every page.
  const int firstPage = 3, odd = firstPage + pages, even = odd + 1, times = even + 1,
            courier = times + 1, firstContents = courier + 1;
  std::vector<int> kids;
  for (int i = 0; i < pages; ++i) kids.push_back(firstPage + i);
  std::vector<std::string> objects = Skeleton(kids);
  for (int i = 0; i < pages; ++i) {
    objects.push_back(Page(std::to_string(i % 2 ? even : odd) + " 0 R", firstContents + i));
  }
  objects.push_back("<< /Font << /F1 " + std::to_string(times) + " 0 R >> >>");
  objects.push_back("<< /Font << /F1 " + std::to_string(courier) + " 0 R >> >>");
  objects.push_back(Type1("Times-Roman"));
  objects.push_back(Type1("Courier"));
  std::vector<std::string> expected;
  for (int i = 0; i < pages; ++i) {
    const std::string word = "w" + std::to_string(i + 1);
    objects.push_back(Stream(ShowText("F1", 700, word)));
    expected.push_back(std::to_string(i + 1) + ":" + word + (i % 2 ? "@Courier" : "@Times-Roman"));
  }
  const std::string path = Path("shared.pdf");
  WriteFile(path, RawPdf(objects));
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    PageCollector sink;
    ExtractionRequest request;
    request.pdfPath = path;
    request.pageContent = &sink;
    request.workers = workers;
    ASSERT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
    std::vector<std::string> words;
    for (const PageContent& page : sink.pages) {
      for (const ContentWord& word : page.words) {
        words.push_back(std::to_string(page.number) + ":" + word.text + "@" +
                        page.fonts[static_cast<size_t>(word.font)].name);
      }
    }
    EXPECT_EQ(words, expected);
  }
}

// Two documents whose fonts have the same object numbers: the cache of one is never asked for
// the other's fonts, nor from a thread where it is not current.
TEST_F(FontCacheTest, ServesOnlyItsOwnDocumentOnItsOwnThread) {
  PdfWriter times, courier;
  times.AddText(times.AddPage(), 72, 700, "alpha", {.font = "Times-Roman"});
  courier.AddText(courier.AddPage(), 72, 700, "beta", {.font = "Courier"});
  std::unique_ptr<PDFDoc> first = Open(times.Build(), "times.pdf");
  std::unique_ptr<PDFDoc> second = Open(courier.Build(), "courier.pdf");

  CFontCache cache(first->getXRef());
  CFontCacheScope scope(&cache);
  EXPECT_EQ(Display(first.get()).words, std::vector<std::string>{"1:alpha@Times-Roman"});
  EXPECT_EQ(cache.FontsMade(), 1u);
  EXPECT_EQ(Display(second.get()).words, std::vector<std::string>{"1:beta@Courier"});
  EXPECT_EQ(cache.FontsMade(), 1u);

  std::vector<std::string> elsewhere;
  std::thread([&] { elsewhere = Display(first.get()).words; }).join();
  EXPECT_EQ(elsewhere, std::vector<std::string>{"1:alpha@Times-Roman"});
  EXPECT_EQ(cache.FontsMade(), 1u);
  EXPECT_EQ(cache.Hits(), 0u);
}

}  // namespace
