// Group 4 pictures decoded by libtiff: the same rows of bits as the PDF core's own CCITT filter
// gives, and a decline or a failed row (the core then reads the data) for every stream this does
// not handle.
#include "extract/FaxImage.h"

#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <tiffio.h>

#include <functional>
#include <memory>

#include "extract/ExtractPdf.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

// Rows of 1-bit pixels, set bits black (as libtiff writes them for white-is-zero).
std::vector<uint8_t> Bitmap(int width, int height, const std::function<bool(int, int)>& black) {
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (black(x, y)) rows[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return rows;
}

// The bitmap compressed as CCITT Group 4 by libtiff (through a file of the test's own).
std::string Group4(const std::string& path, const std::vector<uint8_t>& rows, int width,
                   int height) {
  TIFF* out = TIFFOpen(path.c_str(), "w");
  EXPECT_TRUE(out);
  if (!out) return {};
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
  TIFFWriteEncodedStrip(out, 0, const_cast<uint8_t*>(rows.data()),
                        static_cast<tmsize_t>(rows.size()));
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  EXPECT_TRUE(in);
  if (!in) return {};
  std::string data(static_cast<size_t>(TIFFRawStripSize(in, 0)), '\0');
  TIFFReadRawStrip(in, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(in);
  return data;
}

struct FaxCase {
  const char* name;
  int width, height;
  std::string parameters;  // inside /DecodeParms << >>, after /Columns
  enum Data { Whole, CutOff } data;
  bool decoded;
};
void PrintTo(const FaxCase& c, std::ostream* out) { *out << c.name; }

const FaxCase kCases[] = {
    {"Group4", 64, 40, "/K -1", FaxCase::Whole, true},
    {"WidthNotWholeBytes", 203, 57, "/K -1 /Rows 57", FaxCase::Whole, true},
    {"BlackIsOne", 203, 57, "/K -1 /BlackIs1 true", FaxCase::Whole, true},
    {"DataCutOff", 203, 57, "/K -1", FaxCase::CutOff, false},
    {"Group3", 64, 40, "/K 0", FaxCase::Whole, false},
    {"ByteAligned", 64, 40, "/K -1 /EncodedByteAlign true", FaxCase::Whole, false},
    {"OtherRowCount", 64, 40, "/K -1 /Rows 39", FaxCase::Whole, false},
};

class FaxImageTest : public CoreTest, public ::testing::WithParamInterface<FaxCase> {};

TEST_P(FaxImageTest, GivesTheCoresRowsOrDeclines) {
  const FaxCase& c = GetParam();
  // Diagonal bands, a frame and scattered dots: runs of every length, changing row to row.
  const std::vector<uint8_t> bitmap = Bitmap(c.width, c.height, [](int x, int y) {
    return (x + 2 * y) % 23 < 7 || x == 0 || y == 0 || (x * 7 + y * 13) % 31 == 0;
  });
  std::string data = Group4(Path("fax.tif"), bitmap, c.width, c.height);
  ASSERT_FALSE(data.empty());
  if (c.data == FaxCase::CutOff) data.resize(data.size() / 2);
  const std::string stream = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(c.width) +
                             " /Height " + std::to_string(c.height) +
                             " /ImageMask true /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                             "/DecodeParms << /Columns " +
                             std::to_string(c.width) + " " + c.parameters + " >> /Length " +
                             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  WriteFile(Path("fax.pdf"), RawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>", stream}));
  PDFDoc doc(std::make_unique<GooString>(Path("fax.pdf")));
  ASSERT_TRUE(doc.isOk());
  Object image = doc.getXRef()->fetch(3, 0);
  ASSERT_TRUE(image.isStream());

  const size_t rowBytes = (static_cast<size_t>(c.width) + 7) / 8;
  std::vector<uint8_t> whole(rowBytes * c.height);
  CFaxRows fax;
  bool decoded = fax.Open(image.getStream(), c.width, c.height);
  for (int y = 0; y < c.height && decoded; ++y) decoded = fax.Next(&whole[y * rowBytes]);
  EXPECT_EQ(decoded, c.decoded);
  if (!c.decoded) return;
  EXPECT_FALSE(fax.Next(whole.data()));  // past the last row
  // The core's filter, read as the picture decoder reads it.
  std::vector<uint8_t> core(rowBytes * c.height);
  image.streamReset();
  ASSERT_EQ(image.getStream()->doGetChars(static_cast<int>(core.size()), core.data()),
            static_cast<int>(core.size()));
  image.streamClose();
  ASSERT_EQ(whole.size(), core.size());
  // The pixels are the core's and the bitmap's (black is a clear bit unless BlackIs1); the bits
  // past the width carry nothing.
  const bool blackIsOne = c.parameters.find("BlackIs1 true") != std::string::npos;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const size_t byte = y * rowBytes + x / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      const bool black = (bitmap[byte] & bit) != 0;
      ASSERT_EQ(whole[byte] & bit, core[byte] & bit) << "pixel " << x << "," << y;
      ASSERT_EQ((whole[byte] & bit) != 0, black == blackIsOne) << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fax, FaxImageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A large mask whose data is cut off part of the way through: libtiff fails on a row after
// others have gone into the picture, and the picture is made again from the core's filter. It
// must be what the core alone makes of the data, as it does for the same data behind a second
// filter (which libtiff is never given).
TEST_F(ExtractionTest, DamagedGroup4DataGivesTheCoresPicture) {
  const int width = 4100, height = 60;
  const std::vector<uint8_t> bitmap =
      Bitmap(width, height, [](int x, int y) { return (x / 37 + y / 5) % 3 == 0; });
  std::string data = Group4(Path("mask.tif"), bitmap, width, height);
  ASSERT_GT(data.size(), 100u);
  data.resize(data.size() * 2 / 3);
  std::string hex;
  for (unsigned char c : data) {
    const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  hex += '>';
  const std::string entries = "/Width " + std::to_string(width) + " /Height " +
                              std::to_string(height) + " /ImageMask true /BitsPerComponent 1 ";
  const std::string parameters = "<< /K -1 /Columns " + std::to_string(width) + " >>";
  PdfWriter pdf;
  const int page = pdf.AddPage();
  pdf.AddText(page, 72, 100, "caption");
  const std::string alone =
      pdf.AddImage(entries + "/Filter /CCITTFaxDecode /DecodeParms " + parameters, data);
  const std::string behindHex = pdf.AddImage(
      entries + "/Filter [/ASCIIHexDecode /CCITTFaxDecode] /DecodeParms [null " + parameters + "]",
      hex);
  pdf.AddContent(page, "q 0 0 1 rg 500 0 0 20 50 600 cm /" + alone + " Do Q\n");
  pdf.AddContent(page, "q 0 0 1 rg 500 0 0 20 50 400 cm /" + behindHex + " Do Q\n");
  PageCollector sink;
  ExtractionRequest request;
  request.pdfPath = WritePdf(pdf, "damaged.pdf");
  request.pageContent = &sink;
  ASSERT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
  ASSERT_EQ(sink.pages.size(), 1u);
  ASSERT_EQ(sink.pages[0].images.size(), 2u);
  const auto& first = sink.pages[0].images[0].data;
  const auto& second = sink.pages[0].images[1].data;
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->pixelWidth, 2048);
  EXPECT_TRUE(first->bytes == second->bytes);
}
}  // namespace
