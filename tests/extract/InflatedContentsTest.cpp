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
  const std::string inlineImage = "q 40 0 0 40 72 600 cm BI /W 16 /H 16 /CS /G /BPC 8 ID\n" +
                                  std::string(256, '\x80') + "\nEI Q\n";
  const std::string first = "BT /F1 12 Tf 72 700 Td (before the form) Tj ET\n/X1 Do\n" +
                            inlineImage +
                            "BT /F1 12 Tf 72 560 Td [(after) -250 (the) -250 (image)] TJ ET\n";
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
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources +
            " /Contents [7 0 R 8 0 R] >>",
        stream("", first),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, formOps),
        stream("", secondA),
        stream("", secondB)};
    const std::string path = Path(deflated ? "deflated.pdf" : "plain.pdf");
    WriteFile(path, RawPdf(objects));
    pages[deflated] = ExtractPages(path);
  }
  ASSERT_EQ(pages[1].size(), 2u);
  ASSERT_EQ(pages[0].size(), 2u);
  std::vector<std::string> texts;
  for (const PageContent& page : pages[1]) {
    for (const ContentWord& word : page.words) texts.push_back(word.text);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"before", "the", "form", "inside", "the", "form", "after",
                                      "the", "image", "first", "stream", "second", "stream"}));
  EXPECT_EQ(pages[1][0].images.size(), 1u);
  for (size_t p = 0; p < 2; ++p)
    EXPECT_EQ(DescribeExactly(pages[1][p]), DescribeExactly(pages[0][p]));
}

// Text placed by matrices of reals with 0 to 12 digits after the point, positive and negative.
std::string RealsPage() {
  std::string ops = "BT /F1 10 Tf ";
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int line = 0; line < 60; ++line) {
    std::string x = std::to_string(next() % 300) + ".",
                y = std::to_string(100 + next() % 600) + ".";
    for (int d = line % 13; d > 0; --d) x += static_cast<char>('0' + next() % 10);
    for (int d = (line * 7) % 13; d > 0; --d) y += static_cast<char>('0' + next() % 10);
    const std::string shear = line % 2 ? "-0.25" : ".125";
    ops += "1 0 " + shear + " 1 " + x + " " + y + " Tm (w" + std::to_string(line) + ") Tj ";
  }
  return ops + "ET\n";
}

// The lexer takes the common tokens of inflated contents (integers, names, operators, brackets,
// plain strings) from memory itself and leaves the rest to the core: every page must come out as
// when the core reads every token. Each page's operators are drawn from plain streams (read by
// the core) and from deflated ones; the last page's tokens are cut across its three streams.
TEST_F(CoreTest, TokensFromInflatedContentsAsTheCoreReadsThem) {
  const std::vector<std::vector<std::string>> pageStreams = {
      // Numbers: signs, reals, a fraction without a leading digit, ten digits, a number run
      // into an operator; then numbers past an int, and ones that are no numbers.
      {"BT /F1 12 Tf +72 700 Td (signed) Tj -10 -20 Td (minus) Tj .5 -14.25 Td (reals) Tj "
       "0000000012 -14 Td (ten) Tj 0 -14Td (glued) Tj -.5 -14 Td (half) Tj "
       "2147483648 0 Td -2147483648 0 Td 1.5e2 0 Td (exponent) Tj 1.2.3 0 Td (dots) Tj ET\n"},
      // Operators and strings: quotes, T*, kerned arrays with and without spaces, nesting,
      // escapes, a raw carriage return and line feed, hex, a comment.
      {"BT /F1 12 Tf 14 TL 72 700 Td T* (star) Tj (quote) ' 0 0 (dquote) \" "
       "[(kerned) -250 (array) 120.5 (x)] TJ [(a)(b)]TJ (nested (paren) inside) Tj "
       "(back\\\\slash \\( escaped) Tj (octal \\101\\102) Tj (cr\r\nlf) Tj <6865 78> Tj "
       "<4869\n6768> Tj <4c6f77> Tj <4F64647> Tj <53 74 72 61 79 zz> Tj <> Tj\n"
       "% a comment (not shown) Tj\n(after comment) Tj ET\n"},
      // Names with and without escapes, keywords in a marked-content dictionary.
      {"BT /F#31 12 Tf 72 700 Td (escaped name) Tj /F1 10 Tf "
       "/Span << /ActualText (alt) /MCID 3 /X true /Y false /Z null >> BDC (marked) Tj EMC ET\n"},
      // Reals of every length placed by text matrices, whose words start where they say.
      {RealsPage()},
      // A number and an operator that run to the end of their stream.
      {"BT /F1 12 Tf 72 700", "\nTd (split) Tj", " (over) Tj 0 -14 Td (streams) Tj ET\n"},
  };
  std::vector<PageContent> pages[2];
  for (bool deflated : {false, true}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const std::vector<std::string>& streams : pageStreams) {
      const int pageObject = static_cast<int>(objects.size()) + 1;
      kids += std::to_string(pageObject) + " 0 R ";
      std::string contents = "[";
      for (size_t k = 0; k < streams.size(); ++k) {
        contents += std::to_string(pageObject + 1 + static_cast<int>(k)) + " 0 R ";
      }
      objects.push_back(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << "
          "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents " +
          contents + "] >>");
      for (const std::string& ops : streams) {
        objects.push_back(deflated ? StreamObject("/Filter /FlateDecode", PdfDeflate(ops))
                                   : StreamObject("", ops));
      }
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageStreams.size()) + " >>";
    const std::string path = Path(deflated ? "tokens-deflated.pdf" : "tokens-plain.pdf");
    WriteFile(path, RawPdf(objects));
    pages[deflated] = ExtractPages(path);
  }
  ASSERT_EQ(pages[0].size(), pageStreams.size());
  ASSERT_EQ(pages[1].size(), pageStreams.size());
  std::string text;
  for (const PageContent& page : pages[1]) {
    for (const ContentWord& word : page.words) text += word.text + " ";
  }
  for (const char* word : {"signed",  "ten",     "glued",  "half", "star",  "dquote", "kerned",
                           "paren)",  "slash",   "AB",     "hex",  "High",  "Low",    "Odd",
                           "comment", "escaped", "marked", "w59",  "split", "over",   "streams"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in: " << text;
  }
  for (size_t p = 0; p < pageStreams.size(); ++p) {
    EXPECT_EQ(DescribeExactly(pages[1][p]), DescribeExactly(pages[0][p])) << "page " << p + 1;
  }
}

}  // namespace
