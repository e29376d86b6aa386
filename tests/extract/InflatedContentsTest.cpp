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

}  // namespace
