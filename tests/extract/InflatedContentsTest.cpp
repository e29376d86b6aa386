// Page contents inflated before drawing: the interpreter reads exactly the bytes the core's own
// decoder gives, from memory where the stream is plain Flate and whole, and through the core's
// decoder where it is not (other filters, decode parameters, damaged or cut-off data).
#include "extract/InflatedContents.h"

#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>

#include <memory>
#include <optional>

#include "extract/ExtractPdf.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

const std::string kOperators = "BT /F1 12 Tf 72 700 Td (inflated in one go) Tj ET\n";

std::string StreamObject(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The bytes a content object gives, each stream through its own filters, as the lexer reads them.
std::string ReadAll(Object* contents) {
  std::string bytes;
  const auto read = [&bytes](Object stream) {
    if (!stream.isStream()) return;
    stream.streamReset();
    for (int c; (c = stream.streamGetChar()) != EOF;) bytes += static_cast<char>(c);
    stream.streamClose();
  };
  if (contents->isArray()) {
    for (int i = 0; i < contents->arrayGetLength(); ++i) read(contents->arrayGet(i));
  } else {
    read(contents->copy());
  }
  return bytes;
}

// How many of the content streams are read from memory.
int FromMemory(Object* contents) {
  const auto inMemory = [](const Object& stream) {
    return stream.isStream() && stream.getStream()->getKind() == strWeird &&
           !stream.getStream()->getNextStream();
  };
  if (!contents->isArray()) return inMemory(*contents) ? 1 : 0;
  int count = 0;
  for (int i = 0; i < contents->arrayGetLength(); ++i) count += inMemory(contents->arrayGet(i));
  return count;
}

struct ContentsCase {
  const char* name;
  std::string contents;              // the page's /Contents value
  std::vector<std::string> streams;  // objects 4, 5, ...
  int fromMemory;
};
void PrintTo(const ContentsCase& c, std::ostream* out) { *out << c.name; }

std::string Flate(const std::string& entries = {}) {
  return StreamObject("/Filter /FlateDecode " + entries, PdfDeflate(kOperators));
}

std::string Damaged(bool cutOff) {
  std::string data = PdfDeflate(kOperators);
  if (cutOff) {
    data.resize(data.size() / 2);
  } else {
    data.back() ^= 0x5a;  // the checksum no longer matches
  }
  return StreamObject("/Filter /FlateDecode", data);
}

const ContentsCase kCases[] = {
    {"Plain", "4 0 R", {StreamObject("", kOperators)}, 0},
    {"Flate", "4 0 R", {Flate()}, 1},
    {"FlateInAnArray", "[4 0 R]", {Flate("/Filter [/FlateDecode]")}, 1},
    {"FlateAbbreviated", "4 0 R", {StreamObject("/Filter /Fl", PdfDeflate(kOperators))}, 1},
    {"ArrayOfFlateAndPlain", "[4 0 R 5 0 R 4 0 R]", {Flate(), StreamObject("", "0 g\n")}, 2},
    {"DecodeParameters", "4 0 R", {Flate("/DecodeParms << /Predictor 1 >>")}, 0},
    {"SecondFilter",
     "4 0 R",
     {StreamObject("/Filter [/FlateDecode /FlateDecode]", PdfDeflate(PdfDeflate(kOperators)))},
     0},
    {"ChecksumWrong", "4 0 R", {Damaged(false)}, 0},
    {"CutOff", "4 0 R", {Damaged(true)}, 0},
    // The interpreter refuses the whole array; it must get it as it was.
    {"ArrayWithANumber", "[4 0 R 7]", {Flate()}, 0},
};

class InflatedContentsTest : public CoreTest, public ::testing::WithParamInterface<ContentsCase> {
 protected:
  // Object 3 is the page; its contents come after it.
  std::string Document(const ContentsCase& c) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + c.contents + " >>"};
    objects.insert(objects.end(), c.streams.begin(), c.streams.end());
    const std::string path = Path(std::string(c.name) + ".pdf");
    WriteFile(path, RawPdf(objects));
    return path;
  }

  // The page's contents as the core reads them and as inflated here must give the same bytes.
  void Check(PDFDoc& doc, const ContentsCase& c) {
    ASSERT_TRUE(doc.isOk());
    Object page = doc.getXRef()->fetch(3, 0);
    Object core = page.dictLookup("Contents");
    CInflatedContents inflated(page.dictLookup("Contents"), doc.getXRef());
    EXPECT_EQ(FromMemory(inflated.Contents()), c.fromMemory);
    EXPECT_EQ(ReadAll(inflated.Contents()), ReadAll(&core));
    if (c.fromMemory > 0) {
      EXPECT_NE(ReadAll(&core).find("(inflated in one go) Tj"), std::string::npos);
    }
  }
};

TEST_P(InflatedContentsTest, GiveTheBytesOfTheCoresDecoder) {
  const ContentsCase& c = GetParam();
  PDFDoc doc(std::make_unique<GooString>(Document(c)));
  Check(doc, c);
}

INSTANTIATE_TEST_SUITE_P(Contents, InflatedContentsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Encrypted streams are decrypted under the Flate filter; what is inflated is the decrypted data.
TEST_F(CoreTest, EncryptedContentsAreInflatedAfterDecryption) {
  PdfWriter pdf;
  pdf.AddText(pdf.AddPage(), 72, 700, "locked and inflated");
  pdf.CompressContents(true);
  const std::string locked = Path("locked.pdf");
  ASSERT_TRUE(EncryptWithQpdf(WritePdf(pdf, "open.pdf"), locked, "user", "owner", true));
  {
    PDFDoc doc(std::make_unique<GooString>(locked), std::nullopt, GooString("user"));
    ASSERT_TRUE(doc.isOk());
    Object core = doc.getCatalog()->getPage(1)->getContents();
    Object page = doc.getXRef()->fetch(doc.getCatalog()->getPageRef(1)->num, 0);
    CInflatedContents inflated(page.dictLookup("Contents"), doc.getXRef());
    EXPECT_EQ(FromMemory(inflated.Contents()), 1);
    const std::string bytes = ReadAll(inflated.Contents());
    EXPECT_EQ(bytes, ReadAll(&core));
    EXPECT_NE(bytes.find("Tj"), std::string::npos);
  }
}


// The lexer reads inflated contents from memory directly; the pages must come out exactly as when
// the core reads the same operators itself: with a form drawn in the middle of the page (its own
// contents read while the page's wait), an inline image whose data the image reads from the same
// stream, and a page whose contents are split over two streams.
TEST_F(CoreTest, PagesFromInflatedContentsAsFromTheCoresReading) {
  const std::string inlineImage =
      "q 40 0 0 40 72 600 cm BI /W 16 /H 16 /CS /G /BPC 8 ID\n" + std::string(256, '\x80') + "\nEI Q\n";
  const std::string first = "BT /F1 12 Tf 72 700 Td (before the form) Tj ET\n/X1 Do\n" +
                            inlineImage + "BT /F1 12 Tf 72 560 Td [(after) -250 (the) -250 (image)] TJ ET\n";
  const std::string formOps = "BT /F1 10 Tf 72 650 Td (inside the form) Tj ET\n";
  const std::string secondA = "BT /F1 12 Tf 72 700 Td (first stream) Tj ET\n";
  const std::string secondB = "BT /F1 12 Tf 72 680 Td (second stream) Tj ET\n";
  std::vector<PageContent> pages[2];
  for (bool deflated : {false, true}) {
    const auto stream = [&](const std::string& entries, const std::string& ops) {
      const std::string data = deflated ? PdfDeflate(ops) : ops;
      return StreamObject(entries + (deflated ? " /Filter /FlateDecode" : ""), data);
    };
    const std::string resources =
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/XObject << /X1 6 0 R >> >>";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources +
            " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources +
            " /Contents [7 0 R 8 0 R] >>",
        stream("", first),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, formOps),
        stream("", secondA),
        stream("", secondB)};
    const std::string path = Path(deflated ? "deflated.pdf" : "plain.pdf");
    WriteFile(path, RawPdf(objects));
    PageCollector sink;
    ExtractionRequest request;
    request.pdfPath = path;
    request.pageContent = &sink;
    ASSERT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
    pages[deflated] = sink.pages;
  }
  ASSERT_EQ(pages[1].size(), 2u);
  ASSERT_EQ(pages[0].size(), 2u);
  std::vector<std::string> texts;
  for (const PageContent& page : pages[1]) {
    for (const ContentWord& word : page.words) texts.push_back(word.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"before", "the", "form", "inside", "the", "form",
                                             "after", "the", "image", "first", "stream",
                                             "second", "stream"}));
  EXPECT_EQ(pages[1][0].images.size(), 1u);
  for (size_t p = 0; p < 2; ++p) EXPECT_EQ(DescribeExactly(pages[1][p]), DescribeExactly(pages[0][p]));
}

}  // namespace
